// The window-system port of the presentation: window lookup, displays and
// placement geometry, and the own window's operations. One implementation
// runs on X11 (x11_window_system.h); tests of the presentation use the
// recording fake in tests/support/fake_window_system.h.
//
// Every operation may be called from any task. Rectangles are physical
// pixels.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/displays.h"
#include "platform/geometry.h"
#include "platform/window_facts.h"
#include "platform/window_lookup.h"

namespace vellomar::platform {

// The window's DPI scale; 1 beside an error.
struct WindowScale {
  double scale = 1;
  std::optional<base::Error> error;
  bool ok() const { return !error.has_value(); }
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // ---- window lookup ----------------------------------------------------
  // Stores the own window's class (trimmed) and clears the cached window.
  virtual void SetCurrentProcessWindowClassName(std::string_view className) = 0;
  // The window shell hands over its window (an X window id) once it exists.
  virtual void SetCurrentProcessWindowHandle(WindowHandle w) = 0;
  virtual void InvalidateCurrentProcessWindowCache() = 0;
  virtual base::Result<WindowHandle> currentProcessWindowHandle() = 0;
  virtual bool WindowExists(std::string_view className) = 0;
  virtual bool WindowVisible(std::string_view className) = 0;
  virtual bool ActivateExistingWindow(std::string_view className) = 0;
  virtual bool CloseExistingWindow(std::string_view className) = 0;
  virtual base::Result<bool> CurrentWindowPointUncovered(int x, int y) = 0;
  virtual base::Result<DesktopHandles> resolveDesktopHandles() = 0;
  virtual bool isCurrentProcessWindow(WindowHandle w) = 0;

  // ---- displays -----------------------------------------------------------
  // "EnumDisplayMonitors failed: %w".
  virtual base::Result<std::vector<DisplayInfo>> ListDisplays() = 0;
  // The monitor nearest to the rectangle (the all-zero rectangle: the
  // primary monitor): "MonitorFromRect returned 0" without any monitor.
  virtual base::Result<MonitorInfo> monitorInfoForRect(const Rect& r) = 0;
  virtual WindowScale CurrentWindowScale() = 0;
  // "GetCursorPos failed: %w".
  virtual base::Result<Point> CursorPosition() = 0;
  virtual base::Result<bool> ForegroundWindowFullscreenOnSameMonitor(const Rect& orb) = 0;
  virtual bool LeftMouseButtonDown() = 0;
  // The pointer's place and the left button together ("GetCursorPos
  // failed: %w"); one question to the window system where it can.
  virtual base::Result<PointerReading> ReadPointer() {
    auto at = CursorPosition();
    if (!at.ok()) return at.error();
    return PointerReading{*at, LeftMouseButtonDown()};
  }

  // The display whose id matches (trimmed, without regard to case), else the
  // primary, else the first; nothing without displays or when listing fails.
  std::optional<DisplayInfo> DisplayByID(std::string_view id);
  std::optional<DisplayInfo> PrimaryDisplay() { return DisplayByID(""); }
  base::Result<Rect> WorkAreaForRect(const Rect& r);
  // On the primary monitor's work area; an all-zero rectangle beside an
  // error.
  base::Result<Rect> CalculateDefaultOrbRect(int width, int height, int margin);
  // Beside the anchor on its monitor's work area.
  base::Result<Rect> CalculateFloatingPanelRect(const Rect& anchor, int width, int height, int gap, int margin);

  // ---- the own window -----------------------------------------------------
  virtual base::Status ConfigureAsToolWindow() = 0;
  virtual base::Status AttachCurrentWindowToDesktop() = 0;
  virtual base::Status DetachCurrentWindowFromDesktop() = 0;
  virtual base::Status SetCurrentWindowMouseTransparent(bool on) = 0;
  virtual base::Status SetCurrentWindowOpacity(int percent) = 0;
  virtual base::Status RefreshCurrentWindow() = 0;
  virtual base::Status ApplyCurrentWindowBounds(const Rect& bounds) = 0;
  virtual base::Status ApplyCurrentWindowBoundsPlain(const Rect& bounds) = 0;
  virtual base::Status ShowCurrentWindowNoActivate() = 0;
  virtual base::Status ShowCurrentWindowNoActivatePlain() = 0;
  virtual base::Status ShowCurrentWindowTopmost() = 0;
  virtual base::Status ForceActivateCurrentWindow() = 0;
  virtual base::Status ApplyCurrentWindowRectRegion(int width, int height) = 0;
  virtual base::Status ApplyCurrentWindowEllipseRegion(int left, int top, int width, int height) = 0;
  virtual base::Status ApplyCurrentWindowOrbNotificationRegion(int orbLeft, int orbTop, int orbWidth, int orbHeight,
                                                               int cardLeft, int cardTop, int cardWidth,
                                                               int cardHeight) = 0;
  virtual base::Result<Rect> CurrentProcessWindowRect() = 0;
  virtual base::Result<bool> CurrentProcessWindowVisible() = 0;
  virtual base::Status ApplyWindowIcon() = 0;
};

}  // namespace vellomar::platform
