// WindowFacts from the X server.
//
// Top-level windows are the clients: a child of the root window that
// carries WM_STATE or WM_CLASS is one itself; a child without them is a
// window manager's frame, and its child that carries them is the client;
// what remains (no window manager, never-shown windows) counts as it is.
// The stacking order is the root's, read top first. The owning process comes
// from the X-Resource extension (the client's own pid, which a window cannot
// fake), else from _NET_WM_PID. The foreground window is _NET_ACTIVE_WINDOW;
// a window is frameless when it is in the _NET_WM_STATE_FULLSCREEN state or
// its window manager reports no frame around it (_NET_FRAME_EXTENTS all 0).
#pragma once

#include "platform/window_facts.h"
#include "platform/x11_connection.h"

namespace vellomar::platform::x11 {

class X11WindowFacts final : public WindowFacts {
 public:
  explicit X11WindowFacts(Connection& x) : x_(x) {}

  std::uint32_t currentProcessId() override;
  base::Status enumWindows(const std::function<bool(WindowHandle)>& visit) override;
  WindowHandle findWindowByClass(std::string_view className, std::string_view mark) override;
  WindowHandle findChildWindow(WindowHandle parent, WindowHandle after, std::string_view className,
                               std::string_view title) override;
  bool isWindow(WindowHandle w) override;
  std::uint32_t processId(WindowHandle w) override;
  bool isVisible(WindowHandle w) override;
  base::Result<Rect> windowRect(WindowHandle w) override;
  base::Result<std::string> className(WindowHandle w) override;
  WindowKind kind(WindowHandle w) override;
  WindowHandle windowAtPoint(int x, int y) override;
  WindowHandle rootWindow(WindowHandle w) override;
  WindowHandle foregroundWindow() override;
  std::optional<bool> frameless(WindowHandle w) override;
  WindowHandle screenRoot() override;
  void activate(WindowHandle w) override;
  void requestClose(WindowHandle w) override;
  base::Result<PointerReading> pointer() override;

 private:
  // The clients of the root's children, topmost first.
  base::Result<std::vector<xcb_window_t>> topLevelClients();
  // The client of one child of the root.
  xcb_window_t clientOf(xcb_window_t child);
  std::vector<xcb_window_t> childrenTopFirst(xcb_window_t w, base::Status* status = nullptr);
  std::string title(xcb_window_t w);

  Connection& x_;
};

}  // namespace vellomar::platform::x11
