#include "platform/activation_pacer.h"

namespace vellomar::platform {

bool ActivationPacer::arrive(pid_t sender, TimePoint now) {
  forgetIdle(now);
  auto [it, fresh] = senders_.try_emplace(sender, Sender{now, false});
  if (fresh) return true;
  Sender& s = it->second;
  if (!s.waiting && now - s.last >= spacing_) {
    s.last = now;
    return true;
  }
  s.waiting = true;
  return false;
}

bool ActivationPacer::takeDue(TimePoint now) {
  bool due = false;
  for (auto& [pid, s] : senders_) {
    if (s.waiting && now - s.last >= spacing_) {
      s.waiting = false;
      s.last = now;
      due = true;
    }
  }
  return due;
}

std::optional<ActivationPacer::TimePoint> ActivationPacer::nextDue() const {
  std::optional<TimePoint> next;
  for (const auto& [pid, s] : senders_) {
    if (s.waiting && (!next || s.last + spacing_ < *next)) next = s.last + spacing_;
  }
  return next;
}

// A sender with nothing put off whose turn has long come needs no record
// (pids are reused, and a flood of short-lived senders must not grow it).
void ActivationPacer::forgetIdle(TimePoint now) {
  for (auto it = senders_.begin(); it != senders_.end();) {
    if (!it->second.waiting && now - it->second.last >= spacing_) {
      it = senders_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vellomar::platform
