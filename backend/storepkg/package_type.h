// Store package types and their accepted spellings.
#pragma once

#include <string>
#include <string_view>

namespace vellomar::storepkg {

// "plugin", "orb" or "panel" for any accepted spelling of a type (lower-cased,
// then trimmed); empty for anything else.
std::string NormalizePackageType(std::string_view type);

}  // namespace vellomar::storepkg
