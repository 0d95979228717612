// The window-system port over the window system's facts, its monitors and
// its own-window operations: the rules of window lookup, displays,
// placement and the own window, whatever answers the questions.
#pragma once

#include "base/clock.h"
#include "base/env.h"
#include "platform/native_window.h"
#include "platform/own_window.h"
#include "platform/pointer_crossings.h"
#include "platform/window_facts.h"
#include "platform/window_lookup.h"
#include "platform/window_system.h"

#include <mutex>
#include <string>
#include <vector>

namespace vellomar::platform {

// The crossing events that correct the pointer rules' position (see
// PointerCrossings): the source (none: the window system's answer alone)
// and the classes of the program's windows, in every process, it watches.
struct CrossingWatch {
  CrossingSource* source = nullptr;
  std::vector<std::string> windowClasses;
};

class PlatformWindowSystem : public WindowSystem {
 public:
  // The parts must outlive this object. `env` gives the cache folder of the
  // window icon file.
  PlatformWindowSystem(WindowFacts& facts, MonitorSource& monitors, NativeWindow& native, base::Clock& clock,
                       base::EnvLookup env, CrossingWatch crossings = {});

  // The mark of this copy of the program (WindowLookup::SetCopyMark).
  void SetCopyMark(std::string_view mark) { lookup_.SetCopyMark(mark); }

  void SetCurrentProcessWindowClassName(std::string_view className) override;
  void SetCurrentProcessWindowHandle(WindowHandle w) override;
  void InvalidateCurrentProcessWindowCache() override;
  base::Result<WindowHandle> currentProcessWindowHandle() override;
  bool WindowExists(std::string_view className) override;
  bool WindowVisible(std::string_view className) override;
  bool ActivateExistingWindow(std::string_view className) override;
  bool CloseExistingWindow(std::string_view className) override;
  base::Result<bool> CurrentWindowPointUncovered(int x, int y) override;
  base::Result<DesktopHandles> resolveDesktopHandles() override;
  bool isCurrentProcessWindow(WindowHandle w) override;

  base::Result<std::vector<DisplayInfo>> ListDisplays() override;
  base::Result<MonitorInfo> monitorInfoForRect(const Rect& r) override;
  WindowScale CurrentWindowScale() override;
  base::Result<Point> CursorPosition() override;
  base::Result<bool> ForegroundWindowFullscreenOnSameMonitor(const Rect& orb) override;
  bool LeftMouseButtonDown() override;
  base::Result<PointerReading> ReadPointer() override;

  base::Status ConfigureAsToolWindow() override;
  base::Status AttachCurrentWindowToDesktop() override;
  base::Status DetachCurrentWindowFromDesktop() override;
  base::Status SetCurrentWindowMouseTransparent(bool on) override;
  base::Status SetCurrentWindowOpacity(int percent) override;
  base::Status RefreshCurrentWindow() override;
  base::Status ApplyCurrentWindowBounds(const Rect& bounds) override;
  base::Status ApplyCurrentWindowBoundsPlain(const Rect& bounds) override;
  base::Status ShowCurrentWindowNoActivate() override;
  base::Status ShowCurrentWindowNoActivatePlain() override;
  base::Status ShowCurrentWindowTopmost() override;
  base::Status ForceActivateCurrentWindow() override;
  base::Status ApplyCurrentWindowRectRegion(int width, int height) override;
  base::Status ApplyCurrentWindowEllipseRegion(int left, int top, int width, int height) override;
  base::Status ApplyCurrentWindowOrbNotificationRegion(int orbLeft, int orbTop, int orbWidth, int orbHeight,
                                                       int cardLeft, int cardTop, int cardWidth,
                                                       int cardHeight) override;
  base::Result<Rect> CurrentProcessWindowRect() override;
  base::Result<bool> CurrentProcessWindowVisible() override;
  base::Status ApplyWindowIcon() override;

 private:
  // Watches the program's windows that appeared since the last look (at
  // most once a second: a lookup walks the window tree).
  void watchOwnWindows();

  WindowFacts& facts_;
  MonitorSource& monitors_;
  base::Clock& clock_;
  CrossingWatch crossingWatch_;
  PointerCrossings crossings_;
  std::mutex watchMu_;
  base::TimePoint nextWatch_{};
  WindowLookup lookup_;
  OwnWindow own_;
};

}  // namespace vellomar::platform
