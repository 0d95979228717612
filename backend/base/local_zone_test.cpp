/*
 * Checks which source of the zone name wins, using a fixed environment and a temporary folder
 * instead of the machine's own settings.
 */
#include "base/local_zone.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "tests/support/tempdir.h"

namespace vellomar::base {
namespace {

TEST(LocalZoneName, FromTZ) {
  const struct {
    const char* tz;
    const char* zone;
  } cases[] = {
      {"Europe/Berlin", "Europe/Berlin"},
      {":Asia/Shanghai", "Asia/Shanghai"},
      {"/usr/share/zoneinfo/America/New_York", "America/New_York"},
      {"", "UTC"},
      {"UTC", "UTC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localZoneName(fixedEnv({{"TZ", c.tz}}), "/nonexistent", "/nonexistent"), c.zone) << c.tz;
  }
}

// The steps build on each other: at first only the file exists and its newline is trimmed off,
// then the link is added and wins over the file, which is still there.
TEST(LocalZoneName, FromLocaltimeLinkThenTimezoneFile) {
  testing_support::TempDir dir;
  const std::string link = joinPath(dir.path(), "localtime");
  const std::string file = joinPath(dir.path(), "timezone");
  ASSERT_TRUE(writeFileAtomic(file, "Asia/Tokyo\n", 0644));
  EXPECT_EQ(localZoneName(fixedEnv({}), link, file), "Asia/Tokyo");
  // The target need not exist, because only the text of the link is read.
  ASSERT_EQ(::symlink("/usr/share/zoneinfo/Europe/Paris", link.c_str()), 0);
  EXPECT_EQ(localZoneName(fixedEnv({}), link, file), "Europe/Paris");
  EXPECT_EQ(localZoneName(fixedEnv({}), joinPath(dir.path(), "none"), joinPath(dir.path(), "none")), "");
}

}  // namespace
}  // namespace vellomar::base
