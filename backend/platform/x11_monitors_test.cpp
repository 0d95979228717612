// The work area of each monitor from the root window's properties.
#include <gtest/gtest.h>

#include "platform/x11_monitors.h"

namespace vellomar::platform::x11 {
namespace {

TEST(MonitorWorkArea, PerMonitorAreasElseTheDesktopAreaOnThePrimaryOnly) {
  const Rect left{0, 0, 1920, 1080};
  const Rect right{1920, 0, 3840, 1080};
  // _GTK_WORKAREAS_D1: a panel of 40 px at the bottom of the right monitor.
  const std::vector<std::uint32_t> perMonitor{0, 0, 1920, 1080, 1920, 0, 1920, 1040};
  // _NET_WORKAREA of desktops 0 and 1.
  const std::vector<std::uint32_t> desktops{0, 0, 3840, 1050, 0, 30, 3840, 1050};
  EXPECT_EQ(monitorWorkArea(right, false, perMonitor, desktops, 1), (Rect{1920, 0, 3840, 1040}));
  EXPECT_EQ(monitorWorkArea(left, true, perMonitor, desktops, 1), left);
  EXPECT_EQ(monitorWorkArea(left, true, {}, desktops, 1), (Rect{0, 30, 1920, 1080}));
  EXPECT_EQ(monitorWorkArea(left, true, {}, desktops, 0), (Rect{0, 0, 1920, 1050}));
  EXPECT_EQ(monitorWorkArea(right, false, {}, desktops, 0), right);
  EXPECT_EQ(monitorWorkArea(left, true, {}, desktops, 7), left);  // no area for that desktop
  EXPECT_EQ(monitorWorkArea(left, true, {}, {}, 0), left);
}

}  // namespace
}  // namespace vellomar::platform::x11
