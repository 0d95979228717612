// Placement rules of the orb and the detached panel, and the rule that
// decides whether a foreign full-screen window covers the orb's monitor.
// Pure: the work areas and the windows' facts are given.
#pragma once

#include <optional>

#include "platform/geometry.h"

namespace vellomar::platform {

// The orb's default rectangle on work area w: `margin` from the left edge
// and max((work height - height) / 5, margin) from the top (integer
// division). An orb larger than the work area is not clamped.
Rect defaultOrbRectOn(const Rect& w, int width, int height, int margin);

// The detached panel beside anchor a on work area w: left of the anchor
// when that side has room for panel and gap or more room than the right
// side, else right of it; vertically centred on the anchor (the division
// truncates toward zero); both edges kept `margin` inside the work area, the
// lower bound winning when the panel does not fit.
Rect floatingPanelRectOn(const Rect& w, const Rect& a, int width, int height, int gap, int margin);

// What the system reports about the foreground window, in the order the rule
// asks for it. Each later field is read only when the earlier ones let the
// rule go on.
struct ForegroundFacts {
  bool exists = false;
  bool ownProcess = false;
  bool visible = false;
  // Its class is a desktop shell class, or it is the desktop or a dock.
  bool desktopShell = false;
  Rect rect;  // its window rectangle (frame included)
  // The full rectangles of the monitor nearest to the orb and of the one
  // nearest to the window.
  Rect orbMonitor;
  Rect windowMonitor;
  // Nothing: the frame could not be read. true: no caption and no resize
  // frame.
  std::optional<bool> frameless;
};

// Tolerance of the full-screen test on every side of the monitor.
inline constexpr int kFullscreenTolerance = 8;

// The decision after the orb rectangle was found non-empty and every fact
// was read without error: the window is another program's visible,
// non-desktop window on the orb's monitor, covering its full rectangle
// within 8 px and frameless.
bool coversMonitorFullscreen(const ForegroundFacts& f);

}  // namespace vellomar::platform
