// Application versions as the release feed writes them: dotted numbers with
// an optional leading "v", a pre-release after "-" and build data after "+".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellomar::updates {

// The running version trimmed; "0.0.0-dev" when blank.
std::string currentAppVersion(std::string_view buildVersion);

// Trimmed, lower-cased, one "v" dropped, cut at the first "-" or "+", split
// at "."; each part read as a decimal integer (0 when it does not parse).
std::vector<std::int64_t> parseAppVersionParts(std::string_view version);
// The text before the first "+" (after the same clean-up) holds a "-".
bool versionHasPrerelease(std::string_view version);
// -1, 0 or 1. Missing parts count 0; on a tie a pre-release is older than a
// version without one (pre-release texts themselves are not ordered).
int compareAppVersions(std::string_view a, std::string_view b);

}  // namespace vellomar::updates
