/*
 * Keeps the window-related fields of the application state in step with the shell window and
 * answers questions about them. Fields that belong together change in one updateState call, and
 * each question reads what it needs in one readState call. showSettingsWindow and HideWindow act
 * on the window first, then record the result, then call emitState, so what is emitted already
 * holds the new values. The window pointer comes from App and is checked for null before use.
 */
#include "backend/presentation.h"

#include "backend/app.h"

namespace vellomar {

Presentation::Presentation(App& app) : app_(app) {}
Presentation::~Presentation() = default;

// Writes all five fields in one update, so a reader cannot meet the new mode with the old size. It
// neither touches the window nor emits the state; both are left to the caller.
void Presentation::setWindowState(const std::string& viewMode, const std::string& placement, bool visible,
                                  int width, int height) {
  app_.updateState([&](AppStateFields& f) {
    f.viewMode = viewMode;
    f.panelPlacement = placement;
    f.windowVisible = visible;
    f.currentWidth = width;
    f.currentHeight = height;
  });
}

void Presentation::setPanelPresentation(const std::string& presentation) {
  // The name is filtered before the update, so the presentation checks below can compare exact
  // strings.
  const std::string p =
      (presentation == "spotlight" || presentation == "desktop" || presentation == "desktop-search") ? presentation
                                                                                                       : "";
  app_.updateState([&](AppStateFields& f) { f.panelPresentation = p; });
}

bool Presentation::floatingOrbVisibleFlag() {
  // The desktop panel wins over the orb: with both fields true the answer is false, though the
  // stored orb field stays true.
  return app_.readState([](const AppStateFields& f) { return f.floatingOrbVisible && !f.desktopPanelEnabled; });
}
bool Presentation::desktopPanelEnabledFlag() {
  return app_.readState([](const AppStateFields& f) { return f.desktopPanelEnabled; });
}
bool Presentation::desktopPanelPresentationActive() {
  if (!app_.isPanel()) return false;
  return app_.readState([](const AppStateFields& f) { return f.panelPresentation == "desktop"; });
}
bool Presentation::desktopPanelSearchPresentationActive() {
  // Wider than the check above: only the settings role is ruled out, not every role except the
  // panel.
  if (app_.isSettings()) return false;
  return app_.readState([](const AppStateFields& f) { return f.panelPresentation == "desktop-search"; });
}
bool Presentation::autoHideOrbFullscreenFlag() {
  return app_.readState([](const AppStateFields& f) { return f.autoHideOrbFullscreen; });
}

platform::AdaptiveMetrics Presentation::refreshAdaptiveMetrics(const platform::Rect& /*target*/) { return {}; }
platform::Rect Presentation::currentWindowRect() { return {}; }
base::Status Presentation::applyWindowRect(const platform::Rect& /*r*/) { return {}; }
platform::Rect Presentation::defaultPanelWorkArea() { return {}; }
double Presentation::windowScale() { return 1; }

void Presentation::showSettingsWindow() {
  windowshell::WindowShell* ctx = app_.context();
  // Without a window the state stays as it was and nothing is emitted.
  if (ctx == nullptr) return;
  // The sizes are copied out first, so the window calls below run outside the state access.
  const auto [w, h] =
      app_.readState([](const AppStateFields& f) { return std::pair(f.settingsWidth, f.settingsHeight); });
  // Size comes before centring, which depends on it, and showing comes last so the window does not
  // appear at its old place.
  ctx->setSize(w, h);
  ctx->center();
  ctx->show();
  app_.updateState([&](AppStateFields& f) {
    f.viewMode = "settings";
    f.currentWidth = w;
    f.currentHeight = h;
    f.windowVisible = true;
  });
  app_.emitState();
}

void Presentation::prepareHiddenPanelWindow() {}
void Presentation::hidePanelWindow() {}
void Presentation::showDetachedPanelWindow(const platform::Rect& /*anchor*/, const std::string& /*reason*/) {}
void Presentation::showSpotlightPanelWindow(const panelActivationRequest& /*req*/) {}
void Presentation::showDesktopHotkeySearchWindow(const std::string& /*reason*/) {}
void Presentation::hideDesktopHotkeySearchWindow(const std::string& /*reason*/) {}
platform::Rect Presentation::defaultPanelAnchor() { return {}; }
void Presentation::refreshPanelGalleryState() {}

void Presentation::HideWindow() {
  // A missing window skips only the hide call; the state is still marked hidden and emitted.
  if (windowshell::WindowShell* ctx = app_.context()) ctx->hide();
  app_.updateState([](AppStateFields& f) { f.windowVisible = false; });
  app_.emitState();
}
void Presentation::ReturnToOrb() {}
void Presentation::CollapsePanel() {}
void Presentation::ExpandOrb() {}
UIState Presentation::CloseDesktopHotkeySearch() { return app_.currentState(); }

void Presentation::QuitApp() {
  // Set before quit, so that closing is already allowed when the shell starts to shut down.
  app_.allowClose().store(true);
  if (windowshell::WindowShell* ctx = app_.context()) ctx->quit();
}

void Presentation::SetDraggingOut(bool /*on*/) {}
base::Status Presentation::PasteFileAtCursor(const std::string& /*path*/) { return {}; }
bool Presentation::draggingOut() const { return false; }

void Presentation::addBoundHandlers(BoundHandlers& /*handlers*/) {}

}  // namespace vellomar
