// The shell's hot-key search: its own window over the work area of the
// desktop panel's display with the search open, while the panel process's
// window sits on the desktop.
#include "app/app.h"
#include "presentation/desktop_panel_window.h"
#include "presentation/hover.h"
#include "presentation/presentation.h"
#include "base/log.h"

namespace vellomar {

namespace {

using namespace std::chrono_literals;

// Handed to hoverCooldown when the search is shown; the shorter one below serves the close.
constexpr base::Duration kSearchCooldown = 500ms;
constexpr base::Duration kSearchCloseCooldown = 320ms;
// Upper bound of the wait for the page to draw the search; the page's frame-ready answer ends it
// sooner.
constexpr base::Duration kSearchFrameWait = 1500ms;

// Each call is guarded by &&, so a page that has not defined a function skips it without a script
// error. The search is opened before it gets the focus.
constexpr const char* kOpenSearchScript =
    "window.VellomarOpenSearch && window.VellomarOpenSearch({ desktopSearch: true }); "
    "window.VellomarFocusSearch && window.VellomarFocusSearch();";

}  // namespace

// False in the other processes, whatever presentation their state holds.
bool Presentation::hotkeySearchShown() { return app_.isShell() && desktopPanelSearchPresentationActive(); }

void Presentation::showDesktopHotkeySearchWindow(const std::string& reason) {
  platform::WindowSystem* ws = app_.windows();
  // These checks come before beginShow, so a refused call takes no ticket and leaves the
  // transition number as it was.
  if (!app_.isShell() || !pageReady() || ws == nullptr || !desktopPanelEnabledFlag()) return;
  // Comes back empty while another change holds the flag; the request is then dropped, not queued.
  std::optional<PresentationTransitions::Ticket> ticket = transitions_.beginShow();
  if (!ticket) return;
  base::log::debug("show desktop hotkey search (" + reason + ")");
  const std::uint64_t tid = ticket->id();

  // The search reads the shell's own desktop-items service.
  app_.prepareDesktopSearchService();

  const std::optional<platform::DisplayInfo> display = app_.desktopPanel().desktopPanelDisplay();
  platform::Rect area;
  // Prefers the display's work area, then its full bounds when the work area is empty, and the
  // default work area when there is no display or both rectangles are empty.
  if (display && !display->WorkArea.empty()) {
    area = display->WorkArea;
  } else if (display && !display->Bounds.empty()) {
    area = display->Bounds;
  } else {
    area = defaultPanelWorkArea();
  }
  // The area stays in physical pixels for placing the window, while the page and the state get
  // logical sizes. At scale 1.5 an area of 1920x1040 is 1280x693 logical.
  const double s = display && display->Scale > 0 ? display->Scale : windowScale();
  const platform::LogicalSize viewport = platform::logicalViewportFromRect(area, s);

  refreshAdaptiveMetrics(area);
  // The page gets the ticket's number so that its frame-ready answer can name the show it belongs
  // to.
  runPageHook("VellomarPrepareDesktopSearchPanel",
              {hookInt(viewport.width), hookInt(viewport.height), hookInt(static_cast<std::int64_t>(tid))});
  hoverCooldown(kSearchCooldown);
  app_.hover().setHoverPanelRequested(false);
  app_.hover().setOrbTuckedSide("");
  // The state is written only while this ticket is the latest. A hide that came in since has taken
  // a newer number, and its state must stand.
  const bool current = transitions_.showIfCurrent(*ticket, [&] {
    setPanelPresentation("desktop-search");
    setWindowState("panel", "center", true, viewport.width, viewport.height);
  });
  if (!current) return;

  placeTopmostShape(area, "desktop hotkey search");

  // Waits while the window is placed but not yet shown. The ticket is checked again afterwards,
  // because a hide may have come during the wait.
  waitForFrame(tid, kSearchFrameWait);
  if (!showActivatedAndReveal(*ticket, "desktop hotkey search")) return;
  if (pageReady()) app_.runHook(kOpenSearchScript);
}

// A search that is already shown gets no new ticket and no new placement: it is brought to the
// front, and its page opens and focuses the search again.
void Presentation::presentDesktopHotkeySearch() {
  if (!hotkeySearchShown()) {
    showDesktopHotkeySearchWindow("hotkey-search");
    return;
  }
  if (platform::WindowSystem* ws = app_.windows()) {
    base::log::warnIfFailed(ws->ForceActivateCurrentWindow(), "failed to force activate desktop hotkey search");
  }
  if (pageReady()) app_.runHook(kOpenSearchScript);
  app_.emitState();
}

void Presentation::hideDesktopHotkeySearchWindow(const std::string& reason) {
  windowshell::WindowShell* ctx = app_.context();
  if (!app_.isShell() || !pageReady()) return;
  base::log::debug("hide desktop hotkey search (" + reason + ")");
  // Unlike beginShow this yields a ticket even while a show is running, so a close cannot be
  // refused; the show's own ticket goes stale.
  PresentationTransitions::Ticket ticket = transitions_.beginHide();
  hoverCooldown(kSearchCloseCooldown);
  app_.hover().setHoverPanelRequested(false);
  setPanelPresentation("");
  // The state goes back to the orb's window, whose size is the orb plus its margin on both sides:
  // a 63 px orb with margins of 20 gives 63 + 2 * 20 = 103.
  const auto [placement, w, h] = app_.readState([](const AppStateFields& f) {
    return std::tuple(f.panelPlacement, f.orbWidth + 2 * f.orbLeft, f.orbHeight + 2 * f.orbTop);
  });
  setWindowState("orb", placement, false, w, h);
  if (platform::WindowSystem* ws = app_.windows()) ws->InvalidateCurrentProcessWindowCache();
  runPageHook("VellomarCloseSearch");
  transitions_.hideWindow([ctx] { ctx->hide(); });
  app_.emitState();
  if (desktopPanelEnabledFlag()) app_.stopDesktopService();
}

}  // namespace vellomar
