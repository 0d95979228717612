// Conversions of the Windows text encodings found in shortcut files to UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vellomar::shellitems {

// UTF-16 little-endian bytes (an odd trailing byte is ignored); unpaired
// surrogates become U+FFFD.
std::string utf16leToUtf8(std::string_view bytes);

// Windows-1252 bytes; the five unassigned bytes become U+FFFD.
std::string windows1252ToUtf8(std::string_view bytes);

}  // namespace vellomar::shellitems
