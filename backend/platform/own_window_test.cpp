// The own-window operations over a fake window tree and a recording
// window system.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/env.h"
#include "base/files.h"
#include "platform/platform_window_system.h"
#include "platform/window_icon.h"
#include "platform/window_test_fakes.h"
#include "tests/support/tempdir.h"

namespace vellomar::platform {
namespace {

using test_fakes::FakeMonitors;
using test_fakes::FakeWindow;
using test_fakes::FakeWindowTree;
using test_fakes::kOtherPid;
using test_fakes::RecordingNativeWindow;
using Calls = std::vector<std::string>;

// Must differ from the other handles the tests use (11, 30, 31 and 77), since marks and foreground
// checks compare handles.
constexpr WindowHandle kOwn = 10;

// Sets up one visible window of this process on one monitor. Tests act through ws_ and then
// compare native_.calls, the ordered record of what reached the window system.
class OwnWindowTest : public ::testing::Test {
 protected:
  // The cache, config, runtime and home directories all point into the temporary directory, so the
  // icon file written by ApplyWindowIcon lands there.
  OwnWindowTest()
      : env_(base::fixedEnv({{"XDG_CACHE_HOME", dir_.path() + "/cache"},
                             {"XDG_CONFIG_HOME", dir_.path() + "/config"},
                             {"XDG_RUNTIME_DIR", dir_.path() + "/run"},
                             {"HOME", dir_.path()}})),
        ws_(tree_, monitors_, native_, clock_, env_) {
    tree_.windows.push_back(FakeWindow{.id = kOwn, .cls = "VellomarPanelWindow", .rect = Rect{0, 0, 400, 300}});
    // The work area ends 40 pixels above the bottom of the monitor, so the two rectangles can be
    // told apart.
    monitors_.list = {MonitorRecord{"screen", Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 1, true}};
    // Has to match the class of the window added above, because the lookup finds the window by
    // this name.
    ws_.SetCurrentProcessWindowClassName("VellomarPanelWindow");
  }

