// What the window system tells the platform layer about windows and
// monitors, as small questions. The lookup, coverage, placement and
// full-screen rules are written over these ports; the X11 implementation
// answers them from the X server, tests from a fake tree.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/displays.h"
#include "platform/geometry.h"

namespace vellomar::platform {

// An X window id; 0 is no window.
using WindowHandle = std::uint32_t;

// Where the pointer is and whether the left button is held, read together.
struct PointerReading {
  Point at;
  bool leftDown = false;
};

// The text property that marks each window of the program with the copy
// that made it: the copy's runtime folder (copyMarkFor). Several copies of
// the program, each with its own runtime folder, may share one display;
// the processes of one copy look up one another's windows by class and
// mark, as they find one another's named objects in that folder.
inline constexpr std::string_view kCopyMarkProperty = "_VELLOMAR_RUNTIME_FOLDER";

// The window's EWMH type, as far as the rules care.
enum class WindowKind { Normal, Desktop, Dock };

class WindowFacts {
 public:
  virtual ~WindowFacts() = default;

  // The process asking (getpid()).
  virtual std::uint32_t currentProcessId() = 0;

  // The top-level windows (clients, not window-manager frames; mapped or
  // not) from the top of the stacking order; the visitor answers false to
  // stop. Fails only when the walk itself cannot be made.
  virtual base::Status enumWindows(const std::function<bool(WindowHandle)>& visit) = 0;
  // The topmost top-level window of the class (the second WM_CLASS string,
  // compared exactly), mapped or not, whose copy mark (kCopyMarkProperty)
  // equals `mark`; an empty `mark` takes any window of the class. 0 when
  // there is none.
  virtual WindowHandle findWindowByClass(std::string_view className, std::string_view mark) = 0;
  // The first child of `parent` after `after` (0: from the first) whose
  // class and title match; an empty text matches any. 0 when none.
  virtual WindowHandle findChildWindow(WindowHandle parent, WindowHandle after, std::string_view className,
                                       std::string_view title) = 0;

  virtual bool isWindow(WindowHandle w) = 0;
  // The owning process; 0 when unknown.
  virtual std::uint32_t processId(WindowHandle w) = 0;
  virtual bool isVisible(WindowHandle w) = 0;
  // Screen rectangle in physical pixels, frame included.
  virtual base::Result<Rect> windowRect(WindowHandle w) = 0;
  // The class name; an error when it cannot be read.
  virtual base::Result<std::string> className(WindowHandle w) = 0;
  virtual WindowKind kind(WindowHandle w) = 0;

  // The top-level window under a screen point (windows that let the point
  // through are passed over); 0 when there is none.
  virtual WindowHandle windowAtPoint(int x, int y) = 0;
  // The top-level window that holds w (w itself for a top-level window);
  // 0 when there is none.
  virtual WindowHandle rootWindow(WindowHandle w) = 0;
  // The window that has the user's focus; 0 when there is none.
  virtual WindowHandle foregroundWindow() = 0;
  // true: the window has no caption and no resize frame; nothing: that
  // cannot be read.
  virtual std::optional<bool> frameless(WindowHandle w) = 0;
  // The screen's root window: where the desktop is drawn when no desktop
  // window exists.
  virtual WindowHandle screenRoot() = 0;

  // Restores a window and brings it to the foreground (result ignored).
  virtual void activate(WindowHandle w) = 0;
  // Asks a window to close, as the user's close would (result ignored).
  virtual void requestClose(WindowHandle w) = 0;

  // One question answers both: the pointer poll needs both on every tick.
  virtual base::Result<PointerReading> pointer() = 0;
  base::Result<Point> cursorPosition() {
    auto p = pointer();
    if (!p.ok()) return p.error();
    return p->at;
  }
  bool leftButtonDown() {
    auto p = pointer();
    return p.ok() && p->leftDown;
  }
};

class MonitorSource {
 public:
  virtual ~MonitorSource() = default;
  // The monitors in the system's enumeration order.
  virtual base::Result<std::vector<MonitorRecord>> monitors() = 0;
};

}  // namespace vellomar::platform
