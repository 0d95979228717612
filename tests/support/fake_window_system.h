// A window system for tests of the presentation: it keeps the own window's
// state (bounds, shown, topmost, click-through, desktop attachment,
// opacity, region), answers the display and pointer questions from what the
// test set, logs every call in order with its arguments, and can make any
// operation fail.
//
// Argument checks are the real ones ("invalid bounds: %+v", "invalid
// region size: %dx%d", ...), made before a failure that the test asked for.
// All methods are safe to call from several threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window_system.h"

namespace vellomar::testing_support {

class FakeWindowSystem : public platform::WindowSystem {
 public:
  // The own window as the fake keeps it.
  struct OwnWindowState {
    platform::Rect bounds;
    bool visible = false;
    bool topmost = false;
    bool clickThrough = false;
    bool attached = false;
    bool toolWindow = false;
    int opacityPercent = 100;
    std::string region;  // the last region call, e.g. "ellipse 0,0 63x63"; empty: none
    int iconApplied = 0;
    int activated = 0;
  };

  // ---- what the test sets -------------------------------------------------
  void setMonitors(std::vector<platform::MonitorRecord> monitors);
  // The own window's rectangle as the system reports it (nothing: the call
  // fails with "GetWindowRect failed: ..."); bounds calls replace it.
  void setWindowRect(std::optional<platform::Rect> rect);
  void setWindowVisible(bool visible);
  void setWindowScale(double scale);          // CurrentWindowScale
  void setWindowScaleError(std::string text); // CurrentWindowScale fails (scale 1)
  void setCursor(std::optional<platform::Point> p);  // nothing: "GetCursorPos failed: ..."
  void setLeftButtonDown(bool down);
  void setFullscreen(bool covered);
  // Limits a covering full screen to one monitor: with bounds set, the
  // full-screen answer is true only for a rectangle whose nearest monitor
  // has these bounds (nothing: every monitor, as setFullscreen says).
  void setFullscreenMonitor(std::optional<platform::Rect> bounds);
  void setPointUncovered(bool uncovered);
  // Another process's window of the class.
  void setOtherWindow(const std::string& className, bool visible);
  void removeOtherWindow(const std::string& className);
  // The own window is not found: every own-window operation answers
  // "visible window for current process not found".
  void setOwnWindowMissing(bool missing);
  // The operation (by name, e.g. "ApplyCurrentWindowBounds") fails with
  // the text until cleared; its state is left as it was.
  void failOperation(const std::string& op, std::string text);
  void clearFailures();

  // ---- what the test reads ------------------------------------------------
  // "Name(args)" per call, in order.
  std::vector<std::string> calls() const;
  // The calls with their places in the order shared with the other fakes
  // (tests/support/call_order.h).
  std::vector<std::pair<std::uint64_t, std::string>> stampedCalls() const;
  // The calls whose name is op.
  std::vector<std::string> callsOf(const std::string& op) const;
  void clearCalls();
  OwnWindowState ownWindow() const;
  std::string className() const;

  // ---- WindowSystem -------------------------------------------------------
  void SetCurrentProcessWindowClassName(std::string_view className) override;
  void SetCurrentProcessWindowHandle(platform::WindowHandle w) override;
  void InvalidateCurrentProcessWindowCache() override;
  base::Result<platform::WindowHandle> currentProcessWindowHandle() override;
  bool WindowExists(std::string_view className) override;
  bool WindowVisible(std::string_view className) override;
  bool ActivateExistingWindow(std::string_view className) override;
  bool CloseExistingWindow(std::string_view className) override;
  base::Result<bool> CurrentWindowPointUncovered(int x, int y) override;
  base::Result<platform::DesktopHandles> resolveDesktopHandles() override;
  bool isCurrentProcessWindow(platform::WindowHandle w) override;

  base::Result<std::vector<platform::DisplayInfo>> ListDisplays() override;
  base::Result<platform::MonitorInfo> monitorInfoForRect(const platform::Rect& r) override;
  platform::WindowScale CurrentWindowScale() override;
  base::Result<platform::Point> CursorPosition() override;
  base::Result<bool> ForegroundWindowFullscreenOnSameMonitor(const platform::Rect& orb) override;
  bool LeftMouseButtonDown() override;

  base::Status ConfigureAsToolWindow() override;
  base::Status AttachCurrentWindowToDesktop() override;
  base::Status DetachCurrentWindowFromDesktop() override;
  base::Status SetCurrentWindowMouseTransparent(bool on) override;
  base::Status SetCurrentWindowOpacity(int percent) override;
  base::Status RefreshCurrentWindow() override;
  base::Status ApplyCurrentWindowBounds(const platform::Rect& bounds) override;
  base::Status ApplyCurrentWindowBoundsPlain(const platform::Rect& bounds) override;
  base::Status ShowCurrentWindowNoActivate() override;
  base::Status ShowCurrentWindowNoActivatePlain() override;
  base::Status ShowCurrentWindowTopmost() override;
  base::Status ForceActivateCurrentWindow() override;
  base::Status ApplyCurrentWindowRectRegion(int width, int height) override;
  base::Status ApplyCurrentWindowEllipseRegion(int left, int top, int width, int height) override;
  base::Status ApplyCurrentWindowOrbNotificationRegion(int orbLeft, int orbTop, int orbWidth, int orbHeight,
                                                       int cardLeft, int cardTop, int cardWidth,
                                                       int cardHeight) override;
  base::Result<platform::Rect> CurrentProcessWindowRect() override;
  base::Result<bool> CurrentProcessWindowVisible() override;
  base::Status ApplyWindowIcon() override;

 private:
  // Logs the call; the error of a missing own window or an asked-for
  // failure, if any (lock held).
  std::optional<base::Error> begin(const std::string& op, const std::string& args, bool ownWindow);

  mutable std::mutex mu_;
  std::vector<std::string> calls_;
  std::vector<std::uint64_t> stamps_;  // one per call
  void note(std::string call);  // under mu_
  std::map<std::string, std::string> failures_;
  std::vector<platform::MonitorRecord> monitors_;
  std::optional<platform::Rect> reportedRect_;
  OwnWindowState own_;
  std::string className_;
  double scale_ = 1;
  std::optional<std::string> scaleError_;
  std::optional<platform::Point> cursor_ = platform::Point{0, 0};
  bool leftButton_ = false;
  bool fullscreen_ = false;
  std::optional<platform::Rect> fullscreenMonitor_;
  bool uncovered_ = true;
  bool ownMissing_ = false;
  std::map<std::string, bool> others_;  // class -> visible
};

}  // namespace vellomar::testing_support
