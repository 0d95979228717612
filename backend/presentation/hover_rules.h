// The pointer poll's rules as plain functions of their inputs: the time
// rules of the hover delay, the cool-downs and the leave delay, and the
// geometry of the edge test, the tucked strip and the panel's hit test.
// Every point test includes all four edges of its rectangle.
#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "platform/geometry.h"

namespace vellomar::hover {

using namespace std::chrono_literals;

// ---- constants (lengths in logical pixels, scaled by the DPI scale) --------
inline constexpr base::Duration kTick = 120ms;
inline constexpr base::Duration kHoverDelay = 260ms;
inline constexpr base::Duration kHoverCooldownCap = 2s;
inline constexpr base::Duration kTuckCooldown = 480ms;
inline constexpr base::Duration kTuckCooldownCap = 980ms;
inline constexpr base::Duration kPeekLeaveDelay = 320ms;
inline constexpr base::Duration kPeekLeaveDelayAwaitingPanel = 900ms;
inline constexpr base::Duration kPanelToggleSuppress = 900ms;
inline constexpr base::Duration kTuckPause = 16ms;
inline constexpr base::Duration kPeekUnfoldPause = 60ms;
inline constexpr base::Duration kPeekShowPause = 32ms;
inline constexpr int kEdgeDistance = 3;
inline constexpr int kStripWidth = 24;
inline constexpr int kStripHeight = 72;
inline constexpr int kEdgeMargin = 16;

inline constexpr const char* kPanelWindowClass = "VellomarPanelWindow";

// ---- time -------------------------------------------------------------------
// The deadline is set, now is before it, and it lies at most maxAhead
// ahead of now (a deadline further out, as after the clock was set back,
// counts as expired).
bool deadlineActive(const std::optional<base::TimePoint>& deadline, base::TimePoint now, base::Duration maxAhead);

// A start time that runs until a delay has passed. An unset start, or one
// in the future, is set to now and answers false; otherwise whether the
// delay has passed since it.
bool startOrElapsed(std::optional<base::TimePoint>& start, base::TimePoint now, base::Duration delay);
// Like startOrElapsed, but an unset start stays unset and answers false.
bool elapsedSinceNoted(std::optional<base::TimePoint>& start, base::TimePoint now, base::Duration delay);

// "left" or "right"; anything else as none.
std::string normalizeSide(const std::string& side);

// ---- geometry -----------------------------------------------------------------
// The side a dropped orb tucks to: T the orb, W its window, work the work
// area of T's monitor (nothing: none), m the edge distance in physical
// pixels. Empty when it tucks to neither.
std::string tuckSideForEdge(const platform::Rect& orb, const platform::Rect& window,
                            const std::optional<platform::Rect>& work, int edgeDistance);

struct TuckGeometry {
  platform::Rect strip;  // the tucked window
  platform::Rect orb;    // where the orb unfolds later
  bool operator==(const TuckGeometry&) const = default;
};
// The strip at the side edge of the work area and the orb's remembered
// place beside it, both vertically centred on the orb T within the
// margins (the upper margin wins when the range is empty). Sizes in
// physical pixels.
TuckGeometry tuckGeometry(const std::string& side, const platform::Rect& orb, const platform::Rect& work,
                          int stripWidth, int stripHeight, int orbWidth, int orbHeight, int margin);

// The detached panel's hit test: inside the panel P; inside the anchor
// grown by `grow` (when the anchor is not empty); or inside the corridor
// between them at the grown anchor's height, when they do not overlap
// horizontally.
bool pointInsideDetachedPanel(const platform::Point& p, const platform::Rect& panel, const platform::Rect& anchor,
                              int grow);

}  // namespace vellomar::hover
