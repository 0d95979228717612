/*
 * Lower-cases and trims a type name, then looks it up by exact match in a fixed table; only the
 * input is folded, so a table key has to be lower case.
 */
#include "storepkg/package_type.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace vellomar::storepkg {

std::string NormalizePackageType(std::string_view type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kSpellings{{
      {"plugin", "plugin"},
      {"plugin-package", "plugin"},
      {"plugin.package", "plugin"},
      {"orb", "orb"},
      {"orb-style", "orb"},
      {"orb.style", "orb"},
      {"orb-package", "orb"},
      {"orb.package", "orb"},
      {"panel", "panel"},
      {"panel-tint", "panel"},
      {"panel.tint", "panel"},
      {"panel-package", "panel"},
      {"panel.package", "panel"},
  }};
  // " Plugin.Package " becomes "plugin.package" and matches; a blank inside, as in "orb. style",
  // stays and finds nothing.
  const std::string key = base::trim(base::toLower(type));
  for (const auto& [spelling, normalized] : kSpellings) {
    if (key == spelling) return std::string(normalized);
  }
  return "";
}

}  // namespace vellomar::storepkg
