// The orb's shapes: the show, the relayout around a card, and the two
// hides.
#include "presentation/orb_window.h"

#include <algorithm>

#include "app/app.h"
#include "app/bridge_hooks.h"
#include "presentation/hover.h"
#include "presentation/presentation.h"
#include "base/log.h"
#include "platform/presentation_geometry.h"

namespace vellomar {

using namespace std::chrono_literals;
using platform::Rect;

namespace {

constexpr base::Duration kOrbCooldown = 320ms;
constexpr base::Duration kOrbFrameWait = 400ms;
// How often a frame wait that can be stopped looks at the page's answer.
constexpr base::Duration kFrameWaitSlice = 10ms;

// The state's transition number follows the flag's: raised to at least n.
void raiseStateTransitionNumber(App& app, std::uint64_t n) { app.transitionID().store(n); }

std::string prepareCollapseScript(const OrbShellLayout& layout) {
  return hookScript("VellomarPrepareCollapse", {hookInt(layout.orbLeft), hookInt(layout.orbTop)});
}

std::string placementOf(App& app) {
  return app.readState([](const AppStateFields& f) { return f.panelPlacement; });
}

}  // namespace

OrbWindow::OrbWindow(App& app) : app_(app) {}
OrbWindow::~OrbWindow() = default;

void OrbWindow::showOrbWindow() { showOrb(FrameWait::Block, nullptr); }

void OrbWindow::showOrbWindowNoWait() { showOrb(FrameWait::None, nullptr); }

void OrbWindow::armFrameWait(const PresentationTransitions::Ticket& ticket) {
  app_.frameReady().startFrameWait(ticket.id());
}

void OrbWindow::waitForOrbFrame(base::StopSignal* stop) {
  FrameReadyGate& gate = app_.frameReady();
  if (stop == nullptr) {
    (void)gate.waitFrameReady(kOrbFrameWait);
    return;
  }
  // The task's stop must end the wait at once, so the task sleeps on its
  // stop signal and looks at the page's answer between short sleeps.
  base::Clock& clock = app_.clock();
  const base::TimePoint deadline = clock.now() + kOrbFrameWait;
  while (!gate.waitFrameReady(base::Duration::zero())) {
    const base::TimePoint now = clock.now();
    if (now >= deadline) return;
    if (!clock.sleepFor(std::min<base::Duration>(deadline - now, kFrameWaitSlice), *stop)) return;
  }
}

OrbWindow::OrbGeometry OrbWindow::layOutOrb() {
  Presentation& p = app_.presentation();
  const Rect stored = app_.readState([](const AppStateFields& f) { return f.orbRect; });
  const platform::AdaptiveMetrics m = p.refreshAdaptiveMetrics(stored);
  const double s = p.windowScale();
  const int ow = platform::scaleDimension(m.orbWidth, s);
  const int oh = platform::scaleDimension(m.orbHeight, s);
  OrbGeometry g;
  g.orb = ensureOrbRect(ow, oh, platform::scaleDimension(kOrbMargin, s));
  g.layout = calculateOrbShellLayout(g.orb, ow, oh, platform::scaleDimension(kOrbRing, s), s);
  setOrbRect(g.orb);
  setOrbOffset(g.layout.orbLeft, g.layout.orbTop);
  return g;
}

// A failed placement has already fallen back to the window shell's own
// calls (in logical pixels); only the warning is left to give.
void OrbWindow::applyOrbBounds(const OrbShellLayout& layout, const char* failure) {
  base::Status st = app_.presentation().applyWindowRect(layout.window);
  if (!st.ok()) base::log::warn(std::string(failure) + st.error().text());
}

void OrbWindow::showOrb(FrameWait wait, base::StopSignal* stop) {
  windowshell::WindowShell* ctx = app_.context();
  if (ctx == nullptr || !app_.frontendReady()) return;
  Presentation& p = app_.presentation();
  if (!p.floatingOrbVisibleFlag()) {
    hideOrbWindowByPreference();
    return;
  }
  if (app_.isShell() && p.autoHideOrbFullscreenFlag() && foregroundFullscreenOnOrbMonitor()) {
    hideOrbWindowForFullscreen();
    return;
  }

  std::optional<PresentationTransitions::Ticket> ticket = p.transitions().beginShow();
  if (!ticket) return;
  raiseStateTransitionNumber(app_, ticket->id());
  HoverTracker& hover = app_.hover();
  hover.suspendHover(kOrbCooldown);
  hover.resetHoverTracking();
  hover.setOrbTuckedSide("");
  hover.setHoverPanelRequested(false);
  {
    // This layout takes the notification as it is now; a change after this
    // point owes a relayout, which the end of the show settles.
    std::lock_guard<std::mutex> lock(mu_);
    relayoutPending_ = false;
    orbHiddenForFullscreen_ = false;
  }

  const OrbGeometry g = layOutOrb();
  // A hide that came in meanwhile has written its own state: keep it.
  const bool current = p.transitions().showIfCurrent(*ticket, [&] {
    p.setPanelPresentation("");
    p.setWindowState("orb", placementOf(app_), true, g.layout.width, g.layout.height);
  });
  if (!current) return;

  applyOrbBounds(g.layout, "failed to apply initial orb bounds atomically: ");
  ctx->setAlwaysOnTop(true);
  if (base::Status st = applyOrbShellRegion(); !st.ok()) {
    base::log::warn("failed to apply initial orb shell region: " + st.error().text());
  }
  p.transitions().showIfCurrent(*ticket, [&] {
    ctx->showWithoutActivating();
    // Also through the platform layer: restacks an already mapped window
    // above the others without taking the focus.
    if (platform::WindowSystem* ws = app_.windows()) (void)ws->ShowCurrentWindowTopmost();
  });
  app_.runHook(prepareCollapseScript(g.layout));
  armFrameWait(*ticket);
  app_.emitState();

  if (wait == FrameWait::Block) waitForOrbFrame(stop);
  ticket.reset();
  settleOwedRelayout();
}

bool OrbWindow::relayoutVisibleOrbSurface() {
  const bool done = relayoutOnce();
  if (done) settleOwedRelayout();
  return done;
}

bool OrbWindow::relayoutOnce() {
  windowshell::WindowShell* ctx = app_.context();
  if (!app_.isShell() || ctx == nullptr || !app_.frontendReady()) return false;
  Presentation& p = app_.presentation();
  const bool shown = app_.readState([](const AppStateFields& f) {
    return f.viewMode == "orb" && f.windowVisible && f.orbTuckedSide.empty();
  });
  if (!shown || !p.floatingOrbVisibleFlag()) {
    // A hidden or tucked orb owes nothing: its next show or peek lays the
    // card out.
    std::lock_guard<std::mutex> lock(mu_);
    relayoutPending_ = false;
    return false;
  }
  std::optional<PresentationTransitions::Ticket> ticket = p.transitions().beginShow();
  {
    std::lock_guard<std::mutex> lock(mu_);
    relayoutPending_ = !ticket.has_value();
  }
  if (!ticket) return false;
  raiseStateTransitionNumber(app_, ticket->id());

  const OrbGeometry g = layOutOrb();
  p.setWindowState("orb", placementOf(app_), true, g.layout.width, g.layout.height);
  ctx->hide();
  applyOrbBounds(g.layout, "failed to relayout orb notification surface: ");
  if (base::Status st = applyOrbShellRegion(); !st.ok()) {
    base::log::warn("failed to apply orb notification region: " + st.error().text());
  }
  app_.runHook(prepareCollapseScript(g.layout));
  armFrameWait(*ticket);
  app_.applyStateToFrontend();
  waitForOrbFrame(nullptr);
  ctx->setAlwaysOnTop(true);
  p.transitions().showIfCurrent(*ticket, [&] {
    ctx->showWithoutActivating();
    if (platform::WindowSystem* ws = app_.windows()) (void)ws->ShowCurrentWindowTopmost();
  });
  return true;
}

void OrbWindow::settleOwedRelayout() {
  // Each round lays out the notification as it then is; a further change
  // during a round owes another. A change that finds the flag held by
  // someone else stays owed for the next upkeep tick.
  for (int round = 0; round < 3 && relayoutPending(); ++round) {
    if (!relayoutOnce()) return;
  }
}

void OrbWindow::refreshNotificationSurface() {
  if (!relayoutVisibleOrbSurface()) app_.emitState();
}

void OrbWindow::hideOrbWindowByPreference() { hideOrb(false); }

void OrbWindow::hideOrbWindowForFullscreen() {
  if (!app_.isShell()) return;
  hideOrb(true);
}

void OrbWindow::hideOrb(bool forFullscreen) {
  windowshell::WindowShell* ctx = app_.context();
  if (ctx == nullptr || !app_.frontendReady()) return;
  Presentation& p = app_.presentation();
  // The hide for the switch takes the flag when it is free; the one for a
  // full screen leaves it alone. Both raise the number.
  std::optional<PresentationTransitions::Ticket> ticket;
  if (forFullscreen) {
    raiseStateTransitionNumber(app_, p.transitions().raise());
  } else {
    ticket.emplace(p.transitions().beginHide());
    raiseStateTransitionNumber(app_, ticket->id());
  }
  HoverTracker& hover = app_.hover();
  if (!forFullscreen) hover.suspendHover(kOrbCooldown);
  hover.resetHoverTracking();
  hover.setHoverPanelRequested(false);
  {
    std::lock_guard<std::mutex> lock(mu_);
    orbHiddenForFullscreen_ = forFullscreen;
  }
  struct Hidden {
    std::string placement;
    int width, height;
  };
  const Hidden h = app_.readState([](const AppStateFields& f) {
    return Hidden{f.panelPlacement, f.orbWidth + 2 * f.orbLeft, f.orbHeight + 2 * f.orbTop};
  });
  p.setWindowState("orb", h.placement, false, h.width, h.height);
  if (platform::WindowSystem* ws = app_.windows()) ws->InvalidateCurrentProcessWindowCache();
  p.transitions().hideWindow([&] { ctx->hide(); });
  app_.emitState();
}

}  // namespace vellomar
