// The pace of an activation watcher's reactions: at most one per sending
// process every 50 ms (20 a second). An activation that comes sooner is
// not lost but put off: the last one of a burst is acted on once its
// sender's 50 ms have passed, so a flood of datagrams costs at most 20
// reactions a second per sender and the final state still gets its
// reaction.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>

namespace vellomar::platform {

inline constexpr std::chrono::milliseconds kActivationSpacing{50};

class ActivationPacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit ActivationPacer(std::chrono::milliseconds spacing = kActivationSpacing) : spacing_(spacing) {}

  // An activation from the sender at `now`: true when it is acted on now;
  // otherwise it waits for the sender's next turn (several fold into one).
  bool arrive(pid_t sender, TimePoint now);
  // True when a put-off activation's turn has come by `now` (each is
  // reported once; several due at once count as one reaction).
  bool takeDue(TimePoint now);
  // When the earliest put-off activation is due.
  std::optional<TimePoint> nextDue() const;

 private:
  struct Sender {
    TimePoint last;        // its last reaction
    bool waiting = false;  // an activation put off until last + spacing
  };
  void forgetIdle(TimePoint now);

  std::chrono::milliseconds spacing_;
  std::map<pid_t, Sender> senders_;
};

}  // namespace vellomar::platform
