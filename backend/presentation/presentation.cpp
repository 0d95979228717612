/*
 * Carries the shared steps from which shape changes of the one window are built, and the getters
 * and setters for the state fields behind them. The fields live in the App and are read and
 * written through its readState and updateState. Geometry calls work on a copied set of sizes and
 * reach the shell through callbacks. A shape change sizes itself with refreshAdaptiveMetrics,
 * stores its state, places the window, waits for the page's frame, then shows and reveals. The
 * stop signal cuts the waits and pauses short at shutdown.
 */
#include "presentation/presentation.h"

#include "app/app.h"
#include "presentation/desktop_panel_window.h"
#include "presentation/hover.h"
#include "base/log.h"

namespace vellomar {

Presentation::Presentation(App& app) : app_(app) {}
Presentation::~Presentation() = default;

// All five fields change in a single update, so a reader of the state can't pair the new view mode
// with the previous shape's size. The clip region is computed from this width and height, so set
// them before clipping.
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
  const std::string p =
      (presentation == "spotlight" || presentation == "desktop" || presentation == "desktop-search") ? presentation
                                                                                                       : "";
  app_.updateState([&](AppStateFields& f) { f.panelPresentation = p; });
}

// The desktop panel overrides the orb's own switch: with floatingOrbVisible true and
// desktopPanelEnabled true the answer is false.
bool Presentation::floatingOrbVisibleFlag() {
  return app_.readState([](const AppStateFields& f) { return f.floatingOrbVisible && !f.desktopPanelEnabled; });
}
bool Presentation::desktopPanelEnabledFlag() {
  return app_.readState([](const AppStateFields& f) { return f.desktopPanelEnabled; });
}
bool Presentation::desktopPanelPresentationActive() {
  if (!app_.isPanel()) return false;
  return app_.readState([](const AppStateFields& f) { return f.panelPresentation == "desktop"; });
}
// Unlike the plain desktop check, which demands the panel process, this one rules out only the
// settings process.
bool Presentation::desktopPanelSearchPresentationActive() {
  if (app_.isSettings()) return false;
  return app_.readState([](const AppStateFields& f) { return f.panelPresentation == "desktop-search"; });
}
bool Presentation::autoHideOrbFullscreenFlag() {
  return app_.readState([](const AppStateFields& f) { return f.autoHideOrbFullscreen; });
}

// ---- metrics ------------------------------------------------------------------

namespace {

// Between a focused shape's show and the page's reveal.
constexpr base::Duration kRevealDelay = std::chrono::milliseconds(32);

// Copies the sizes out of the state, so that the geometry code can make window calls after the
// state lock is released.
platform::ShapeSizes shapeSizes(const AppStateFields& f) {
  platform::ShapeSizes s;
  s.currentWidth = f.currentWidth;
  s.currentHeight = f.currentHeight;
  s.orbWidth = f.orbWidth;
  s.orbHeight = f.orbHeight;
  s.orbLeft = f.orbLeft;
  s.orbTop = f.orbTop;
  s.orbRect = f.orbRect;
  return s;
}

}  // namespace

// Each callback looks the shell context up when it runs, not when it is made. Without a context
// the setters do nothing and windowRect gives no value. The callbacks hold this object's pointer,
// so they must not outlive it.
platform::ShellWindowCalls Presentation::shellCalls() {
  platform::ShellWindowCalls calls;
  calls.setPosition = [this](int x, int y) {
    if (windowshell::WindowShell* ctx = app_.context()) ctx->setPosition(x, y);
  };
  calls.setSize = [this](int w, int h) {
    if (windowshell::WindowShell* ctx = app_.context()) ctx->setSize(w, h);
  };
  calls.windowRect = [this]() -> std::optional<platform::Rect> {
    windowshell::WindowShell* ctx = app_.context();
    if (ctx == nullptr) return std::nullopt;
    const auto pos = ctx->position();
    const auto size = ctx->size();
    return platform::rectOfSize(pos.x, pos.y, size.width, size.height);
  };
  return calls;
}

// Without a window system the scale comes from the user's percentage alone and the target is
// ignored. Only the scaled sizes are stored; currentWidth and currentHeight stay as they were
// until setWindowState runs.
platform::AdaptiveMetrics Presentation::refreshAdaptiveMetrics(const platform::Rect& target) {
  const int percent = app_.readState([](const AppStateFields& f) { return f.uiSizePercent; });
  platform::AdaptiveMetrics m;
  if (platform::WindowSystem* ws = app_.windows()) {
    m = platform::refreshAdaptiveMetrics(*ws, target, percent);
  } else {
    m = platform::metricsForScale(platform::requestedUIScale(percent));
  }
  app_.updateState([&](AppStateFields& f) {
    f.uiScale = m.uiScale;
    f.orbWidth = m.orbWidth;
    f.orbHeight = m.orbHeight;
    f.panelWidth = m.panelWidth;
    f.panelHeight = m.panelHeight;
    f.panelGap = m.panelGap;
    f.settingsWidth = m.settingsWidth;
    f.settingsHeight = m.settingsHeight;
  });
  return m;
}

