// The desktop panel: the panel process's window attached to the desktop at
// a stored place per display, its drag, the switch between active and idle
// with the fade to the idle opacity, and click-through while idle.
#pragma once

#include <optional>
#include <string>

#include "backend/app_bound.h"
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
  void showDesktopPanelWindow(const std::string& reason);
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

 private:
  App& app_;
};

}  // namespace vellomar
