#include "base/task.h"

namespace vellomar::base {

Task::Task(std::function<void(StopSignal&)> body) : stop_(std::make_unique<StopSignal>()) {
  StopSignal* signal = stop_.get();
  thread_ = std::thread([body = std::move(body), signal] { body(*signal); });
}

Task& Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    stop();
    stop_ = std::move(other.stop_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

Task::~Task() { stop(); }

void Task::stop() {
  if (stop_) stop_->close();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // a task ending itself; its owner outlives the body
    } else {
      thread_.join();
    }
  }
}

Task startTicker(Clock& clock, Duration period, std::function<void()> onTick) {
  return Task([&clock, period, onTick = std::move(onTick)](StopSignal& stop) {
    TimePoint next = clock.now() + period;
    while (clock.sleepUntil(next, stop)) {
      onTick();
      next += period;
      const TimePoint now = clock.now();
      if (next <= now) {
        // Ticks were missed while onTick ran: deliver one now (as Go's
        // one-slot channel does) and return to the grid afterwards.
        const auto missed = (now - next) / period + 1;
        next += missed * period;
        if (stop.closed()) break;
        onTick();
      }
    }
  });
}

Task startDelayed(Clock& clock, Duration delay, std::function<void()> fn) {
  return Task([&clock, delay, fn = std::move(fn)](StopSignal& stop) {
    if (clock.sleepFor(delay, stop)) fn();
  });
}

}  // namespace vellomar::base
