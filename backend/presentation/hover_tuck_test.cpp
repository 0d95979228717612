// The tucked orb and its peek on fakes and a fake clock: the strip's
// geometry and the order of the steps, the peek after the tuck's cool-down,
// and the leave delays that tuck a peeking orb again.
#include <gtest/gtest.h>

#include "app/bridge_hooks.h"
#include "presentation/hover_test_support.h"
#include "presentation/orb_window.h"

namespace vellomar {
namespace {

using namespace hover_testing;

// Dropped 2 px from the left edge: window 2,380..105,483.
const Rect kOrbAtLeftEdge{22, 400, 85, 463};
const Rect kStrip{0, 395, 24, 467};
const Rect kTuckedOrb{16, 400, 79, 463};
constexpr Point kOnStrip{10, 431};
constexpr Point kAway{1500, 900};

std::size_t indexOf(const std::vector<std::string>& calls, const std::string& prefix) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind(prefix, 0) == 0) return i;
  }
  return calls.size();
}

// The last call with the prefix; -1 when none. (The App's background
// tasks may send the state at any time, so a shape's own emit is the last.)
long lastIndexOf(const std::vector<std::string>& calls, const std::string& prefix) {
  for (std::size_t i = calls.size(); i > 0; --i) {
    if (calls[i - 1].rfind(prefix, 0) == 0) return static_cast<long>(i - 1);
  }
  return -1;
}

bool has(const std::vector<std::string>& calls, const std::string& prefix) {
  return indexOf(calls, prefix) < calls.size();
}

std::string evaluated(const std::string& script) { return "evaluate(" + script + ")"; }

// An orb tucked on the left at the start of the fake time's free 2 s.
struct TuckedRig : HoverRig {
  TuckedRig() : HoverRig("shell") {
    showOrbAt(kOrbAtLeftEdge);
    warmUp();
    hover().tuckOrbToEdge("left", kOrbAtLeftEdge);
    peers->take();
    clearCalls();
  }
  // The pointer onto the strip once the cool-down is over: the peek.
  void peek() {
    pointer(kOnStrip.x, kOnStrip.y);
    tick(500ms);
    ASSERT_EQ(hover().orbPeekTuckSideFlag(), "left");
  }
};

TEST(HoverTuck, TuckPutsTheStripAtTheEdgeAndRemembersTheOrbBesideIt) {
  HoverRig h("shell");
  h.showOrbAt(kOrbAtLeftEdge);
  h.warmUp();
  h.clearCalls();
  h.hover().tuckOrbToEdge("left", kOrbAtLeftEdge);

  // The page is told first, then 16 ms, then the window changes.
  const std::string hook = evaluated(hookScript("VellomarPrepareOrbTucked", {hookText("left")}));
  const std::vector<Pause> pauses = h.takePauses();
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_EQ(pauses[0].d, 16ms);
  EXPECT_TRUE(has(pauses[0].shellCalls, hook));
  EXPECT_FALSE(has(pauses[0].windowCalls, "ApplyCurrentWindowBounds"));

  const std::vector<std::string> calls = h.rig.windows.calls();
  EXPECT_LT(indexOf(calls, "ApplyCurrentWindowBounds(" + platform::plusV(kStrip) + ")"),
            indexOf(calls, "ApplyCurrentWindowRectRegion(24,72)"));
  EXPECT_TRUE(has(calls, "ApplyCurrentWindowRectRegion(24,72)"));
  EXPECT_EQ(h.rig.windows.ownWindow().bounds, kStrip);
  const std::vector<std::string> shell = h.shellCalls();
  EXPECT_LT(indexOf(shell, hook), indexOf(shell, "setAlwaysOnTop(true)"));
  EXPECT_LT(static_cast<long>(indexOf(shell, "setAlwaysOnTop(true)")), lastIndexOf(shell, "emit(vellomar:state)"));

  // The remembered place is 16 px from the edge, centred where it was
  // dropped, and stored.
  EXPECT_EQ(h.peers->take(), std::vector<std::string>{"persistOrbPosition " + platform::plusV(kTuckedOrb)});
  h.app->readState([](const AppStateFields& f) {
    EXPECT_EQ(f.orbRect, kTuckedOrb);
    EXPECT_EQ(f.orbTuckedSide, "left");
    EXPECT_EQ(f.orbLeft, 0);
    EXPECT_EQ(f.orbTop, 0);
    EXPECT_EQ(f.viewMode, "orb");
    EXPECT_TRUE(f.windowVisible);
    EXPECT_EQ(f.currentWidth, 24);
    EXPECT_EQ(f.currentHeight, 72);
    return 0;
  });
  EXPECT_FALSE(h.hover().hoverEnabled());
  EXPECT_FALSE(h.app->presentation().transitions().busy());
}

