/*
 * Remembers whether the last crossing was a Leave and, while it was, replaces the server's
 * position with a far-off point.
 */
#include "platform/pointer_crossings.h"

namespace vellomar::platform {

void PointerCrossings::note(const std::vector<Crossing>& crossings) {
  if (crossings.empty()) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Only the last entry decides: Enter then Leave ends off.
  for (Crossing c : crossings) off_ = c == Crossing::Leave;
}

bool PointerCrossings::pointerOff() const {
  std::lock_guard<std::mutex> lock(mu_);
  return off_;
}

PointerReading PointerCrossings::seen(const PointerReading& server) const {
  if (!pointerOff()) return server;
  return PointerReading{kPointerOffOwnWindows, server.leftDown};
}

}  // namespace vellomar::platform