  // Members are initialised in the order they are declared: env_ reads dir_.path(), and ws_ takes
  // the five members before it, so ws_ stays last.
  testing_support::TempDir dir_;
  base::EnvLookup env_;
  FakeWindowTree tree_;
  FakeMonitors monitors_;
  RecordingNativeWindow native_;
  // Stands still until a test advances it. A test that replaces or removes the window has to do
  // so, because the lookup caches the handle for a while.
  base::FakeClock clock_;
  PlatformWindowSystem ws_;
};

TEST_F(OwnWindowTest, OpacityPercentBecomesAlpha) {
  // The rows with 1 and 50 tell rounding from truncation, which would give 2 and 127. The rows
  // with -5 and 150 lie outside the range and come out as its two ends.
  const std::vector<std::pair<int, std::string>> rows = {{-5, "0"},    {0, "0"},     {1, "3"},
                                                         {50, "128"},  {100, "255"}, {150, "255"}};
  for (const auto& [percent, alpha] : rows) {
    SCOPED_TRACE(percent);
    // The record grows across operations, so each row starts from an empty one.
    native_.calls.clear();
    ASSERT_TRUE(ws_.SetCurrentWindowOpacity(percent).ok());
    EXPECT_EQ(native_.calls, Calls{"setOpacity(" + alpha + ")"});
  }
}

TEST_F(OwnWindowTest, ClickThroughMakesNoCallWhenAlreadySet) {
  // A new window counts as clickable, so switching click-through off changes nothing and reaches
  // no native call.
  ASSERT_TRUE(ws_.SetCurrentWindowMouseTransparent(false).ok());
  EXPECT_TRUE(native_.calls.empty());
  ASSERT_TRUE(ws_.SetCurrentWindowMouseTransparent(true).ok());
  ASSERT_TRUE(ws_.SetCurrentWindowMouseTransparent(true).ok());
  EXPECT_EQ(native_.calls, Calls{"setInputPassThrough(on)"});

  // A failed switch leaves the mark as it was, so the next call tries again.
  native_.calls.clear();
  // The fake records a call even when it is set to fail, which is why the failed attempt shows up
  // in the list compared below.
  native_.failures["setInputPassThrough"] = "X error 3 (BadWindow) in request 129";
  EXPECT_EQ(ws_.SetCurrentWindowMouseTransparent(false).error().text(),
            "SetWindowLongPtrW(GWL_EXSTYLE transparent) failed: X error 3 (BadWindow) in request 129");
  native_.failures.clear();
  ASSERT_TRUE(ws_.SetCurrentWindowMouseTransparent(false).ok());
  // One entry comes from the failed attempt and one from the retry. Had the failure changed the
  // mark, the retry would have made no call.
  EXPECT_EQ(native_.calls, (Calls{"setInputPassThrough(off)", "setInputPassThrough(off)"}));
}

TEST_F(OwnWindowTest, InvalidBoundsNameTheFieldsAndMoveNothing) {
  // A width of 1 - 1 = 0 is refused although the height of 3 is fine.
  EXPECT_EQ(ws_.ApplyCurrentWindowBounds(Rect{1, 2, 1, 5}).error().text(),
            "invalid bounds: {Left:1 Top:2 Right:1 Bottom:5}");
  // A height of 5 - 9 = -4 is refused although the width of 7 is fine.
  EXPECT_EQ(ws_.ApplyCurrentWindowBoundsPlain(Rect{1, 9, 8, 5}).error().text(),
            "invalid bounds: {Left:1 Top:9 Right:8 Bottom:5}");
  EXPECT_TRUE(native_.calls.empty());
}

TEST_F(OwnWindowTest, PlacementAndShowsFollowTheirStackingOrder) {
  ASSERT_TRUE(ws_.ApplyCurrentWindowBounds(Rect{10, 20, 110, 220}).ok());
  ASSERT_TRUE(ws_.ApplyCurrentWindowBoundsPlain(Rect{10, 20, 110, 220}).ok());
  ASSERT_TRUE(ws_.ShowCurrentWindowNoActivate().ok());
  ASSERT_TRUE(ws_.ShowCurrentWindowNoActivatePlain().ok());
  ASSERT_TRUE(ws_.ShowCurrentWindowTopmost().ok());
  // The plain variants differ from the others only in the stacking order, top instead of topmost.
  // The first and the last show record the same three calls.
  EXPECT_EQ(native_.calls, (Calls{"place(10,20,110,220 topmost)", "redraw()", "place(10,20,110,220 top)", "redraw()",
                                  "showWithoutActivating()", "restack(topmost)", "redraw()",
                                  "showWithoutActivating()", "restack(top)", "redraw()",
                                  "showWithoutActivating()", "restack(topmost)", "redraw()"}));
}

TEST_F(OwnWindowTest, EachOperationStopsAtItsFirstFailingStepWithItsText) {
  // failing is the native method told to fail, text the full error expected from op, and calls the
  // record up to and including the failing step.
  struct Row {
    const char* failing;
    std::function<base::Status()> op;
    std::string text;
    Calls calls;
  };
  // The rows share one window and its marks, so their order matters. The attach row fails in
  // setDesktopLayer and leaves no mark, which is why the detach row after it goes straight to
  // restack. In the opacity row, 40 percent becomes (10200 + 50) / 100 = 102.
  const std::vector<Row> rows = {
      {"place", [&] { return ws_.ApplyCurrentWindowBounds(Rect{0, 0, 5, 5}); }, "SetWindowPos failed: boom",
       {"place(0,0,5,5 topmost)"}},
      {"place", [&] { return ws_.ApplyCurrentWindowBoundsPlain(Rect{0, 0, 5, 5}); },
       "SetWindowPos(plain bounds) failed: boom", {"place(0,0,5,5 top)"}},
      {"redraw", [&] { return ws_.ApplyCurrentWindowBounds(Rect{0, 0, 5, 5}); }, "RedrawWindow failed: boom",
       {"place(0,0,5,5 topmost)", "redraw()"}},
      {"restack", [&] { return ws_.ShowCurrentWindowNoActivate(); }, "SetWindowPos(no activate) failed: boom",
       {"showWithoutActivating()", "restack(topmost)"}},
      {"restack", [&] { return ws_.ShowCurrentWindowNoActivatePlain(); },
       "SetWindowPos(plain no activate) failed: boom", {"showWithoutActivating()", "restack(top)"}},
      {"restack", [&] { return ws_.ShowCurrentWindowTopmost(); }, "SetWindowPos(topmost) failed: boom",
       {"showWithoutActivating()", "restack(topmost)"}},
      {"setUndecorated", [&] { return ws_.ConfigureAsToolWindow(); }, "SetWindowLongPtrW(GWL_STYLE) failed: boom",
       {"setUndecorated()"}},
      {"setToolWindowHints", [&] { return ws_.ConfigureAsToolWindow(); },
       "SetWindowLongPtrW(GWL_EXSTYLE) failed: boom", {"setUndecorated()", "setToolWindowHints()"}},
      {"setDesktopLayer", [&] { return ws_.AttachCurrentWindowToDesktop(); }, "SetParent(desktop) failed: boom",
       {"setUndecorated()", "setToolWindowHints()", "setDesktopLayer(on)"}},
      {"restack", [&] { return ws_.DetachCurrentWindowFromDesktop(); }, "SetWindowPos(detach) failed: boom",
       {"restack(not-topmost)"}},
      {"setOpacity", [&] { return ws_.SetCurrentWindowOpacity(40); }, "SetLayeredWindowAttributes failed: boom",
       {"setOpacity(102)"}},
      {"setShape", [&] { return ws_.ApplyCurrentWindowRectRegion(5, 5); }, "SetWindowRgn(rect) failed: boom",
       {"setShape(1)"}},
      {"setShape", [&] { return ws_.ApplyCurrentWindowEllipseRegion(0, 0, 2, 2); },
       "SetWindowRgn(ellipse) failed: boom", {"setShape(1)"}},
      {"setShape", [&] { return ws_.ApplyCurrentWindowOrbNotificationRegion(0, 0, 2, 2, 3, 0, 2, 2); },
       "SetWindowRgn(orb notification) failed: boom", {"setShape(2)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    native_.calls.clear();
    // Replaces the whole map, so the step that failed in the previous row works again.
    native_.failures = {{row.failing, "boom"}};
    const base::Status st = row.op();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), row.text);
    // The failing step has to be the last entry: nothing may run after it, not even the repaint.
    EXPECT_EQ(native_.calls, row.calls);
  }
}

TEST_F(OwnWindowTest, AttachingTwiceKeepsTheParentAndDetachingWithoutOneSkipsIt) {
  ASSERT_TRUE(ws_.AttachCurrentWindowToDesktop().ok());
  EXPECT_EQ(native_.calls, (Calls{"setUndecorated()", "setToolWindowHints()", "setDesktopLayer(on)", "restack(top)",
                                  "redraw()"}));
  native_.calls.clear();
  ASSERT_TRUE(ws_.AttachCurrentWindowToDesktop().ok());
  // The parent is unchanged, so the three set-up steps are skipped; raising and repainting still
  // happen.
  EXPECT_EQ(native_.calls, (Calls{"restack(top)", "redraw()"}));

  native_.calls.clear();
  ASSERT_TRUE(ws_.SetCurrentWindowMouseTransparent(true).ok());
  ASSERT_TRUE(ws_.DetachCurrentWindowFromDesktop().ok());
  // The desktop layer goes off before click-through does, and each step appears only because its
  // mark was set.
  EXPECT_EQ(native_.calls, (Calls{"setInputPassThrough(on)", "setDesktopLayer(off)", "setInputPassThrough(off)",
                                  "restack(not-topmost)", "redraw()"}));
  native_.calls.clear();
  ASSERT_TRUE(ws_.DetachCurrentWindowFromDesktop().ok());
  // The first detach cleared both marks, which leaves the two steps that do not depend on them.
  EXPECT_EQ(native_.calls, (Calls{"restack(not-topmost)", "redraw()"}));
}

TEST_F(OwnWindowTest, MarksBelongToTheWindowTheyWereSetOn) {
  ASSERT_TRUE(ws_.SetCurrentWindowMouseTransparent(true).ok());
  // The window is replaced (the shell made a new one): it starts clickable.
  tree_.remove(kOwn);
  // Has the same class as the window it replaces, so the lookup finds it under the name the
  // fixture set.
  tree_.windows.push_back(FakeWindow{.id = 11, .cls = "VellomarPanelWindow"});
  clock_.advance(std::chrono::milliseconds(100));  // the next check of the cached window
  native_.calls.clear();
  ASSERT_TRUE(ws_.SetCurrentWindowMouseTransparent(true).ok());
  // The marks were made for handle 10 and are dropped when handle 11 asks. Had they carried over,
  // the request would have looked like no change and the list would be empty.
  EXPECT_EQ(native_.calls, Calls{"setInputPassThrough(on)"});
}

TEST_F(OwnWindowTest, RegionsCheckTheirSizesAndRaiseAShapeOffTheTopLeft) {
  // The size is refused before setShape is reached, as it is in the next two checks; the empty
  // record below confirms it.
  EXPECT_EQ(ws_.ApplyCurrentWindowRectRegion(0, 10).error().text(), "invalid region size: 0x10");
  EXPECT_EQ(ws_.ApplyCurrentWindowEllipseRegion(-4, 2, 10, -1).error().text(),
            "invalid ellipse size: left=-4 top=2 width=10 height=-1");
  EXPECT_EQ(ws_.ApplyCurrentWindowOrbNotificationRegion(1, 2, 3, 4, 5, 6, 0, 8).error().text(),
            "invalid orb notification region: orb=1,2 3x4 bubble=5,6 0x8");
  EXPECT_TRUE(native_.calls.empty());

  // A negative left or top is raised to 0 and the size is kept. The orb at (-10, 5), 60 by 60,
  // comes to {0, 5, 60, 65}; the card at (-3, -7), 176 by 72, comes to {0, 0, 176, 72}.
  ASSERT_TRUE(ws_.ApplyCurrentWindowOrbNotificationRegion(-10, 5, 60, 60, -3, -7, 176, 72).ok());
  const Region& shape = native_.shape;
  ASSERT_FALSE(shape.empty());
  EXPECT_EQ(shape.back(), (Rect{0, 0, 176, 72}));  // the card, raised
  Rect ellipse;
  // Leaves out the last rectangle, which is the card, and joins the rest into the bounds of the
  // orb's ellipse. The expected top of 5 also needs unionRects to ignore the empty rectangle the
  // union starts from.
  for (std::size_t i = 0; i + 1 < shape.size(); ++i) ellipse = unionRects(ellipse, shape[i]);
  EXPECT_EQ(ellipse, (Rect{0, 5, 60, 65}));

  // The plain ellipse is not clamped.
  ASSERT_TRUE(ws_.ApplyCurrentWindowEllipseRegion(-20, -20, 103, 103).ok());
  Rect plain;
  for (const Rect& r : native_.shape) plain = unionRects(plain, r);
  // The left and top stay at -20, and the far edges lie at -20 + 103 = 83.
  EXPECT_EQ(plain, (Rect{-20, -20, 83, 83}));
}

TEST_F(OwnWindowTest, TheEllipseIsRound) {
  // An odd size has a middle pixel: columns and rows run from 0 to 62 with 31 at the centre. The
  // ellipse therefore touches its box at (0, 31) and (31, 62), misses the corners, and x = 63 is
  // already outside.
  const Region ellipse = ellipseRegion(0, 0, 63, 63);
  EXPECT_TRUE(regionContains(ellipse, 31, 31));
  EXPECT_TRUE(regionContains(ellipse, 0, 31));
  EXPECT_TRUE(regionContains(ellipse, 31, 62));
  EXPECT_FALSE(regionContains(ellipse, 0, 0));
  EXPECT_FALSE(regionContains(ellipse, 62, 62));
  EXPECT_FALSE(regionContains(ellipse, 63, 31));
  // Symmetric about both axes.
  for (int y = 0; y < 63; ++y) {
    // The mirror of x is 62 - x, so 0 pairs with 62 and 31 with itself; the same goes for y.
    for (int x = 0; x < 63; ++x) {
      ASSERT_EQ(regionContains(ellipse, x, y), regionContains(ellipse, 62 - x, y)) << x << "," << y;
      ASSERT_EQ(regionContains(ellipse, x, y), regionContains(ellipse, x, 62 - y)) << x << "," << y;
    }
  }
}

TEST_F(OwnWindowTest, EveryOperationReturnsTheLookupErrorUnchanged) {
  tree_.windows.clear();
  // Two entries pass arguments that would be refused themselves, an empty Rect and a 0 by 0
  // region. Since they too must give the lookup's text, the list also checks that the lookup comes
  // first.
  const std::vector<std::function<base::Status()>> ops = {
      [&] { return ws_.ConfigureAsToolWindow(); },
      [&] { return ws_.AttachCurrentWindowToDesktop(); },
      [&] { return ws_.DetachCurrentWindowFromDesktop(); },
      [&] { return ws_.SetCurrentWindowMouseTransparent(true); },
      [&] { return ws_.SetCurrentWindowOpacity(50); },
      [&] { return ws_.RefreshCurrentWindow(); },
      [&] { return ws_.ApplyCurrentWindowBounds(Rect{}); },
      [&] { return ws_.ApplyCurrentWindowBoundsPlain(Rect{0, 0, 4, 4}); },
      [&] { return ws_.ShowCurrentWindowNoActivate(); },
      [&] { return ws_.ShowCurrentWindowNoActivatePlain(); },
      [&] { return ws_.ShowCurrentWindowTopmost(); },
      [&] { return ws_.ForceActivateCurrentWindow(); },
      [&] { return ws_.ApplyCurrentWindowRectRegion(0, 0); },
      [&] { return ws_.ApplyCurrentWindowEllipseRegion(0, 0, 4, 4); },
      [&] { return ws_.ApplyCurrentWindowOrbNotificationRegion(0, 0, 4, 4, 0, 0, 4, 4); },
      [&] { return ws_.ApplyWindowIcon(); },
  };
  for (std::size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(i);
    const base::Status st = ops[i]();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), "visible window for current process not found");
  }
  EXPECT_EQ(ws_.CurrentProcessWindowRect().error().text(), "visible window for current process not found");
  EXPECT_EQ(ws_.CurrentProcessWindowVisible().error().text(), "visible window for current process not found");
  // Here the scale and the error arrive together in one struct, so a caller who ignores the error
  // still gets a usable 1.
  const WindowScale scale = ws_.CurrentWindowScale();
  EXPECT_EQ(scale.scale, 1);
  ASSERT_FALSE(scale.ok());
  EXPECT_EQ(scale.error->text(), "visible window for current process not found");
  EXPECT_TRUE(native_.calls.empty());
  // The lookup fails before the icon file is written, so no file may appear in the cache.
  EXPECT_FALSE(base::readFile(dir_.path() + "/cache/Vellomar/window-icon.ico").ok());
}

