/*
 * Works out positions and full-screen coverage by integer arithmetic on the rectangles and facts
 * passed in. It keeps no state and asks the system nothing.
 */
#include "platform/placement.h"

#include <algorithm>

namespace vellomar::platform {

Rect defaultOrbRectOn(const Rect& w, int width, int height, int margin) {
  const int left = w.Left + margin;
  const int top = w.Top + std::max((w.Bottom - w.Top - height) / 5, margin);
  return Rect{left, top, left + width, top + height};
}

Rect floatingPanelRectOn(const Rect& w, const Rect& a, int width, int height, int gap, int margin) {
  const int leftRoom = a.Left - w.Left - margin;
  const int rightRoom = w.Right - a.Right - margin;
  // When neither side fits, the roomier side is taken, and equal room goes right because the
  // second test is strict. The clamp below may then push the panel over the anchor.
  int x = (leftRoom >= width + gap || rightRoom < leftRoom) ? a.Left - gap - width : a.Right + gap;
  x = clampLowWins(x, w.Left + margin, std::max(w.Right - margin - width, w.Left + margin));
  int y = a.Top + (a.Bottom - a.Top - height) / 2;
  y = clampLowWins(y, w.Top + margin, std::max(w.Bottom - margin - height, w.Top + margin));
  return Rect{x, y, x + width, y + height};
}

bool coversMonitorFullscreen(const ForegroundFacts& f) {
  if (!f.exists || f.ownProcess || !f.visible || f.desktopShell || f.rect.empty()) return false;
  if (f.orbMonitor != f.windowMonitor) return false;
  const Rect& m = f.orbMonitor;
  const int t = kFullscreenTolerance;
  const bool covers = f.rect.Left <= m.Left + t && f.rect.Top <= m.Top + t && f.rect.Right >= m.Right - t &&
                      f.rect.Bottom >= m.Bottom - t;
  if (!covers) return false;
  // A frame that could not be read counts as framed, so the answer is no.
  return f.frameless.value_or(false);
}

}  // namespace vellomar::platform
