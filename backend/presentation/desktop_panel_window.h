// The desktop panel: the panel process's window attached to the desktop at
// a stored place per display, its drag, the switch between active and idle
// with the fade to the idle opacity, and click-through while idle.
//
// The fields it shares with the state (desktopPanelIdle,
// desktopPanelDragActive, desktopPanelRect) live in the App's state; the
// fade's number and the opacity last set are atomics of this class. The one
// lock of its own, opacityMu_, is held only around "the fade still holds
// its number" and the opacity call that follows, so that a cancelled fade
// can never set a stale value over the 100 of the cancel; no other lock is
// taken while it is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/app_bound.h"
#include "base/clock.h"
#include "base/result.h"
#include "platform/displays.h"
#include "platform/geometry.h"

namespace vellomar {

class App;

class DesktopPanelWindow {
 public:
  explicit DesktopPanelWindow(App& app);
  ~DesktopPanelWindow();
  DesktopPanelWindow(const DesktopPanelWindow&) = delete;
  DesktopPanelWindow& operator=(const DesktopPanelWindow&) = delete;

  // Panel process: waits for the page and a running shape change, then shows.
  void showDesktopPanelWindowWhenReady(const std::string& reason);
  // False when it did nothing (not the panel process, no page, switched
  // off, or another shape change held the transition flag).
  bool showDesktopPanelWindow(const std::string& reason);
  void hideDesktopPanelWindow(const std::string& reason);
  // The hover poll's verdict: idle when the pointer is away.
  void setDesktopPanelIdle(bool idle);
  bool desktopPanelPointHovered(const platform::Point& pointer, const platform::Rect& panel);
  // Before another shape: click-through off, any fade cancelled, opacity 100.
  void resetWindowStyle();
  // The display the desktop panel goes on (nullopt: none found).
  std::optional<platform::DisplayInfo> desktopPanelDisplay();

  // Settings apply steps.
  void applyDesktopPanelEnabled(bool on);
  void applyDesktopPanelIdleOpacity(int percent);
  void applyDesktopPanelMonitorID(const std::string& id);

  void addBoundHandlers(BoundHandlers& handlers);

  // ---- place -------------------------------------------------------------------
  // The panel's place for a w x h panel with margin m on display d: the
  // place of this process, else the stored one, else centred.
  platform::Rect desktopPanelTargetRect(int w, int h, int m, const std::optional<platform::DisplayInfo>& d);
  platform::Rect normalizeDesktopPanelRectForDisplay(const platform::Rect& r, int w, int h, int m,
                                                     const std::optional<platform::DisplayInfo>& d);
  platform::Rect defaultDesktopPanelRectForDisplay(int w, int h, int m, const std::optional<platform::DisplayInfo>& d);
  // Stores the place relative to the display's work area, only on a change.
  void persistDesktopPanelPosition(const platform::Rect& r);

  // ---- drag --------------------------------------------------------------------
  base::Status BeginDesktopPanelDrag();
  // Setting true when already true answers false.
  bool setDesktopPanelDragActive(bool on);

  // ---- opacity -----------------------------------------------------------------
  void animateDesktopPanelNativeOpacity(int target);
  void setDesktopPanelNativeOpacity(int percent);
  int desktopPanelNativeOpacity() const { return nativeOpacity_.load(); }

  // ---- bound setters -------------------------------------------------------------
  base::Status SetDesktopPanelEnabled(bool on);
  base::Status SetDesktopPanelIdleOpacity(int percent);
  base::Status SetDesktopPanelMonitor(const std::string& id);
  base::Status ToggleDesktopIcons();

 private:
  // Writes the shared pin record as not pinned.
  void unpinPanel();
  // Whether the window shows a panel other than the desktop one, with no
  // change under way.
  bool showsAnotherPanel();
  void runDesktopPanelDrag(const platform::Rect& start, platform::Point offset, base::StopSignal& stop);
  // The display's scale when it has one, else the window's.
  double displayScale(const std::optional<platform::DisplayInfo>& d);
  // Sets the opacity when the fade still holds its number.
  bool setOpacityIfCurrent(std::uint64_t fade, int percent);

  App& app_;
  std::atomic<std::uint64_t> opacityTransition_{0};
  std::atomic<int> nativeOpacity_{100};
  std::mutex opacityMu_;
};

}  // namespace vellomar
