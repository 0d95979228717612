// Monitors from RandR on the layer's own X connection, with the work areas
// the toolkit computes on X11: per monitor from _GTK_WORKAREAS_D<desktop>
// when the window manager publishes it; otherwise _NET_WORKAREA applies to
// the primary monitor and every other monitor's work area is the monitor
// itself. Without RandR 1.5 the screen is one primary monitor.
#pragma once

#include <functional>

#include "platform/window_facts.h"
#include "platform/x11_connection.h"

namespace vellomar::platform::x11 {

// The work area of each monitor by the rule above; pure over the root
// window's properties.
Rect monitorWorkArea(const Rect& bounds, bool primary, const std::vector<std::uint32_t>& gtkWorkAreas,
                     const std::vector<std::uint32_t>& netWorkArea, std::uint32_t desktop);

class X11Monitors final : public MonitorSource {
 public:
  // `scale` gives the device pixels per logical pixel (one value for every
  // monitor on X11).
  X11Monitors(Connection& x, std::function<double()> scale) : x_(x), scale_(std::move(scale)) {}
  base::Result<std::vector<MonitorRecord>> monitors() override;

 private:
  Connection& x_;
  std::function<double()> scale_;
};

}  // namespace vellomar::platform::x11
