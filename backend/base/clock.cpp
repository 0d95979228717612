/*
 * Implements a clock over system time and one that tests move by hand, both sleeping on the
 * condition variable of the caller's stop signal. A fake sleeper registers itself, waits for its
 * deadline or the signal, then unregisters; advance() moves the time and wakes the registered
 * signals. The fake clock's own condition variable reports changes in the set of sleepers.
 */
#include "base/clock.h"

#include <iterator>

namespace vellomar::base {

void StopSignal::close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

bool StopSignal::closed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return closed_;
}

TimePoint RealClock::now() { return std::chrono::steady_clock::now(); }

std::int64_t RealClock::unixMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool RealClock::sleepUntil(TimePoint deadline, StopSignal& stop) {
  std::unique_lock<std::mutex> lock(stop.mu_);
  // The wait returns the predicate's value, so a signal that is closed by the time the deadline
  // passes still gives false.
  return !stop.cv_.wait_until(lock, deadline, [&] { return stop.closed_; });
}

Clock& systemClock() {
  static RealClock clock;
  return clock;
}

FakeClock::FakeClock(std::int64_t unixMillisAtStart)
    : now_(std::chrono::steady_clock::time_point{} + std::chrono::hours(1)),
      unixAtStart_(unixMillisAtStart),
      start_(now_) {}

TimePoint FakeClock::now() {
  std::lock_guard<std::mutex> lock(mu_);
  return now_;
}

std::int64_t FakeClock::unixMillis() {
  std::lock_guard<std::mutex> lock(mu_);
  return unixAtStart_ + std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_).count();
}

void FakeClock::setUnixMillis(std::int64_t ms) {
  std::lock_guard<std::mutex> lock(mu_);
  // Shifts the base so the elapsed fake time still counts: 5000 ms after the start, setting 20000
  // stores 15000, and unixMillis() gives 20000 again.
  unixAtStart_ = ms - std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_).count();
}

bool FakeClock::sleepUntil(TimePoint deadline, StopSignal& stop) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A deadline already reached never registers, so it doesn't show up in sleepers().
    if (now_ >= deadline) return !stop.closed();
    waiting_.insert(&stop);
    deadlines_.insert(deadline);
  }
  sleepersCv_.notify_all();
  bool timedOut = false;
  {
    std::unique_lock<std::mutex> lock(stop.mu_);
    // Locks nest in the order stop.mu_, then mu_. advance() holds them one after the other, never
    // together, so the two can't deadlock.
    stop.cv_.wait(lock, [&] {
      if (stop.closed_) return true;
      std::lock_guard<std::mutex> l2(mu_);
      timedOut = now_ >= deadline;
      return timedOut;
    });
    timedOut = timedOut && !stop.closed_;
  }
  {
    std::unique_lock<std::mutex> lock(mu_);
    // Erasing by iterator drops one entry; erasing by value would also remove other sleepers with
    // the same deadline.
    deadlines_.erase(deadlines_.find(deadline));
    // Several sleepers may share one signal; keep it while any still waits.
    waiting_.erase(waiting_.find(&stop));
    // An advance() may still be notifying this signal: the caller may
    // destroy it as soon as this returns.
    sleepersCv_.wait(lock, [&] { return notifying_ == 0; });
  }
  sleepersCv_.notify_all();
  return timedOut;
}

void FakeClock::advance(Duration d) {
  // A set, so a signal shared by several sleepers is notified once.
  std::set<StopSignal*> waiting;
  {
    std::lock_guard<std::mutex> lock(mu_);
    now_ += d;
    waiting.insert(waiting_.begin(), waiting_.end());
    // Raised under the same lock as the copy, so a sleeper in the copied set can't return, and its
    // signal can't go away, before the count is back at zero.
    ++notifying_;
  }
  for (StopSignal* s : waiting) {
    // Taking the signal's lock orders this wake-up after the sleeper's check.
    { std::lock_guard<std::mutex> lock(s->mu_); }
    s->cv_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    --notifying_;
  }
  sleepersCv_.notify_all();
}

int FakeClock::pendingLocked() const {
  // Counts deadlines strictly after now: with now at 10 and deadlines 5, 10 and 12, the result is
  // 1.
  return static_cast<int>(std::distance(deadlines_.upper_bound(now_), deadlines_.end()));
}

int FakeClock::sleepers() {
  std::lock_guard<std::mutex> lock(mu_);
  return pendingLocked();
}

bool FakeClock::waitForSleepers(int n, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mu_);
  return sleepersCv_.wait_for(lock, limit, [&] { return pendingLocked() >= n; });
}

}  // namespace vellomar::base
