/*
 * Keeps the pointer poll's memory between ticks: cool-downs, the rest on the orb, the last window
 * rectangle, the drag and the peek. The shape changes write these fields and the poll reads them,
 * each access under mu_ for a moment only. Clock, window and App state calls are made outside that
 * lock, so it cannot deadlock with theirs. The decisions on times and distances are left to the
 * hover rules, which get plain values from here.
 */
#include "presentation/hover.h"

#include "app/app.h"
#include "presentation/desktop_panel_window.h"
#include "presentation/hover_rules.h"
#include "presentation/orb_window.h"
#include "presentation/presentation.h"
#include "platform/presentation_geometry.h"

namespace vellomar {

// ---- the other parts ---------------------------------------------------------------

bool HoverPeers::maintainFloatingOrbVisibility() { return app_.orb().maintainFloatingOrbVisibility(); }
void HoverPeers::expandOrb() { app_.presentation().ExpandOrb(); }
void HoverPeers::collapsePanel() { app_.presentation().CollapsePanel(); }
void HoverPeers::requestPanelHide() { app_.wiring().requestPanelHide(app_); }
void HoverPeers::persistOrbPosition(const platform::Rect& r) { app_.orb().persistOrbPosition(r); }
void HoverPeers::setDesktopPanelIdle(bool idle) { app_.desktopPanel().setDesktopPanelIdle(idle); }
bool HoverPeers::desktopPanelPointHovered(const platform::Point& p, const platform::Rect& panel) {
  return app_.desktopPanel().desktopPanelPointHovered(p, panel);
}

// ---- the tracker -------------------------------------------------------------------

HoverTracker::HoverTracker(App& app) : app_(app), peers_(std::make_shared<HoverPeers>(app)) {}
HoverTracker::~HoverTracker() = default;

// Wakes a pause that sleeps on the App's clock; a function given to setPause is not told of the
// stop.
void HoverTracker::stop() { stop_.close(); }

base::TimePoint HoverTracker::now() { return app_.clock().now(); }

bool HoverTracker::pause(base::Duration d) {
  std::function<bool(base::Duration)> p;
  {
    // Only the copy is made under the lock. Holding it through the sleep would block every other
    // user of the fields.
    std::lock_guard<std::mutex> lock(mu_);
    p = pause_;
  }
  if (p) return p(d);
  return app_.clock().sleepFor(d, stop_);
}

std::shared_ptr<HoverPeers> HoverTracker::peers() {
  std::lock_guard<std::mutex> lock(mu_);
  // The caller gets its own share, so a setPeers during a call cannot destroy the object in use.
  return peers_;
}

void HoverTracker::setPeers(std::shared_ptr<HoverPeers> peers) {
  std::lock_guard<std::mutex> lock(mu_);
  // Null brings back the default peers, so peers() does not return null.
  peers_ = peers ? std::move(peers) : std::make_shared<HoverPeers>(app_);
}

void HoverTracker::setPause(std::function<bool(base::Duration)> pause) {
  std::lock_guard<std::mutex> lock(mu_);
  pause_ = std::move(pause);
}

HoverFields HoverTracker::fields() {
  std::lock_guard<std::mutex> lock(mu_);
  return f_;
}

void HoverTracker::suspendHover(base::Duration d) {
  const base::TimePoint t = now() + d;
  std::lock_guard<std::mutex> lock(mu_);
  // The newest call wins, even with a shorter time: 260 ms set right after 900 ms ends the
  // cool-down at 260 ms.
  f_.hoverCooldownUntil = t;
}

bool HoverTracker::hoverEnabled() {
  const base::TimePoint n = now();
  std::lock_guard<std::mutex> lock(mu_);
  // The cap keeps a far-off deadline from blocking the hover for long: 2000 ms holds it, 2001 ms
  // counts as expired at once.
  return !hover::deadlineActive(f_.hoverCooldownUntil, n, hover::kHoverCooldownCap);
}

void HoverTracker::resetHoverTracking() {
  std::lock_guard<std::mutex> lock(mu_);
  f_.hoverInsideSince.reset();
  // With an empty rectangle the next consumeRectMovement answers false, so a jump made by a shape
  // change is not taken for a drag. The cool-down and the request flag stay.
  f_.lastHoverRect = {};
}

bool HoverTracker::hoverDelayElapsed() {
  const base::TimePoint n = now();
  std::lock_guard<std::mutex> lock(mu_);
  return hover::startOrElapsed(f_.hoverInsideSince, n, hover::kHoverDelay);
}

bool HoverTracker::consumeRectMovement(const platform::Rect& r) {
  std::lock_guard<std::mutex> lock(mu_);
  // The new rectangle is stored whatever the answer, so one move is reported once: a left edge
  // going from 780 to 785 gives true, the same rectangle again false.
  const platform::Rect previous = std::exchange(f_.lastHoverRect, r);
  return previous.width() > 0 && previous.height() > 0 && previous != r;
}

void HoverTracker::setHoverPanelRequested(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  f_.hoverPanelRequested = on;
  f_.hoverPanelAwaitingReady = false;
}

void HoverTracker::setHoverPanelAwaitingReady() {
  std::lock_guard<std::mutex> lock(mu_);
  f_.hoverPanelRequested = true;
  f_.hoverPanelAwaitingReady = true;
}

bool HoverTracker::hoverPanelRequestedFlag() {
  std::lock_guard<std::mutex> lock(mu_);
  return f_.hoverPanelRequested;
}

void HoverTracker::suppressOrbAutoOpenAfterPanelToggle() {
  suspendHover(hover::kPanelToggleSuppress);
  resetHoverTracking();
  // The cool-down alone would let a pointer still resting on the orb reopen the panel when it
  // ends; the request flag holds that back.
  setHoverPanelRequested(true);
}

void HoverTracker::setOrbDragActive(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  f_.orbDragActive = on;
}

bool HoverTracker::orbDragActiveFlag() {
  std::lock_guard<std::mutex> lock(mu_);
  return f_.orbDragActive;
}

bool HoverTracker::consumeOrbDragActive() {
  std::lock_guard<std::mutex> lock(mu_);
  // Read and cleared in one step, so a single drop is handled by one caller only.
  return std::exchange(f_.orbDragActive, false);
}

void HoverTracker::setOrbTuckedSide(const std::string& side) {
  const std::string s = hover::normalizeSide(side);
  app_.updateState([&](AppStateFields& f) { f.orbTuckedSide = s; });
  // Untucking leaves the cool-down and the peek fields as they are.
  if (s.empty()) return;
  const base::TimePoint until = now() + hover::kTuckCooldown;
  std::lock_guard<std::mutex> lock(mu_);
  f_.orbTuckCooldownUntil = until;
  f_.orbPeekTuckSide.clear();
  f_.orbPeekLeaveSince.reset();
}

void HoverTracker::setOrbPeekTuckSide(const std::string& side) {
  const std::string s = hover::normalizeSide(side);
  std::lock_guard<std::mutex> lock(mu_);
  f_.orbPeekTuckSide = s;
  // A leave time from an earlier peek would otherwise end the new one too soon.
  f_.orbPeekLeaveSince.reset();
}

std::string HoverTracker::orbPeekTuckSideFlag() {
  std::lock_guard<std::mutex> lock(mu_);
  return f_.orbPeekTuckSide;
}

void HoverTracker::clearOrbPeekTuckSide() { setOrbPeekTuckSide(""); }

void HoverTracker::noteOrbPeekLeaveSince() {
  const base::TimePoint n = now();
  std::lock_guard<std::mutex> lock(mu_);
  // Only the first call counts; renewing the time on each tick would keep the delay from ever
  // passing.
  if (!f_.orbPeekLeaveSince) f_.orbPeekLeaveSince = n;
}

void HoverTracker::resetOrbPeekLeaveSince() {
  std::lock_guard<std::mutex> lock(mu_);
  f_.orbPeekLeaveSince.reset();
}

bool HoverTracker::orbPeekLeaveElapsed(base::Duration d) {
  const base::TimePoint n = now();
  std::lock_guard<std::mutex> lock(mu_);
  return hover::elapsedSinceNoted(f_.orbPeekLeaveSince, n, d);
}

double HoverTracker::windowScale() { return app_.presentation().windowScale(); }

std::string HoverTracker::orbTuckSideForEdge(const platform::Rect& orb, const platform::Rect& window) {
  if (orb.empty() || window.empty()) return "";
  std::optional<platform::Rect> work;
  if (platform::WindowSystem* ws = app_.windows()) {
    // A failed lookup leaves work unset, and then no side is chosen. With a work area, a window
    // dropped 2 px from its left edge tucks to "left", one at 5 px does not.
    if (auto w = ws->WorkAreaForRect(orb); w.ok()) work = *w;
  }
  return hover::tuckSideForEdge(orb, window, work, platform::scaleDimension(hover::kEdgeDistance, windowScale()));
}

bool HoverTracker::pointInsideDetachedPanel(const platform::Point& pointer, const platform::Rect& panel) {
  const platform::Rect anchor = app_.readState([](const AppStateFields& f) { return f.orbRect; });
  return hover::pointInsideDetachedPanel(pointer, panel, anchor,
                                         platform::scaleDimension(kOrbRing, windowScale()));
}

}  // namespace vellomar
