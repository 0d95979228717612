// Waiting in tests on what they test: a condition polled until it holds or
// a (generous) limit has passed.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vellomar::testing_support {

// Polls `ok` every 20 ms; false when the limit passed first.
inline bool waitFor(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ok()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace vellomar::testing_support
