/*
 * Turns the raw monitor list into a numbered display list, and picks one monitor by id or by
 * closeness to a rectangle. orderDisplays builds the ids that chooseDisplayByID later matches,
 * while nearestMonitor works on the raw records and needs no ordering. The functions keep no state
 * and return copies, so results stay valid after the input list is gone.
 */
#include "platform/displays.h"

#include <algorithm>

#include "base/text.h"

namespace vellomar::platform {
namespace {

// A monitor without a name is known by its place, for example "monitor:0:0:1920:1080", so its id
// changes when it is moved or resized.
std::string displayID(const MonitorRecord& m) {
  std::string id = base::trim(m.deviceName);
  if (!id.empty()) return id;
  const Rect& b = m.bounds;
  return "monitor:" + base::formatInt(b.Left) + ":" + base::formatInt(b.Top) + ":" + base::formatInt(b.Right) + ":" +
         base::formatInt(b.Bottom);
}

// Pixels between two half-open intervals (0 when they overlap); an empty
// interval counts as its first pixel.
std::int64_t gap(int a0, int a1, int b0, int b1) {
  if (a1 <= a0) a1 = a0 + 1;
  if (b1 <= b0) b1 = b0 + 1;
  // Counts from the last pixel of one interval to the first of the other: [0,10) and [15,20) give
  // 15 - 10 + 1 = 6. Touching intervals give 1, which keeps them apart from overlapping ones at 0.
  if (a1 <= b0) return static_cast<std::int64_t>(b0) - a1 + 1;
  if (b1 <= a0) return static_cast<std::int64_t>(a0) - b1 + 1;
  return 0;
}

}  // namespace

std::vector<DisplayInfo> orderDisplays(const std::vector<MonitorRecord>& monitors) {
  std::vector<DisplayInfo> out;
  out.reserve(monitors.size());
  for (const MonitorRecord& m : monitors) {
    DisplayInfo d;
    d.ID = displayID(m);
    d.Bounds = m.bounds;
    d.WorkArea = m.workArea;
    // A zero, negative or NaN scale becomes 1.
    d.Scale = m.scale > 0 ? m.scale : 1;
    d.Primary = m.primary;
    out.push_back(std::move(d));
  }
  // Ties on every key keep the enumeration order.
  std::stable_sort(out.begin(), out.end(), [](const DisplayInfo& a, const DisplayInfo& b) {
    if (a.Primary != b.Primary) return a.Primary;
    if (a.Bounds.Left != b.Bounds.Left) return a.Bounds.Left < b.Bounds.Left;
    return a.Bounds.Top < b.Bounds.Top;
  });
  // Numbering waits for the sort, so a primary monitor at left 0 is Display 1 even with another at
  // left -1920.
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i].Index = static_cast<int>(i) + 1;
    out[i].Name = "Display " + base::formatInt(out[i].Index);
  }
  return out;
}

std::optional<DisplayInfo> chooseDisplayByID(const std::vector<DisplayInfo>& displays, std::string_view id) {
  if (displays.empty()) return std::nullopt;
  const std::string wanted = base::trim(id);
  if (!wanted.empty()) {
    for (const DisplayInfo& d : displays) {
      if (base::equalFold(d.ID, wanted)) return d;
    }
  }
  for (const DisplayInfo& d : displays) {
    if (d.Primary) return d;
  }
  return displays.front();
}

std::optional<MonitorRecord> nearestMonitor(const std::vector<MonitorRecord>& monitors, const Rect& r) {
  if (monitors.empty()) return std::nullopt;
  if (r.allZero()) {
    for (const MonitorRecord& m : monitors) {
      if (m.primary) return m;
    }
    return monitors.front();
  }
  const MonitorRecord* best = nullptr;
  std::int64_t bestArea = 0;
  for (const MonitorRecord& m : monitors) {
    const std::int64_t area = intersectionArea(r, m.bounds);
    // Strictly greater, so the earlier monitor wins a tie and one sharing no area is never chosen
    // here.
    if (area > bestArea) {
      bestArea = area;
      best = &m;
    }
  }
  if (best != nullptr) return *best;
  std::int64_t bestDistance = -1;
  for (const MonitorRecord& m : monitors) {
    const std::int64_t dx = gap(r.Left, r.Right, m.bounds.Left, m.bounds.Right);
    const std::int64_t dy = gap(r.Top, r.Bottom, m.bounds.Top, m.bounds.Bottom);
    // The squared distance is enough for comparing. With monitors spanning 0 to 1920 and 1920 to
    // 3840, a rectangle starting at 4000 on the same rows has dx 2081 and 161, so the second wins.
    const std::int64_t distance = dx * dx + dy * dy;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = &m;
    }
  }
  // Not null: the list is not empty, and the starting -1 makes the first monitor the initial best.
  return *best;
}

base::json::Ordered toJson(const DisplayInfo& d) {
  base::json::Ordered o = base::json::Ordered::object();
  o["id"] = d.ID;
  o["name"] = d.Name;
  o["bounds"] = toJson(d.Bounds);
  o["workArea"] = toJson(d.WorkArea);
  o["scale"] = d.Scale;
  o["primary"] = d.Primary;
  o["index"] = d.Index;
  return o;
}

}  // namespace vellomar::platform
