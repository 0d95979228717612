// Pointer tracking without mouse hooks: a 120 ms poll of the pointer, the
// left button and the own window's movement. In the shell it opens the panel
// when the pointer rests on the orb, follows a drag of the orb, tucks a
// dropped orb against a side edge and lets it peek out again; in the panel
// process it collapses the detached panel when the pointer leaves it and
// switches the desktop panel between idle and active.
#pragma once

#include <string>

#include "base/clock.h"
#include "platform/geometry.h"

namespace vellomar {

class App;

class HoverTracker {
 public:
  explicit HoverTracker(App& app);
  ~HoverTracker();
  HoverTracker(const HoverTracker&) = delete;
  HoverTracker& operator=(const HoverTracker&) = delete;

  // One tick of the poll.
  void pollHoverState();

  // ---- what the shape changes call ----------------------------------------------
  void suspendHover(base::Duration d);
  bool hoverEnabled();
  void resetHoverTracking();
  void setHoverPanelRequested(bool on);
  bool hoverPanelRequestedFlag();
  void suppressOrbAutoOpenAfterPanelToggle();
  void setOrbDragActive(bool on);
  bool orbDragActiveFlag();
  // "left" or "right", anything else as none.
  void setOrbTuckedSide(const std::string& side);
  void setOrbPeekTuckSide(const std::string& side);
  std::string orbPeekTuckSideFlag();
  void clearOrbPeekTuckSide();

  // ---- the tuck and peek shapes ---------------------------------------------------
  void tuckOrbToEdge(const std::string& side, const platform::Rect& orb);
  void restoreTuckedOrb();

 private:
  App& app_;
};

}  // namespace vellomar
