// The orb window on a fake window system and a fake window shell: the show
// and its call log, the clamp and default of the orb's place, the hides,
// the full-screen hide and return per monitor, the topmost re-assertion,
// the start checks and the saved position.
#include "presentation/orb_window.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "presentation/orb_test_support.h"
#include "tests/support/log_capture.h"

namespace vellomar {
namespace {

using namespace std::chrono_literals;
using orb_testing::FramePump;
using orb_testing::OrbRig;
using platform::Rect;
using platform::rectOfSize;
using testing_support::LogCapture;

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The position of the first call that starts with `prefix`; -1 when none.
long indexOf(const std::vector<std::string>& calls, const std::string& prefix) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
  }
  return -1;
}

TEST(OrbWindow, ShowAppliesTheShapeInOrder) {
  OrbRig r;
  r.rig.folder.writeSettings(R"({"orbPosition":{"left":1800,"top":500}})");
  App& app = r.start();
  FramePump pump(app, r.clock());
  const std::size_t events = r.stateEvents();
  app.orb().showOrbWindow();

  const AppStateFields f = r.fields();
  EXPECT_EQ(f.orbRect, rectOfSize(1800, 500, 63, 63));
  EXPECT_EQ(f.viewMode, "orb");
  EXPECT_TRUE(f.windowVisible);
  EXPECT_EQ(f.panelPresentation, "");
  EXPECT_EQ(std::pair(f.currentWidth, f.currentHeight), std::pair(103, 103));
  EXPECT_EQ(std::pair(f.orbLeft, f.orbTop), std::pair(20, 20));

  const std::vector<std::string> ws = r.rig.windows.calls();
  const long bounds = indexOf(ws, "ApplyCurrentWindowBounds({Left:1780 Top:480 Right:1883 Bottom:583})");
  const long region = indexOf(ws, "ApplyCurrentWindowEllipseRegion(0,0,103,103)");
  const long shown = indexOf(ws, "ShowCurrentWindowTopmost()");
  ASSERT_GE(bounds, 0);
  EXPECT_LT(bounds, region);
  EXPECT_LT(region, shown);

  EXPECT_EQ(r.shellCalls(), (std::vector<std::string>{
                                "setAlwaysOnTop(true)", "showWithoutActivating",
                                "evaluate(window.VellomarPrepareCollapse && window.VellomarPrepareCollapse(20, 20);)",
                                "emit(vellomar:state)"}));
  EXPECT_EQ(r.stateEvents(), events + 1);
  EXPECT_FALSE(app.presentation().transitions().busy());
  EXPECT_EQ(app.currentState().transitionID, app.presentation().transitions().transitionID());
}

TEST(OrbWindow, ShowIsDroppedWhileAnotherChangeRuns) {
  OrbRig r;
  App& app = r.start();
  auto held = app.presentation().transitions().beginShow();
  ASSERT_TRUE(held.has_value());
  app.orb().showOrbWindow();
  EXPECT_TRUE(r.rig.windows.calls().empty());
  EXPECT_TRUE(r.rig.shell.calls().empty());
}

TEST(OrbWindow, FailedBoundsFallBackToTheShellsSizeAndPosition) {
  OrbRig r;
  r.rig.folder.writeSettings(R"({"orbPosition":{"left":1800,"top":500}})");
  App& app = r.start();
  FramePump pump(app, r.clock());
  LogCapture logs;
  r.rig.windows.failOperation("ApplyCurrentWindowBounds", "boom");
  r.rig.windows.failOperation("ApplyCurrentWindowEllipseRegion", "no shape");
  app.orb().showOrbWindow();
  EXPECT_TRUE(logs.has("failed to apply initial orb bounds atomically: boom"));
  EXPECT_TRUE(logs.has("failed to apply initial orb shell region: no shape"));
  const std::vector<std::string> calls = r.shellCalls();
  EXPECT_TRUE(contains(calls, "setSize(103,103)"));
  EXPECT_TRUE(contains(calls, "setPosition(1780,480)"));
  EXPECT_TRUE(contains(calls, "showWithoutActivating"));  // shown regardless
}