TEST_F(OwnWindowTest, ForceActivationDoesNothingForTheForegroundWindow) {
  tree_.foreground = kOwn;
  ASSERT_TRUE(ws_.ForceActivateCurrentWindow().ok());
  EXPECT_TRUE(native_.calls.empty());
  // No window in the tree has this handle; the check only compares it with the own one.
  tree_.foreground = 77;
  ASSERT_TRUE(ws_.ForceActivateCurrentWindow().ok());
  EXPECT_EQ(native_.calls, Calls{"forceActivate()"});
}

TEST_F(OwnWindowTest, WindowScaleIsOneBesideItsError) {
  native_.scaleValue = 2;
  EXPECT_EQ(ws_.CurrentWindowScale().scale, 2);
  // The scale of 2 read just before is not kept as a fallback: beside the error the answer is 1.
  native_.failures["scale"] = "the toolkit's main loop does not answer";
  const WindowScale s = ws_.CurrentWindowScale();
  EXPECT_EQ(s.scale, 1);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error->text(), "GetDpiForWindow failed: the toolkit's main loop does not answer");
}

TEST_F(OwnWindowTest, WindowRectAndVisibilityOfTheOwnWindow) {
  EXPECT_EQ(*ws_.CurrentProcessWindowRect(), (Rect{0, 0, 400, 300}));
  EXPECT_TRUE(*ws_.CurrentProcessWindowVisible());
  tree_.find(kOwn)->visible = false;  // hidden: still found by its class
  // A hidden window gives the answer false, while a window that is gone gives an error.
  EXPECT_FALSE(*ws_.CurrentProcessWindowVisible());
  tree_.remove(kOwn);  // gone: the next check finds nothing
  clock_.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(ws_.CurrentProcessWindowRect().error().text(), "visible window for current process not found");
}