platform::Rect Presentation::currentWindowRect() {
  const platform::ShapeSizes sizes = app_.readState(shapeSizes);
  platform::WindowSystem* ws = app_.windows();
  // With no window system the scale is taken as 1 and the shell's own position and size are the
  // only live source.
  if (ws == nullptr) return platform::resolveCurrentWindowRect(std::nullopt, sizes, 1, shellCalls().windowRect());
  return platform::currentWindowRect(*ws, sizes, shellCalls());
}

base::Status Presentation::applyWindowRect(const platform::Rect& r) {
  platform::WindowSystem* ws = app_.windows();
  if (ws == nullptr) return base::Error("window system unavailable");
  return platform::applyWindowRect(*ws, r, shellCalls());
}

base::Status Presentation::applyCurrentWindowRectRegion() {
  platform::WindowSystem* ws = app_.windows();
  if (ws == nullptr) return base::Error("window system unavailable");
  const platform::ShapeSizes sizes = app_.readState(shapeSizes);
  return platform::applyCurrentWindowRectRegion(*ws, sizes, windowScale(), [this] { return currentWindowRect(); });
}

platform::Rect Presentation::defaultPanelWorkArea() {
  const auto [w, h] = app_.readState([](const AppStateFields& f) { return std::pair(f.panelWidth, f.panelHeight); });
  platform::WindowSystem* ws = app_.windows();
  if (ws == nullptr) return platform::rectOfSize(0, 0, w, h);
  return platform::defaultPanelWorkArea(*ws, [this] { return currentWindowRect(); }, w, h, windowScale());
}

double Presentation::windowScale() {
  platform::WindowSystem* ws = app_.windows();
  return ws == nullptr ? 1.0 : platform::windowDpiScale(*ws);
}

// ---- shared steps ---------------------------------------------------------------

bool Presentation::pageReady() { return app_.context() != nullptr && app_.frontendReady(); }

// The wait is armed before the state goes out, because the page may answer at once and an answer
// to an unarmed wait could be lost.
bool Presentation::waitForFrame(std::uint64_t transition, base::Duration max) {
  app_.frameReady().startFrameWait(transition);
  app_.applyStateToFrontend();
  // Checked after arming: a stop that came earlier has already sent its wake-up signal, and
  // without this check the wait could last the full maximum.
  if (stop_.closed()) return false;
  return app_.frameReady().waitFrameReady(max);
}

bool Presentation::waitForFrameAfterEmit(std::uint64_t transition, base::Duration max) {
  app_.frameReady().startFrameWait(transition);
  app_.emitState();
  if (stop_.closed()) return false;
  return app_.frameReady().waitFrameReady(max);
}

void Presentation::prepareForPanelShape(bool detachFromDesktop) {
  app_.desktopPanel().resetWindowStyle();
  if (!detachFromDesktop) return;
  if (platform::WindowSystem* ws = app_.windows()) {
    base::log::warnIfFailed(ws->DetachCurrentWindowFromDesktop(), "failed to detach panel window from desktop");
  }
}

// A failed placement or clip is only logged and the remaining steps still run, so the shape goes
// on to be shown.
void Presentation::placeTopmostShape(const platform::Rect& r, const std::string& what) {
  base::log::warnIfFailed(applyWindowRect(r), "failed to apply " + what + " bounds");
  if (windowshell::WindowShell* ctx = app_.context()) ctx->setAlwaysOnTop(true);
  base::log::warnIfFailed(applyCurrentWindowRectRegion(), "failed to apply " + what + " region");
}

// False can also mean that the window was shown but the App stopped during the pause, in which
// case the reveal hook does not run.
bool Presentation::showActivatedAndReveal(const PresentationTransitions::Ticket& ticket, const std::string& what) {
  windowshell::WindowShell* ctx = app_.context();
  platform::WindowSystem* ws = app_.windows();
  if (ctx == nullptr || ws == nullptr) return false;
  // The show and the activation run inside the ticket check, so a change overtaken by a newer one
  // neither shows the window nor takes the focus.
  const bool shown = transitions_.showIfCurrent(ticket, [&] {
    ctx->show();
    base::log::warnIfFailed(ws->ForceActivateCurrentWindow(), "failed to force activate " + what);
  });
  if (!shown || !pause(kRevealDelay)) return false;
  runPageHook("VellomarFinishPanelReveal");
  return true;
}

void Presentation::hoverCooldown(base::Duration d) {
  app_.hover().suspendHover(d);
  app_.hover().resetHoverTracking();
}

void Presentation::runPageHook(const char* name, const std::vector<HookArg>& args) {
  app_.runHook(hookScript(name, args));
}

bool Presentation::pause(base::Duration d) { return app_.clock().sleepFor(d, stop_); }

void Presentation::stopWaits() {
  // Closing comes before the signal. In the reverse order, a wait armed between the two steps
  // would miss the signal, find the stop still open and run to its maximum.
  stop_.close();
  // A shape waiting for its frame ends its wait at once (one armed after
  // this sees the closed signal).
  app_.frameReady().signalFrameReady(~std::uint64_t{0});
}

}  // namespace vellomar
