// The App's calls into the parts of its presentation (the shapes, the hover,
// the orb and the desktop panel). The parts sit above the App, in
// backend/presentation, and are built for it by the factory of AppDeps; the
// App and the process wiring reach them only through this port.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_bound.h"
#include "app/notification_store.h"
#include "panelproc/panel_request.h"
#include "panelproc/presentation_transition.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/geometry.h"
#include "platform/presentation_geometry.h"

namespace vellomar {

class App;
class Presentation;
class HoverTracker;
class OrbWindow;
class DesktopPanelWindow;

class PresentationPort {
 public:
  virtual ~PresentationPort() = default;

  // The parts themselves, for the presentation's own files and the tests.
  virtual Presentation& presentation() = 0;
  virtual HoverTracker& hover() = 0;
  virtual OrbWindow& orb() = 0;
  virtual DesktopPanelWindow& desktopPanel() = 0;

  // ---- shapes and window commands ------------------------------------------------
  virtual PresentationTransitions& transitions() = 0;
  virtual void QuitApp() = 0;
  virtual void HideWindow() = 0;
  virtual void SetDraggingOut(bool on) = 0;
  virtual void showSettingsWindow() = 0;
  virtual void prepareHiddenPanelWindow() = 0;
  virtual void hidePanelWindow() = 0;
  // The shows answer false when they did nothing (another shape change held
  // the transition flag, or the page is not ready).
  virtual bool showDetachedPanelWindow(const platform::Rect& anchor, const std::string& reason) = 0;
  virtual bool showSpotlightPanelWindow(const panelActivationRequest& req) = 0;
  virtual void refreshPanelGalleryState() = 0;
  virtual platform::Rect defaultPanelAnchor() = 0;
  virtual bool desktopPanelEnabledFlag() = 0;
  virtual bool desktopPanelPresentationActive() = 0;
  virtual platform::AdaptiveMetrics refreshAdaptiveMetrics(const platform::Rect& target) = 0;
  virtual double windowScale() = 0;
  // Adds the bound operations of the shapes and of the desktop panel.
  virtual void addBoundHandlers(BoundHandlers& handlers) = 0;
  // Ends the hover tick's pauses, then the shapes' waits (shutdown).
  virtual void stopWaits() = 0;

  // ---- orb ---------------------------------------------------------------------
  // The orb's show; waits up to 400 ms for the page's frame.
  virtual void showOrbWindow() = 0;
  // The same show without the frame wait (page ready only).
  virtual void showOrbWindowNoWait() = 0;
  virtual void hideOrbWindowByPreference() = 0;
  virtual void scheduleOrbVisibilityChecks() = 0;
  virtual platform::Rect ensureOrbRect(int orbWidth, int orbHeight, int margin) = 0;
  virtual platform::Rect currentOrbAnchorRect(int orbWidth, int orbHeight, double scale) = 0;
  virtual void setActiveNotification(const AppNotification& n) = 0;
  virtual void clearActiveNotification(const std::string& id) = 0;
  virtual void clearActiveNotificationBySource(const std::string& source) = 0;
  virtual std::optional<AppNotification> activeNotificationSnapshot() = 0;
  virtual std::optional<base::json::Ordered> notificationForState() = 0;
  virtual void applyFloatingOrbVisible(bool visible, bool forced) = 0;
  virtual void applyAutoHideOrbFullscreen(bool on) = 0;

  // ---- desktop panel -------------------------------------------------------------
  virtual void showDesktopPanelWindowWhenReady(const std::string& reason) = 0;
  virtual bool showDesktopPanelWindow(const std::string& reason) = 0;
  virtual void hideDesktopPanelWindow(const std::string& reason) = 0;
  virtual void setDesktopPanelIdle(bool idle) = 0;
  virtual void applyDesktopPanelEnabled(bool on) = 0;
  virtual void applyDesktopPanelIdleOpacity(int percent) = 0;
  virtual void applyDesktopPanelMonitorID(const std::string& id) = 0;

  // ---- hover ---------------------------------------------------------------------
  virtual void pollHoverState() = 0;
  // The shell's readiness watcher saw the panel become ready.
  virtual void panelBecameReady() = 0;

  // ---- the hot key and the tray ------------------------------------------------------
  // The hot key with the desktop panel on: shows the hot-key search, or
  // brings the shown one to the front with its search focused.
  virtual void presentDesktopHotkeySearch() = 0;
  // Suspends the hover for the time and resets its tracking.
  virtual void pauseHover(base::Duration d) = 0;
  virtual base::Status toggleDesktopIcons() = 0;
};

// Builds the presentation of an App (called once, from the App's constructor).
using PresentationFactory = std::function<std::unique_ptr<PresentationPort>(App&)>;

}  // namespace vellomar
