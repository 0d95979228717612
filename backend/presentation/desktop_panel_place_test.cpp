// The desktop panel's place per display, its shape sequence, the display
// change and the hide with its transition flag.
#include <gtest/gtest.h>

#include "presentation/desktop_panel_place.h"
#include "presentation/desktop_panel_test_support.h"

namespace vellomar {
namespace {

using desktop_panel_testing::monitor;
using desktop_panel_testing::PanelRig;
using desktop_panel_testing::singleMonitor;
using platform::Rect;

// Each row compares a computed rectangle with one worked out by hand. In the last row 1260 plus
// two margins of 16 exceeds the width of 1280, so the x range drops the margin and ends at 0 -
// 1260, while y still keeps its 16.
TEST(DesktopPanelPlace, ClampAndCentreOnAnArea) {
  const Rect area{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    Rect got;
    Rect want;
  } cases[] = {
      {"centred, 139.5 truncated", centredDesktopPanelRect(1318, 761, 16, area), {301, 139, 1619, 900}},
      {"wider and taller than the area: its corner without the margin",
       centredDesktopPanelRect(2000, 1100, 16, area), {0, 0, 2000, 1100}},
      {"no area: at the margin", centredDesktopPanelRect(100, 80, 16, Rect{}), {16, 16, 116, 96}},
      {"kept 16 px inside", clampDesktopPanelRect({-300, 2000, -200, 2100}, 100, 100, 16, area), {16, 924, 116, 1024}},
      {"size taken from the rectangle", clampDesktopPanelRect({50, 60, 150, 110}, 0, -1, 16, area), {50, 60, 150, 110}},
      {"no size at all: unchanged", clampDesktopPanelRect({50, 60, 50, 60}, 0, 0, 16, area), {50, 60, 50, 60}},
      {"no area: only the size", clampDesktopPanelRect({-5, -5, 0, 0}, 10, 20, 16, Rect{}), {-5, -5, 5, 15}},
      {"range without the margin on a negative area",
       clampDesktopPanelRect({0, 0, 10, 10}, 1260, 100, 16, {-1280, 0, 0, 720}), {-1260, 16, 0, 116}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Runs a whole show for each row and checks that the place lands in the window, the remembered
// rectangle and the stored size alike. Stored places are offsets from the chosen display's corner:
// left 100 on a display starting at 1920 gives 2020.
TEST(DesktopPanelPlace, ShowPlacesThePanelOnItsDisplay) {
  const auto twoDisplays = std::vector<platform::MonitorRecord>{
      monitor("DP-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true),
      monitor("DP-2", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1040})};
  // A second display much smaller than the primary one.
  const auto smallSecond = std::vector<platform::MonitorRecord>{
      monitor("DP-1", {0, 0, 2560, 1440}, {0, 0, 2560, 1400}, true),
      monitor("HDMI-1", {2560, 0, 3840, 720}, {2560, 0, 3840, 680})};
  struct Case {
    const char* name;
    std::vector<platform::MonitorRecord> monitors;
    std::string settings;
    Rect presetRect;  // desktopPanelRect of this process
    Rect want;
  } cases[] = {
      {"first show: centred", singleMonitor(), "{}", {}, {301, 139, 1619, 900}},
      {"stored place relative to the chosen display", twoDisplays,
       R"({"desktopPanelMonitorId": "dp-2", "desktopPanelPosition": {"left": 100, "top": 50}})", {},
       {2020, 50, 3338, 811}},
      {"stored place kept inside", singleMonitor(), R"({"desktopPanelPosition": {"left": -50, "top": 5000}})", {},
       {16, 263, 1334, 1024}},
      {"this process's place wins over the file", singleMonitor(),
       R"({"desktopPanelPosition": {"left": 10, "top": 10}})", {500, 200, 600, 300}, {500, 200, 1818, 961}},
      // Fitted to 1280 x 680: scale 648 / 423, so 1121 x 648 (not the
      // primary's 1318 x 761, which would stick out of this display).
      {"size fitted to the smaller display", smallSecond, R"({"desktopPanelMonitorId": "HDMI-1"})", {},
       {2639, 16, 3760, 664}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelRig r(c.monitors, c.settings);
    // Only the left and top of this rectangle survive the show: 500, 200 stays, but the 100 x 100
    // size becomes 1318 x 761.
    r.app().updateState([&](AppStateFields& f) { f.desktopPanelRect = c.presetRect; });
    r.show();
    EXPECT_EQ(r.panelRect(), c.want);
    EXPECT_EQ(r.rig.windows.ownWindow().bounds, c.want);
    const auto [w, h] = r.app().readState([](const AppStateFields& f) { return std::pair(f.panelWidth, f.panelHeight); });
    EXPECT_EQ(w, c.want.width());
    EXPECT_EQ(h, c.want.height());
  }
}

TEST(DesktopPanelPlace, ShowSequence) {
  PanelRig r(singleMonitor(), R"({"desktopPanelIdleOpacity": 40})");
  r.app().updateState([](AppStateFields& f) { f.desktopPanelIdleOpacity = 40; });
  // Drops the calls the rig's start may have recorded, so the positions compared below belong to
  // this show.
  r.rig.shell.clearCalls();
  r.rig.windows.clearCalls();
  r.show();

  const auto calls = r.rig.windows.calls();
  // Gives the index of the first matching call, or calls.size() when there is none. A missing call
  // therefore fails whenever it is the smaller side of a comparison; the last one in the chain
  // needs its own check against the size.
  const auto at = [&](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  const auto bounds = at("ApplyCurrentWindowBoundsPlain({Left:301 Top:139 Right:1619 Bottom:900})");
  // Needed before the comparisons: with a missing bounds call, an earlier call that was found
  // would still count as before it.
  ASSERT_LT(bounds, static_cast<long>(calls.size()));
  EXPECT_LT(at("SetCurrentWindowMouseTransparent(false)"), bounds);
  EXPECT_LT(at("SetCurrentWindowOpacity(100)"), bounds);
  EXPECT_LT(bounds, at("AttachCurrentWindowToDesktop()"));
  EXPECT_LT(at("AttachCurrentWindowToDesktop()"), at("ApplyCurrentWindowRectRegion(1318,761)"));
  EXPECT_LT(at("ApplyCurrentWindowRectRegion(1318,761)"), at("ShowCurrentWindowNoActivatePlain()"));
  EXPECT_LT(at("ShowCurrentWindowNoActivatePlain()"), static_cast<long>(calls.size()));
  EXPECT_EQ(r.rig.windows.callsOf("ApplyCurrentWindowBounds").size(), 0u);  // never the topmost form

  const auto own = r.rig.windows.ownWindow();
  EXPECT_TRUE(own.visible);
  EXPECT_TRUE(own.attached);
  EXPECT_FALSE(own.topmost);
  EXPECT_FALSE(r.rig.shell.alwaysOnTop());

  const auto scripts = r.rig.shell.scripts();
  // The match is on the whole script, with the size given twice, the transition number and the
  // idle opacity. The number is read after the show, so it must not have risen since the prepare
  // script was sent.
  const std::string prepare = "window.VellomarPrepareDesktopPanel && window.VellomarPrepareDesktopPanel(1318, 761, 1318, 761, " +
                              std::to_string(r.app().presentation().transitions().transitionID()) + ", 40);";
  const auto prepared = std::find(scripts.begin(), scripts.end(), prepare);
  ASSERT_NE(prepared, scripts.end());
  // The search starts at the prepare script, so a reveal sent only before it does not count.
  EXPECT_NE(std::find(prepared, scripts.end(),
                      "window.VellomarFinishPanelReveal && window.VellomarFinishPanelReveal();"),
            scripts.end());

  const UIState s = r.app().currentState();
  EXPECT_EQ(s.viewMode, "panel");
  EXPECT_EQ(s.panelPlacement, "desktop");
  EXPECT_EQ(s.panelPresentation, "desktop");
  EXPECT_TRUE(s.windowVisible);
  EXPECT_FALSE(r.app().presentation().transitions().busy());
}

TEST(DesktopPanelPlace, ShowNeedsTheSwitchAndAFreeFlag) {
  PanelRig r(singleMonitor());
  r.app().updateState([](AppStateFields& f) { f.desktopPanelEnabled = false; });
  r.show();
  EXPECT_EQ(r.rig.windows.callsOf("ApplyCurrentWindowBoundsPlain").size(), 0u);

  r.app().updateState([](AppStateFields& f) { f.desktopPanelEnabled = true; });
  {
    // Holds the flag until the end of this block, where its destructor gives it back.
    auto other = r.app().presentation().transitions().beginShow();
    r.show();  // dropped, not queued
    EXPECT_EQ(r.rig.windows.callsOf("ApplyCurrentWindowBoundsPlain").size(), 0u);
  }
  r.show();
  // Exactly one call shows that the two refused shows were not made up for later.
  EXPECT_EQ(r.rig.windows.callsOf("ApplyCurrentWindowBoundsPlain").size(), 1u);
}

TEST(DesktopPanelPlace, DisplayChangeCentresOnTheNewDisplay) {
  PanelRig r({monitor("DP-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true),
              monitor("DP-2", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1040})},
             R"({"desktopPanelPosition": {"left": 40, "top": 40}})");
  r.show();
  EXPECT_EQ(r.panelRect(), (Rect{40, 40, 1358, 801}));

  // The same id with blanks only sends the state, but forgets the place.
  r.runAnsweringFrames([&] { r.panel().applyDesktopPanelMonitorID("  "); });
  // The blanks are trimmed to the empty id already set, so changed stays false and no second show
  // follows.
  EXPECT_EQ(r.panelRect(), Rect{});
  EXPECT_EQ(r.rig.windows.callsOf("ApplyCurrentWindowBoundsPlain").size(), 1u);

  // The setter drops the stored place and shows the panel again there.
  r.runAnsweringFrames([&] { ASSERT_TRUE(r.panel().SetDesktopPanelMonitor(" DP-2 ").ok()); });
  EXPECT_EQ(r.rig.folder.readSettings().find("desktopPanelPosition"), std::string::npos);
  EXPECT_NE(r.rig.folder.readSettings().find("\"desktopPanelMonitorId\": \"DP-2\""), std::string::npos)
      << r.rig.folder.readSettings();
  // Centred again, at 301, 139 from the second display's corner. Had the stored 40, 40 survived,
  // the left edge would be 1960.
  EXPECT_EQ(r.panelRect(), (Rect{1920 + 301, 139, 1920 + 1619, 900}));

  // Only an id the display layer reports, or none, is stored.
  const std::string before = r.rig.folder.readSettings();
  // One id is merely unknown, the other is 4 MiB long, which tests that the error names just the
  // first 64 characters of it.
  for (const std::string& bad : {std::string("DP-9"), std::string(4 << 20, 'x')}) {
    const base::Status st = r.panel().SetDesktopPanelMonitor(bad);
    ASSERT_FALSE(st.ok());
    EXPECT_LT(st.error().text().size(), 200u);
    // The id is looked up before anything is saved, so a refused one leaves the file as it was.
    EXPECT_EQ(r.rig.folder.readSettings(), before);
  }
  r.runAnsweringFrames([&] { ASSERT_TRUE(r.panel().SetDesktopPanelMonitor("dp-1").ok()); });
  EXPECT_NE(r.rig.folder.readSettings().find("\"desktopPanelMonitorId\": \"DP-1\""), std::string::npos);
  // An empty id skips the lookup and takes the key out of the file.
  r.runAnsweringFrames([&] { ASSERT_TRUE(r.panel().SetDesktopPanelMonitor("").ok()); });
  EXPECT_EQ(r.rig.folder.readSettings().find("desktopPanelMonitorId"), std::string::npos);
}

// Covers a hide while another change holds the transition flag, the shape the hidden window is
// left in, and a hide with the flag free.
TEST(DesktopPanelHide, FlagRuleAndHiddenShape) {
  PanelRig r(singleMonitor());
  r.show();
  r.app().updateState([](AppStateFields& f) { f.desktopPanelIdleOpacity = 40; });
  // Going idle first makes the window click-through, so that the checks after the hide prove it
  // was undone.
  r.panel().setDesktopPanelIdle(true);
  ASSERT_TRUE(r.rig.windows.ownWindow().clickThrough);
  PresentationTransitions& transitions = r.app().presentation().transitions();

  // Another change holds the flag: the hide runs anyway, leaves that flag
  // alone and raises the number itself, so the other show skips its final
  // show.
  auto other = transitions.beginShow();
  ASSERT_TRUE(other.has_value());
  const std::uint64_t before = transitions.transitionID();
  r.panel().hideDesktopPanelWindow("test");
  EXPECT_TRUE(transitions.busy());
  EXPECT_EQ(transitions.transitionID(), before + 1);
  // The number has moved on since other was taken, so showIfCurrent refuses its final show.
  EXPECT_FALSE(transitions.showIfCurrent(*other, [] {}));
  other.reset();
  EXPECT_FALSE(transitions.busy());

  const auto own = r.rig.windows.ownWindow();
  EXPECT_FALSE(r.rig.shell.isVisible());
  EXPECT_FALSE(own.attached);
  EXPECT_FALSE(own.clickThrough);
  EXPECT_EQ(own.opacityPercent, 100);
  const UIState s = r.app().currentState();
  EXPECT_EQ(s.viewMode, "panel");
  // The placement falls back to left and the presentation to empty, so neither still says desktop.
  EXPECT_EQ(s.panelPlacement, "left");
  EXPECT_EQ(s.panelPresentation, "");
  EXPECT_FALSE(s.windowVisible);
  EXPECT_FALSE(s.desktopPanelIdle);

  // With the flag free it takes it and gives it back.
  r.panel().hideDesktopPanelWindow("again");
  EXPECT_FALSE(transitions.busy());
}

// A hide that lands in the middle of a show wins: the state says hidden as
// the window is, and the next show really shows.
TEST(DesktopPanelHide, AHideDuringTheShowKeepsStateAndWindowTogether) {
  PanelRig r(singleMonitor());
  bool hidden = false;
  // Starts the hide from inside the show, at the moment the page is told to prepare. hidden is set
  // before the nested call so that the hook acts once, even if it is entered again.
  r.rig.shell.onEvaluate([&](const std::string& script) {
    if (hidden || script.find("VellomarPrepareDesktopPanel") == std::string::npos) return;
    hidden = true;
    r.panel().hideDesktopPanelWindow("test");
  });
  r.show();
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(r.rig.shell.isVisible());
  EXPECT_FALSE(r.app().currentState().windowVisible);
  EXPECT_EQ(r.app().currentState().panelPresentation, "");

  r.rig.shell.onEvaluate(nullptr);
  r.show();
  // The show makes the window visible through the window system, so the shell's own flag may not
  // tell; either one will do.
  EXPECT_TRUE(r.rig.shell.isVisible() || r.rig.windows.ownWindow().visible);
  const UIState s = r.app().currentState();
  EXPECT_TRUE(s.windowVisible);
  EXPECT_EQ(s.panelPresentation, "desktop");
}

TEST(DesktopPanelHide, SwitchingOffHidesAndOnShows) {
  PanelRig r(singleMonitor());
  // The rig leaves the switch on. It is turned off here so that the setter sees a change; with
  // none it would only save, unpin and send the state.
  r.app().updateState([](AppStateFields& f) { f.desktopPanelEnabled = false; });
  r.runAnsweringFrames([&] { ASSERT_TRUE(r.panel().SetDesktopPanelEnabled(true).ok()); });
  EXPECT_NE(r.rig.folder.readSettings().find("\"desktopPanelEnabled\": true"), std::string::npos);
  EXPECT_TRUE(r.rig.windows.ownWindow().attached);
  EXPECT_TRUE(r.app().currentState().windowVisible);
  r.runAnsweringFrames([&] { ASSERT_TRUE(r.panel().SetDesktopPanelEnabled(false).ok()); });
  EXPECT_FALSE(r.rig.windows.ownWindow().attached);
  EXPECT_FALSE(r.app().currentState().windowVisible);
}

}  // namespace
}  // namespace vellomar
