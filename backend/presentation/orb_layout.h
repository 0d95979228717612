// The orb window's geometry, as pure functions: the window around the orb
// (the orb grown by its ring, or its union with the notification card),
// the clamp of a stored orb rectangle into its work area.
//
// Rectangles are physical pixels; offsets and sizes handed to the page are
// logical pixels (the physical value divided by the window's DPI scale).
#pragma once

#include <optional>
#include <string>

#include "platform/geometry.h"

namespace vellomar {

// Logical pixels, scaled by the DPI scale when laid out. The ring is how
// far the orb window and region reach around the orb, and how far the
// hover corridor reaches around it too.
inline constexpr int kOrbRing = 20;
inline constexpr int kOrbMargin = 24;
inline constexpr int kCardWidth = 176;
inline constexpr int kCardHeight = 72;
inline constexpr int kCardGap = 10;
inline constexpr int kCardMargin = 16;
// Physical pixels: where the orb goes when the system gives no place.
inline constexpr int kFallbackOrbLeft = 40;
inline constexpr int kFallbackOrbTop = 180;

// The card's place inside the orb window (logical px); all 0 and no
// placement when no card shows.
struct OrbCardLayout {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::string placement;  // "left", "right" or empty
  bool shown() const { return width > 0 && height > 0; }
  bool operator==(const OrbCardLayout&) const = default;
};

struct OrbShellLayout {
  platform::Rect window;  // physical
  int orbLeft = 0;        // the orb's offset inside the window, logical
  int orbTop = 0;
  int width = 0;  // the window's size, logical
  int height = 0;
  OrbCardLayout card;
  bool operator==(const OrbShellLayout&) const = default;
};

// The window for orb rectangle `orb` (size ow x oh, ring `grow`, all
// physical) at DPI scale `scale`. `cardWorkArea` is the work area of the
// orb's monitor when a card is to be laid out beside the orb; without it
// (no notification, outside the shell, no work area) the window is the orb
// grown by the ring and the card layout is empty. An empty work area counts
// as none.
OrbShellLayout layoutOrbShell(const platform::Rect& orb, int ow, int oh, int grow, double scale,
                              const std::optional<platform::Rect>& cardWorkArea);

// The rectangle with size w x h (a size below 1 is taken from the
// rectangle), its left edge kept within [work.left + margin, work.right -
// margin - w] and its top within [work.top + margin, work.bottom - margin -
// h], the lower bound winning when the range is empty. A rectangle without
// width or height is returned unchanged; without a work area only the size
// is applied.
platform::Rect normalizeOrbRectOnWorkArea(const platform::Rect& r, int w, int h, int margin,
                                          const std::optional<platform::Rect>& workArea);

}  // namespace vellomar
