/*
 * Checks how a wrapped error builds its text and keeps the cause's errno reachable.
 */
#include "base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace vellomar::base {
namespace {

TEST(Error, WrapKeepsTheCauseAndItsText) {
  const Error cause = Error::fromErrno(ENOENT);
  const Error e = Error::wrap("OpenEventW failed: %w", cause);
  EXPECT_EQ(e.text(), "OpenEventW failed: no such file or directory");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_TRUE(e.hasErrno(ENOENT));
  EXPECT_EQ(Error::wrap("context", cause).text(), "context: no such file or directory");
}

// "100%work" contains "%w" itself, so replacing the first match would put the cause inside the
// path; wrap takes the last one.
TEST(Error, PercentWInsideTheContextIsNotTheCausesPlace) {
  const Error e = Error::wrap("read /home/u/100%work.lnk: %w", Error("bad header"));
  EXPECT_EQ(e.text(), "read /home/u/100%work.lnk: bad header");
}

}  // namespace
}  // namespace vellomar::base
