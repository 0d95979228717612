// Test doubles shared by the panel tests: a scripted activation event and a
// capture of the warnings.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/result.h"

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

class LogCapture {
 public:
  LogCapture() {
    base::log::setSink([this](base::log::Level, std::string_view m) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.emplace_back(m);
    });
  }
  ~LogCapture() { base::log::setSink({}); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Polls in real time until the condition holds (up to 5 s).
inline bool eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 1000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

}  // namespace vellomar::panel_testing
