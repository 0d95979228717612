// Monitors in display order with stable ids, the choice of a monitor by id
// and the monitor nearest to a rectangle. Pure over a list of monitors as the
// system enumerates them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/geometry.h"

namespace vellomar::platform {

// One monitor as the system enumerates it.
struct MonitorRecord {
  std::string deviceName;  // the output or monitor name, e.g. "DP-1"
  Rect bounds;
  Rect workArea;
  double scale = 1;
  bool primary = false;
};

struct DisplayInfo {
  std::string ID;
  std::string Name;
  Rect Bounds;
  Rect WorkArea;
  double Scale = 1;
  bool Primary = false;
  int Index = 0;
  bool operator==(const DisplayInfo&) const = default;
};

// The monitor of a rectangle: its bounds and work area.
struct MonitorInfo {
  Rect bounds;
  Rect workArea;
  bool operator==(const MonitorInfo&) const = default;
};

// Sorts stably (primary first, then by left edge, then by top edge) and
// numbers the list: Index = position + 1, Name "Display <Index>", ID the
// trimmed device name or "monitor:<left>:<top>:<right>:<bottom>".
std::vector<DisplayInfo> orderDisplays(const std::vector<MonitorRecord>& monitors);

// The display whose ID matches the trimmed id without regard to case; for a
// blank or unknown id the first primary display, else the first display;
// nothing for an empty list.
std::optional<DisplayInfo> chooseDisplayByID(const std::vector<DisplayInfo>& displays, std::string_view id);

// MonitorFromRect with "nearest": the monitor sharing the largest area with
// the rectangle, else the one closest to it. The all-zero rectangle stands
// for the primary monitor. Nothing for an empty list.
std::optional<MonitorRecord> nearestMonitor(const std::vector<MonitorRecord>& monitors, const Rect& r);

// "id", "name", "bounds", "workArea", "scale", "primary", "index".
base::json::Ordered toJson(const DisplayInfo& d);

}  // namespace vellomar::platform