TEST_F(OwnWindowTest, ApplyingTheIconTwiceRewritesTheFileAndSetsTheIconsAgain) {
  const std::string path = dir_.path() + "/cache/Vellomar/window-icon.ico";
  ASSERT_TRUE(ws_.ApplyWindowIcon().ok());
  ASSERT_EQ(*base::readFile(path), windowIconFile());
  ASSERT_EQ(native_.icons.size(), 2u);
  auto images = parseIco(windowIconFile());
  ASSERT_TRUE(images.ok());
  EXPECT_EQ(native_.icons[0], (*images)[0].png);  // 16 px
  EXPECT_EQ(native_.icons[1], (*images)[3].png);  // 32 px

  // Puts other content in the file, so that the next check can tell a rewrite from a file left as
  // it was.
  ASSERT_TRUE(base::writeFileAtomic(path, "stale", 0644).ok());
  ASSERT_TRUE(ws_.ApplyWindowIcon().ok());
  EXPECT_EQ(*base::readFile(path), windowIconFile());
  // Icons have no mark, so applying them again makes the native call again.
  EXPECT_EQ(native_.calls, (Calls{"setIcons(2)", "setIcons(2)"}));

  // Writing and loading the file still work here; the error comes from setIcons and gets the
  // step's prefix.
  native_.failures["setIcons"] = "Unrecognized image file format";
  EXPECT_EQ(ws_.ApplyWindowIcon().error().text(), "LoadImageW failed: Unrecognized image file format");
}

