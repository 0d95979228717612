// One tick of the pointer poll, in the shell and in the panel process.
#include "app/app.h"
#include "presentation/hover.h"
#include "presentation/hover_rules.h"
#include "presentation/orb_window.h"
#include "presentation/presentation.h"
#include "base/log.h"
#include "platform/presentation_geometry.h"

namespace vellomar {

namespace {

// One tick's copy of the state, taken in a single readState call so that later decisions rest on
// one set of values. The orb sizes are still unscaled here.
struct TickView {
  std::string viewMode;
  std::string tuckedSide;
  bool visible = false;
  int orbWidth = 0;
  int orbHeight = 0;
};

}  // namespace

// Each early return ends the tick, and only the idle one resets the hover tracking. A tick lost to
// upkeep, a running shape change or a failed pointer reading therefore leaves a started hover
// delay as it was.
void HoverTracker::pollHoverState() {
  if (app_.context() == nullptr || !app_.frontendReady()) return;
  const std::shared_ptr<HoverPeers> peer = peers();
  // The orb upkeep goes first; when it acted, this tick is spent.
  if (peer->maintainFloatingOrbVisibility()) return;
  if (app_.presentation().transitions().busy()) return;

  const TickView v = app_.readState([](const AppStateFields& f) {
    return TickView{f.viewMode, f.orbTuckedSide, f.windowVisible, f.orbWidth, f.orbHeight};
  });
  // A peeking free orb is polled even with hover disabled, because the tuck back to the edge after
  // the pointer leaves happens in pollFreeOrb. Counting it as idle would leave the orb out.
  const bool peekingFreeOrb = v.viewMode == "orb" && v.tuckedSide.empty() && !orbPeekTuckSideFlag().empty();
  const bool idle = v.viewMode == "settings" || (app_.isShell() && !app_.presentation().floatingOrbVisibleFlag()) ||
                    (app_.isPanel() && !v.visible) || (!hoverEnabled() && !peekingFreeOrb);
  if (idle) {
    resetHoverTracking();
    return;
  }

  platform::WindowSystem* ws = app_.windows();
  if (ws == nullptr) return;
  const auto reading = ws->ReadPointer();
  if (!reading.ok()) return;
  const platform::Point& pointer = reading->at;
  const platform::Rect window = app_.presentation().currentWindowRect();
  if (window.empty()) return;

  platform::Rect target = window;
  if (v.viewMode == "orb") {
    // The tucked strip fills its window, so its test uses the window and needs no orb rectangle.
    if (!v.tuckedSide.empty()) {
      pollTuckedOrbHover(pointer, window);
      return;
    }
    // The window is larger than the orb, so hover counts on the orb's own rectangle. An empty
    // result leaves the whole window as the target and the stored orbRect unchanged.
    const platform::Rect orb = orbRectIn(window, v.orbWidth, v.orbHeight);
    if (!orb.empty()) {
      target = orb;
      app_.updateState([&](AppStateFields& f) { f.orbRect = orb; });
    }
  }

  const bool moved = consumeRectMovement(window);
  bool hovered = target.contains(pointer.x, pointer.y);

  if (v.viewMode == "panel") {
    // The desktop panel is told its idle state on each tick that reaches this branch and is not
    // collapsed from here.
    if (app_.presentation().desktopPanelPresentationActive()) {
      hovered = peer->desktopPanelPointHovered(pointer, window);
      peer->setDesktopPanelIdle(!hovered);
    } else {
      hovered = pointInsideDetachedPanel(pointer, window);
      // While something is dragged out of the panel the pointer has to leave it, so that alone
      // must not collapse it.
      if (!hovered && !app_.presentation().draggingOut()) {
        base::log::debug("the pointer left the panel");
        peer->collapsePanel();
      }
    }
    return;
  }
  if (v.viewMode != "orb") return;
  pollFreeOrb(*reading, window, target, hovered, moved);
}

// Works in order: a peek whose pointer has left, then a pressed button or the end of a drag, then
// the hover delay. The order matters because a held button must reach the drag handling before
// hover can open anything.
void HoverTracker::pollFreeOrb(const platform::PointerReading& reading, const platform::Rect& window,
                               const platform::Rect& orb, bool hovered, bool moved) {
  const std::shared_ptr<HoverPeers> peer = peers();
  platform::WindowSystem* ws = app_.windows();
  const std::string peekSide = orbPeekTuckSideFlag();
  const platform::Point& pointer = reading.at;
  const bool buttonDown = reading.leftDown;
  const bool insideWindow = window.contains(pointer.x, pointer.y);

  if (!peekSide.empty() && !buttonDown) {
    if (!insideWindow && !hovered) {
      base::Duration leaveDelay = hover::kPeekLeaveDelay;
      if (hoverPanelRequestedFlag()) {
        // The orb never tucks away while its panel shows.
        if (ws->WindowVisible(hover::kPanelWindowClass)) {
          // Forgetting the leave time makes the full delay run again once the panel is gone.
          resetOrbPeekLeaveSince();
          resetHoverTracking();
          return;
        }
        // The panel was asked for but does not show yet, so the orb waits 900 ms instead of 320 ms
        // before it tucks.
        leaveDelay = hover::kPeekLeaveDelayAwaitingPanel;
      }
      noteOrbPeekLeaveSince();
      if (orbPeekLeaveElapsed(leaveDelay)) {
        // peekSide is a copy taken at the top, so the side is still known after the flag is
        // cleared.
        setHoverPanelRequested(false);
        clearOrbPeekTuckSide();
        tuckOrbToEdge(peekSide, orb);
      }
      resetHoverTracking();
      return;
    }
    // The pointer is back or the button is down, so short absences do not add up to one long one.
    resetOrbPeekLeaveSince();
  }

  if (buttonDown) {
    // A press on the orb's window (or a drag of it) ends the peek. A press
    // elsewhere, in another program, leaves the peek in place, so that the
    // orb still tucks away once the pointer has stayed away.
    if (!peekSide.empty() && (insideWindow || moved || orbDragActiveFlag())) clearOrbPeekTuckSide();
    if (hovered && app_.windows()->WindowVisible(hover::kPanelWindowClass)) {
      // A click on the orb closes the panel.
      suppressOrbAutoOpenAfterPanelToggle();
      peer->requestPanelHide();
      return;
    }
    // A moving window counts as a drag even when the pointer has slipped off the orb. Resetting on
    // each such tick keeps the hover delay from running during the drag.
    if (hovered || moved || orbDragActiveFlag()) {
      setOrbDragActive(true);
      resetHoverTracking();
      return;
    }
  } else if (consumeOrbDragActive()) {
    // First tick after the button came up from a drag: the orb either tucks to an edge, or its
    // place is saved and the hover delay starts afresh below.
    const std::string side = orbTuckSideForEdge(orb, window);
    if (!side.empty()) {
      tuckOrbToEdge(side, orb);
      return;
    }
    peer->persistOrbPosition(orb);
    resetHoverTracking();
  }

  if (hovered && !moved) {
    // The request flag is tested first, so while a request stands the delay is not consulted and
    // expandOrb is not called again.
    if (hoverPanelRequestedFlag() || !hoverDelayElapsed()) return;
    peer->expandOrb();
    return;
  }
  // Leaving the orb or moving it drops the request, so the next rest on it can open the panel
  // again.
  setHoverPanelRequested(false);
  resetHoverTracking();
}

// The window is in physical pixels and the stored sizes are logical, so both are scaled before the
// orb is placed in the window.
platform::Rect HoverTracker::orbRectIn(const platform::Rect& window, int orbWidth, int orbHeight) {
  const double s = windowScale();
  return app_.orb().orbAnchorRectIn(window, platform::scaleDimension(orbWidth, s),
                                    platform::scaleDimension(orbHeight, s), s);
}

// Uses the same target as pollHoverState but changes neither state nor tracking. Whatever cannot
// be read, and a held button, answers false.
bool HoverTracker::pointerRestsOnFreeOrb() {
  platform::WindowSystem* ws = app_.windows();
  if (ws == nullptr || app_.context() == nullptr || !app_.frontendReady()) return false;
  const TickView v = app_.readState([](const AppStateFields& f) {
    return TickView{f.viewMode, f.orbTuckedSide, f.windowVisible, f.orbWidth, f.orbHeight};
  });
  if (v.viewMode != "orb" || !v.tuckedSide.empty() || !app_.presentation().floatingOrbVisibleFlag()) return false;
  const auto reading = ws->ReadPointer();
  if (!reading.ok() || reading->leftDown) return false;
  const platform::Rect window = app_.presentation().currentWindowRect();
  if (window.empty()) return false;
  const platform::Rect orb = orbRectIn(window, v.orbWidth, v.orbHeight);
  return (orb.empty() ? window : orb).contains(reading->at.x, reading->at.y);
}

// The awaiting flag is cleared before the pointer is tested, so it is spent even if the pointer
// has gone. The lock ends first, so neither the pointer test nor expandOrb runs with mu_ held.
void HoverTracker::panelBecameReady() {
  if (!app_.isShell()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!f_.hoverPanelAwaitingReady) return;
    f_.hoverPanelAwaitingReady = false;  // asked for once
  }
  if (!pointerRestsOnFreeOrb()) return;
  base::log::debug("the panel became ready under a resting pointer: asking for it");
  peers()->expandOrb();
}

// No hover delay applies here: the first tick with the pointer on the strip and no cool-down
// running unfolds the orb. A pointer that stays through the cool-down unfolds it on a later tick.
void HoverTracker::pollTuckedOrbHover(const platform::Point& pointer, const platform::Rect& window) {
  if (!window.contains(pointer.x, pointer.y)) {
    resetHoverTracking();
    return;
  }
  bool coolingDown = false;
  {
    const base::TimePoint n = now();
    std::lock_guard<std::mutex> lock(mu_);
    // The cap keeps a deadline left far ahead by a clock change from blocking the strip: 480 ms
    // ahead holds it, an hour ahead does not.
    coolingDown = hover::deadlineActive(f_.orbTuckCooldownUntil, n, hover::kTuckCooldownCap);
  }
  if (!coolingDown) restoreTuckedOrb();
}

}  // namespace vellomar
