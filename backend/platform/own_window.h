// Operations on the process's own window (found by window_lookup.h): tool
// window, desktop attachment, click-through, opacity, placement in physical
// pixels with a chosen stacking order, shows without activation, forced
// activation, regions, a repaint, its rectangle and visibility, and the
// window icon.
//
// On X11: the tool window is the utility type with no taskbar or pager
// entry; attaching to the desktop makes the window keep-below, sticky and
// skip-taskbar (nothing is reparented, so screen coordinates stay screen
// coordinates); click-through is an empty input shape; regions are the SHAPE
// bounding shape; opacity is _NET_WM_WINDOW_OPACITY. X11 has no style word
// to read back, so the layer remembers the click-through and attachment it
// set on the current window, and a call that changes nothing makes no
// window call. Error texts name the step of the original design that each
// X11 step stands in for ("SetWindowPos(detach) failed: %w").
//
// Each operation stops at its first failing step; earlier steps stay done.
// Nothing is logged here.
#pragma once

#include <cstdint>
#include <mutex>

#include "base/env.h"
#include "base/result.h"
#include "platform/geometry.h"
#include "platform/native_window.h"
#include "platform/window_lookup.h"

namespace vellomar::platform {

// (clamp(percent, 0, 100) x 255 + 50) / 100 in integers.
std::uint8_t opacityAlpha(int percent);

class OwnWindow {
 public:
  OwnWindow(WindowLookup& lookup, NativeWindow& native, base::EnvLookup env)
      : lookup_(lookup), native_(native), env_(std::move(env)) {}

  base::Status ConfigureAsToolWindow();
  base::Status AttachCurrentWindowToDesktop();
  base::Status DetachCurrentWindowFromDesktop();
  base::Status SetCurrentWindowMouseTransparent(bool on);
  base::Status SetCurrentWindowOpacity(int percent);
  base::Status RefreshCurrentWindow();
  base::Status ApplyCurrentWindowBounds(const Rect& bounds);
  base::Status ApplyCurrentWindowBoundsPlain(const Rect& bounds);
  base::Status ShowCurrentWindowNoActivate();
  base::Status ShowCurrentWindowNoActivatePlain();
  base::Status ShowCurrentWindowTopmost();
  base::Status ForceActivateCurrentWindow();
  base::Status ApplyCurrentWindowRectRegion(int width, int height);
  base::Status ApplyCurrentWindowEllipseRegion(int left, int top, int width, int height);
  base::Status ApplyCurrentWindowOrbNotificationRegion(int orbLeft, int orbTop, int orbWidth, int orbHeight,
                                                       int cardLeft, int cardTop, int cardWidth, int cardHeight);
  base::Result<Rect> CurrentProcessWindowRect();
  base::Result<bool> CurrentProcessWindowVisible();
  base::Status ApplyWindowIcon();
  // The window's DPI scale (device pixels per logical pixel); beside an
  // error it is 1.
  base::Result<double> CurrentWindowScale();

 private:
  // What this layer set on the window, kept per window handle.
  struct Marks {
    WindowHandle window = 0;
    bool clickThrough = false;
    WindowHandle desktopParent = 0;
  };
  Marks marksFor(WindowHandle w);
  void storeMarks(const Marks& marks);

  base::Status placeBounds(const Rect& bounds, ZOrder z, const char* failure);
  base::Status showNoActivate(ZOrder z, const char* failure);
  base::Status redraw(WindowHandle w);

  WindowLookup& lookup_;
  NativeWindow& native_;
  base::EnvLookup env_;
  // Guards only the marks; never held across a window call (those may wait
  // for the toolkit's main thread).
  std::mutex marksMu_;
  Marks marks_;
};

}  // namespace vellomar::platform
