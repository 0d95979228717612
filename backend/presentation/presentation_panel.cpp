// The panel process's shapes over other windows: the detached panel beside
// the orb, the spotlight over a work area, the hidden panel laid out at
// start, and the hide of the detached panel or the spotlight.
#include "app/app.h"
#include "presentation/hover.h"
#include "presentation/orb_window.h"
#include "presentation/presentation.h"
#include "base/log.h"

namespace vellomar {

namespace {

using namespace std::chrono_literals;

constexpr base::Duration kDetachedCooldown = 260ms;
constexpr base::Duration kSpotlightCooldown = 500ms;
constexpr base::Duration kPanelHideCooldown = 260ms;
// The longest a show waits for the page's frame; a hide may arrive meanwhile, so the ticket is
// checked again afterwards.
constexpr base::Duration kPanelFrameWait = 1500ms;
constexpr int kPanelMargin = 16;
constexpr int kHiddenPanelOrigin = 16;

}  // namespace

// The side a hidden panel is laid out for. The spotlight leaves "center" behind, which is no side
// of the orb, so it and an empty placement become "left"; "right" stays.
std::string Presentation::hiddenPanelPlacement() {
  std::string placement = app_.readState([](const AppStateFields& f) { return f.panelPlacement; });
  if (placement.empty() || placement == "center") placement = "left";
  return placement;
}

// Asked anew from the wiring on each call, so two checks within one command may see different
// answers.
bool Presentation::pinned() { return app_.wiring().readPanelPinnedState(app_); }

bool Presentation::desktopPanelShown() { return desktopPanelPresentationActive(); }

void Presentation::refreshPanelGalleryState() {
  if (!app_.isPanel()) return;
  if (std::shared_ptr<GalleryPort> gallery = app_.galleryService().get()) gallery->ApplyNow();
}

// Stands in for the orb when a request names no anchor: an orb-sized rect centred on the pointer.
// With a 64 by 64 orb and the pointer at (500, 400) it spans 468 to 532 and 368 to 432. Without a
// readable pointer the orb's own rect is used.
platform::Rect Presentation::defaultPanelAnchor() {
  const platform::AdaptiveMetrics m = refreshAdaptiveMetrics(platform::Rect{});
  const double s = windowScale();
  const int ow = platform::scaleDimension(m.orbWidth, s);
  const int oh = platform::scaleDimension(m.orbHeight, s);
  if (platform::WindowSystem* ws = app_.windows()) {
    if (auto p = ws->CursorPosition(); p.ok()) {
      return platform::Rect{p->x - ow / 2, p->y - oh / 2, p->x + ow / 2, p->y + oh / 2};
    }
  }
  return app_.orb().ensureOrbRect(ow, oh, kPanelMargin);
}

// False means the show never began: wrong process, page not ready, no window system, or another
// change holding the flag. True means it was taken up, even if a later hide superseded it before
// the window appeared.
bool Presentation::showDetachedPanelWindow(const platform::Rect& anchor, const std::string& reason) {
  platform::WindowSystem* ws = app_.windows();
  windowshell::WindowShell* ctx = app_.context();
  if (!app_.isPanel() || !pageReady() || ws == nullptr) return false;
  std::optional<PresentationTransitions::Ticket> ticket = transitions_.beginShow();
  if (!ticket) return false;
  base::log::debug("show detached panel (" + reason + ")");
  prepareForPanelShape(true);
  // Ties the page to this show: the id goes out with the prepare hook, and waitForFrame waits on
  // the same id.
  const std::uint64_t tid = ticket->id();

  const platform::AdaptiveMetrics m = refreshAdaptiveMetrics(anchor);
  const double s = windowScale();
  const int w = platform::scaleDimension(m.panelWidth, s);
  const int h = platform::scaleDimension(m.panelHeight, s);
  const int gap = platform::scaleDimension(m.panelGap, s);
  const int margin = platform::scaleDimension(kPanelMargin, s);
  platform::Rect p;
  if (auto placed = ws->CalculateFloatingPanelRect(anchor, w, h, gap, margin); placed.ok()) {
    p = *placed;
  } else {
    base::log::warn("failed to calculate detached panel rect: " + placed.error().text());
    // Fallback to the left of the anchor, centred on its height. An anchor from (1000, 400) to
    // (1064, 464) with a 600 by 400 panel and a gap of 10 gives left 390, right 990, top 400 - 168
    // = 232 and bottom 632.
    const int top = anchor.Top + (anchor.height() - h) / 2;
    p = platform::Rect{anchor.Left - gap - w, top, anchor.Left - gap, top + h};
  }
  // Read from the rect actually chosen, as the calculation may pick either side. With the anchor's
  // right edge at 1064, a panel at 390 is "left" and one at 1074 is "right".
  const std::string placement = p.Left < anchor.Right ? "left" : "right";
  const platform::LogicalSize viewport = platform::logicalViewportFromRect(p, s);

  runPageHook("VellomarPrepareDetachedPanel", {hookText(placement), hookInt(m.panelWidth), hookInt(m.panelHeight),
                                               hookInt(viewport.width), hookInt(viewport.height),
                                               hookInt(static_cast<std::int64_t>(tid))});
  app_.updateState([&](AppStateFields& f) {
    f.orbRect = anchor;
    f.orbLeft = 0;
    f.orbTop = 0;
  });
  hoverCooldown(kDetachedCooldown);
  // The shape is written only while this ticket is current, so a show that lost to a hide cannot
  // overwrite the hidden state.
  const bool current = transitions_.showIfCurrent(*ticket, [&] {
    setPanelPresentation("");
    setWindowState("panel", placement, true, m.panelWidth, m.panelHeight);
  });
  if (!current) return true;
  refreshPanelGalleryState();

  // Placed before the wait and the show, so the window is not revealed at its old position.
  placeTopmostShape(p, "detached panel");

  waitForFrame(tid, kPanelFrameWait);
  // Checked a second time because a hide may have come during the frame wait. The show leaves the
  // focus where it is; the shell's show is only the fallback.
  const bool shown = transitions_.showIfCurrent(*ticket, [&] {
    if (auto done = ws->ShowCurrentWindowNoActivate(); !done.ok()) {
      base::log::debug("show without activation failed, showing through the shell: " + done.error().text());
      ctx->show();
    }
  });
  base::log::debug(shown ? "detached panel shown" : "detached panel superseded before its show");
  // A superseded show leaves this out, as hidePanelWindow runs the same hook itself.
  if (shown) runPageHook("VellomarFinishPanelReveal");
  return true;
}

// Follows the same course and return values as the detached show, but the window covers the whole
// work area and takes the focus.
bool Presentation::showSpotlightPanelWindow(const panelActivationRequest& req) {
  platform::WindowSystem* ws = app_.windows();
  if (!app_.isPanel() || !pageReady() || ws == nullptr) return false;
  std::optional<PresentationTransitions::Ticket> ticket = transitions_.beginShow();
  if (!ticket) return false;
  prepareForPanelShape(true);
  const std::uint64_t tid = ticket->id();

  const platform::Rect anchor = req.anchor.empty() ? defaultPanelAnchor() : req.anchor;
  platform::Rect area;
  // An empty work area is treated like a failed query, since the window is sized from it.
  if (auto work = ws->WorkAreaForRect(anchor); work.ok() && !work->empty()) {
    area = *work;
  } else {
    area = defaultPanelWorkArea();
  }
  const double s = windowScale();
  const platform::LogicalSize viewport = platform::logicalViewportFromRect(area, s);
  const platform::AdaptiveMetrics m = refreshAdaptiveMetrics(area);

  runPageHook("VellomarPrepareSpotlightPanel",
              {hookFlag(req.openSearch), hookInt(m.panelWidth), hookInt(m.panelHeight), hookInt(viewport.width),
               hookInt(viewport.height), hookInt(static_cast<std::int64_t>(tid))});
  app_.updateState([&](AppStateFields& f) {
    f.orbRect = anchor;
    f.orbLeft = 0;
    f.orbTop = 0;
  });
  hoverCooldown(kSpotlightCooldown);
  const bool current = transitions_.showIfCurrent(*ticket, [&] {
    setPanelPresentation("spotlight");
    // Records the viewport as the size, where the detached panel records the panel's own size.
    setWindowState("panel", "center", true, viewport.width, viewport.height);
  });
  if (!current) return true;
  refreshPanelGalleryState();

  placeTopmostShape(area, "spotlight panel");

  waitForFrame(tid, kPanelFrameWait);
  // When the show did not go through, the search field must not be focused either.
  if (!showActivatedAndReveal(*ticket, "spotlight panel")) return true;
  if (req.openSearch) runPageHook("VellomarFocusSearch");
  return true;
}

// Lays the panel out once without showing it. The state says not visible throughout, and the
// ticket keeps other shows out until the layout is done.
void Presentation::prepareHiddenPanelWindow() {
  platform::WindowSystem* ws = app_.windows();
  windowshell::WindowShell* ctx = app_.context();
  if (!app_.isPanel() || !pageReady() || ws == nullptr) return;
  // A request served meanwhile lays the window out itself.
  std::optional<PresentationTransitions::Ticket> ticket = transitions_.beginShow();
  if (!ticket) return;
  prepareForPanelShape(true);

  // The first layout of the process: nothing has fitted the sizes to a
  // monitor yet, so fit them to the primary one.
  const platform::AdaptiveMetrics m = refreshAdaptiveMetrics(platform::Rect{});
  const int pw = m.panelWidth;
  const int ph = m.panelHeight;
  const std::string placement = hiddenPanelPlacement();
  setPanelPresentation("");
  setWindowState("panel", placement, false, pw, ph);

  const double s = windowScale();
  const int origin = platform::scaleDimension(kHiddenPanelOrigin, s);
  const platform::Rect bounds =
      platform::rectOfSize(origin, origin, platform::scaleDimension(pw, s), platform::scaleDimension(ph, s));
  base::log::warnIfFailed(applyWindowRect(bounds), "failed to prepare hidden panel bounds");
  const platform::LogicalSize viewport = platform::logicalViewportFromRect(bounds, s);
  // The id is 0 because no show waits for this frame.
  runPageHook("VellomarPrepareDetachedPanel", {hookText(placement), hookInt(pw), hookInt(ph),
                                               hookInt(viewport.width), hookInt(viewport.height), hookInt(0)});
  app_.applyStateToFrontend();

  base::log::warnIfFailed(applyCurrentWindowRectRegion(), "failed to prepare panel window region");
  // Closes the preparation begun by the hook above, as no show follows that would do it.
  runPageHook("VellomarFinishPanelReveal");
  transitions_.hideWindow([ctx] { ctx->hide(); });
  app_.scheduleHiddenPanelMemoryReclaim();
}

// Checks the desktop panel and the pin itself, so callers need not have done so. A pinned panel is
// brought to the front instead of hidden, and the page gets the state in both refused cases.
void Presentation::hidePanelWindow() {
  windowshell::WindowShell* ctx = app_.context();
  if (!app_.isPanel() || !pageReady()) return;
  if (desktopPanelShown()) {
    app_.emitState();
    return;
  }
  if (pinned()) {
    if (platform::WindowSystem* ws = app_.windows()) {
      base::log::warnIfFailed(ws->ForceActivateCurrentWindow(), "failed to force activate pinned panel");
    }
    app_.emitState();
    return;
  }
  // Runs even while a show holds the flag: that show is then superseded and
  // gives its own flag back.
  PresentationTransitions::Ticket ticket = transitions_.beginHide();
  // Placement and size are read before setWindowState writes them back, so the hidden panel keeps
  // its last side and panel size, also after a spotlight.
  const std::string placement = hiddenPanelPlacement();
  const auto [pw, ph] = app_.readState([](const AppStateFields& f) { return std::pair(f.panelWidth, f.panelHeight); });
  hoverCooldown(kPanelHideCooldown);
  transitions_.hideWindow([ctx] { ctx->hide(); });
  // Cleared for both shapes, so a hidden spotlight is no longer taken for one.
  setPanelPresentation("");
  setWindowState("panel", placement, false, pw, ph);
  runPageHook("VellomarFinishPanelReveal");
  app_.emitState();
  app_.scheduleHiddenPanelMemoryReclaim();
}

}  // namespace vellomar
