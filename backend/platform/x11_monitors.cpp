/*
 * Lists the monitors and gives each its work area. monitors() reads the desktop properties from
 * the root window once, collects the monitors, makes sure one is primary, and only then calls
 * monitorWorkArea() for each, because that rule depends on the primary flag.
 */
#include "platform/x11_monitors.h"

#include <xcb/randr.h>

#include <cstdlib>
#include <memory>

#include "base/text.h"

namespace vellomar::platform::x11 {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The caller must make sure that four values start at the index. The cast to signed keeps negative
// origins: 0xFFFFFFFF becomes -1.
Rect areaAt(const std::vector<std::uint32_t>& v, std::size_t at) {
  return rectOfSize(static_cast<std::int32_t>(v[at]), static_cast<std::int32_t>(v[at + 1]),
                    static_cast<std::int32_t>(v[at + 2]), static_cast<std::int32_t>(v[at + 3]));
}

}  // namespace

Rect monitorWorkArea(const Rect& bounds, bool primary, const std::vector<std::uint32_t>& gtkWorkAreas,
                     const std::vector<std::uint32_t>& netWorkArea, std::uint32_t desktop) {
  if (gtkWorkAreas.size() >= 4) {
    Rect best;
    std::int64_t bestArea = 0;
    for (std::size_t i = 0; i + 4 <= gtkWorkAreas.size(); i += 4) {
      // The list does not say which monitor an area belongs to, so the largest overlap decides.
      // For a monitor from x 1920 to 3840, an area from 0 to 1920 shares nothing and the next one
      // can win.
      const Rect r = intersectRects(areaAt(gtkWorkAreas, i), bounds);
      const std::int64_t area = intersectionArea(r, bounds);
      if (area > bestArea) {
        bestArea = area;
        best = r;
      }
    }
    if (!best.empty()) return best;
  }
  // Each desktop takes four values: desktop 1 starts at index 4 and needs a list of at least 8. A
  // shorter list falls through to the full bounds.
  const std::size_t at = static_cast<std::size_t>(desktop) * 4;
  if (primary && netWorkArea.size() >= at + 4) {
    const Rect r = intersectRects(areaAt(netWorkArea, at), bounds);
    if (!r.empty()) return r;
  }
  return bounds;
}

base::Result<std::vector<MonitorRecord>> X11Monitors::monitors() {
  const double scale = scale_ ? scale_() : 1.0;
  const std::vector<std::uint32_t> current = x_.cardinals(x_.root(), "_NET_CURRENT_DESKTOP");
  // Without the property, desktop 0 is assumed.
  const std::uint32_t desktop = current.empty() ? 0 : current.front();
  const std::vector<std::uint32_t> gtkAreas = x_.cardinals(x_.root(), "_GTK_WORKAREAS_D" + base::formatInt(desktop));
  const std::vector<std::uint32_t> netArea = x_.cardinals(x_.root(), "_NET_WORKAREA");

  std::vector<MonitorRecord> out;
  if (x_.hasRandr15()) {
    xcb_generic_error_t* err = nullptr;
    // The last argument, 1, asks for active monitors only.
    std::unique_ptr<xcb_randr_get_monitors_reply_t, FreeDeleter> reply(
        xcb_randr_get_monitors_reply(x_.raw(), xcb_randr_get_monitors(x_.raw(), x_.root(), 1), &err));
    if (!reply) {
      base::Error e = err != nullptr ? Connection::requestError(err) : base::Error("X connection lost");
      std::free(err);
      return e;
    }
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
      MonitorRecord m;
      m.deviceName = it.data->name != XCB_NONE ? x_.atomName(it.data->name) : "";
      m.bounds = rectOfSize(it.data->x, it.data->y, it.data->width, it.data->height);
      m.primary = it.data->primary != 0;
      m.scale = scale;
      out.push_back(std::move(m));
    }
  }
  // Also covers a RandR reply that lists no monitors, so front() below has an element.
  if (out.empty()) {
    MonitorRecord m;
    m.bounds = Rect{0, 0, x_.screenWidth(), x_.screenHeight()};
    m.primary = true;
    m.scale = scale;
    out.push_back(std::move(m));
  }
  // The toolkit takes the first monitor as primary when none is marked.
  bool anyPrimary = false;
  for (const MonitorRecord& m : out) anyPrimary = anyPrimary || m.primary;
  if (!anyPrimary) out.front().primary = true;
  for (MonitorRecord& m : out) m.workArea = monitorWorkArea(m.bounds, m.primary, gtkAreas, netArea, desktop);
  return out;
}

}  // namespace vellomar::platform::x11
