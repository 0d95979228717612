/*
 * Holds a thread until the page confirms the newest armed transition or the time runs out. Arming
 * pairs the number with a fresh stop signal under the mutex, and an answer that is not older
 * closes that signal. A waiter keeps its own shared pointer, so arming again cannot destroy the
 * signal it sleeps on.
 */
#include "app/frame_ready.h"

namespace vellomar {

void FrameReadyGate::startFrameWait(std::uint64_t transitionID) {
  std::lock_guard<std::mutex> lock(frameReadyMu_);
  armed_ = transitionID;
  release_ = std::make_shared<base::StopSignal>();
}

void FrameReadyGate::signalFrameReady(std::uint64_t transitionID) {
  std::shared_ptr<base::StopSignal> release;
  {
    std::lock_guard<std::mutex> lock(frameReadyMu_);
    // With 5 armed, an answer of 4 is dropped, while 5 or 6 releases the wait.
    if (!release_ || transitionID < armed_) return;
    release = release_;
  }
  release->close();
}

void FrameReadyGate::signalFrameReady(const base::json::Node& payload) {
  std::uint64_t number = 0;
  switch (payload.kind) {
    case base::json::Node::Kind::Int:
      number = payload.integer > 0 ? static_cast<std::uint64_t>(payload.integer) : 0;
      break;
    case base::json::Node::Kind::Uint:
      number = payload.unsignedInteger;
      break;
    case base::json::Node::Kind::Float:
      // A number no transition can have (too large, not finite) counts as 0.
      number = payload.number > 0 && payload.number < 18446744073709551616.0
                   ? static_cast<std::uint64_t>(payload.number)
                   : 0;
      break;
    default:
      break;
  }
  signalFrameReady(number);
}

bool FrameReadyGate::waitFrameReady(base::Duration timeout) {
  std::shared_ptr<base::StopSignal> release;
  {
    std::lock_guard<std::mutex> lock(frameReadyMu_);
    release = release_;
  }
  // The sleep runs outside the lock, since signalFrameReady needs the mutex to release it.
  if (!release || release->closed()) return true;
  // sleepUntil answers false when the signal closed: the page answered.
  return !clock_.sleepUntil(clock_.now() + timeout, *release);
}

}  // namespace vellomar
