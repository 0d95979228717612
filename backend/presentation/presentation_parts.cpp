/*
 * Passes the calls an App makes on its presentation port to four objects, built together for that
 * App and owned here. Window shapes, panel calls and transitions go to Presentation, the pointer's
 * tracking to HoverTracker, the orb and its notifications to OrbWindow, and the desktop panel to
 * DesktopPanelWindow. The adapter keeps no state besides the four pointers, so results and
 * references come straight from the parts. A few calls do more than forward: two parts add their
 * handlers to one table, stopping the waits reaches the hover part before the shapes, and a hover
 * pause is made of two steps.
 */
#include "presentation/presentation_parts.h"

#include "presentation/desktop_panel_window.h"
#include "presentation/hover.h"
#include "presentation/orb_window.h"
#include "presentation/presentation.h"

namespace vellomar {

namespace {

// Sits in the unnamed namespace, so other files can reach it only as a PresentationPort from the
// factory below. A new port method needs an override here, or the class stays abstract and the
// factory does not compile.
class PresentationParts final : public PresentationPort {
 public:
  // Members are initialised in the order of their declaration, which this list follows. If a later
  // part's constructor throws, the parts already built are destroyed again and no half-built port
  // gets out.
  explicit PresentationParts(App& app)
      : presentation_(std::make_unique<Presentation>(app)),
        hover_(std::make_unique<HoverTracker>(app)),
        orb_(std::make_unique<OrbWindow>(app)),
        desktopPanel_(std::make_unique<DesktopPanelWindow>(app)) {}

  // The four accessors lend references into the owned parts. The pointers are not reseated after
  // construction, so a reference holds until this object is destroyed, and the caller must not
  // keep it longer.
  Presentation& presentation() override { return *presentation_; }
  HoverTracker& hover() override { return *hover_; }
  OrbWindow& orb() override { return *orb_; }
  DesktopPanelWindow& desktopPanel() override { return *desktopPanel_; }

  // The transitions belong to the Presentation part and are not a fifth object, so whoever asks
  // here shares the ticket numbers and the flag that the window shapes use.
  PresentationTransitions& transitions() override { return presentation_->transitions(); }
  void QuitApp() override { presentation_->QuitApp(); }
  void HideWindow() override { presentation_->HideWindow(); }
  void SetDraggingOut(bool on) override { presentation_->SetDraggingOut(on); }
  void showSettingsWindow() override { presentation_->showSettingsWindow(); }
  void prepareHiddenPanelWindow() override { presentation_->prepareHiddenPanelWindow(); }
  void hidePanelWindow() override { presentation_->hidePanelWindow(); }
  bool showDetachedPanelWindow(const platform::Rect& anchor, const std::string& reason) override {
    return presentation_->showDetachedPanelWindow(anchor, reason);
  }
  bool showSpotlightPanelWindow(const panelActivationRequest& req) override {
    return presentation_->showSpotlightPanelWindow(req);
  }
  void refreshPanelGalleryState() override { presentation_->refreshPanelGalleryState(); }
  platform::Rect defaultPanelAnchor() override { return presentation_->defaultPanelAnchor(); }
  bool desktopPanelEnabledFlag() override { return presentation_->desktopPanelEnabledFlag(); }
  bool desktopPanelPresentationActive() override { return presentation_->desktopPanelPresentationActive(); }
  platform::AdaptiveMetrics refreshAdaptiveMetrics(const platform::Rect& target) override {
    return presentation_->refreshAdaptiveMetrics(target);
  }
  double windowScale() override { return presentation_->windowScale(); }
  // Both parts write into the caller's table, the window shapes first and the desktop panel
  // second. The hover and orb parts add nothing through this call.
  void addBoundHandlers(BoundHandlers& handlers) override {
    presentation_->addBoundHandlers(handlers);
    desktopPanel_->addBoundHandlers(handlers);
  }
  void stopWaits() override {
    hover_->stop();  // ends a tick's pauses, so that the ticker joins at once
    presentation_->stopWaits();
  }

