/*
 * Puts the orb window on screen through the window shell and keeps the orb's settings in the
 * application state. Showing runs in one direction: the size is read from the state, the window is
 * sized, placed and shown, then the new view is written back and sent out.
 */
#include "backend/orb_window.h"

#include "backend/app.h"

namespace vellomar {

OrbWindow::OrbWindow(App& app) : app_(app) {}
OrbWindow::~OrbWindow() = default;

void OrbWindow::showOrbWindow() {
  windowshell::WindowShell* ctx = app_.context();
  // Without a window context nothing is recorded or sent, so the state never claims an orb that
  // was not shown.
  if (ctx == nullptr) return;
  const auto [w, h] =
      app_.readState([](const AppStateFields& f) { return std::pair(f.currentWidth, f.currentHeight); });
  ctx->setSize(w, h);
  ctx->center();
  ctx->setAlwaysOnTop(true);
  ctx->showWithoutActivating();
  // Written after the window calls and before emitState, so the state sent out already says "orb"
  // and visible.
  app_.updateState([](AppStateFields& f) {
    f.viewMode = "orb";
    f.windowVisible = true;
  });
  app_.emitState();
}

void OrbWindow::hideOrbWindowByPreference() {}
void OrbWindow::hideOrbWindowForFullscreen() {}
bool OrbWindow::relayoutVisibleOrbSurface() { return false; }
void OrbWindow::refreshNotificationSurface() { app_.emitState(); }
bool OrbWindow::maintainFloatingOrbVisibility() { return false; }
bool OrbWindow::syncFullscreenOrbVisibility(bool /*visible*/) { return false; }
platform::Rect OrbWindow::ensureOrbRect(int /*orbWidth*/, int /*orbHeight*/, int /*margin*/) {
  return app_.readState([](const AppStateFields& f) { return f.orbRect; });
}
platform::Rect OrbWindow::currentOrbAnchorRect(int /*orbWidth*/, int /*orbHeight*/, double /*scale*/) { return {}; }
void OrbWindow::persistOrbPosition(const platform::Rect& /*r*/) {}
void OrbWindow::clearNotificationLayout() {}
void OrbWindow::scheduleOrbVisibilityChecks() {}

void OrbWindow::applyFloatingOrbVisible(bool visible, bool /*forced*/) {
  // Only records the setting; no state is sent from here.
  app_.updateState([&](AppStateFields& f) { f.floatingOrbVisible = visible; });
}
void OrbWindow::applyAutoHideOrbFullscreen(bool on) {
  app_.updateState([&](AppStateFields& f) { f.autoHideOrbFullscreen = on; });
}

std::optional<base::json::Ordered> OrbWindow::notificationForState() { return std::nullopt; }

}  // namespace vellomar
