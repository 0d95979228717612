// Pointer tracking without mouse hooks: a 120 ms poll of the pointer, the
// left button and the own window's movement. In the shell it opens the panel
// when the pointer rests on the orb, follows a drag of the orb, tucks a
// dropped orb against a side edge and lets it peek out again; in the panel
// process it collapses the detached panel when the pointer leaves it and
// switches the desktop panel between idle and active.
//
// Times come from the App's monotonic clock. The tracker's fields live
// under its own leaf lock, which is never held across a window, page,
// request or other-part call.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "platform/geometry.h"
#include "platform/window_facts.h"

namespace vellomar {

class App;

// The other parts' operations the poll asks for. The tracker reaches them
// through this seam so that its tests can watch the requests; the
// defaults call the parts.
class HoverPeers {
 public:
  explicit HoverPeers(App& app) : app_(app) {}
  virtual ~HoverPeers() = default;
  // The orb upkeep; true when it acted (the tick ends).
  virtual bool maintainFloatingOrbVisibility();
  virtual void expandOrb();
  virtual void collapsePanel();
  virtual void requestPanelHide();
  virtual void persistOrbPosition(const platform::Rect& r);
  virtual void setDesktopPanelIdle(bool idle);
  virtual bool desktopPanelPointHovered(const platform::Point& p, const platform::Rect& panel);

 protected:
  App& app_;
};

// The tracker's fields (a copy, for the tests and the trace).
struct HoverFields {
  platform::Rect lastHoverRect;
  std::optional<base::TimePoint> hoverInsideSince;
  std::optional<base::TimePoint> hoverCooldownUntil;
  bool hoverPanelRequested = false;
  // hoverPanelRequested was set by the boot hint: the panel was not ready
  // and nothing was asked for yet.
  bool hoverPanelAwaitingReady = false;
  bool orbDragActive = false;
  std::optional<base::TimePoint> orbTuckCooldownUntil;
  std::string orbPeekTuckSide;
  std::optional<base::TimePoint> orbPeekLeaveSince;
};

class HoverTracker {
 public:
  explicit HoverTracker(App& app);
  ~HoverTracker();
  HoverTracker(const HoverTracker&) = delete;
  HoverTracker& operator=(const HoverTracker&) = delete;

  // One tick of the poll.
  void pollHoverState();
  // Ends the pauses inside a running tick (shutdown); later pauses return
  // at once and end their shape change.
  void stop();

  // ---- what the shape changes call ----------------------------------------------
  void suspendHover(base::Duration d);
  // No hover cool-down is active.
  bool hoverEnabled();
  void resetHoverTracking();
  // Starts the rest on the orb when it has not started (or started in the
  // future) and answers false; else whether the hover delay has passed.
  bool hoverDelayElapsed();
  // Stores the window rectangle; true when the previous one had a size and
  // differs from it.
  bool consumeRectMovement(const platform::Rect& r);
  // Also ends a wait for the panel's readiness (below).
  void setHoverPanelRequested(bool on);
  bool hoverPanelRequestedFlag();
  // A rest on the orb found the panel not ready: the poll asks for nothing
  // more during this rest (hoverPanelRequested), and the rest waits for the
  // panel to become ready.
  void setHoverPanelAwaitingReady();
  // The readiness watcher saw the panel become ready: a rest that waits for
  // it asks for the panel now, once, when the pointer still rests on the
  // free orb.
  void panelBecameReady();
  void suppressOrbAutoOpenAfterPanelToggle();
  void setOrbDragActive(bool on);
  bool orbDragActiveFlag();
  bool consumeOrbDragActive();
  // "left" or "right", anything else as none. A side also starts the tuck
  // cool-down and ends any peek.
  void setOrbTuckedSide(const std::string& side);
  void setOrbPeekTuckSide(const std::string& side);
  std::string orbPeekTuckSideFlag();
  void clearOrbPeekTuckSide();
  void noteOrbPeekLeaveSince();
  void resetOrbPeekLeaveSince();
  bool orbPeekLeaveElapsed(base::Duration d);

  // ---- hit tests ------------------------------------------------------------------
  // The peek trigger of a tucked orb.
  void pollTuckedOrbHover(const platform::Point& pointer, const platform::Rect& window);
  // "left", "right" or empty: the side a dropped orb tucks to.
  std::string orbTuckSideForEdge(const platform::Rect& orb, const platform::Rect& window);
  // The detached panel, the grown orb anchor, and the corridor between.
  bool pointInsideDetachedPanel(const platform::Point& pointer, const platform::Rect& panel);

  // ---- the tuck and peek shapes ---------------------------------------------------
  void tuckOrbToEdge(const std::string& side, const platform::Rect& orb);
  void restoreTuckedOrb();

  // ---- seams for tests --------------------------------------------------------------
  HoverFields fields();
  void setPeers(std::shared_ptr<HoverPeers> peers);
  // Replaces the pauses inside the shapes (default: the App's clock).
  void setPause(std::function<bool(base::Duration)> pause);

 private:
  std::shared_ptr<HoverPeers> peers();
  bool pause(base::Duration d);
  base::TimePoint now();
  // The steps of a free or peeking orb's tick (from the button on).
  void pollFreeOrb(const platform::PointerReading& reading, const platform::Rect& window, const platform::Rect& orb,
                   bool hovered, bool moved);
  // The orb's rectangle inside the shell's window (empty when it has none).
  platform::Rect orbRectIn(const platform::Rect& window, int orbWidth, int orbHeight);
  // The pointer rests on the free orb, its button up.
  bool pointerRestsOnFreeOrb();
  double windowScale();

  App& app_;
  base::StopSignal stop_;

  std::mutex mu_;  // leaf lock over the fields below
  HoverFields f_;
  std::shared_ptr<HoverPeers> peers_;
  std::function<bool(base::Duration)> pause_;
};

}  // namespace vellomar