TEST(HoverTuck, TuckDoesNothingWithoutAWorkAreaOrWhileAShapeChangeRuns) {
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "shape change running" : "no work area");
    HoverRig h("shell");
    h.showOrbAt(kOrbAtLeftEdge);
    h.warmUp();
    h.hover().setOrbPeekTuckSide("left");
    if (!busy) h.rig.windows.setMonitors({});
    const std::optional<PresentationTransitions::Ticket> held =
        busy ? h.app->presentation().transitions().beginShow() : std::nullopt;
    h.clearCalls();
    h.hover().tuckOrbToEdge("left", kOrbAtLeftEdge);
    EXPECT_EQ(h.tuckedSide(), "");
    EXPECT_TRUE(h.peers->take().empty()) << "position not stored";
    EXPECT_FALSE(has(h.shellCalls(), "evaluate("));
    EXPECT_TRUE(h.rig.windows.callsOf("ApplyCurrentWindowBounds").empty());
    EXPECT_EQ(h.hover().orbPeekTuckSideFlag(), "") << "the peek ends either way";
  }
}

TEST(HoverTuck, PeekOnlyAfterTheTuckCoolDown) {
  TuckedRig h;
  // 300 ms after the tuck: no peek.
  h.pointer(kOnStrip.x, kOnStrip.y);
  h.tick(300ms - 16ms);
  EXPECT_EQ(h.tuckedSide(), "left");
  h.hover().pollTuckedOrbHover(kOnStrip, kStrip);  // the tuck's own cool-down
  EXPECT_EQ(h.tuckedSide(), "left");
  // A pointer beside the strip never peeks.
  h.pointer(30, 431);
  h.tick(200ms);
  EXPECT_EQ(h.tuckedSide(), "left");
  EXPECT_TRUE(h.takePauses().empty());
  // 500 ms after the tuck, on the strip: peek.
  h.pointer(kOnStrip.x, kOnStrip.y);
  h.tick(0ms);
  EXPECT_EQ(h.tuckedSide(), "");
  EXPECT_EQ(h.hover().orbPeekTuckSideFlag(), "left");
}

