// The presentation's window rectangle calls against the fake window system.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/presentation_geometry.h"
#include "tests/support/fake_window_system.h"

namespace vellomar::platform {
namespace {

using testing_support::FakeWindowSystem;
using Calls = std::vector<std::string>;

// Records the window shell's own calls.
struct ShellRecorder {
  Calls calls;
  std::optional<Rect> rect;
  // The lambdas capture this, so the recorder must outlive the returned struct. They append to
  // calls in the order they run, which lets a test check that the position is set before the size.
  ShellWindowCalls calls_() {
    return ShellWindowCalls{
        [this](int x, int y) { calls.push_back("setPosition " + std::to_string(x) + "," + std::to_string(y)); },
        [this](int w, int h) { calls.push_back("setSize " + std::to_string(w) + "x" + std::to_string(h)); },
        [this] { return rect; }};
  }
};

TEST(PresentationWindowRect, AFailedPlacementFallsBackAndIsReported) {
  FakeWindowSystem ws;
  ShellRecorder shell;
  ws.failOperation("ApplyCurrentWindowBounds", "SetWindowPos failed: the toolkit's main loop does not answer");
  const base::Status st = applyWindowRect(ws, Rect{100, 50, 369, 153}, shell.calls_());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "SetWindowPos failed: the toolkit's main loop does not answer");
  // The size is the difference of the edges: 369 - 100 = 269 and 153 - 50 = 103. No window scale
  // is set here, and the numbers pass through undivided.
  EXPECT_EQ(shell.calls, (Calls{"setPosition 100,50", "setSize 269x103"}));
  EXPECT_EQ(ws.callsOf("RefreshCurrentWindow").size(), 1u);  // the forced repaint still runs
}

// The window shell places in logical pixels: the fallback divides the
// physical rectangle by the window's scale, position and size alike.
TEST(PresentationWindowRect, TheFallbackPlacesInLogicalPixelsAtAnyScale) {
  FakeWindowSystem ws;
  ShellRecorder shell;
  ws.setWindowScale(2);
  ws.failOperation("ApplyCurrentWindowBounds", "SetWindowPos failed: the toolkit's main loop does not answer");
  // At scale 2 the left edge is -201 / 2 = -100.5, rounded away from zero to -101; a negative
  // position keeps its sign, as on a monitor left of the primary one. The size comes from the
  // physical width and height, 540 / 2 = 270 and 104 / 2 = 52.
  EXPECT_FALSE(applyWindowRect(ws, Rect{-201, 50, 339, 154}, shell.calls_()).ok());
  EXPECT_EQ(shell.calls, (Calls{"setPosition -101,25", "setSize 270x52"}));
}

TEST(PresentationWindowRect, APlacementThatWorksNeedsNoFallback) {
  FakeWindowSystem ws;
  ShellRecorder shell;
  ASSERT_TRUE(applyWindowRect(ws, Rect{100, 50, 369, 153}, shell.calls_()).ok());
  // The shell must stay untouched after a successful placement, or the window would be moved a
  // second time, in other units.
  EXPECT_TRUE(shell.calls.empty());
  EXPECT_EQ(ws.ownWindow().bounds, (Rect{100, 50, 369, 153}));
  EXPECT_TRUE(ws.ownWindow().topmost);
}

TEST(PresentationWindowRect, AnEmptyRectangleIsRefusedBeforeAnyCall) {
  FakeWindowSystem ws;
  ShellRecorder shell;
  // Left equals Right, so the width is 0 although the height is 35; one missing dimension is
  // enough for the refusal.
  EXPECT_EQ(applyWindowRect(ws, Rect{5, 5, 5, 40}, shell.calls_()).error().text(),
            "invalid rect: {Left:5 Top:5 Right:5 Bottom:40}");
  EXPECT_TRUE(ws.calls().empty());
  EXPECT_TRUE(shell.calls.empty());
}

TEST(PresentationWindowRect, RegionUsesTheShapeSizeElseTheCurrentRectangle) {
  FakeWindowSystem ws;
  ShapeSizes sizes;
  sizes.currentWidth = 103;
  sizes.currentHeight = 50;
  // The callback gives an empty rectangle, so the region can only come from the shape's size.
  ASSERT_TRUE(applyCurrentWindowRectRegion(ws, sizes, 1.25, [] { return Rect{}; }).ok());
  EXPECT_EQ(ws.ownWindow().region, "rect 129x63");  // 128.75 and 62.5 rounded half away

  // A width of 0 rules out the shape's size even though the height is still 50. The region is then
  // the callback's rectangle measured from its own corner: 70 - 10 = 60 by 40 - 10 = 30.
  sizes.currentWidth = 0;
  ASSERT_TRUE(applyCurrentWindowRectRegion(ws, sizes, 1, [] { return Rect{10, 10, 70, 40}; }).ok());
  EXPECT_EQ(ws.ownWindow().region, "rect 60x30");

  EXPECT_EQ(applyCurrentWindowRectRegion(ws, sizes, 1, [] { return Rect{10, 10, 10, 40}; }).error().text(),
            "invalid current window rect for region: {Left:10 Top:10 Right:10 Bottom:40}");
}

// The three steps add one source at a time: nothing known, then the shell window only, then a
// system rectangle as well, which wins over the shell's. The shape's sizes stay 0 throughout, so
// they cannot supply a result.
TEST(PresentationWindowRect, CurrentRectangleFallsBackToTheShellWindow) {
  FakeWindowSystem ws;
  ShellRecorder shell;
  ShapeSizes sizes;
  ws.setWindowRect(std::nullopt);
  EXPECT_EQ(currentWindowRect(ws, sizes, shell.calls_()), Rect{});
  shell.rect = Rect{40, 180, 143, 283};
  EXPECT_EQ(currentWindowRect(ws, sizes, shell.calls_()), (Rect{40, 180, 143, 283}));
  ws.setWindowRect(Rect{0, 0, 300, 200});
  EXPECT_EQ(currentWindowRect(ws, sizes, shell.calls_()), (Rect{0, 0, 300, 200}));
}

TEST(PresentationWindowScale, MetricsFollowTheMonitorOfTheShape) {
  FakeWindowSystem ws;
  // The left monitor lies at negative x and is smaller, so the shape's rectangle, not the primary
  // flag, has to decide which work area counts.
  ws.setMonitors({MonitorRecord{"left", Rect{-1000, 0, 0, 700}, Rect{-1000, 0, 0, 700}, 1, false},
                  MonitorRecord{"main", Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 1, true}});
  // The primary monitor (all-zero rectangle): UI 180 fits.
  EXPECT_EQ(refreshAdaptiveMetrics(ws, Rect{}, 180).panelWidth, 1318);
  // A shape going to the small monitor: fitted to it.
  const AdaptiveMetrics small = refreshAdaptiveMetrics(ws, Rect{-500, 100, -437, 163}, 0);
  // The percentage 0 counts as 180, asking for 1.8. The work area allows (1000 - 32) / 732 = 1.322
  // in width and (700 - 32) / 423 = 1.579 in height, and the smaller one wins. That gives 732 x
  // 1.322 = 968, 423 x 1.322 = 559 and 35 x 1.322 = 46, rounded.
  EXPECT_EQ(small.panelWidth, 968);
  EXPECT_EQ(small.panelHeight, 559);
  EXPECT_EQ(small.orbWidth, 46);
  EXPECT_EQ(small.settingsWidth, 860);

  // At DPI scale 2 a 2000 x 1400 work area is 1000 x 700 logical pixels.
  ws.setMonitors({MonitorRecord{"hidpi", Rect{0, 0, 2000, 1400}, Rect{0, 0, 2000, 1400}, 2, true}});
  // The window's scale has to match the monitor's, since the work area is converted to logical
  // pixels before the fit: without it 2000 x 1400 would leave room for the full 1.8.
  ws.setWindowScale(2);
  EXPECT_EQ(refreshAdaptiveMetrics(ws, Rect{}, 0).panelWidth, 968);

  // Without a work area or a DPI scale the requested scale is used as it is.
  ws.setWindowScaleError("GetDpiForWindow failed: gone");
  // Both queries now fail, so the fit is skipped and 300 percent gives 3 and 732 x 3 = 2196, far
  // wider than the 1000 logical pixels that fitted before.
  ws.failOperation("monitorInfoForRect", "MonitorFromRect returned 0");
  const AdaptiveMetrics unfitted = refreshAdaptiveMetrics(ws, Rect{}, 300);
  EXPECT_EQ(unfitted.uiScale, 3);
  EXPECT_EQ(unfitted.panelWidth, 2196);
  EXPECT_EQ(windowDpiScale(ws), 1);
}

TEST(PresentationWindowScale, DefaultPanelWorkAreaFallsBackInOrder) {
  FakeWindowSystem ws;
  ws.setMonitors({MonitorRecord{"main", Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 1, true}});
  // The work area ends at 1040, not at the monitor's 1080, and the usable callback rectangle is
  // ignored while a primary monitor exists.
  EXPECT_EQ(defaultPanelWorkArea(ws, [] { return Rect{5, 5, 50, 50}; }, 1318, 761, 1), (Rect{0, 0, 1920, 1040}));
  ws.setMonitors({});
  EXPECT_EQ(defaultPanelWorkArea(ws, [] { return Rect{5, 5, 50, 50}; }, 1318, 761, 1), (Rect{5, 5, 50, 50}));
  // With no monitor and an empty rectangle, the panel's logical size is scaled: 1318 x 1.5 = 1977,
  // and 761 x 1.5 = 1141.5 rounds to 1142.
  EXPECT_EQ(defaultPanelWorkArea(ws, [] { return Rect{}; }, 1318, 761, 1.5), (Rect{0, 0, 1977, 1142}));
}

}  // namespace
}  // namespace vellomar::platform
