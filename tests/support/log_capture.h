// Captures what the program's logger writes while the object lives; the
// logger writes to standard error again afterwards.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace vellomar::testing_support {

class LogCapture {
 public:
  LogCapture() {
    base::log::setSink([this](base::log::Level, std::string_view m) {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.emplace_back(m);
    });
  }
  ~LogCapture() { base::log::setSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  // A line equal to `text` was written.
  bool has(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    return std::find(lines_.begin(), lines_.end(), text) != lines_.end();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace vellomar::testing_support
