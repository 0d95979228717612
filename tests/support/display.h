// Tests that need an X display skip without one.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

namespace vellomar::testing_support {

inline bool hasDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

}  // namespace vellomar::testing_support

// Skips the calling test when there is no display. A macro, since
// GTEST_SKIP returns only from the function it is written in: it must stand
// in the test's own body.
#define VELLOMAR_REQUIRE_DISPLAY()                 \
  if (!::vellomar::testing_support::hasDisplay()) \
  GTEST_SKIP() << "needs an X display (tools/with-display.sh provides one)"
