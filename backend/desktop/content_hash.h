// SHA-256 of bytes as lower-case hexadecimal digits: the names of the
// cached icon and thumbnail files.
#pragma once

#include <string>
#include <string_view>

namespace vellomar::desktop {

std::string sha256Hex(std::string_view bytes);

}  // namespace vellomar::desktop
