// Test doubles shared by the panel tests: a scripted activation event and a
// capture of the warnings.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "tests/support/log_capture.h"

namespace vellomar::panel_testing {

// An activation event that no process watches until `watched` is set.
struct FakeEvent {
  std::atomic<bool> watched{false};
  std::atomic<int> attempts{0};
  std::atomic<int> delivered{0};

  base::Status signal(std::string_view) {
    ++attempts;
    if (!watched) return base::Error("OpenEventW failed: connection refused");
    ++delivered;
    return {};
  }
};

using testing_support::LogCapture;

// Polls in real time until the condition holds (up to 5 s, or the limit).
inline bool eventually(const std::function<bool()>& cond,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += std::chrono::milliseconds(5)) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

}  // namespace vellomar::panel_testing
