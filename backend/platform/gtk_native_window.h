// The own window's operations on X11: the toolkit's window calls (hints,
// states, move and resize, show, present, icons) run on the main thread
// through the invoker, so that GTK's idea of the window stays true; the
// shapes and the opacity property go straight to the X server on the
// layer's own connection, in physical pixels.
//
// The window must be a GTK toplevel of this process (found by its X id).
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/main_thread.h"
#include "platform/native_window.h"
#include "platform/x11_connection.h"

namespace vellomar::platform::x11 {

class GtkNativeWindow final : public NativeWindow {
 public:
  GtkNativeWindow(Connection& x, MainThreadInvoker invoke) : x_(x), invoke_(std::move(invoke)) {}

  base::Status setUndecorated(WindowHandle w) override;
  base::Status setToolWindowHints(WindowHandle w) override;
  base::Status setDesktopLayer(WindowHandle w, bool onDesktop) override;
  base::Status setInputPassThrough(WindowHandle w, bool passThrough) override;
  base::Status setOpacity(WindowHandle w, std::uint8_t alpha) override;
  base::Status redraw(WindowHandle w) override;
  base::Status place(WindowHandle w, const Rect& bounds, ZOrder z) override;
  void showWithoutActivating(WindowHandle w) override;
  base::Status restack(WindowHandle w, ZOrder z) override;
  void forceActivate(WindowHandle w) override;
  base::Status setShape(WindowHandle w, const Region& region) override;
  base::Status setIcons(WindowHandle w, const std::vector<std::string>& pngImages) override;
  base::Result<double> scale(WindowHandle w) override;

  // The toolkit's device scale (the same for every monitor on X11): asked on
  // the main thread once, then kept; 1 until it could be asked.
  double deviceScale();

 private:
  Connection& x_;
  MainThreadInvoker invoke_;
  std::atomic<int> deviceScale_{0};
  // The last window scale asked for. On X11 it is the screen's, changed only
  // by the desktop's scaling setting, yet the pointer poll asks for it several
  // times per tick, each a hop to the main thread: kept for a moment.
  struct KeptScale {
    WindowHandle window = 0;
    double value = 0;
    std::chrono::steady_clock::time_point at;
  };
  std::mutex keptScaleMu_;
  KeptScale keptScale_;
};

}  // namespace vellomar::platform::x11
