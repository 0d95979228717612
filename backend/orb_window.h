// The shell's orb window: the orb with its ring (and the notification card
// beside it), its place and clamp, the hides for the switch and for a
// full-screen program, the upkeep that re-asserts topmost, and the one
// active notification.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "platform/geometry.h"

namespace vellomar {

class App;

class OrbWindow {
 public:
  explicit OrbWindow(App& app);
  ~OrbWindow();
  OrbWindow(const OrbWindow&) = delete;
  OrbWindow& operator=(const OrbWindow&) = delete;

  void showOrbWindow();
  void hideOrbWindowByPreference();
  void hideOrbWindowForFullscreen();
  bool relayoutVisibleOrbSurface();
  void refreshNotificationSurface();
  // The upkeep run first by every hover tick; true when it acted.
  bool maintainFloatingOrbVisibility();
  bool syncFullscreenOrbVisibility(bool visible);
  // The stored orb rectangle clamped into its work area with the orb size
  // (or the default place); stored back.
  platform::Rect ensureOrbRect(int orbWidth, int orbHeight, int margin);
  // The orb's screen rectangle inside the current window.
  platform::Rect currentOrbAnchorRect(int orbWidth, int orbHeight, double scale);
  void persistOrbPosition(const platform::Rect& r);
  // Clears the card's layout (no card beside the orb).
  void clearNotificationLayout();
  // Shell page ready: the start checks.
  void scheduleOrbVisibilityChecks();

  // Settings apply steps.
  void applyFloatingOrbVisible(bool visible, bool forced);
  void applyAutoHideOrbFullscreen(bool on);

  // The active notification with the card's layout, for the state; none
  // while no card is laid out.
  std::optional<base::json::Ordered> notificationForState();

 private:
  App& app_;
};

}  // namespace vellomar
