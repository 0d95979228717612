// The rescan timer of the watch task: one rescan 180 ms after the last
// change of a burst, and never later than 1 s after its first change, so a
// file that is written without pause still lets the list refresh.
#pragma once

#include <optional>

#include "base/clock.h"

namespace vellomar::desktop {

inline constexpr base::Duration kRescanQuiet = std::chrono::milliseconds(180);
inline constexpr base::Duration kRescanLongest = std::chrono::seconds(1);

class RescanDebounce {
 public:
  void onChange(base::TimePoint now) {
    if (!pending_) first_ = now;
    pending_ = true;
    last_ = now;
  }
  // When the rescan is due; nullopt while idle.
  std::optional<base::TimePoint> deadline() const {
    if (!pending_) return std::nullopt;
    return std::min(last_ + kRescanQuiet, first_ + kRescanLongest);
  }
  // True once when due; the timer is then idle until the next change.
  bool takeDue(base::TimePoint now) {
    if (!pending_ || now < std::min(last_ + kRescanQuiet, first_ + kRescanLongest)) return false;
    pending_ = false;
    return true;
  }

 private:
  bool pending_ = false;
  base::TimePoint first_{};
  base::TimePoint last_{};
};

}  // namespace vellomar::desktop