TEST(HoverTuck, PeekUnfoldsTheOrbAtItsRememberedPlaceInOrder) {
  TuckedRig h;
  h.peek();
  const Rect window{-4, 380, 99, 483};  // the remembered orb with its ring
  const std::string unfold =
      evaluated(hookScript("VellomarPrepareOrbUnfold", {hookText("left"), hookInt(20), hookInt(20)}));

  const std::vector<Pause> pauses = h.takePauses();
  ASSERT_EQ(pauses.size(), 2u);
  // Hidden, moved, clipped and the state sent before the 60 ms.
  EXPECT_EQ(pauses[0].d, 60ms);
  const std::vector<std::string>& before = pauses[0].shellCalls;
  EXPECT_TRUE(has(before, "hide()"));
  EXPECT_LT(static_cast<long>(indexOf(before, "hide()")), lastIndexOf(before, "emit(vellomar:state)"));
  EXPECT_FALSE(has(before, unfold));
  EXPECT_LT(indexOf(pauses[0].windowCalls, "ApplyCurrentWindowBounds(" + platform::plusV(window) + ")"),
            indexOf(pauses[0].windowCalls, "ApplyCurrentWindowEllipseRegion(0,0,103,103)"));
  EXPECT_TRUE(has(pauses[0].windowCalls, "ApplyCurrentWindowEllipseRegion(0,0,103,103)"));
  // The page unfolds the orb, 32 ms, then topmost and shown.
  EXPECT_EQ(pauses[1].d, 32ms);
  EXPECT_TRUE(has(pauses[1].shellCalls, unfold));
  EXPECT_FALSE(has(pauses[1].shellCalls, "showWithoutActivating()"));
  const std::vector<std::string> shell = h.shellCalls();
  EXPECT_LT(indexOf(shell, "setAlwaysOnTop(true)"), indexOf(shell, "showWithoutActivating()"));
  EXPECT_TRUE(h.rig.shell.isVisible());

  h.app->readState([&](const AppStateFields& f) {
    EXPECT_EQ(f.orbTuckedSide, "");
    EXPECT_EQ(f.orbRect, kTuckedOrb);
    EXPECT_EQ(f.orbLeft, 20);
    EXPECT_EQ(f.orbTop, 20);
    EXPECT_EQ(f.currentWidth, 103);
    EXPECT_EQ(f.currentHeight, 103);
    EXPECT_TRUE(f.windowVisible);
    return 0;
  });
  EXPECT_EQ(h.rig.windows.ownWindow().bounds, window);
  EXPECT_FALSE(h.app->presentation().transitions().busy());
}

TEST(HoverTuck, PeekLaysOutTheCardOfANotificationSetWhileTucked) {
  TuckedRig h;
  AppNotification n;
  n.id = "update";
  n.source = "updates";
  n.title = "A new version is ready";
  h.app->orb().setActiveNotification(n);
  h.peek();
  // The card goes right of the remembered orb: x 79 + 10, y 400 + (63 - 72) / 2.
  EXPECT_EQ(h.rig.windows.ownWindow().bounds, (Rect{-4, 380, 265, 483}));
  EXPECT_TRUE(has(h.rig.windows.calls(), "ApplyCurrentWindowOrbNotificationRegion(0,0,103,103,93,16,176,72)"));
  const OrbCardLayout card = h.app->orb().notificationLayout();
  EXPECT_EQ(card, (OrbCardLayout{93, 16, 176, 72, "right"}));
  h.app->readState([](const AppStateFields& f) {
    EXPECT_EQ(f.orbLeft, 20);
    EXPECT_EQ(f.currentWidth, 269);
    return 0;
  });
}

TEST(HoverTuck, TuckAndPeekScaleTheirLengthsByTheWindowsScale) {
  HoverRig h("shell");
  h.rig.windows.setWindowScale(2);
  // An orb of 35 logical (70 physical) px with its 40 px ring at the edge.
  const Rect orb{40, 400, 110, 470};
  h.app->updateState([](AppStateFields& f) {
    f.viewMode = "orb";
    f.windowVisible = true;
    f.orbWidth = f.orbHeight = 35;
    f.currentWidth = f.currentHeight = 75;
    f.orbLeft = f.orbTop = 20;
  });
  h.moveWindowTo(platform::growRect(orb, 40));
  h.warmUp();
  h.hover().tuckOrbToEdge("left", orb);
  // cy = 435: strip 48 x 144 from 363, the orb 32 px from the edge.
  EXPECT_EQ(h.rig.windows.ownWindow().bounds, (Rect{0, 363, 48, 507}));
  EXPECT_EQ(h.rig.windows.ownWindow().region, "rect 48x144");
  EXPECT_EQ(h.peers->take(), std::vector<std::string>{"persistOrbPosition " + platform::plusV(Rect{32, 400, 102, 470})});
  h.app->readState([](const AppStateFields& f) {
    EXPECT_EQ(f.currentWidth, 24);
    EXPECT_EQ(f.currentHeight, 72);
    return 0;
  });

  h.clearCalls();
  h.pointer(10, 435);
  h.tick(500ms);
  EXPECT_EQ(h.rig.windows.ownWindow().bounds, (Rect{-8, 360, 142, 510}));
  EXPECT_EQ(h.rig.windows.ownWindow().region, "ellipse 0,0 150x150");
  EXPECT_TRUE(has(h.shellCalls(), evaluated(hookScript("VellomarPrepareOrbUnfold",
                                                        {hookText("left"), hookInt(20), hookInt(20)}))));
  h.app->readState([](const AppStateFields& f) {
    EXPECT_EQ(f.currentWidth, 75);
    EXPECT_EQ(f.orbLeft, 20);
    return 0;
  });
}

