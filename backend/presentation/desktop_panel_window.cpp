/*
 * Places, shows and hides the panel as part of the desktop. A show takes a ticket from the
 * presentation's transitions, fits size and place to the chosen display, writes the state,
 * attaches the window and reveals it after waiting for the page's frame. The ticket is checked
 * before the state is written and again before the window appears, so a hide that came in between
 * wins. The last target is kept in the App's state for later shows, while the settings hold the
 * place as an offset within its display.
 */
#include "presentation/desktop_panel_window.h"

#include <tuple>

#include "app/app.h"
#include "app/bridge_hooks.h"
#include "panelproc/panel_request.h"
#include "presentation/desktop_panel_place.h"
#include "presentation/hover.h"
#include "presentation/presentation.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/presentation_geometry.h"

namespace vellomar {

namespace {

using namespace std::chrono_literals;

// With the 50 ms retry this bounds the background wait for the page to about 2 s.
constexpr int kShowTries = 40;
constexpr base::Duration kShowRetry = 50ms;
constexpr base::Duration kHoverCoolDown = 260ms;
constexpr base::Duration kFrameWait = 1500ms;
constexpr int kMargin = 16;

// Logs and goes on: a failed window step does not stop the rest of the show or hide.
void warnOnFailure(const base::Status& st, const std::string& what) {
  if (!st) base::log::warn("failed to " + what + ": " + st.error().text());
}

}  // namespace

DesktopPanelWindow::DesktopPanelWindow(App& app) : app_(app) {}
DesktopPanelWindow::~DesktopPanelWindow() = default;

// ---- display and place ------------------------------------------------------------

std::optional<platform::DisplayInfo> DesktopPanelWindow::desktopPanelDisplay() {
  platform::WindowSystem* ws = app_.windows();
  if (ws == nullptr) return std::nullopt;
  const std::string id = app_.readState([](const AppStateFields& f) { return f.desktopPanelMonitorID; });
  return ws->DisplayByID(id);
}

double DesktopPanelWindow::displayScale(const std::optional<platform::DisplayInfo>& d) {
  // A scale of 0 counts as none, since it would shrink the panel to nothing.
  if (d && d->Scale > 0) return d->Scale;
  return app_.presentation().windowScale();
}

platform::Rect DesktopPanelWindow::normalizeDesktopPanelRectForDisplay(const platform::Rect& r, int w, int h, int m,
                                                                       const std::optional<platform::DisplayInfo>& d) {
  platform::Rect area = desktopPanelArea(d);
  // Without a display area, the work area around r itself serves; when that lookup fails too, the
  // clamp gets an empty area.
  if (area.empty()) {
    if (platform::WindowSystem* ws = app_.windows()) {
      if (auto work = ws->WorkAreaForRect(r); work.ok()) area = work.value();
    }
  }
  return clampDesktopPanelRect(r, w, h, m, area);
}

platform::Rect DesktopPanelWindow::defaultDesktopPanelRectForDisplay(int w, int h, int m,
                                                                     const std::optional<platform::DisplayInfo>& d) {
  platform::Rect area = desktopPanelArea(d);
  if (area.empty()) area = app_.presentation().currentWindowRect();
  return centredDesktopPanelRect(w, h, m, area);
}

platform::Rect DesktopPanelWindow::desktopPanelTargetRect(int w, int h, int m,
                                                          const std::optional<platform::DisplayInfo>& d) {
  const platform::Rect here = app_.readState([](const AppStateFields& f) { return f.desktopPanelRect; });
  // The rectangle is clamped again, because the panel's size or display can have changed since it
  // was stored.
  if (here.width() > 0 || here.height() > 0) return normalizeDesktopPanelRectForDisplay(here, w, h, m, d);
  const AppSettings file = loadAppSettings(app_.settingsContext());
  if (file.DesktopPanelPosition) {
    // With a work area starting at 1920,0 a stored 40,60 becomes 1960,60. Without a display the
    // zero rectangle makes the offset an absolute place, which matches what
    // persistDesktopPanelPosition writes in that case.
    const platform::Rect work = d ? d->WorkArea : platform::Rect{};
    const platform::Rect stored = platform::rectOfSize(work.Left + file.DesktopPanelPosition->Left,
                                                       work.Top + file.DesktopPanelPosition->Top, w, h);
    return normalizeDesktopPanelRectForDisplay(stored, w, h, m, d);
  }
  return defaultDesktopPanelRectForDisplay(w, h, m, d);
}

void DesktopPanelWindow::persistDesktopPanelPosition(const platform::Rect& r) {
  if (r.width() <= 0 || r.height() <= 0) return;
  std::optional<platform::DisplayInfo> d = desktopPanelDisplay();
  const std::string id = d ? base::trim(d->ID) : std::string();
  const platform::Rect work = d ? d->WorkArea : platform::Rect{};
  const WindowPosition position{r.Left - work.Left, r.Top - work.Top};
  const AppSettings file = loadAppSettings(app_.settingsContext());
  // Both must match: the same offset on another display is a different place.
  if (file.DesktopPanelPosition == position && base::trim(file.DesktopPanelMonitorID) == id) return;
  auto saved = updateAppSettings(app_.settingsContext(), [&](AppSettings& s) {
    s.DesktopPanelMonitorID = id;
    s.DesktopPanelPosition = position;
  });
  if (!saved) {
    base::log::warn("failed to persist desktop panel position: " + saved.error().text());
    return;
  }
  // Done only after the file was written, so a failed save leaves the state on the old display.
  app_.updateState([&](AppStateFields& f) { f.desktopPanelMonitorID = id; });
}

// ---- show and hide ---------------------------------------------------------------

void DesktopPanelWindow::unpinPanel() {
  if (auto written = writePanelPinnedState(app_.blocks(), app_.clock(), false); !written) {
    base::log::warn("failed to reset panel pin: " + written.error().text());
  }
}

void DesktopPanelWindow::showDesktopPanelWindowWhenReady(const std::string& reason) {
  if (!app_.isPanel()) return;
  app_.tasks().spawn([this, reason](base::StopSignal& stop) {
    // Running out of tries ends the waiting, not the show: showDesktopPanelWindow is still called
    // and its own checks decide. A stop during the sleep ends the task without showing.
    for (int i = 0; i < kShowTries; ++i) {
      if (app_.context() != nullptr && app_.frontendReady() && !app_.presentation().transitions().busy()) break;
      if (!app_.clock().sleepFor(kShowRetry, stop)) return;
    }
    showDesktopPanelWindow(reason);
  });
}

bool DesktopPanelWindow::showDesktopPanelWindow(const std::string& reason) {
  windowshell::WindowShell* ctx = app_.context();
  if (ctx == nullptr || !app_.frontendReady() || !app_.isPanel()) return false;
  Presentation& presentation = app_.presentation();
  if (!presentation.desktopPanelEnabledFlag()) return false;
  // Taken after the plain checks, so their early returns leave the transition flag alone. From
  // here on the answer is true, even when a hide overtakes the show.
  auto ticket = presentation.transitions().beginShow();
  if (!ticket) return false;
  base::log::debug("showing desktop panel (" + reason + ")");

  // 1. The detached panel cannot stay pinned beside the desktop panel;
  // full opacity, clicks taken.
  unpinPanel();
  resetWindowStyle();

  // 2-3. The metrics are fitted to the display the panel goes on, so that a
  // panel on a display smaller than the primary one still fits on it.
  const std::optional<platform::DisplayInfo> display = desktopPanelDisplay();
  const platform::AdaptiveMetrics metrics = presentation.refreshAdaptiveMetrics(desktopPanelArea(display));
  const int idleOpacity = app_.readState([](const AppStateFields& f) { return f.desktopPanelIdleOpacity; });
  // The metrics are logical sizes, the window is placed in pixels: at a scale of 1.5 the margin of
  // 16 becomes 24.
  const double scale = displayScale(display);
  const int w = platform::scaleDimension(metrics.panelWidth, scale);
  const int h = platform::scaleDimension(metrics.panelHeight, scale);
  const int m = platform::scaleDimension(kMargin, scale);

  // 4-5.
  const platform::Rect target = desktopPanelTargetRect(w, h, m, display);
  const platform::LogicalSize viewport = platform::logicalViewportFromRect(target, scale);
  app_.runHook(hookScript("VellomarPrepareDesktopPanel",
                          {hookInt(metrics.panelWidth), hookInt(metrics.panelHeight), hookInt(viewport.width),
                           hookInt(viewport.height), hookInt(static_cast<std::int64_t>(ticket->id())),
                           hookInt(idleOpacity)}));

  // 6.
  app_.hover().suspendHover(kHoverCoolDown);
  app_.hover().resetHoverTracking();
  // A hide that came in meanwhile has written its own state: keep it, and
  // leave the rest of this show to a later one.
  const bool current = presentation.transitions().showIfCurrent(*ticket, [&] {
    presentation.setPanelPresentation("desktop");
    presentation.setWindowState("panel", "desktop", true, metrics.panelWidth, metrics.panelHeight);
  });
  if (!current) return true;
  setDesktopPanelIdle(false);
  presentation.refreshPanelGalleryState();

  // 7. Below the other windows, then on the desktop.
  ctx->setAlwaysOnTop(false);
  if (platform::WindowSystem* ws = app_.windows()) {
    warnOnFailure(ws->ApplyCurrentWindowBoundsPlain(target), "apply desktop panel bounds");
    warnOnFailure(ws->AttachCurrentWindowToDesktop(), "attach desktop panel");
    warnOnFailure(ws->ApplyCurrentWindowRectRegion(target.width(), target.height()), "apply desktop panel region");
  }
  app_.updateState([&](AppStateFields& f) { f.desktopPanelRect = target; });

  // 8.
  app_.frameReady().startFrameWait(ticket->id());
  app_.applyStateToFrontend();
  app_.frameReady().waitFrameReady(kFrameWait);
  // The wait leaves time for a hide, which this step would undo without a second check. Showing
  // without activation leaves the focus where it is; the shell's own show is the fallback.
  presentation.transitions().showIfCurrent(*ticket, [&] {
    platform::WindowSystem* ws = app_.windows();
    if (ws == nullptr || !ws->ShowCurrentWindowNoActivatePlain()) ctx->show();
  });
  app_.runHook(hookScript("VellomarFinishPanelReveal"));
  return true;
}

void DesktopPanelWindow::hideDesktopPanelWindow(const std::string& reason) {
  windowshell::WindowShell* ctx = app_.context();
  // The enabled flag is not asked here, so a panel that was just switched off can still be hidden.
  if (ctx == nullptr || !app_.frontendReady() || !app_.isPanel()) return;
  Presentation& presentation = app_.presentation();
  // Runs whatever holds the flag; it raises the number itself, so that a
  // show still running skips its final show, and gives back only a flag it
  // took.
  auto ticket = presentation.transitions().beginHide();
  base::log::debug("hiding desktop panel (" + reason + ")");

  resetWindowStyle();
  // Hidden before the detach, so that it is not seen as an ordinary window in between.
  presentation.transitions().hideWindow([ctx] { ctx->hide(); });
  if (platform::WindowSystem* ws = app_.windows()) {
    warnOnFailure(ws->DetachCurrentWindowFromDesktop(), "detach desktop panel");
  }
  presentation.setPanelPresentation("");
  setDesktopPanelIdle(false);
  const auto [placement, w, h] = app_.readState([](const AppStateFields& f) {
    std::string p = f.panelPlacement;
    // A hidden panel must not keep the desktop placement: "desktop", "center" and an empty value
    // become "left", while "right" stays.
    if (p.empty() || p == "desktop" || p == "center") p = "left";
    return std::tuple(p, f.panelWidth, f.panelHeight);
  });
  presentation.setWindowState("panel", placement, false, w, h);
  app_.runHook(hookScript("VellomarFinishPanelReveal"));
  app_.emitState();
  app_.scheduleHiddenPanelMemoryReclaim();
}

}  // namespace vellomar
