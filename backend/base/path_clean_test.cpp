/*
 * Runs both path cleaners over tables of input and expected text, without touching the disk.
 */
#include "base/path_clean.h"

#include <gtest/gtest.h>

namespace vellomar::base {
namespace {

// Surplus ".." elements are kept in a relative path and dropped in a rooted one: a/b/../../.. uses
// up b and a and leaves "..", while /a/b/../../../c becomes /c.
TEST(PathClean, PosixFollowsGoPathClean) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"/..", "/"},
      {"/home/u//Work/./x/..", "/home/u/Work"},
      {"/home/u/Work/", "/home/u/Work"},
      {"a/b/../../..", ".."},
      {"../../a", "../../a"},
      {"a/../b", "b"},
      {"/a/b/../../../c", "/c"},
      {"C:\\Users\\x", "C:\\Users\\x"},  // a backslash is no separator here
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPosixPath(in), want) << in;
}

// The volume is set apart before cleaning, so "C:" has an empty rest and becomes "C:.".
TEST(PathClean, WindowsFollowsGoFilepathClean) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:/Users//me/./Docs/..", "C:\\Users\\me"},
      {"D:\\Work\\", "D:\\Work"},
      {"C:\\", "C:\\"},
      {"C:", "C:."},
      {"C:\\..", "C:\\"},
      {"\\\\host\\share\\a\\..\\b", "\\\\host\\share\\b"},
      {"a\\b\\..", "a"},
      {"", "."},
      {"\\Users\\ann\\Desktop\\", "\\Users\\ann\\Desktop"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanWindowsPath(in), want) << in;
}

}  // namespace
}  // namespace vellomar::base
