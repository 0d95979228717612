// The presentation of the process's one window: the shape fields, the
// transition flag and number, the scaled metrics of the monitor a shape goes
// to, the panel shapes (detached, spotlight, hidden), the settings shape, the
// shell's hot-key search, and the window commands the pages call.
//
// Shape changes run on worker tasks, never on the GTK main thread: they
// sleep and wait for the page's frame. The state lock is never held across
// a window call.
//
// Every shape change runs the same steps: guard, take the transition flag
// (a busy flag drops the change), reset the panel window's style, raise the
// transition number, size for the target monitor, prepare the page, set the
// hover cool-down and the state, place and clip the window, wait for the
// page's frame, show, reveal, give the flag back. Hides raise the number and
// take the flag only when it is free, so a show that finishes after a newer
// hide neither writes its state nor shows the window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_bound.h"
#include "app/bridge_hooks.h"
#include "app/ui_state.h"
#include "panelproc/panel_request.h"
#include "panelproc/presentation_transition.h"
#include "base/clock.h"
#include "base/result.h"
#include "platform/geometry.h"
#include "platform/presentation_geometry.h"

namespace vellomar {

class App;

// Pastes a file into the window under the pointer (the platform's paste).
using FilePaster = std::function<base::Status(const std::string& absolutePath)>;

class Presentation {
 public:
  explicit Presentation(App& app);
  ~Presentation();
  Presentation(const Presentation&) = delete;
  Presentation& operator=(const Presentation&) = delete;

  // The App's one transition flag (animationInProgress) and number.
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

  // ---- steps the shapes of every part share ----------------------------------
  // The context is set and the page reported ready.
  bool pageReady();
  // Arms the frame wait for `transition`, pushes the whole state into the
  // page (VellomarApplyState) and waits for the page's frame or `max`;
  // true when the page answered.
  bool waitForFrame(std::uint64_t transition, base::Duration max);
  // The same, sending the state as the "vellomar:state" event instead.
  bool waitForFrameAfterEmit(std::uint64_t transition, base::Duration max);
  // Before a panel-process shape: click-through off, any fade cancelled,
  // opacity 100, and (unless the shape is the desktop panel) the window
  // detached from the desktop.
  void prepareForPanelShape(bool detachFromDesktop);
  // Suspends hover for the shape's cool-down and resets the hover tracking.
  void hoverCooldown(base::Duration d);
  // Runs `window.<name> && window.<name>(args);` in the page.
  void runPageHook(const char* name, const std::vector<HookArg>& args = {});
  // Sleeps on the App's clock; false when the App is stopping.
  bool pause(base::Duration d);
  // Ends the pauses of running shape changes (App shutdown).
  void stopWaits();

  // ---- shapes ----------------------------------------------------------------
  void showSettingsWindow();
  void prepareHiddenPanelWindow();
  void hidePanelWindow();
  // False when they did nothing (no page, or another shape change held the
  // transition flag).
  bool showDetachedPanelWindow(const platform::Rect& anchor, const std::string& reason);
  bool showSpotlightPanelWindow(const panelActivationRequest& req);
  void showDesktopHotkeySearchWindow(const std::string& reason);
  // The hot key while the desktop panel is on: the search shown, or the
  // shown search in front with its field focused.
  void presentDesktopHotkeySearch();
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
  // The drag-out marks so far.
  std::uint64_t draggingOutSequence() const;
  // The platform's paste at the pointer; without one the paste fails.
  void setFilePaster(FilePaster paster);

  // The bound operations this part answers.
  void addBoundHandlers(BoundHandlers& handlers);

 private:
  platform::ShellWindowCalls shellCalls();
  void quitProcess();
  bool desktopPanelShown();
  bool hotkeySearchShown();
  bool pinned();
  // The placement of a hidden panel: none and "center" become "left".
  std::string hiddenPanelPlacement();
  bool listedPastePath(const std::string& path);
  // HideWindow's and ReturnToOrb's first checks: the settings process quits,
  // a shown desktop panel only gets the state, a shown hot-key search closes
  // with `reason`. True when one of them handled the command.
  bool closedBeforePinCheck(const std::string& reason);
  // The panel process hides its panel; the shell shows the orb again.
  void foldToOrb();
  // A shape over other windows: the window at `r`, topmost, clipped to the
  // shape; failures warn "failed to apply <what> bounds" / "... region".
  void placeTopmostShape(const platform::Rect& r, const std::string& what);
  // The final show of a shape that takes the focus, when `ticket` is still
  // current: the shell's show, a forced activation, 32 ms, then the page's
  // reveal. True when it got to the reveal.
  bool showActivatedAndReveal(const PresentationTransitions::Ticket& ticket, const std::string& what);

  App& app_;
  PresentationTransitions transitions_;
  base::StopSignal stop_;
  // The drag-out mark: the sequence number shifted left by one, the flag in
  // the lowest bit, so that a watchdog clears only its own mark.
  std::atomic<std::uint64_t> dragWord_{0};
  std::mutex pasterMu_;  // leaf lock
  FilePaster paster_;
};

}  // namespace vellomar
