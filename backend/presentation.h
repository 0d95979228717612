// The presentation of the process's one window: the shape fields, the
// transition flag and number, the scaled metrics of the monitor a shape goes
// to, the panel shapes (detached, spotlight, hidden), the settings shape, the
// shell's hot-key search, and the window commands the pages call.
//
// Shape changes run on worker tasks, never on the GTK main thread: they
// sleep and wait for the page's frame. The state lock is never held across
// a window call.
#pragma once

#include <cstdint>
#include <string>

#include "backend/app_bound.h"
#include "backend/panel_request.h"
#include "backend/presentation_transition.h"
#include "backend/ui_state.h"
#include "base/result.h"
#include "platform/geometry.h"
#include "platform/presentation_geometry.h"

namespace vellomar {

class App;

class Presentation {
 public:
  explicit Presentation(App& app);
  ~Presentation();
  Presentation(const Presentation&) = delete;
  Presentation& operator=(const Presentation&) = delete;

  PresentationTransitions& transitions() { return transitions_; }

  // ---- fields ----------------------------------------------------------------
  void setWindowState(const std::string& viewMode, const std::string& placement, bool visible, int width,
                      int height);
  // "spotlight", "desktop" or "desktop-search"; anything else as none.
  void setPanelPresentation(const std::string& presentation);
  bool floatingOrbVisibleFlag();
  bool desktopPanelEnabledFlag();
  bool desktopPanelPresentationActive();
  bool desktopPanelSearchPresentationActive();
  bool autoHideOrbFullscreenFlag();

  // ---- metrics ---------------------------------------------------------------
  // Fits the UI scale to the monitor of `target` and stores the scaled sizes.
  platform::AdaptiveMetrics refreshAdaptiveMetrics(const platform::Rect& target);
  platform::Rect currentWindowRect();
  base::Status applyWindowRect(const platform::Rect& r);
  // Clips the window to the current shape's size.
  base::Status applyCurrentWindowRectRegion();
  platform::Rect defaultPanelWorkArea();
  // The own window's DPI scale (1 when unknown).
  double windowScale();

  // ---- shapes ----------------------------------------------------------------
  void showSettingsWindow();
  void prepareHiddenPanelWindow();
  void hidePanelWindow();
  void showDetachedPanelWindow(const platform::Rect& anchor, const std::string& reason);
  void showSpotlightPanelWindow(const panelActivationRequest& req);
  void showDesktopHotkeySearchWindow(const std::string& reason);
  void hideDesktopHotkeySearchWindow(const std::string& reason);
  platform::Rect defaultPanelAnchor();
  void refreshPanelGalleryState();

  // ---- commands the pages call -------------------------------------------------
  void HideWindow();
  void ReturnToOrb();
  void CollapsePanel();
  void ExpandOrb();
  UIState CloseDesktopHotkeySearch();
  void QuitApp();
  void SetDraggingOut(bool on);
  base::Status PasteFileAtCursor(const std::string& path);
  bool draggingOut() const;

  // The bound operations this part answers.
  void addBoundHandlers(BoundHandlers& handlers);

 private:
  platform::ShellWindowCalls shellCalls();

  App& app_;
  PresentationTransitions transitions_;
};

}  // namespace vellomar