TEST_F(OwnWindowTest, FullscreenTestReadsTheForegroundWindow) {
  // Belongs to another process and covers the monitor exactly, edge to edge.
  tree_.windows.push_back(FakeWindow{.id = 30, .pid = kOtherPid, .rect = Rect{0, 0, 1920, 1080}, .frameless = true});
  const Rect orb{100, 100, 163, 163};
  EXPECT_FALSE(*ws_.ForegroundWindowFullscreenOnSameMonitor(orb));  // no foreground window
  tree_.foreground = 30;
  EXPECT_TRUE(*ws_.ForegroundWindowFullscreenOnSameMonitor(orb));
  // Only the rectangle has changed, to a width of 0, and that alone turns the answer to false.
  EXPECT_FALSE(*ws_.ForegroundWindowFullscreenOnSameMonitor(Rect{100, 100, 100, 163}));
  tree_.foreground = kOwn;
  // The own window now covers the monitor just as the other one did, yet it does not count.
  tree_.find(kOwn)->rect = Rect{0, 0, 1920, 1080};
  EXPECT_FALSE(*ws_.ForegroundWindowFullscreenOnSameMonitor(orb));
  tree_.foreground = 31;  // gone between the two questions: visible is false
  EXPECT_FALSE(*ws_.ForegroundWindowFullscreenOnSameMonitor(orb));
  monitors_.failure = "X connection lost";
  // With window 30 in front again the answer needs the monitor list, and its failure comes back as
  // an error instead of a plain false.
  tree_.foreground = 30;
  EXPECT_EQ(ws_.ForegroundWindowFullscreenOnSameMonitor(orb).error().text(), "GetMonitorInfoW failed: X connection lost");
}

