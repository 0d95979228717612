/*
 * Computes the orb window and the clamped orb rectangle from the arguments alone, keeping nothing
 * between calls. The layout works in physical pixels throughout and converts to logical ones only
 * when it fills in the result. Card and orb are clamped by the same rule, in which the lower bound
 * wins when the space is too small.
 */
#include "presentation/orb_layout.h"

#include <algorithm>

#include "platform/presentation_geometry.h"

namespace vellomar {

using platform::Rect;

namespace {

int logical(int physical, double scale) { return platform::unscaleDimension(physical, scale); }

}  // namespace

OrbShellLayout layoutOrbShell(const Rect& orb, int ow, int oh, int grow, double scale,
                              const std::optional<Rect>& cardWorkArea) {
  OrbShellLayout out;
  const Rect ring = platform::growRect(orb, grow);
  if (!cardWorkArea || cardWorkArea->empty()) {
    out.window = ring;
    out.orbLeft = out.orbTop = logical(grow, scale);
    out.width = logical(ring.width(), scale);
    out.height = logical(ring.height(), scale);
    return out;
  }
  const Rect& work = *cardWorkArea;
  const int cw = platform::scaleDimension(kCardWidth, scale);
  const int ch = platform::scaleDimension(kCardHeight, scale);
  const int gap = platform::scaleDimension(kCardGap, scale);
  const int margin = platform::scaleDimension(kCardMargin, scale);

  const int spaceRight = work.Right - orb.Right - margin;
  const int spaceLeft = orb.Left - work.Left - margin;
  // Left needs both more room there and too little on the right. An orb at 1200..1263 in a 1920 px
  // area has 641 px right and 1184 left, yet the card stays right because 641 covers its 186.
  const bool left = spaceRight < spaceLeft && spaceRight < cw + gap;
  int x = left ? orb.Left - gap - cw : orb.Right + gap;
  // In a tight area this clamp can push the card over the orb.
  x = platform::clampLowWins(x, work.Left + margin, work.Right - margin - cw);
  // Integer division truncates toward zero: (63 - 72) / 2 is -4.
  int y = orb.Top + (oh - ch) / 2;
  y = platform::clampLowWins(y, work.Top + margin, work.Bottom - margin - ch);
  const Rect card = platform::rectOfSize(x, y, cw, ch);

  out.window = platform::unionRects(ring, card);
  // Measured from the union, since a card on the left moves the window's edge away from the
  // ring's.
  out.orbLeft = logical(orb.Left - out.window.Left, scale);
  out.orbTop = logical(orb.Top - out.window.Top, scale);
  out.width = std::max(1, logical(out.window.width(), scale));
  out.height = std::max(1, logical(out.window.height(), scale));
  out.card.left = logical(x - out.window.Left, scale);
  out.card.top = logical(y - out.window.Top, scale);
  out.card.width = kCardWidth;
  out.card.height = kCardHeight;
  out.card.placement = left ? "left" : "right";
  (void)ow;
  return out;
}

Rect normalizeOrbRectOnWorkArea(const Rect& r, int w, int h, int margin, const std::optional<Rect>& workArea) {
  if (r.empty()) return r;
  // The size is settled first because the upper bounds below depend on it: with w = 63 and margin
  // 24, a left of 1900 in a 1920 px area becomes 1833.
  if (w < 1) w = r.width();
  if (h < 1) h = r.height();
  int left = r.Left;
  int top = r.Top;
  if (workArea) {
    left = platform::clampLowWins(left, workArea->Left + margin, workArea->Right - margin - w);
    top = platform::clampLowWins(top, workArea->Top + margin, workArea->Bottom - margin - h);
  }
  return platform::rectOfSize(left, top, w, h);
}

}  // namespace vellomar
