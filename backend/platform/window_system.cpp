/*
 * Implements the port's shared helpers on top of its virtual queries, leaving the arithmetic to
 * the placement functions. The rectangle helpers return a failed query's error unchanged, while
 * DisplayByID turns it into an empty optional.
 */
#include "platform/window_system.h"

#include "platform/placement.h"

namespace vellomar::platform {

std::optional<DisplayInfo> WindowSystem::DisplayByID(std::string_view id) {
  auto displays = ListDisplays();
  if (!displays.ok()) return std::nullopt;
  return chooseDisplayByID(*displays, id);
}

base::Result<Rect> WindowSystem::WorkAreaForRect(const Rect& r) {
  auto info = monitorInfoForRect(r);
  if (!info.ok()) return info.error();
  return info->workArea;
}

base::Result<Rect> WindowSystem::CalculateDefaultOrbRect(int width, int height, int margin) {
  // The all-zero rectangle stands for the primary monitor in monitorInfoForRect, so no display has
  // to be looked up first.
  auto work = WorkAreaForRect(Rect{});
  if (!work.ok()) return work.error();
  return defaultOrbRectOn(*work, width, height, margin);
}

base::Result<Rect> WindowSystem::CalculateFloatingPanelRect(const Rect& anchor, int width, int height, int gap,
                                                            int margin) {
  auto work = WorkAreaForRect(anchor);
  if (!work.ok()) return work.error();
  return floatingPanelRectOn(*work, anchor, width, height, gap, margin);
}

}  // namespace vellomar::platform