TEST_F(OwnWindowTest, DisplaysAndPlacementUseTheMonitorList) {
  // The first monitor lies left of the main one, at negative x. The main work area starts at y =
  // 30, so results measured from the monitor's own top would show.
  monitors_.list = {MonitorRecord{"left", Rect{-1920, 0, 0, 1080}, Rect{-1920, 0, 0, 1040}, 1, false},
                    MonitorRecord{"main", Rect{0, 0, 1920, 1080}, Rect{0, 30, 1920, 1080}, 1, true}};
  auto displays = ws_.ListDisplays();
  ASSERT_TRUE(displays.ok());
  // The primary monitor is listed first although the source list has it second.
  EXPECT_EQ((*displays)[0].ID, "main");
  EXPECT_EQ(ws_.PrimaryDisplay()->ID, "main");
  // The identifier is matched without regard to case.
  EXPECT_EQ(ws_.DisplayByID("LEFT")->ID, "left");
  EXPECT_EQ(*ws_.WorkAreaForRect(Rect{-500, 10, -400, 20}), (Rect{-1920, 0, 0, 1040}));
  // The left edge is 24 from the work area's left edge, and the right edge is 24 + 63 = 87. The
  // top is counted from the work area's top at 30, not from the monitor's at 0.
  EXPECT_EQ(*ws_.CalculateDefaultOrbRect(63, 63, 24), (Rect{24, 30 + 197, 87, 30 + 197 + 63}));
  // The panel sits left of the orb with a gap of 8: its right edge is -100 - 8 = -108 and its left
  // edge -108 - 400 = -508. Its top of 382 equals 500 + (63 - 300) / 2 in integers, which centres
  // it on the orb.
  EXPECT_EQ(*ws_.CalculateFloatingPanelRect(Rect{-100, 500, -37, 563}, 400, 300, 8, 16), (Rect{-508, 382, -108, 682}));

  monitors_.failure = "X connection lost";
  EXPECT_EQ(ws_.ListDisplays().error().text(), "EnumDisplayMonitors failed: X connection lost");
  // This call returns an optional, so a failed monitor query looks the same as an unknown
  // identifier.
  EXPECT_FALSE(ws_.DisplayByID("main").has_value());
  EXPECT_EQ(ws_.CalculateDefaultOrbRect(63, 63, 24).error().text(), "GetMonitorInfoW failed: X connection lost");
  // The failure has to be lifted first, or its text would hide the one for an empty list.
  monitors_.failure.reset();
  monitors_.list.clear();
  EXPECT_EQ(ws_.WorkAreaForRect(Rect{}).error().text(), "MonitorFromRect returned 0");
  // The pointer comes from the window tree, not from the monitors, so it is taken away separately.
  tree_.cursor.reset();
  EXPECT_EQ(ws_.CursorPosition().error().text(), "GetCursorPos failed: no pointer");
}

}  // namespace
}  // namespace vellomar::platform
