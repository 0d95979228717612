/*
 * Computes the desktop panel's rectangle and fade values without keeping state: both rectangle
 * functions settle an empty area themselves and otherwise pass a wanted corner to placeInArea,
 * which clamps each axis separately.
 */
#include "presentation/desktop_panel_place.h"

#include <cmath>

namespace vellomar {

platform::Rect desktopPanelArea(const std::optional<platform::DisplayInfo>& d) {
  if (!d) return {};
  if (!d->WorkArea.empty()) return d->WorkArea;
  if (!d->Bounds.empty()) return d->Bounds;
  return {};
}

namespace {

platform::Rect placeInArea(int left, int top, int w, int h, int m, const platform::Rect& area) {
  const platform::EdgeRange x = platform::edgeRangeDroppingMargin(area.Left, area.Right, w, m);
  const platform::EdgeRange y = platform::edgeRangeDroppingMargin(area.Top, area.Bottom, h, m);
  // The low edge wins: a 2000 wide panel on a 1920 wide area starts at the area's left and sticks
  // out on the right.
  return platform::rectOfSize(platform::clampLowWins(left, x.lo, x.hi), platform::clampLowWins(top, y.lo, y.hi), w,
                              h);
}

}  // namespace

platform::Rect clampDesktopPanelRect(const platform::Rect& r, int w, int h, int m, const platform::Rect& area) {
  if (w < 1) w = r.width();
  if (h < 1) h = r.height();
  if (w < 1 || h < 1) return r;
  if (area.empty()) return platform::rectOfSize(r.Left, r.Top, w, h);
  return placeInArea(r.Left, r.Top, w, h, m, area);
}

platform::Rect centredDesktopPanelRect(int w, int h, int m, const platform::Rect& area) {
  if (area.empty()) return platform::rectOfSize(m, m, w, h);
  return placeInArea(area.Left + (area.width() - w) / 2, area.Top + (area.height() - h) / 2, w, h, m, area);
}

// At step 6, t is 0.5 and eased 0.875, so a fade from 20 to 100 gives 20 + 70 = 90.
int desktopPanelFadeValue(int start, int target, int step) {
  const double t = 1.0 - static_cast<double>(step) / static_cast<double>(kDesktopPanelFadeSteps);
  const double eased = 1.0 - t * t * t;
  return start + static_cast<int>(platform::roundHalfAway(static_cast<double>(target - start) * eased));
}

}  // namespace vellomar
