// Window lookup: the process's own window (by its class, else by walking
// the top-level windows, kept in a small cache), the windows of the other
// processes of the program by class, the window that holds the desktop, and
// whether a screen point is covered by another program's window.
//
// On X11 the class is WM_CLASS's class name. The desktop's own windows of
// the original design (the "Progman"/"WorkerW" tree with the
// "SHELLDLL_DefView" shell view and the "SysListView32" list view, and the
// taskbars) have no X11 counterpart: a top-level window typed
// _NET_WM_WINDOW_TYPE_DESKTOP stands in for the icon host (its own shell
// view and list view), windows typed _NET_WM_WINDOW_TYPE_DESKTOP or _DOCK
// count as the desktop shell's windows, and where no desktop window exists
// the root window is the desktop: attaching to the desktop then needs no
// parent (it is keep-below, sticky and skip-taskbar, see own_window.h)
// rather than failing on every plain window manager. The literal tree is
// still followed first, so fixtures of it keep working.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/env.h"
#include "base/result.h"
#include "platform/window_facts.h"

namespace vellomar::platform {

struct DesktopHandles {
  WindowHandle Root = 0;
  std::string RootClass;
  WindowHandle ShellView = 0;
  WindowHandle ListView = 0;
};

class WindowLookup {
 public:
  WindowLookup(WindowFacts& facts, base::Clock& clock) : facts_(facts), clock_(clock) {}

  // Trims and stores the own window's class and clears the cache.
  void SetCurrentProcessWindowClassName(std::string_view className);
  // The mark of this copy of the program (copyMarkFor): the windows of the
  // other processes are looked up among the windows that carry it. Empty
  // (the default): any window of the class.
  void SetCopyMark(std::string_view mark);
  // The window shell hands over its window once it exists; the handle is
  // taken (while it passes the acceptance test) before any search.
  void SetCurrentProcessWindowHandle(WindowHandle w);
  void InvalidateCurrentProcessWindowCache();
  // The own window; "visible window for current process not found".
  base::Result<WindowHandle> currentProcessWindowHandle();
  // Whether the own window is shown; the lookup's error without one.
  base::Result<bool> currentProcessWindowVisible();

  // The topmost window of the class that belongs to this copy (0: none).
  WindowHandle findThisCopysWindow(std::string_view className);
  // The other processes' windows, by class, of this copy.
  bool WindowExists(std::string_view className);
  bool WindowVisible(std::string_view className);
  // Looks at once and every 50 ms for up to 1.5 s; activates the window
  // found. The wait ends early (false) when `stop` closes.
  bool ActivateExistingWindow(std::string_view className, base::StopSignal* stop = nullptr);
  bool CloseExistingWindow(std::string_view className);

  base::Result<bool> CurrentWindowPointUncovered(int x, int y);

  base::Result<DesktopHandles> resolveDesktopHandles();
  base::Result<WindowHandle> desktopAttachmentWindow();
  bool isCurrentProcessWindow(WindowHandle w);
  // The class is a desktop shell class, or the window is the desktop or a
  // dock.
  bool isDesktopShellWindow(WindowHandle w);

  // "" for 0, "unknown" when the class cannot be read.
  std::string getClassName(WindowHandle w);
  // "could not locate the desktop icon window" for 0, "invalid window
  // handle: 0x%X" for a dead handle.
  base::Result<bool> isWindowVisible(WindowHandle w);

  WindowFacts& facts() { return facts_; }

 private:
  bool stillAccepted(WindowHandle cached, bool requireVisible);
  // Caches w as the own window, confirmed now.
  WindowHandle keep(WindowHandle w);
  bool accept(WindowHandle w, bool requireVisible);
  bool lookUnder(WindowHandle root, DesktopHandles& out);

  WindowFacts& facts_;
  base::Clock& clock_;
  std::mutex mu_;  // the own-window lock
  std::string className_;
  WindowHandle cached_ = 0;
  base::TimePoint confirmedAt_{};  // when cached_ was last seen alive
  WindowHandle handedOver_ = 0;
  std::string copyMark_;
};

// The mark of the copy of the program that runs with this environment: the
// path of its runtime folder (base::runtimeDirPath).
std::string copyMarkFor(const base::EnvLookup& env);

// "invalid window handle: 0x1A2B".
std::string invalidWindowHandleText(WindowHandle w);

}  // namespace vellomar::platform
