// The shell's orb window: the orb with its ring (and the notification card
// beside it), its place and clamp, the hides for the switch and for a
// full-screen program, the upkeep that re-asserts topmost, and the one
// active notification.
//
// Shape changes take the presentation's transition flag and run on worker
// tasks; the page-ready show does not wait for the page's frame, so that
// the window shell's main thread never waits for the page.
//
// Locks: `mu_` guards the fields below it (a leaf lock, never held across a
// window, file or other-part call); the notification store has its own.
// Neither is held while the orb is laid out or the state is built.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/notification_store.h"
#include "panelproc/presentation_transition.h"
#include "presentation/orb_layout.h"
#include "base/clock.h"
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

  // ---- shapes -------------------------------------------------------------------
  // Shows the orb (or hides it when switched off or covered by a full
  // screen); waits up to 400 ms for the page's frame before giving the
  // transition flag back.
  void showOrbWindow();
  // The same show without the frame wait: the flag is given back as soon
  // as the shape is applied (for the page-ready callback on the window
  // shell's thread, and callers that must not block; the hover cool-down
  // covers the page's first frame).
  void showOrbWindowNoWait();
  void hideOrbWindowByPreference();
  void hideOrbWindowForFullscreen();
  // Lays a shown orb out again around a card that appeared or vanished;
  // true when it did. When a running shape change holds the transition
  // flag, the relayout is owed and made by the next upkeep tick or at the
  // end of the orb's own show.
  bool relayoutVisibleOrbSurface();
  // The relayout, or else the state sent.
  void refreshNotificationSurface();

  // ---- upkeep -------------------------------------------------------------------
  // The upkeep run first by every hover tick; true when it acted.
  bool maintainFloatingOrbVisibility();
  bool syncFullscreenOrbVisibility(bool visible);
  bool foregroundFullscreenOnOrbMonitor();
  bool orbHiddenForFullscreenFlag();
  // Re-asserts topmost at most every 2 s; true when it did.
  bool refreshOrbTopmostIfDue();
  // Shell page ready: the start checks at 350 ms and 1.85 s.
  void scheduleOrbVisibilityChecks();

  // ---- geometry -----------------------------------------------------------------
  // The orb window's layout for orb rectangle r (physical size ow x oh, ring
  // grow) at DPI scale s, with the card when a notification is active in
  // the shell and r's monitor has a work area; stores the card layout.
  OrbShellLayout calculateOrbShellLayout(const platform::Rect& r, int ow, int oh, int grow, double scale);
  // The stored orb rectangle clamped into its work area with the orb size
  // (or the default place); stored back.
  platform::Rect ensureOrbRect(int orbWidth, int orbHeight, int margin);
  // The rectangle clamped into the work area of its monitor.
  platform::Rect normalizeOrbRectForDisplay(const platform::Rect& r, int width, int height, int margin);
  void setOrbRect(const platform::Rect& r);
  // Negative values are stored as 0.
  void setOrbOffset(int x, int y);
  // The orb's screen rectangle inside the current window.
  platform::Rect currentOrbAnchorRect(int orbWidth, int orbHeight, double scale);
  // The same inside a window rect the caller has read already.
  platform::Rect orbAnchorRectIn(const platform::Rect& window, int orbWidth, int orbHeight, double scale);
  // Shell: stores the rectangle's corner as "orbPosition" when it changed.
  void persistOrbPosition(const platform::Rect& r);
  // Clips the window to the orb's ellipse (with the card when one shows).
  base::Status applyOrbShellRegion();

  // ---- the card and the notification -------------------------------------------
  void setNotificationLayout(int left, int top, int width, int height, const std::string& placement);
  // Clears the card's layout (no card beside the orb).
  void clearNotificationLayout();
  OrbCardLayout notificationLayout();
  void setActiveNotification(const AppNotification& n);
  void clearActiveNotification(const std::string& id);
  void clearActiveNotificationBySource(const std::string& source);
  std::optional<AppNotification> activeNotificationSnapshot();
  // The active notification with the card's layout, for the state; none
  // while no card is laid out.
  std::optional<base::json::Ordered> notificationForState();
  // A relayout is owed (skipped while another change held the flag).
  bool relayoutPending();

  // ---- settings apply steps -----------------------------------------------------
  void applyFloatingOrbVisible(bool visible, bool forced);
  void applyAutoHideOrbFullscreen(bool on);

 private:
  enum class FrameWait { Block, None };
  void showOrb(FrameWait wait, base::StopSignal* stop);
  bool maintain(base::StopSignal* stop);
  bool syncFullscreen(bool visible, base::StopSignal* stop);
  // Up to 400 ms for the page's frame; cut short when stop closes.
  void waitForOrbFrame(base::StopSignal* stop);
  // Raises the state's transition number to at least the ticket's and
  // arms the frame wait for it.
  void armFrameWait(const PresentationTransitions::Ticket& ticket);
  struct OrbGeometry {
    platform::Rect orb;
    OrbShellLayout layout;
  };
  // Steps shared by the show and the relayout: metrics, orb rectangle,
  // layout, and the fields they set.
  OrbGeometry layOutOrb();
  void applyOrbBounds(const OrbShellLayout& layout, const char* failure);
  void hideOrb(bool forFullscreen);
  bool systemReportsVisible();
  // The shell's visibility checks after page ready; false: stop checking.
  bool startCheck(base::StopSignal& stop);
  bool relayoutOnce();
  void settleOwedRelayout();

  App& app_;
  NotificationStore notifications_;
  std::atomic<std::int64_t> lastOrbTopmostRefresh_{0};  // monotonic ms; 0: never

  std::mutex mu_;
  bool orbHiddenForFullscreen_ = false;
  bool relayoutPending_ = false;
  OrbCardLayout card_;
};

}  // namespace vellomar