  void showOrbWindow() override { orb_->showOrbWindow(); }
  void showOrbWindowNoWait() override { orb_->showOrbWindowNoWait(); }
  void hideOrbWindowByPreference() override { orb_->hideOrbWindowByPreference(); }
  void scheduleOrbVisibilityChecks() override { orb_->scheduleOrbVisibilityChecks(); }
  platform::Rect ensureOrbRect(int orbWidth, int orbHeight, int margin) override {
    return orb_->ensureOrbRect(orbWidth, orbHeight, margin);
  }
  platform::Rect currentOrbAnchorRect(int orbWidth, int orbHeight, double scale) override {
    return orb_->currentOrbAnchorRect(orbWidth, orbHeight, scale);
  }
  void setActiveNotification(const AppNotification& n) override { orb_->setActiveNotification(n); }
  void clearActiveNotification(const std::string& id) override { orb_->clearActiveNotification(id); }
  void clearActiveNotificationBySource(const std::string& source) override {
    orb_->clearActiveNotificationBySource(source);
  }
  std::optional<AppNotification> activeNotificationSnapshot() override { return orb_->activeNotificationSnapshot(); }
  std::optional<base::json::Ordered> notificationForState() override { return orb_->notificationForState(); }
  void applyFloatingOrbVisible(bool visible, bool forced) override { orb_->applyFloatingOrbVisible(visible, forced); }
  void applyAutoHideOrbFullscreen(bool on) override { orb_->applyAutoHideOrbFullscreen(on); }

  void showDesktopPanelWindowWhenReady(const std::string& reason) override {
    desktopPanel_->showDesktopPanelWindowWhenReady(reason);
  }
  bool showDesktopPanelWindow(const std::string& reason) override {
    return desktopPanel_->showDesktopPanelWindow(reason);
  }
  void hideDesktopPanelWindow(const std::string& reason) override { desktopPanel_->hideDesktopPanelWindow(reason); }
  void setDesktopPanelIdle(bool idle) override { desktopPanel_->setDesktopPanelIdle(idle); }
  void applyDesktopPanelEnabled(bool on) override { desktopPanel_->applyDesktopPanelEnabled(on); }
  void applyDesktopPanelIdleOpacity(int percent) override { desktopPanel_->applyDesktopPanelIdleOpacity(percent); }
  void applyDesktopPanelMonitorID(const std::string& id) override { desktopPanel_->applyDesktopPanelMonitorID(id); }

  void pollHoverState() override { hover_->pollHoverState(); }
  void panelBecameReady() override { hover_->panelBecameReady(); }
  // Goes to the Presentation part although it stands among the hover calls, because the hot-key
  // search is one of the window shapes.
  void presentDesktopHotkeySearch() override { presentation_->presentDesktopHotkeySearch(); }
  // Suspends before it resets, so a poll that falls between the two calls already meets the
  // suspension. In the reverse order that poll could start tracking again from the cleared state.
  void pauseHover(base::Duration d) override {
    hover_->suspendHover(d);
    hover_->resetHoverTracking();
  }
  base::Status toggleDesktopIcons() override { return desktopPanel_->ToggleDesktopIcons(); }

 private:
  // Destroyed in the reverse order: the desktop panel first, the shapes last.
  std::unique_ptr<Presentation> presentation_;
  std::unique_ptr<HoverTracker> hover_;
  std::unique_ptr<OrbWindow> orb_;
  std::unique_ptr<DesktopPanelWindow> desktopPanel_;
};

}  // namespace

// The caller owns the result. The parts are built with a reference to the App and go on using it,
// so the App must outlive the port.
std::unique_ptr<PresentationPort> makePresentationParts(App& app) { return std::make_unique<PresentationParts>(app); }

}  // namespace vellomar
