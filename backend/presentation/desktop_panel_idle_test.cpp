// The idle switch: the fade on a fake clock, click-through while idle, and
// the pointer test.
#include <gtest/gtest.h>

#include "presentation/desktop_panel_test_support.h"

namespace vellomar {
namespace {

using desktop_panel_testing::eventually;
using desktop_panel_testing::PanelRig;
using desktop_panel_testing::singleMonitor;
using namespace std::chrono_literals;

// Matches the pause between two fade steps, so one advance wakes a sleeping fade for one step.
constexpr auto kStep = std::chrono::nanoseconds(43'333'333);

// A panel App without a page: only the fade sleeps on the clock.
struct FadeRig {
  FadeRig() : rig("panel") { rig.build(); }
  // Ends the tasks while the panel still exists, because a running fade holds a pointer to it.
  ~FadeRig() { rig.app->stopTasks(); }
  DesktopPanelWindow& panel() { return rig.app->desktopPanel(); }
  base::FakeClock& clock() { return rig.folder.clock(); }
  // Reads the percentages back from the recorded call texts, in call order. std::stoi stops at the
  // first character after the number.
  std::vector<int> values() {
    std::vector<int> out;
    for (const std::string& c : rig.windows.callsOf("SetCurrentWindowOpacity")) {
      out.push_back(std::stoi(c.substr(c.find('(') + 1)));
    }
    return out;
  }
  // Waits for the opacity call number n, then lets `sleepers` fades sleep
  // out their pause.
  void step(std::size_t n, int sleepers = 1) {
    // The fade runs on a worker, so its call is awaited in real time, not on the fake clock.
    ASSERT_TRUE(eventually([&] { return values().size() >= n; })) << n;
    // The fade must be asleep before the clock moves; an advance made earlier would not count
    // towards its pause.
    ASSERT_TRUE(clock().waitForSleepers(sleepers));
    clock().advance(kStep);
  }
  // Lets the fades run until `total` opacity calls were made.
  void runOut(std::size_t total) {
    // A real-time limit, so a fade that stalls fails the count below instead of hanging the test.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (values().size() < total && std::chrono::steady_clock::now() < end) {
      const std::size_t before = values().size();
      // No sleeper may simply mean that a worker is between two steps, so the count is looked at
      // again.
      if (!clock().waitForSleepers(1, 50ms)) continue;
      clock().advance(kStep);
      // The result is ignored on purpose: a cancelled fade wakes without making a call.
      eventually([&] { return values().size() > before; }, 200ms);
    }
    ASSERT_EQ(values().size(), total);
  }
  app_testing::Rig rig;
};

TEST(DesktopPanelFade, TwelveStepsOnTheClock) {
  FadeRig f;
  f.panel().animateDesktopPanelNativeOpacity(40);
  // The first step comes at once, the second one 43,333,333 ns later.
  ASSERT_TRUE(eventually([&] { return f.values().size() == 1; }));
  ASSERT_TRUE(f.clock().waitForSleepers(1));
  // 43 ms is 333,333 ns short of the pause, so the second step must not come yet.
  f.clock().advance(43ms);
  // Real time for the worker to make a call that came too early; without it the next check could
  // pass by luck.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(f.values().size(), 1u);
  f.clock().advance(kStep - 43ms);
  f.runOut(12);
  // Step 6 is exactly -52.5 and rounds away from zero.
  EXPECT_EQ(f.values(), (std::vector<int>{86, 75, 65, 58, 52, 47, 44, 42, 41, 40, 40, 40}));
  // The value reached is remembered as well as sent to the window, because the next fade starts
  // from it.
  EXPECT_EQ(f.panel().desktopPanelNativeOpacity(), 40);
  EXPECT_EQ(f.rig.windows.ownWindow().opacityPercent, 40);
}

TEST(DesktopPanelFade, NewFadeCancelsAndStartsFromTheValueReached) {
  FadeRig f;
  f.panel().animateDesktopPanelNativeOpacity(40);
  // Four pauses after the first immediate value lead to the fifth one, 52.
  for (std::size_t n = 1; n < 5; ++n) f.step(n);
  ASSERT_TRUE(eventually([&] { return f.values().size() == 5; }));
  ASSERT_EQ(f.values().back(), 52);
  // Makes sure the old fade is inside its pause, so that two sleepers can be counted further down.
  ASSERT_TRUE(f.clock().waitForSleepers(1));

  // Starting a fade raises the transition number; the old fade finds its own number outdated at
  // its next step and returns.
  f.panel().animateDesktopPanelNativeOpacity(100);  // the pointer came back
  ASSERT_TRUE(eventually([&] { return f.values().size() == 6; }));
  f.step(6, 2);  // the old fade wakes and ends without a value
  // Five values from the cancelled fade and a full twelve from the new one.
  f.runOut(5 + 12);
  std::this_thread::sleep_for(20ms);
  const std::vector<int> all = f.values();
  ASSERT_EQ(all.size(), 17u);
  const std::vector<int> back(all.begin() + 5, all.end());
  // The way back begins at 52, so its first value lies above that and the values never fall.
  EXPECT_GT(back.front(), 52);
  EXPECT_TRUE(std::is_sorted(back.begin(), back.end()));
  EXPECT_EQ(back.back(), 100);
}

TEST(DesktopPanelFade, FromZeroBackAtOnce) {
  FadeRig f;
  f.panel().animateDesktopPanelNativeOpacity(0);
  f.runOut(12);
  ASSERT_EQ(f.values().back(), 0);
  // There is no pause after the twelfth step, so no sleepers means the fade has run out.
  EXPECT_TRUE(eventually([&] { return f.clock().sleepers() == 0; }));
  // An opacity of 0 counts as 100 when a fade starts: no fade back.
  f.panel().animateDesktopPanelNativeOpacity(100);
  // Start and target are both 100, so the one call is made directly and no task is started. That
  // is why 12 + 1 calls can be checked without waiting.
  EXPECT_EQ(f.values().size(), 13u);
  EXPECT_EQ(f.values().back(), 100);
  EXPECT_EQ(f.clock().sleepers(), 0);
}

TEST(DesktopPanelFade, ResetCancelsARunningFade) {
  FadeRig f;
  f.panel().animateDesktopPanelNativeOpacity(40);
  f.step(1);
  // The second value is out and the fade is on its way into its next pause.
  ASSERT_TRUE(eventually([&] { return f.values().size() == 2; }));
  // The reset raises the transition number and sets 100 under the same lock, so no step of the old
  // fade can slip in afterwards.
  f.panel().resetWindowStyle();
  EXPECT_EQ(f.values().back(), 100);
  ASSERT_TRUE(f.clock().waitForSleepers(1));
  // Wakes the old fade, which must end without overwriting the 100.
  f.clock().advance(kStep);
  EXPECT_TRUE(eventually([&] { return f.clock().sleepers() == 0; }));
  EXPECT_EQ(f.values().back(), 100);
  EXPECT_EQ(f.rig.windows.ownWindow().opacityPercent, 100);
}

// A panel in a state where going idle is permitted: the desktop shape, visible, with an idle
// opacity that differs from 100 so that a fade takes place.
struct IdleRig : PanelRig {
  IdleRig() : PanelRig(singleMonitor()) {
    app().updateState([](AppStateFields& f) {
      f.desktopPanelIdleOpacity = 40;
      f.panelPresentation = "desktop";
      f.windowVisible = true;
    });
  }
  bool idle() {
    return app().readState([](const AppStateFields& f) { return f.desktopPanelIdle; });
  }
  std::size_t idleHooks() {
    std::size_t n = 0;
    // Each script counts once, although it names the hook twice: once to test that it exists and
    // once to call it.
    for (const std::string& s : rig.shell.scripts()) n += s.find("VellomarSetDesktopPanelIdle(") != std::string::npos;
    return n;
  }
};

TEST(DesktopPanelIdle, ClickThroughWhileIdle) {
  IdleRig r;
  r.panel().setDesktopPanelIdle(true);
  EXPECT_TRUE(r.idle());
  EXPECT_TRUE(r.rig.windows.ownWindow().clickThrough);
  const auto scripts = r.rig.shell.scripts();
  EXPECT_NE(std::find(scripts.begin(), scripts.end(),
                      "window.VellomarSetDesktopPanelIdle && window.VellomarSetDesktopPanelIdle(true, 40);"),
            scripts.end());
  // 86 is the first step from 100 to 40, which comes without moving the clock.
  EXPECT_TRUE(eventually([&] { return r.rig.windows.ownWindow().opacityPercent == 86; }));
  const auto emitted = r.rig.shell.emitted();
  // The state is emitted last in the switch, so the newest event must carry the new idle value.
  ASSERT_FALSE(emitted.empty());
  EXPECT_NE(emitted.back().payloadJson.value_or("").find("\"desktopPanelIdle\":true"), std::string::npos);

  // No change, nothing done.
  const std::size_t hooks = r.idleHooks();
  r.panel().setDesktopPanelIdle(true);
  EXPECT_EQ(r.idleHooks(), hooks);

  // Active again: takes clicks.
  r.panel().setDesktopPanelIdle(false);
  // Click-through is switched by the call itself and only the fade runs in a task, so no wait is
  // needed.
  EXPECT_FALSE(r.rig.windows.ownWindow().clickThrough);
  EXPECT_EQ(r.idleHooks(), hooks + 1);
}

// Each case breaks one of the three conditions for idling. The request is then turned into false,
// which equals the stored value, so neither the hook nor click-through is touched.
TEST(DesktopPanelIdle, NeverIdleUnlessTheDesktopPanelShows) {
  struct Case {
    const char* name;
    bool enabled;
    std::string presentation;
    bool visible;
  } cases[] = {
      {"switched off", false, "desktop", true},
      {"another shape", true, "", true},
      {"hidden", true, "desktop", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdleRig r;
    r.app().updateState([&](AppStateFields& f) {
      f.desktopPanelEnabled = c.enabled;
      f.panelPresentation = c.presentation;
      f.windowVisible = c.visible;
    });
    r.panel().setDesktopPanelIdle(true);
    EXPECT_FALSE(r.idle());
    EXPECT_FALSE(r.rig.windows.ownWindow().clickThrough);
    EXPECT_EQ(r.idleHooks(), 0u);
  }
}

TEST(DesktopPanelIdle, PointerOverTheUncoveredPanel) {
  IdleRig r;
  const platform::Rect panel{100, 100, 200, 200};
  struct Case {
    const char* name;
    platform::Point p;
    bool uncovered;
    bool fails;
    bool hovered;
  } cases[] = {
      {"inside", {150, 150}, true, false, true},
      {"top-left corner", {100, 100}, true, false, true},
      {"right and bottom edges count", {200, 200}, true, false, true},
      {"one pixel out", {201, 150}, true, false, false},
      {"covered by another window", {150, 150}, false, false, false},
      {"the query fails: not kept idle", {150, 150}, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.rig.windows.setPointUncovered(c.uncovered);
    if (c.fails) r.rig.windows.failOperation("CurrentWindowPointUncovered", "BadWindow");
    // A point outside the panel is turned down before the window system is asked; the other cases
    // depend on its answer.
    EXPECT_EQ(r.panel().desktopPanelPointHovered(c.p, panel), c.hovered);
    // The rig is shared by all cases, so a failure left set would reach the next one.
    r.rig.windows.clearFailures();
  }
}

TEST(DesktopPanelIdle, IdleOpacityChangeFadesAnIdlePanel) {
  IdleRig r;
  r.panel().setDesktopPanelIdle(true);
  // Lets the first fade finish, so the change below starts from a settled 40.
  ASSERT_TRUE(r.advanceUntil([&] { return r.rig.windows.ownWindow().opacityPercent == 40; }));
  r.panel().applyDesktopPanelIdleOpacity(140);  // clamped to 100
  EXPECT_EQ(r.app().readState([](const AppStateFields& f) { return f.desktopPanelIdleOpacity; }), 100);
  // The new opacity is reached by a fade as well, so the clock has to be advanced for it.
  EXPECT_TRUE(r.advanceUntil([&] { return r.rig.windows.ownWindow().opacityPercent == 100; }));
  const auto scripts = r.rig.shell.scripts();
  EXPECT_NE(std::find(scripts.begin(), scripts.end(),
                      "window.VellomarSetDesktopPanelOpacity && window.VellomarSetDesktopPanelOpacity(100);"),
            scripts.end());
}

}  // namespace
}  // namespace vellomar
