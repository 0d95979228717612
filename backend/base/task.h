// Owned background tasks. A Task runs a function on its own thread with a
// StopSignal; stop() closes the signal and joins. Destroying a Task stops it.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "base/clock.h"

namespace vellomar::base {

class Task {
 public:
  Task() = default;
  explicit Task(std::function<void(StopSignal&)> body);
  Task(Task&&) noexcept = default;
  Task& operator=(Task&& other) noexcept;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task();

  // Closes the stop signal and waits for the body to return. Safe to call
  // more than once; a task never joins itself.
  void stop();
  bool running() const { return thread_.joinable(); }
  StopSignal* signal() { return stop_.get(); }

 private:
  std::unique_ptr<StopSignal> stop_;
  std::thread thread_;
};

// A ticker with Go's semantics: the first tick comes one period after the
// start; a slow tick loses the ticks it overran instead of causing a burst.
Task startTicker(Clock& clock, Duration period, std::function<void()> onTick);

// Runs fn once after the delay unless stopped first.
Task startDelayed(Clock& clock, Duration delay, std::function<void()> fn);

}  // namespace vellomar::base
