/*
 * Converts between logical and physical pixels, chooses a UI scale at which the panel fits the
 * work area, and finds and applies the window's rectangle. Shape sizes are logical and are
 * multiplied by the DPI scale before they meet the window system's physical rectangles. Where a
 * reading fails, the code falls back to a DPI scale of 1, the requested UI scale, or a rectangle
 * from another source.
 */
#include "platform/presentation_geometry.h"

#include <algorithm>
#include <cstdlib>

namespace vellomar::platform {
namespace {

int nonNegative(std::int64_t v) { return v < 0 ? 0 : static_cast<int>(v); }

int atLeastOne(std::int64_t v) { return v < 1 ? 1 : static_cast<int>(v); }

bool withinTolerance(int actual, int wanted) { return std::abs(actual - wanted) <= sizeTolerance(wanted); }

}  // namespace

int scaleDimension(int logical, double scale) {
  if (scale <= 0) scale = 1;
  return nonNegative(roundHalfAway(logical * scale));
}

// The scale guard also keeps the division away from zero.
int unscaleDimension(int physical, double scale) {
  if (scale <= 0) scale = 1;
  return nonNegative(roundHalfAway(physical / scale));
}

LogicalSize logicalViewportFromRect(const Rect& r, double scale) {
  auto one = [&](int physical) {
    int logical = unscaleDimension(physical, scale);
    // A tiny size can round to 0: one physical pixel at scale 3 does, and then counts as 1. A zero
    // size also ends at 1, so the viewport is never empty.
    if (logical < 1) logical = physical;
    return std::max(logical, 1);
  };
  return LogicalSize{one(r.width()), one(r.height())};
}

double requestedUIScale(int uiSizePercent) {
  if (uiSizePercent <= 0) uiSizePercent = kDefaultUISizePercent;
  // Percentages outside the range are pulled in: 20 gives 0.5 and 400 gives 3.0.
  return std::clamp(uiSizePercent, 50, 300) / 100.0;
}

// The margin is dropped on an axis where subtracting it would leave nothing. The tighter axis sets
// the scale, so the panel fits both ways.
double adaptiveMaxFitScale(int logicalWorkWidth, int logicalWorkHeight) {
  const int w = logicalWorkWidth - kFitMargin > 0 ? logicalWorkWidth - kFitMargin : logicalWorkWidth;
  const int h = logicalWorkHeight - kFitMargin > 0 ? logicalWorkHeight - kFitMargin : logicalWorkHeight;
  return std::min(static_cast<double>(w) / kBasePanelWidth, static_cast<double>(h) / kBasePanelHeight);
}

// The fit only caps: requested 1.5 with fit 1.2 gives 1.2, but requested 1 stays 1. A fit of zero
// or less leaves the request as it was.
double adaptiveEffectiveScale(double requested, double fit) {
  const double wanted = requested > 0 ? requested : 1;
  const double effective = std::min(wanted, fit);
  return effective > 0 ? effective : requested;
}

AdaptiveMetrics metricsForScale(double uiScale) {
  AdaptiveMetrics m;
  m.uiScale = uiScale;
  m.orbWidth = atLeastOne(roundHalfAway(kBaseOrbSize * uiScale));
  m.orbHeight = m.orbWidth;
  m.panelWidth = atLeastOne(roundHalfAway(kBasePanelWidth * uiScale));
  m.panelHeight = atLeastOne(roundHalfAway(kBasePanelHeight * uiScale));
  m.panelGap = atLeastOne(roundHalfAway(kBasePanelGap * uiScale));
  return m;
}

double windowDpiScale(WindowSystem& ws) {
  const WindowScale s = ws.CurrentWindowScale();
  return s.ok() && s.scale > 0 ? s.scale : 1;
}

double computeEffectiveUIScale(WindowSystem& ws, const Rect& target, double requested) {
  auto work = ws.WorkAreaForRect(target);
  if (!work.ok()) return requested;
  const double s = windowDpiScale(ws);
  // The base panel size is logical, so the physical work area is converted first: 3840 pixels at
  // scale 2 count as 1920.
  const int w = unscaleDimension(work->width(), s);
  const int h = unscaleDimension(work->height(), s);
  if (w <= 0 || h <= 0) return requested;
  const double fit = adaptiveMaxFitScale(w, h);
  if (fit <= 0) return requested;
  return adaptiveEffectiveScale(requested, fit);
}

AdaptiveMetrics refreshAdaptiveMetrics(WindowSystem& ws, const Rect& target, int uiSizePercent) {
  return metricsForScale(computeEffectiveUIScale(ws, target, requestedUIScale(uiSizePercent)));
}

// Integer division with a floor of 6: 240 gives 6 and 400 gives 10.
int sizeTolerance(int v) { return std::max(6, v / 40); }

// Tries the system's rectangle, then one derived from the orb, then the shell's, and returns an
// empty one if none is usable. A system size close to the current shape is replaced by the exact
// computed size, so small deviations do not spread into later placement.
Rect resolveCurrentWindowRect(const std::optional<Rect>& system, const ShapeSizes& sizes, double dpiScale,
                              const std::optional<Rect>& shellWindow) {
  const int cw = scaleDimension(sizes.currentWidth, dpiScale);
  const int ch = scaleDimension(sizes.currentHeight, dpiScale);
  const int ol = scaleDimension(sizes.orbLeft, dpiScale);
  const int ot = scaleDimension(sizes.orbTop, dpiScale);
  if (system && !system->empty()) {
    const Rect& w = *system;
    if (cw > 0 && ch > 0 && withinTolerance(w.width(), cw) && withinTolerance(w.height(), ch)) {
      return rectOfSize(w.Left, w.Top, cw, ch);
    }
    // Reached when the current shape did not match. With a scaled orb offset of 30,20, an
    // orb-sized window at 520,200 gives a shape starting at 490,180, which keeps the orb where it
    // is on screen.
    const int ow = scaleDimension(sizes.orbWidth, dpiScale);
    const int oh = scaleDimension(sizes.orbHeight, dpiScale);
    if (withinTolerance(w.width(), ow) && withinTolerance(w.height(), oh)) {
      // The window still has the bare orb's size.
      return rectOfSize(w.Left - ol, w.Top - ot, cw, ch);
    }
    // A size matching neither shape is returned as the system reports it.
    return w;
  }
  if (!sizes.orbRect.empty() && cw > 0 && ch > 0) {
    return rectOfSize(sizes.orbRect.Left - ol, sizes.orbRect.Top - ot, cw, ch);
  }
  if (shellWindow && shellWindow->width() > 0 && shellWindow->height() > 0) return *shellWindow;
  return Rect{};
}

Rect currentWindowRect(WindowSystem& ws, const ShapeSizes& sizes, const ShellWindowCalls& shell) {
  std::optional<Rect> system;
  if (auto r = ws.CurrentProcessWindowRect(); r.ok()) system = *r;
  const double s = windowDpiScale(ws);
  std::optional<Rect> shellRect;
  // The shell is asked only when the system gave nothing usable, the one case in which its answer
  // could matter.
  if ((!system || system->empty()) && shell.windowRect) shellRect = shell.windowRect();
  return resolveCurrentWindowRect(system, sizes, s, shellRect);
}

base::Status applyWindowRect(WindowSystem& ws, const Rect& r, const ShellWindowCalls& shell) {
  if (r.empty()) return base::Error("invalid rect: " + plusV(r));
  base::Status placed = ws.ApplyCurrentWindowBounds(r);
  if (placed.ok()) return placed;
  // The window shell places in logical pixels, the rectangle is physical.
  const double s = windowDpiScale(ws);
  // Positions may be negative on a monitor left of or above the primary one, so unscaleDimension,
  // which turns negatives into 0, would misplace the window.
  auto logical = [s](int physical) { return static_cast<int>(roundHalfAway(physical / s)); };
  if (shell.setPosition) shell.setPosition(logical(r.Left), logical(r.Top));
  if (shell.setSize) shell.setSize(unscaleDimension(r.width(), s), unscaleDimension(r.height(), s));
  (void)ws.RefreshCurrentWindow();
  // The placement's failure, not the repaint's result: callers log it and
  // run their own fallback.
  return placed;
}

base::Status applyCurrentWindowRectRegion(WindowSystem& ws, const ShapeSizes& sizes, double dpiScale,
                                          const std::function<Rect()>& currentRect) {
  int w = scaleDimension(sizes.currentWidth, dpiScale);
  int h = scaleDimension(sizes.currentHeight, dpiScale);
  // Falls back to the window's actual size, already physical and so not scaled again. A missing
  // callback yields an empty rectangle and hence the error.
  if (w <= 0 || h <= 0) {
    const Rect current = currentRect ? currentRect() : Rect{};
    if (current.width() <= 0 || current.height() <= 0) {
      return base::Error("invalid current window rect for region: " + plusV(current));
    }
    w = current.width();
    h = current.height();
  }
  return ws.ApplyCurrentWindowRectRegion(w, h);
}

// Falls back from the work area found for an empty rectangle to the current window, and at last to
// an area at the origin just as large as the scaled panel.
Rect defaultPanelWorkArea(WindowSystem& ws, const std::function<Rect()>& currentRect, int panelWidth, int panelHeight,
                          double dpiScale) {
  if (auto work = ws.WorkAreaForRect(Rect{}); work.ok() && !work->empty()) return *work;
  if (currentRect) {
    if (const Rect current = currentRect(); !current.empty()) return current;
  }
  return Rect{0, 0, scaleDimension(panelWidth, dpiScale), scaleDimension(panelHeight, dpiScale)};
}

}  // namespace vellomar::platform
