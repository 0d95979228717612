// The crossing events of the program's own windows, as a second source of
// the pointer rules' position beside the window system's answer.
#pragma once

#include <mutex>
#include <vector>

#include "platform/geometry.h"
#include "platform/window_facts.h"

namespace vellomar::platform {

// What one crossing event of a watched window says: the pointer came in,
// went out, or moved inside.
enum class Crossing { Enter, Leave, Motion };

// Delivers the crossing events of the windows it is told to watch.
class CrossingSource {
 public:
  virtual ~CrossingSource() = default;
  // Starts watching the window; a window watched already changes nothing.
  virtual void watch(WindowHandle w) = 0;
  // The crossings that came since the last call, oldest first.
  virtual std::vector<Crossing> take() = 0;
};

// Where the pointer counts while it is off every watched window: outside
// every rectangle the pointer rules test.
inline constexpr Point kPointerOffOwnWindows{-1'000'000, -1'000'000};

// Under XWayland the X server only knows the pointer while it is over one of
// its own windows: once it moves onto a native Wayland surface, the server's
// position stays where the pointer left the last X11 window (inside ours, as
// a rule), so the pointer rules would never see it go. The crossing events
// still tell: after a Leave that no Enter or motion inside a watched window
// followed, the pointer is off all of them. Thread-safe.
class PointerCrossings {
 public:
  void note(const std::vector<Crossing>& crossings);
  bool pointerOff() const;
  // The reading the rules see: the server's, or the point off the windows
  // (with the button as the server reads it) while the pointer is off them.
  PointerReading seen(const PointerReading& server) const;

 private:
  mutable std::mutex mu_;
  bool off_ = false;
};

}  // namespace vellomar::platform