// At a scale other than 1 the one fallback places the window where the
// failed placement would have: half the physical rectangle at scale 2.
TEST(OrbWindow, FailedBoundsFallBackOnceInLogicalPixelsAtScale2) {
  OrbRig r;
  r.rig.folder.writeSettings(R"({"orbPosition":{"left":1800,"top":500}})");
  r.rig.windows.setWindowScale(2);
  App& app = r.start();
  FramePump pump(app, r.clock());
  LogCapture logs;
  r.rig.windows.failOperation("ApplyCurrentWindowBounds", "boom");
  app.orb().showOrbWindow();
  const auto tried = r.rig.windows.callsOf("ApplyCurrentWindowBounds");
  ASSERT_EQ(tried.size(), 1u);
  int left = 0, top = 0, right = 0, bottom = 0;
  ASSERT_EQ(std::sscanf(tried[0].c_str(), "ApplyCurrentWindowBounds({Left:%d Top:%d Right:%d Bottom:%d})", &left, &top,
                        &right, &bottom),
            4);
  std::vector<std::string> placing;
  for (const std::string& c : r.shellCalls()) {
    if (c.rfind("setSize(", 0) == 0 || c.rfind("setPosition(", 0) == 0) placing.push_back(c);
  }
  auto half = [](int v) { return std::to_string(static_cast<int>(std::lround(v / 2.0))); };
  EXPECT_EQ(placing, (std::vector<std::string>{"setPosition(" + half(left) + "," + half(top) + ")",
                                               "setSize(" + half(right - left) + "," + half(bottom - top) + ")"}));
}

