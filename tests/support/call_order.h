// One order for the calls that several fakes record (the window system's,
// the window shell's), so that a test can merge their logs and check how
// they interleave.
#pragma once

#include <atomic>
#include <cstdint>

namespace vellomar::testing_support {

inline std::uint64_t nextCallStamp() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace vellomar::testing_support
