/*
 * Orders version texts for the update check. The numeric parts are compared first, and the
 * pre-release mark matters just when they tie. Both steps clean the text the same way, so case,
 * outer spaces and one leading "v" have no effect.
 */
#include "updates/version.h"

#include <algorithm>

#include "base/text.h"

namespace vellomar::updates {

namespace {

// Trimmed, lower-cased, with one leading "v" dropped.
std::string cleaned(std::string_view version) {
  std::string v = base::asciiLower(base::trim(version));
  if (!v.empty() && v.front() == 'v') v.erase(0, 1);
  return v;
}

}  // namespace

std::string currentAppVersion(std::string_view buildVersion) {
  std::string v = base::trim(buildVersion);
  return v.empty() ? "0.0.0-dev" : v;
}

std::vector<std::int64_t> parseAppVersionParts(std::string_view version) {
  std::string v = cleaned(version);
  if (const auto cut = v.find_first_of("-+"); cut != std::string::npos) v.resize(cut);
  std::vector<std::int64_t> parts;
  for (const std::string& part : base::split(v, '.')) {
    // An unreadable or overflowing part becomes 0 but keeps its place, so later parts do not
    // shift.
    parts.push_back(base::parseInt64Strict(base::trim(part)).value_or(0));
  }
  return parts;
}

bool versionHasPrerelease(std::string_view version) {
  std::string v = cleaned(version);
  // Build data goes first, or the hyphen in "1.2.0+build-5" would pass for a pre-release.
  if (const auto plus = v.find('+'); plus != std::string::npos) v.resize(plus);
  return v.find('-') != std::string::npos;
}

int compareAppVersions(std::string_view a, std::string_view b) {
  const auto pa = parseAppVersionParts(a);
  const auto pb = parseAppVersionParts(b);
  // Runs to the longer list, so "1.2" against "1.2.0" compares 0 with 0 at the end and ties.
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const std::int64_t x = i < pa.size() ? pa[i] : 0;
    const std::int64_t y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  const bool preA = versionHasPrerelease(a);
  const bool preB = versionHasPrerelease(b);
  if (preA == preB) return 0;
  return preA ? -1 : 1;
}

}  // namespace vellomar::updates
