/*
 * Runs a table of spellings through NormalizePackageType and compares each result with the
 * expected type, where an empty string means the spelling is refused.
 */
#include "storepkg/package_type.h"

#include <gtest/gtest.h>

namespace vellomar::storepkg {
namespace {

TEST(PackageType, AcceptedSpellings) {
  struct Case {
    const char* given;
    const char* type;
  };
  // The near misses "plugins", "orb_style" and "orb. style" pin the exact match: no longer word,
  // underscore or inner blank gets through.
  const Case cases[] = {
      {"plugin", "plugin"},          {" Plugin.Package ", "plugin"}, {"PLUGIN-PACKAGE", "plugin"},
      {"orb", "orb"},                {"orb.style", "orb"},           {"Orb-Style", "orb"},
      {"orb-package", "orb"},        {"orb.package", "orb"},         {"panel", "panel"},
      {"panel.tint", "panel"},       {"\tPANEL-TINT\n", "panel"},    {"panel.package", "panel"},
      {"panel-package", "panel"},    {"plugins", ""},                {"orb_style", ""},
      {"theme", ""},                 {"", ""},                       {"orb. style", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizePackageType(c.given), c.type) << '"' << c.given << '"';
}

}  // namespace
}  // namespace vellomar::storepkg
