// The frame-ready handshake: a window transition arms a wait for its own
// transition number before it pushes its state, and the page answers
// "vellomar:frame-ready" with the number of the state it has drawn.
//
// The answer is latched, so one that arrives before the transition starts
// waiting still counts; an answer with an older number (a stale state, the
// boot's 0) never releases a newer wait.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/json.h"

namespace vellomar {

class FrameReadyGate {
 public:
  explicit FrameReadyGate(base::Clock& clock) : clock_(clock) {}

  // Arms the wait for transition `transitionID`, replacing the armed one.
  void startFrameWait(std::uint64_t transitionID);
  // The page drew the state of `transitionID`.
  void signalFrameReady(std::uint64_t transitionID);
  // The event's payload: the number, or nothing (counted as 0).
  void signalFrameReady(const base::json::Node& payload);
  // Returns true at once when nothing was ever armed or the armed wait was
  // released; otherwise waits for the release or the time-out (false).
  bool waitFrameReady(base::Duration timeout);

 private:
  base::Clock& clock_;
  std::mutex frameReadyMu_;
  std::uint64_t armed_ = 0;
  // Closed when the armed wait is released; null while nothing was armed.
  std::shared_ptr<base::StopSignal> release_;
};

}  // namespace vellomar
