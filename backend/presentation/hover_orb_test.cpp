// The shell's pointer poll over the orb on fakes and a fake clock: the rest
// that asks for the panel, the drag and the drop, the click that closes the
// panel, and the cool-downs.
#include <gtest/gtest.h>

#include "presentation/hover_test_support.h"
#include "presentation/orb_window.h"

namespace vellomar {
namespace {

using namespace hover_testing;

const Rect kOrb{800, 500, 863, 563};  // its window: 780,480..883,583
constexpr Point kOnOrb{831, 531};

std::vector<std::string> expandsOnly(std::vector<std::string> calls) {
  std::erase_if(calls, [](const std::string& c) { return c != "ExpandOrb"; });
  return calls;
}

TEST(HoverOrb, RestingPointerAsksForThePanelOnTheFourthTick) {
  HoverRig h("shell");
  h.showOrbAt(kOrb);
  h.warmUp();
  h.peers->panelRequestedOnExpand = true;

  h.pointer(kOnOrb.x, kOnOrb.y);
  h.tick(0ms);  // 0 ms: the rest starts
  h.tick();     // 120 ms
  h.tick();     // 240 ms
  EXPECT_TRUE(h.peers->take().empty());
  h.tick();  // 360 ms: the first tick at least 260 ms after the arrival
  EXPECT_EQ(h.peers->take(), std::vector<std::string>{"ExpandOrb"});

  // Waiting for the panel: nothing more while the pointer stays.
  for (int i = 0; i < 5; ++i) h.tick();
  EXPECT_TRUE(h.peers->take().empty());
  EXPECT_TRUE(h.hover().hoverPanelRequestedFlag());

  // Pointer away: back to idle, the request flag clears.
  h.pointer(1500, 900);
  h.tick();
  EXPECT_FALSE(h.hover().hoverPanelRequestedFlag());
  EXPECT_FALSE(h.hover().fields().hoverInsideSince.has_value());
}

TEST(HoverOrb, WindowMovingUnderTheRestingPointerPreventsTheRequestThatTick) {
  HoverRig h("shell");
  h.showOrbAt(kOrb);
  h.warmUp();
  h.pointer(kOnOrb.x, kOnOrb.y);
  h.tick(0ms);
  h.tick();
  h.tick();
  h.moveWindowTo(Rect{785, 480, 888, 583});  // the page moves the window 5 px
  h.tick();                                  // 360 ms
  EXPECT_TRUE(h.peers->take().empty());
  EXPECT_FALSE(h.hover().orbDragActiveFlag()) << "no button: no drag";
  // The rest runs again from the next tick.
  h.tick();
  h.tick();
  h.tick();
  EXPECT_TRUE(h.peers->take().empty());
  h.tick();
  EXPECT_EQ(expandsOnly(h.peers->take()), std::vector<std::string>{"ExpandOrb"});
}

TEST(HoverOrb, ButtonWithTheWindowMovingStartsADragWithoutAsking) {
  HoverRig h("shell");
  h.showOrbAt(kOrb);
  h.warmUp();
  h.pointer(kOnOrb.x, kOnOrb.y);
  h.tick(0ms);
  // The page has moved the window away under the pointer while the button
  // went down: the pointer is off the orb, but the window moved.
  h.button(true);
  h.moveWindowTo(Rect{900, 480, 1003, 583});
  h.tick();
  EXPECT_TRUE(h.hover().orbDragActiveFlag());
  // The drag goes on while the button is held, the window still.
  h.tick();
  EXPECT_TRUE(h.hover().orbDragActiveFlag());
  EXPECT_TRUE(h.peers->take().empty());
}

TEST(HoverOrb, DropNearASideEdgeTucksElseStoresThePosition) {
  struct Case {
    const char* name;
    int windowLeft;
    bool workArea;
    std::string side;
  } cases[] = {
      {"2 px from the left edge", 2, true, "left"},
      {"5 px from the left edge", 5, true, ""},
      {"2 px from the right edge", 1920 - 2 - 103, true, "right"},
      {"5 px from the right edge", 1920 - 5 - 103, true, ""},
      {"no work area", 2, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoverRig h("shell");
    h.showOrbAt(kOrb);
    h.warmUp();
    // Press on the orb, then the page moves the window with the pointer.
    h.pointer(kOnOrb.x, kOnOrb.y);
    h.button(true);
    h.tick(0ms);
    ASSERT_TRUE(h.hover().orbDragActiveFlag());
    const Rect dropped = platform::rectOfSize(c.windowLeft, 380, 103, 103);
    h.moveWindowTo(dropped);
    h.pointer(dropped.Left + 51, dropped.Top + 51);
    h.tick();
    if (!c.workArea) h.rig.windows.setMonitors({});
    h.clearCalls();
    h.button(false);
    h.tick();
    EXPECT_FALSE(h.hover().orbDragActiveFlag());
    EXPECT_EQ(h.tuckedSide(), c.side);
    const std::vector<std::string> calls = h.peers->take();
    if (c.side.empty()) {
      // The orb inside the dropped window is stored where it lies.
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].rfind("persistOrbPosition ", 0), 0u) << calls[0];
      Rect orb = h.app->orb().currentOrbAnchorRect(63, 63, 1);
      if (orb.empty()) orb = dropped;
      EXPECT_EQ(calls[0], "persistOrbPosition " + platform::plusV(orb));
      EXPECT_EQ(orb.Left + orb.width() / 2, dropped.Left + 51);
      EXPECT_TRUE(h.rig.windows.callsOf("ApplyCurrentWindowBounds").empty());
    } else {
      EXPECT_EQ(h.rig.windows.ownWindow().bounds.width(), 24);
      EXPECT_EQ(h.rig.windows.ownWindow().region, "rect 24x72");
    }
  }
}

TEST(HoverOrb, ClickOnTheOrbWhileThePanelShowsHidesItAndHoldsTheHover) {
  HoverRig h("shell");
  h.showOrbAt(kOrb);
  h.warmUp();
  h.rig.windows.setOtherWindow(hover::kPanelWindowClass, true);
  h.pointer(kOnOrb.x, kOnOrb.y);
  h.button(true);
  h.tick(0ms);
  EXPECT_EQ(h.peers->take(), std::vector<std::string>{"requestPanelHide"});
  EXPECT_FALSE(h.hover().orbDragActiveFlag());
  EXPECT_TRUE(h.hover().hoverPanelRequestedFlag());
  EXPECT_FALSE(h.hover().hoverEnabled());

  // The panel goes; the pointer rests on the orb, but the panel does not
  // come back before the 900 ms are over.
  h.rig.windows.setOtherWindow(hover::kPanelWindowClass, false);
  h.button(false);
  for (int i = 0; i < 7; ++i) h.tick();  // up to 840 ms
  EXPECT_TRUE(h.peers->take().empty());
  EXPECT_FALSE(h.hover().hoverEnabled());
  h.tick();  // 960 ms: the cool-down is over, the request flag still holds
  EXPECT_TRUE(h.hover().hoverEnabled());
  EXPECT_TRUE(h.peers->take().empty());
}

TEST(HoverOrb, CoolDownsAndTheirCaps) {
  HoverRig h("shell");
  h.showOrbAt(kOrb);
  h.warmUp();
  h.hover().suspendHover(900ms);
  EXPECT_FALSE(h.hover().hoverEnabled());
  // A cool-down ends the tick and resets the tracking.
  h.pointer(kOnOrb.x, kOnOrb.y);
  for (int i = 0; i < 5; ++i) h.tick();
  EXPECT_TRUE(h.peers->take().empty());
  EXPECT_FALSE(h.hover().fields().hoverInsideSince.has_value());
  h.clock().advance(300ms);
  EXPECT_TRUE(h.hover().hoverEnabled());

  // A deadline beyond the 2 s cap counts as expired.
  h.hover().suspendHover(2001ms);
  EXPECT_TRUE(h.hover().hoverEnabled());
  h.hover().suspendHover(2000ms);
  EXPECT_FALSE(h.hover().hoverEnabled());
}

TEST(HoverOrb, NoHoverWorkInSettingsWithTheOrbOffOrWhileAnotherStepRuns) {
  struct Case {
    const char* name;
    const char* settings;
  } cases[] = {
      {"settings", ""},
      {"orb off", R"({"floatingOrbVisible": false})"},
      {"desktop panel on", R"({"desktopPanelEnabled": true})"},
      {"shape change running", ""},
      {"upkeep acted", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoverRig h("shell", c.settings);
    h.showOrbAt(kOrb);
    h.warmUp();
    const std::string w = c.name;
    if (w == "settings") h.app->updateState([](AppStateFields& f) { f.viewMode = "settings"; });
    if (w == "upkeep acted") h.peers->upkeepActs = true;
    const std::optional<PresentationTransitions::Ticket> held =
        w == "shape change running" ? h.app->presentation().transitions().beginShow() : std::nullopt;
    h.pointer(kOnOrb.x, kOnOrb.y);
    for (int i = 0; i < 5; ++i) h.tick();
    EXPECT_TRUE(h.peers->take().empty());
    EXPECT_FALSE(h.hover().fields().hoverInsideSince.has_value());
  }
}

}  // namespace
}  // namespace vellomar
