// The window system's own operations on one of this process's windows, as
// the own-window operations (own_window.h) use them step by step. On X11
// they are EWMH hints and states, the SHAPE extension and window
// properties; tests record them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/geometry.h"
#include "platform/window_facts.h"
#include "platform/window_region.h"

namespace vellomar::platform {

// Where a window goes in the stacking order.
enum class ZOrder {
  Topmost,     // kept above other windows, and raised
  Top,         // raised within its layer; keep-above unchanged
  NotTopmost,  // no longer kept above
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  // Borderless: no title bar, no frame.
  virtual base::Status setUndecorated(WindowHandle w) = 0;
  // A tool window: utility type, no taskbar or pager entry.
  virtual base::Status setToolWindowHints(WindowHandle w) = 0;
  // On the desktop: kept below the other windows, on every workspace, no
  // taskbar entry, not kept above; off: none of the first two.
  virtual base::Status setDesktopLayer(WindowHandle w, bool onDesktop) = 0;
  // Clicks pass through the window (an empty input shape) or not.
  virtual base::Status setInputPassThrough(WindowHandle w, bool passThrough) = 0;
  // Whole-window opacity, 0..255.
  virtual base::Status setOpacity(WindowHandle w, std::uint8_t alpha) = 0;
  // Repaints the whole window.
  virtual base::Status redraw(WindowHandle w) = 0;
  // Moves and sizes (physical pixels) at the given place in the stacking
  // order, without activating.
  virtual base::Status place(WindowHandle w, const Rect& bounds, ZOrder z) = 0;
  // Shows the window without giving it the focus (no result).
  virtual void showWithoutActivating(WindowHandle w) = 0;
  // Changes the stacking order only.
  virtual base::Status restack(WindowHandle w, ZOrder z) = 0;
  // Shows the window, raises it and gives it the keyboard focus (no result).
  virtual void forceActivate(WindowHandle w) = 0;
  // Clips the window to the region (window coordinates, physical pixels).
  virtual base::Status setShape(WindowHandle w, const Region& region) = 0;
  // The window's icons from PNG images (small first).
  virtual base::Status setIcons(WindowHandle w, const std::vector<std::string>& pngImages) = 0;
  // The device pixels per logical pixel of the window (0 when unknown).
  virtual base::Result<double> scale(WindowHandle w) = 0;
};

}  // namespace vellomar::platform
