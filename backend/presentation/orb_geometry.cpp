// The orb's rectangle, offset, layout with the card, region and saved
// place.
#include "app/app.h"
#include "presentation/orb_window.h"
#include "presentation/presentation.h"
#include "settings/settings.h"
#include "base/log.h"
#include "platform/presentation_geometry.h"

namespace vellomar {

using platform::Rect;

// Ties the pure orb layout to the running app: it gathers the work area, scale and notification,
// and keeps the orb's rectangle and offset in the app state. The rectangle is in physical pixels
// and the offset in logical ones, so code that combines them scales the offset first. The card's
// place is kept in card_ under mu_. Before applyOrbShellRegion, a caller has to calculate the
// layout and store its offset, since the region is rebuilt from those values.
OrbShellLayout OrbWindow::calculateOrbShellLayout(const Rect& r, int ow, int oh, int grow, double scale) {
  std::optional<Rect> cardWorkArea;
  if (app_.isShell() && notifications_.snapshot().has_value()) {
    if (platform::WindowSystem* ws = app_.windows()) {
      if (auto work = ws->WorkAreaForRect(r); work.ok() && !work->empty()) cardWorkArea = *work;
    }
  }
  // A layout without a card overwrites card_ too, so an earlier card does not linger. The lock is
  // taken after the layout is computed and guards just the copy.
  OrbShellLayout layout = layoutOrbShell(r, ow, oh, grow, scale, cardWorkArea);
  std::lock_guard<std::mutex> lock(mu_);
  card_ = layout.card;
  return layout;
}

Rect OrbWindow::normalizeOrbRectForDisplay(const Rect& r, int width, int height, int margin) {
  std::optional<Rect> work;
  // An empty rectangle skips the lookup and comes back unchanged. If the lookup fails, the size is
  // applied without a clamp.
  if (platform::WindowSystem* ws = app_.windows(); ws != nullptr && !r.empty()) {
    if (auto w = ws->WorkAreaForRect(r); w.ok() && !w->empty()) work = *w;
  }
  return normalizeOrbRectOnWorkArea(r, width, height, margin, work);
}

Rect OrbWindow::ensureOrbRect(int orbWidth, int orbHeight, int margin) {
  const Rect stored = app_.readState([](const AppStateFields& f) { return f.orbRect; });
  Rect out;
  if (!stored.empty()) {
    out = normalizeOrbRectForDisplay(stored, orbWidth, orbHeight, margin);
  } else {
    // The fixed fallback stays unless the window system delivers a non-empty default.
    out = platform::rectOfSize(kFallbackOrbLeft, kFallbackOrbTop, orbWidth, orbHeight);
    if (platform::WindowSystem* ws = app_.windows()) {
      if (auto def = ws->CalculateDefaultOrbRect(orbWidth, orbHeight, margin); def.ok() && !def->empty()) {
        out = *def;
      }
    }
  }
  // Stored even when it came from the state, so that later readers see the clamped rectangle.
  setOrbRect(out);
  return out;
}

void OrbWindow::setOrbRect(const Rect& r) {
  app_.updateState([&](AppStateFields& f) { f.orbRect = r; });
}

void OrbWindow::setOrbOffset(int x, int y) {
  app_.updateState([&](AppStateFields& f) {
    // Offsets are kept at 0 or more.
    f.orbLeft = std::max(0, x);
    f.orbTop = std::max(0, y);
  });
}

Rect OrbWindow::currentOrbAnchorRect(int orbWidth, int orbHeight, double scale) {
  return orbAnchorRectIn(app_.presentation().currentWindowRect(), orbWidth, orbHeight, scale);
}

Rect OrbWindow::orbAnchorRectIn(const Rect& window, int orbWidth, int orbHeight, double scale) {
  if (window.empty()) return {};
  const auto [left, top] = app_.readState([](const AppStateFields& f) { return std::pair(f.orbLeft, f.orbTop); });
  // The offset is scaled but the size is used as given, so callers pass physical sizes. At scale
  // 2, a window at -8,360 with offset 20,20 puts the orb at 32,400.
  return platform::rectOfSize(window.Left + platform::scaleDimension(left, scale),
                              window.Top + platform::scaleDimension(top, scale), orbWidth, orbHeight);
}

void OrbWindow::persistOrbPosition(const Rect& r) {
  if (!app_.isShell() || r.empty()) return;
  const OrbPosition want{r.Left, r.Top};
  const SettingsContext& ctx = app_.settingsContext();
  // Settings are written only when the corner differs from the saved one. The size is not saved.
  if (const AppSettings current = loadAppSettings(ctx); current.OrbPosition && *current.OrbPosition == want) return;
  auto saved = updateAppSettings(ctx, [&](AppSettings& s) { s.OrbPosition = want; });
  if (!saved.ok()) base::log::warn("failed to persist orb position: " + saved.error().text());
}

base::Status OrbWindow::applyOrbShellRegion() {
  platform::WindowSystem* ws = app_.windows();
  if (ws == nullptr) return base::Error("window system unavailable");
  struct Orb {
    int left, top, width, height;
  };
  const Orb o = app_.readState([](const AppStateFields& f) { return Orb{f.orbLeft, f.orbTop, f.orbWidth, f.orbHeight}; });
  const OrbCardLayout card = notificationLayout();
  const double s = app_.presentation().windowScale();
  const auto px = [s](int logical) { return platform::scaleDimension(logical, s); };
  const int g = px(kOrbRing);
  // Coordinates are relative to the window. Offset 20, width 63 and ring 20 at scale 1 give x = 0
  // and w = 103, the whole window when no card shows.
  const int x = px(o.left) - g;
  const int y = px(o.top) - g;
  const int w = px(o.width) + 2 * g;
  const int h = px(o.height) + 2 * g;
  if (!card.shown()) return ws->ApplyCurrentWindowEllipseRegion(x, y, w, h);
  return ws->ApplyCurrentWindowOrbNotificationRegion(x, y, w, h, px(card.left), px(card.top), px(card.width),
                                                      px(card.height));
}

}  // namespace vellomar