TEST(OrbWindow, PlaceOfTheOrbAtPageReady) {
  struct Case {
    const char* name;
    const char* settings;
    std::vector<platform::MonitorRecord> monitors;
    Rect want;
  };
  const Case cases[] = {
      // Saved on a second monitor that is gone: clamped into the nearest
      // work area, 24 px from its right edge.
      {"saved on a vanished monitor", R"({"orbPosition":{"left":3500,"top":500}})", {orb_testing::primaryMonitor()},
       rectOfSize(1833, 500, 63, 63)},
      {"saved on the monitor still there", R"({"orbPosition":{"left":3500,"top":500}})",
       {orb_testing::primaryMonitor(), orb_testing::secondMonitor()}, rectOfSize(3500, 500, 63, 63)},
      // 24 from the left, (1040 - 63) / 5 = 195 from the top.
      {"nothing saved: the default", "{}", {orb_testing::primaryMonitor()}, rectOfSize(24, 195, 63, 63)},
      {"nothing saved, no monitor: 40, 180", "{}", {}, rectOfSize(40, 180, 63, 63)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrbRig r("shell", c.monitors);
    r.rig.folder.writeSettings(c.settings);
    r.start();
    EXPECT_EQ(r.fields().orbRect, c.want) << platform::plusV(r.fields().orbRect);
  }
}

TEST(OrbWindow, HideBySwitchKeepsThePlace) {
  OrbRig r;
  r.rig.folder.writeSettings(R"({"orbPosition":{"left":1800,"top":500}})");
  App& app = r.start();
  FramePump pump(app, r.clock());

  app.orb().applyFloatingOrbVisible(false, false);
  AppStateFields f = r.fields();
  EXPECT_FALSE(f.windowVisible);
  EXPECT_EQ(f.viewMode, "orb");
  EXPECT_EQ(std::pair(f.currentWidth, f.currentHeight), std::pair(63 + 2 * 20, 63 + 2 * 20));
  EXPECT_EQ(f.orbRect, rectOfSize(1800, 500, 63, 63));
  EXPECT_EQ(r.shellCalls(), (std::vector<std::string>{"hide", "emit(vellomar:state)"}));
  EXPECT_TRUE(contains(r.rig.windows.calls(), "InvalidateCurrentProcessWindowCache()"));
  EXPECT_FALSE(app.presentation().transitions().busy());
  // Switched off, the upkeep leaves it hidden.
  EXPECT_FALSE(app.orb().maintainFloatingOrbVisibility());

  r.clearCalls();
  app.orb().applyFloatingOrbVisible(true, false);
  f = r.fields();
  EXPECT_TRUE(f.windowVisible);
  EXPECT_EQ(f.orbRect, rectOfSize(1800, 500, 63, 63));
  EXPECT_EQ(r.rig.windows.callsOf("ApplyCurrentWindowBounds"),
            (std::vector<std::string>{"ApplyCurrentWindowBounds({Left:1780 Top:480 Right:1883 Bottom:583})"}));

  // The same value again only sends the state.
  r.clearCalls();
  app.orb().applyFloatingOrbVisible(true, false);
  EXPECT_EQ(r.shellCalls(), (std::vector<std::string>{"emit(vellomar:state)"}));
}

TEST(OrbWindow, FullScreenHidesOnlyTheOrbsMonitorAndReturns) {
  OrbRig r("shell", {orb_testing::primaryMonitor(), orb_testing::secondMonitor()});
  r.rig.folder.writeSettings(R"({"orbPosition":{"left":1800,"top":500},"autoHideOrbFullscreen":true})");
  App& app = r.start();
  FramePump pump(app, r.clock());
  OrbWindow& orb = app.orb();
  r.rig.windows.setFullscreen(true);

  // A full screen on the other monitor changes nothing.
  r.rig.windows.setFullscreenMonitor(orb_testing::secondMonitor().bounds);
  EXPECT_FALSE(orb.syncFullscreenOrbVisibility(true));
  orb.maintainFloatingOrbVisibility();
  EXPECT_TRUE(r.fields().windowVisible);
  EXPECT_FALSE(orb.orbHiddenForFullscreenFlag());
  EXPECT_EQ(r.rig.shell.callCount("hide"), 0u);

  // On the orb's monitor: hidden and marked, once.
  r.rig.windows.setFullscreenMonitor(orb_testing::primaryMonitor().bounds);
  EXPECT_TRUE(orb.maintainFloatingOrbVisibility());
  EXPECT_FALSE(r.fields().windowVisible);
  EXPECT_TRUE(orb.orbHiddenForFullscreenFlag());
  EXPECT_TRUE(orb.maintainFloatingOrbVisibility());
  EXPECT_EQ(r.rig.shell.callCount("hide"), 1u);
  // A show meanwhile keeps it hidden.
  orb.showOrbWindow();
  EXPECT_FALSE(r.fields().windowVisible);
  EXPECT_EQ(r.rig.shell.callCount("showWithoutActivating"), 0u);

  // The full screen ends: back at its place.
  r.rig.windows.setFullscreen(false);
  r.clearCalls();
  EXPECT_TRUE(orb.maintainFloatingOrbVisibility());
  EXPECT_TRUE(r.fields().windowVisible);
  EXPECT_FALSE(orb.orbHiddenForFullscreenFlag());
  EXPECT_EQ(r.rig.windows.callsOf("ApplyCurrentWindowBounds"),
            (std::vector<std::string>{"ApplyCurrentWindowBounds({Left:1780 Top:480 Right:1883 Bottom:583})"}));

  // Switching auto-hide off while hidden for a full screen brings it back.
  r.rig.windows.setFullscreen(true);
  ASSERT_TRUE(orb.maintainFloatingOrbVisibility());
  ASSERT_TRUE(orb.orbHiddenForFullscreenFlag());
  orb.applyAutoHideOrbFullscreen(false);
  EXPECT_FALSE(orb.orbHiddenForFullscreenFlag());
  EXPECT_TRUE(r.fields().windowVisible);
}

TEST(OrbWindow, TopmostAtMostEveryTwoSeconds) {
  OrbRig r;
  App& app = r.start();
  OrbWindow& orb = app.orb();
  const auto reassertions = [&] { return r.rig.windows.callsOf("ShowCurrentWindowTopmost").size(); };

  EXPECT_TRUE(orb.refreshOrbTopmostIfDue());  // never before
  EXPECT_FALSE(orb.refreshOrbTopmostIfDue());
  r.clock().advance(1999ms);
  EXPECT_FALSE(orb.refreshOrbTopmostIfDue());
  r.clock().advance(1ms);
  EXPECT_TRUE(orb.refreshOrbTopmostIfDue());
  EXPECT_EQ(reassertions(), 2u);

  // Concurrent callers: one claims the slot, one call.
  r.clock().advance(2s);
  std::atomic<int> won{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { won += orb.refreshOrbTopmostIfDue() ? 1 : 0; });
  for (auto& t : callers) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(reassertions(), 3u);

  // A failing call answers false; the slot stays taken.
  r.clock().advance(2s);
  r.rig.windows.failOperation("ShowCurrentWindowTopmost", "gone");
  EXPECT_FALSE(orb.refreshOrbTopmostIfDue());
  r.rig.windows.clearFailures();
  EXPECT_FALSE(orb.refreshOrbTopmostIfDue());

  // The upkeep re-asserts through it, and not while a change holds the flag.
  r.clock().advance(2s);
  {
    auto held = app.presentation().transitions().beginShow();
    EXPECT_FALSE(orb.maintainFloatingOrbVisibility());
  }
  EXPECT_TRUE(orb.maintainFloatingOrbVisibility());
  EXPECT_FALSE(orb.maintainFloatingOrbVisibility());
}

TEST(OrbWindow, UpkeepShowsAnOrbTheStateOrTheSystemLost) {
  OrbRig r;
  App& app = r.start();
  FramePump pump(app, r.clock());
  OrbWindow& orb = app.orb();
  // Hidden by the hide command while switched on.
  app.updateState([](AppStateFields& f) { f.windowVisible = false; });
  EXPECT_TRUE(orb.maintainFloatingOrbVisibility());
  EXPECT_TRUE(r.fields().windowVisible);
  // The system lost the window.
  r.clearCalls();
  r.rig.windows.setWindowVisible(false);
  EXPECT_TRUE(orb.maintainFloatingOrbVisibility());
  EXPECT_EQ(r.rig.shell.callCount("showWithoutActivating"), 1u);
  // Not in view "orb": nothing.
  app.updateState([](AppStateFields& f) { f.viewMode = "panel"; });
  r.rig.windows.setWindowVisible(false);
  EXPECT_FALSE(orb.maintainFloatingOrbVisibility());
}

// The hover ticks do nothing, so only the start checks run the upkeep.
class QuietHoverWiring : public app_testing::RecordingWiring {
 public:
  void hoverTick(App&) override {}
};

TEST(OrbWindow, StartChecksShowALostOrb) {
  app_testing::Rig rig("shell");
  rig.wiring = std::make_shared<QuietHoverWiring>();
  rig.windows.setMonitors({orb_testing::primaryMonitor()});
  App& app = rig.build();
  rig.shell.load({});
  app.Startup(rig.shell);
  app.DomReady(rig.shell);  // the orb shows; the checks are scheduled
  base::FakeClock& clock = rig.folder.clock();
  const base::TimePoint pageReady = clock.now();
  FramePump pump(app, clock);
  rig.windows.clearCalls();
  // Moves the clock in 10 ms steps until the call shows up; the fake time
  // it took.
  const auto stepUntilCalled = [&](const std::string& op) -> std::optional<base::Duration> {
    for (int i = 0; i < 300; ++i) {
      if (!rig.windows.callsOf(op).empty()) return clock.now() - pageReady;
      clock.advance(10ms);
      std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
  };

  // The first check, near 350 ms, finds the window there and does nothing.
  const auto first = stepUntilCalled("CurrentProcessWindowVisible");
  ASSERT_TRUE(first.has_value());
  EXPECT_GE(*first, 350ms);
  EXPECT_TRUE(rig.windows.callsOf("ApplyCurrentWindowBounds").empty());

  // The second, 1.5 s later, finds it lost and shows it again.
  rig.windows.setWindowVisible(false);
  const auto second = stepUntilCalled("ApplyCurrentWindowBounds");
  ASSERT_TRUE(second.has_value());
  EXPECT_GE(*second, 1850ms);
  app.Shutdown(rig.shell);
  EXPECT_EQ(app.tasks().size(), 0u);
}

TEST(OrbWindow, PersistWritesOnlyAChangedPosition) {
  OrbRig r;
  App& app = r.start();
  const std::string path = r.rig.folder.settingsPath();
  const auto inode = [&] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  app.orb().persistOrbPosition(rectOfSize(100, 200, 63, 63));
  ASSERT_NE(inode(), ino_t{0});
  EXPECT_NE(r.rig.folder.readSettings().find(R"("orbPosition": {
    "left": 100,
    "top": 200
  })"),
            std::string::npos)
      << r.rig.folder.readSettings();
  const ino_t written = inode();
  // The same corner: the file is not replaced.
  app.orb().persistOrbPosition(rectOfSize(100, 200, 10, 10));
  EXPECT_EQ(inode(), written);
  // A rectangle without a size: nothing.
  app.orb().persistOrbPosition(Rect{300, 300, 300, 300});
  EXPECT_EQ(inode(), written);
  app.orb().persistOrbPosition(rectOfSize(101, 200, 63, 63));
  EXPECT_NE(inode(), written);
  EXPECT_EQ(loadAppSettings(r.rig.folder.ctx()).OrbPosition, (OrbPosition{101, 200}));
}

TEST(OrbWindow, AnchorRectAndRegionFollowTheOffset) {
  OrbRig r;
  App& app = r.start();
  app.updateState([](AppStateFields& f) {
    f.orbLeft = 186;
    f.orbTop = 20;
    f.currentWidth = 269;
    f.currentHeight = 103;
  });
  r.rig.windows.setWindowRect(Rect{1614, 480, 1883, 583});
  EXPECT_EQ(app.orb().currentOrbAnchorRect(63, 63, 1), rectOfSize(1800, 500, 63, 63));
  app.orb().setNotificationLayout(0, 16, 176, 72, "left");
  ASSERT_TRUE(app.orb().applyOrbShellRegion().ok());
  EXPECT_EQ(r.rig.windows.callsOf("ApplyCurrentWindowOrbNotificationRegion"),
            (std::vector<std::string>{"ApplyCurrentWindowOrbNotificationRegion(166,0,103,103,0,16,176,72)"}));
  app.orb().setOrbOffset(-5, 7);
  EXPECT_EQ(std::pair(r.fields().orbLeft, r.fields().orbTop), std::pair(0, 7));
}

}  // namespace
}  // namespace vellomar
