// Clocks and stop signals. Every wait of a background task goes through a
// Clock so tests can drive time with FakeClock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace vellomar::base {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

class Clock;

// A signal that is closed once, like a closed Go channel. Waiters wake when
// it closes.
class StopSignal {
 public:
  void close();
  bool closed() const;

 private:
  friend class RealClock;
  friend class FakeClock;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time for in-process deadlines.
  virtual TimePoint now() = 0;
  // Wall time in Unix milliseconds for records that cross processes.
  virtual std::int64_t unixMillis() = 0;
  // Waits until the deadline or until stop closes. Returns false when the
  // signal closed (the caller should end), true when the deadline passed.
  virtual bool sleepUntil(TimePoint deadline, StopSignal& stop) = 0;
  bool sleepFor(Duration d, StopSignal& stop) { return sleepUntil(now() + d, stop); }
};

class RealClock final : public Clock {
 public:
  TimePoint now() override;
  std::int64_t unixMillis() override;
  bool sleepUntil(TimePoint deadline, StopSignal& stop) override;
};

// The process's real clock.
Clock& systemClock();

// A clock that moves only when advanced. Sleepers wake when the fake time
// reaches their deadline.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t unixMillisAtStart = 1'700'000'000'000);
  TimePoint now() override;
  std::int64_t unixMillis() override;
  bool sleepUntil(TimePoint deadline, StopSignal& stop) override;

  // Moves time forward and wakes every sleeper whose deadline passed.
  void advance(Duration d);
  void setUnixMillis(std::int64_t ms);
  // Number of tasks sleeping on this clock whose deadline is still ahead.
  // A sleeper that an advance has woken no longer counts, even before its
  // thread has run: a caller that waits for a sleeper after an advance waits
  // for the task's next sleep, not for the one it is leaving.
  int sleepers();
  // Blocks (in real time, up to the limit) until at least n tasks sleep
  // with their deadline ahead.
  bool waitForSleepers(int n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

 private:
  std::mutex mu_;
  std::condition_variable sleepersCv_;
  TimePoint now_;
  std::int64_t unixAtStart_;
  TimePoint start_;
  std::multiset<StopSignal*> waiting_;
  std::multiset<TimePoint> deadlines_;  // of the tasks sleeping now
  int pendingLocked() const;
  int notifying_ = 0;  // advance() calls still waking sleepers
};

}  // namespace vellomar::base