TEST(HoverTuck, PeekingOrbTucksAgainAfterTheLeaveDelay) {
  struct Case {
    const char* name;
    bool panelRequested;
    bool panelVisible;
    int tuckTick;  // the tick (0: the first away) that tucks; -1: never
  } cases[] = {
      {"no panel asked for: 320 ms", false, false, 3},
      {"panel asked for, not yet shown: 900 ms", true, false, 8},
      {"panel shown: never", true, true, -1},
      {"a panel shown without being asked for: 320 ms", false, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TuckedRig h;
    h.peek();
    h.hover().setHoverPanelRequested(c.panelRequested);
    h.rig.windows.setOtherWindow(hover::kPanelWindowClass, c.panelVisible);
    h.pointer(kAway.x, kAway.y);
    const int ticks = c.tuckTick < 0 ? 10 : c.tuckTick;
    for (int i = 0; i <= ticks; ++i) {
      h.tick(i == 0 ? 0ms : hover::kTick);
      if (i == 0) {
        EXPECT_EQ(h.hover().fields().orbPeekLeaveSince.has_value(), !(c.panelRequested && c.panelVisible));
      }
      const bool tucked = h.tuckedSide() == "left";
      EXPECT_EQ(tucked, i == c.tuckTick) << "tick " << i;
      if (tucked) break;
    }
    if (c.tuckTick >= 0) {
      EXPECT_EQ(h.rig.windows.ownWindow().bounds, kStrip);
      EXPECT_FALSE(h.hover().hoverPanelRequestedFlag());
      EXPECT_EQ(h.hover().orbPeekTuckSideFlag(), "");
    }
  }
}

TEST(HoverTuck, PointerBackOnThePeekingOrbRestartsTheLeaveTime) {
  TuckedRig h;
  h.peek();
  h.pointer(kAway.x, kAway.y);
  h.tick(0ms);
  h.tick();
  h.pointer(30, 431);  // on the orb's window again
  h.tick();
  EXPECT_FALSE(h.hover().fields().orbPeekLeaveSince.has_value());
  h.pointer(kAway.x, kAway.y);
  h.tick();  // noted again here
  h.tick();
  h.tick();
  EXPECT_EQ(h.tuckedSide(), "");
  h.tick();
  EXPECT_EQ(h.tuckedSide(), "left");
}

TEST(HoverTuck, ClickElsewhereWhilePeekingStillTucksAway) {
  TuckedRig h;
  h.peek();
  // A click in another program, away from the orb's window.
  h.pointer(kAway.x, kAway.y);
  h.button(true);
  h.tick(0ms);
  h.tick();
  EXPECT_EQ(h.hover().orbPeekTuckSideFlag(), "left");
  EXPECT_FALSE(h.hover().orbDragActiveFlag());
  h.button(false);
  h.tick();  // the leave time is noted
  h.tick();
  h.tick();
  EXPECT_EQ(h.tuckedSide(), "");
  h.tick();
  EXPECT_EQ(h.tuckedSide(), "left");
}

TEST(HoverTuck, PressOnThePeekingOrbEndsThePeek) {
  TuckedRig h;
  h.peek();
  h.pointer(47, 431);  // the remembered orb's centre
  h.button(true);
  h.tick();
  EXPECT_EQ(h.hover().orbPeekTuckSideFlag(), "");
  EXPECT_TRUE(h.hover().orbDragActiveFlag());
}

}  // namespace
}  // namespace vellomar
