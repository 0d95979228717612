// The window shapes of the presentation: for each, what reaches the window
// system and the page before and after the frame wait, how long the frame
// wait and the reveal delay last, and the state the shape leaves.
#include <algorithm>

#include <gtest/gtest.h>

#include "base/log.h"

#include "presentation/presentation_test_rig.h"

namespace vellomar {
namespace {

using namespace std::chrono_literals;
using platform::Rect;
using presentation_testing::eventually;
using presentation_testing::hook;
using presentation_testing::kWorkArea;
using presentation_testing::PresRig;
using presentation_testing::Worker;
using Lines = std::vector<std::string>;

// Spells a call the way the fake window system records it, so that expected and recorded calls
// compare as plain text.
std::string bounds(const Rect& r) { return "ApplyCurrentWindowBounds(" + platform::plusV(r) + ")"; }
std::string region(int w, int h) { return "ApplyCurrentWindowRectRegion(" + std::to_string(w) + "," + std::to_string(h) + ")"; }

// Replaces {tid}, {pw} and {ph} by the shape's transition number and the
// panel size the shape fitted.
Lines fill(Lines lines, std::uint64_t tid, int pw, int ph) {
  for (std::string& l : lines) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{tid}", std::to_string(tid)},
                              {"{pw}", std::to_string(pw)},
                              {"{ph}", std::to_string(ph)}}) {
      // Searches from the start again after each replacement. This ends because the values are
      // numbers and cannot contain a key; a value holding its own key would loop for ever.
      for (std::size_t at = l.find(key); at != std::string::npos; at = l.find(key)) l.replace(at, key.size(), value);
    }
  }
  return lines;
}

// Takes the first list by value, so the case's own lists stay unchanged and can be used again in a
// later check.
Lines concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One shape with what it must leave at each stage. The setup runs before the recorded calls are
// cleared, so the lists hold only the calls of run. The window and page lists are compared
// separately; their order relative to each other is the matter of a later test.
struct ShapeCase {
  const char* name;
  // The process the rig plays: "panel", "shell" or "settings".
  const char* mode;
  std::function<void(PresRig&)> setup;
  std::function<void(PresRig&)> run;
  Lines windowBefore, pageBefore;  // up to the frame wait (everything when there is none)
  // The exact length: the test advances to 1 ms before it and expects nothing new, then moves the
  // last millisecond.
  int frameWaitMs;                 // 0: none
  Lines windowAfter, pageAfterShow;
  int revealDelayMs;  // between the show and the reveal hooks; 0: none
  Lines pageReveal;
  // viewMode, placement, presentation, visible, width x height
  std::string state;
};

// Reads all fields in one readState call, so that they belong to the same moment. A shown detached
// panel gives "panel left [] visible 1318x761", with empty brackets for no presentation.
std::string stateLine(App& app) {
  return app.readState([](const AppStateFields& f) {
    return f.viewMode + " " + f.panelPlacement + " [" + f.panelPresentation + "] " +
           (f.windowVisible ? "visible " : "hidden ") + std::to_string(f.currentWidth) + "x" +
           std::to_string(f.currentHeight);
  });
}

// Two orbs of 63x63 near opposite edges. The panel of 1318x761 goes on the free side with a gap of
// 11: for this one its right edge is 1800 - 11 = 1789 and its left edge 1789 - 1318 = 471. Top 151
// and bottom 912 centre it on the orb's middle, 531.5.
const Rect kRightAnchor{1800, 500, 1863, 563};
// Here the panel starts at 103 + 11 = 114 and ends at 114 + 1318 = 1432. When the monitor lookup
// fails it goes left of the orb all the same, from -1289 to 40 - 11 = 29, which is off the screen.
const Rect kLeftAnchor{40, 500, 103, 563};

// The interleaving test below finds two of these rows by name, so a renamed row must be renamed
// there too.
std::vector<ShapeCase> shapeCases() {
  const std::string reveal = hook("VellomarFinishPanelReveal");
  return {
      {"detached beside an orb at the right edge", "panel", nullptr,
       [](PresRig& r) { r.pres().showDetachedPanelWindow(kRightAnchor, "hover"); },
       {"DetachCurrentWindowFromDesktop()", bounds({471, 151, 1789, 912}), region(1318, 761)},
       {hook("VellomarPrepareDetachedPanel", "\"left\", 1318, 761, 1318, 761, {tid}"), "setAlwaysOnTop true",
        "VellomarApplyState"},
       1500,
       {"ShowCurrentWindowNoActivate()"},
       {reveal},
       0,
       {},
       "panel left [] visible 1318x761"},
      {"detached beside an orb at the left edge", "panel", nullptr,
       [](PresRig& r) { r.pres().showDetachedPanelWindow(kLeftAnchor, "hover"); },
       {"DetachCurrentWindowFromDesktop()", bounds({114, 151, 1432, 912}), region(1318, 761)},
       {hook("VellomarPrepareDetachedPanel", "\"right\", 1318, 761, 1318, 761, {tid}"), "setAlwaysOnTop true",
        "VellomarApplyState"},
       1500,
       {"ShowCurrentWindowNoActivate()"},
       {reveal},
       0,
       {},
       "panel right [] visible 1318x761"},
      {"detached whose placement fails goes left of the anchor", "panel",
       [](PresRig& r) { r.windows().failOperation("monitorInfoForRect", "MonitorFromRect returned 0"); },
       [](PresRig& r) { r.pres().showDetachedPanelWindow(kLeftAnchor, "hover"); },
       {"DetachCurrentWindowFromDesktop()", bounds({-1289, 151, 29, 912}), region(1318, 761)},
       {hook("VellomarPrepareDetachedPanel", "\"left\", 1318, 761, 1318, 761, {tid}"), "setAlwaysOnTop true",
        "VellomarApplyState"},
       1500,
       {"ShowCurrentWindowNoActivate()"},
       {reveal},
       0,
       {},
       "panel left [] visible 1318x761"},
      {"detached shown through the shell when the no-activate show fails", "panel",
       [](PresRig& r) { r.windows().failOperation("ShowCurrentWindowNoActivate", "window gone"); },
       [](PresRig& r) { r.pres().showDetachedPanelWindow(kRightAnchor, "hover"); },
       {"DetachCurrentWindowFromDesktop()", bounds({471, 151, 1789, 912}), region(1318, 761)},
       {hook("VellomarPrepareDetachedPanel", "\"left\", 1318, 761, 1318, 761, {tid}"), "setAlwaysOnTop true",
        "VellomarApplyState"},
       1500,
       {"ShowCurrentWindowNoActivate()"},
       {"show", reveal},
       0,
       {},
       "panel left [] visible 1318x761"},
      {"spotlight with the search", "panel", nullptr,
       [](PresRig& r) {
         // The search flag shows up twice in the expectations: as the first argument of the
         // prepare hook, and as the focus hook after the reveal. The next case leaves it off and
         // expects "false" and no focus hook.
         panelActivationRequest req;
         req.openSearch = true;
         req.anchor = kRightAnchor;
         r.pres().showSpotlightPanelWindow(req);
       },
       {"DetachCurrentWindowFromDesktop()", bounds(kWorkArea), region(1920, 1040)},
       {hook("VellomarPrepareSpotlightPanel", "true, {pw}, {ph}, 1920, 1040, {tid}"), "setAlwaysOnTop true",
        "VellomarApplyState"},
       1500,
       {"ForceActivateCurrentWindow()"},
       {"show"},
       32,
       {reveal, hook("VellomarFocusSearch")},
       "panel center [spotlight] visible 1920x1040"},
      {"spotlight at scale 1.5 without anchor or search", "panel",
       [](PresRig& r) {
         // At this scale the window keeps its physical bounds and region of 1920x1040, while the
         // hook and the state get 1920 / 1.5 = 1280 and 1040 / 1.5 = 693, rounded down.
         r.windows().setWindowScale(1.5);
         r.windows().setCursor(platform::Point{1000, 500});
       },
       [](PresRig& r) { r.pres().showSpotlightPanelWindow(panelActivationRequest{}); },
       {"DetachCurrentWindowFromDesktop()", bounds(kWorkArea), region(1920, 1040)},
       {hook("VellomarPrepareSpotlightPanel", "false, {pw}, {ph}, 1280, 693, {tid}"), "setAlwaysOnTop true",
        "VellomarApplyState"},
       1500,
       {"ForceActivateCurrentWindow()"},
       {"show"},
       32,
       {reveal},
       "panel center [spotlight] visible 1280x693"},
      {"hot-key search over the primary work area", "shell",
       [](PresRig& r) { r.setDesktopPanel(true); },
       [](PresRig& r) { r.pres().showDesktopHotkeySearchWindow("hotkey-search"); },
       {bounds(kWorkArea), region(1920, 1040)},
       {hook("VellomarPrepareDesktopSearchPanel", "1920, 1040, {tid}"), "setAlwaysOnTop true", "VellomarApplyState"},
       1500,
       {"ForceActivateCurrentWindow()"},
       {"show"},
       32,
       {reveal,
        "window.VellomarOpenSearch && window.VellomarOpenSearch({ desktopSearch: true }); "
        "window.VellomarFocusSearch && window.VellomarFocusSearch();"},
       "panel center [desktop-search] visible 1920x1040"},
      {"hidden panel at start", "panel",
       [](PresRig& r) {
         r.pres().refreshAdaptiveMetrics(Rect{});
         // Starts from another placement, so that "left" in the final state proves the shape wrote
         // it. This shape has no frame wait, and its prepare hook carries 0 in place of the
         // transition number.
         r.app().updateState([](AppStateFields& f) { f.panelPlacement = "center"; });
       },
       [](PresRig& r) { r.pres().prepareHiddenPanelWindow(); },
       {"DetachCurrentWindowFromDesktop()", bounds({16, 16, 1334, 777}), region(1318, 761)},
       {hook("VellomarPrepareDetachedPanel", "\"left\", 1318, 761, 1318, 761, 0"), "VellomarApplyState", reveal,
        "hide"},
       0, {}, {}, 0, {},
       "panel left [] hidden 1318x761"},
      {"hiding the detached panel", "panel",
       [](PresRig& r) {
         r.pres().refreshAdaptiveMetrics(Rect{});
         // Starts visible and with a presentation, so that the final "[] hidden" shows both were
         // cleared, while the placement "right" is kept.
         r.pres().setWindowState("panel", "right", true, 1318, 761);
         r.pres().setPanelPresentation("spotlight");
       },
       [](PresRig& r) { r.pres().hidePanelWindow(); },
       {},
       {"hide", reveal, "emit vellomar:state"},
       0, {}, {}, 0, {},
       "panel right [] hidden 1318x761"},
      {"closing the hot-key search", "shell",
       [](PresRig& r) {
         r.setDesktopPanel(true);
         // Gives the orb a margin, so the expected 103x103 tells the window's size, 63 + 2 * 20,
         // from the bare orb's.
         r.app().updateState([](AppStateFields& f) {
           f.orbWidth = 63;
           f.orbHeight = 63;
           f.orbLeft = 20;
           f.orbTop = 20;
         });
         r.pres().setPanelPresentation("desktop-search");
         r.pres().setWindowState("panel", "center", true, 1920, 1040);
       },
       [](PresRig& r) { r.pres().hideDesktopHotkeySearchWindow("search-close"); },
       {"InvalidateCurrentProcessWindowCache()"},
       {hook("VellomarCloseSearch"), "hide", "emit vellomar:state"},
       0, {}, {}, 0, {},
       "orb center [] hidden 103x103"},
      {"settings in the shell", "shell", nullptr, [](PresRig& r) { r.pres().showSettingsWindow(); },
       {region(860, 720)},
       {"setAlwaysOnTop false", "setSize 860,720", "center", "show", "emit vellomar:state"},
       600,
       {},
       {"show"},
       0,
       {},
       "settings left [] visible 860x720"},
  };
}

// Holds each shape at its waits with the fake clock, compares the calls made so far, and compares
// the whole record and the state at the end.
TEST(PresentationShapes, EachShapeMakesItsCallsInOrder) {
  for (const ShapeCase& c : shapeCases()) {
    SCOPED_TRACE(c.name);
    PresRig r(c.mode);
    if (c.setup) c.setup(r);
    // Drops what the rig's start and the setup recorded, so the lists below begin with the shape's
    // first call.
    r.clear();
    // Each shape takes one ticket, so its number is the current one plus 1. It must be read before
    // the worker starts, or the shape might already have taken it.
    const std::uint64_t tid = r.pres().transitions().transitionID() + 1;
    // The shape blocks in its waits, so it runs on a worker while this thread moves the clock.
    Worker worker(r, [&] { c.run(r); });
    int pw = 0, ph = 0;
    // The fitted panel size is known only after the shape has refreshed its metrics, so it is read
    // from the state and not written into the table.
    const auto sizes = [&] {
      std::tie(pw, ph) = r.app().readState([](const AppStateFields& f) { return std::pair(f.panelWidth, f.panelHeight); });
    };

    if (c.frameWaitMs > 0) {
      // The clock may move only once the shape sleeps. An advance made earlier would not count
      // towards a wait that starts after it.
      ASSERT_TRUE(r.waitForShapeSleep());
      sizes();
      EXPECT_EQ(r.windowActs(), fill(c.windowBefore, tid, pw, ph));
      EXPECT_EQ(r.pageActs(), fill(c.pageBefore, tid, pw, ph));
      EXPECT_TRUE(r.pres().transitions().busy());
      // For a wait of 1500 ms this moves 1499 ms, and the last millisecond below must be the one
      // that releases the shape.
      r.clock().advance(std::chrono::milliseconds(c.frameWaitMs - 1));
      EXPECT_EQ(r.windowActs().size(), c.windowBefore.size()) << "shown before the frame wait ended";
      EXPECT_EQ(r.pageActs().size(), c.pageBefore.size()) << "shown before the frame wait ended";
      r.clock().advance(1ms);
    }
    if (c.revealDelayMs > 0) {
      const std::string lastWindowCall = c.windowAfter.back();
      // Waits for the calls that follow the frame wait, so that the sleep found next is the reveal
      // delay and not the frame wait that has just ended.
      ASSERT_TRUE(eventually([&] { return r.windowActs().size() == c.windowBefore.size() + c.windowAfter.size(); }));
      ASSERT_TRUE(r.waitForShapeSleep());
      // The window is shown by now, but the reveal hooks must still be missing.
      EXPECT_EQ(r.pageActs(), concat(fill(c.pageBefore, tid, pw, ph), c.pageAfterShow));
      r.clock().advance(std::chrono::milliseconds(c.revealDelayMs - 1));
      EXPECT_EQ(r.pageActs().size(), c.pageBefore.size() + c.pageAfterShow.size()) << "revealed too early";
      r.clock().advance(1ms);
    }
    worker.join();
    // Shapes without a frame wait have not had their sizes read yet; for the others this reads the
    // final ones.
    sizes();
    EXPECT_EQ(r.windowActs(), concat(fill(c.windowBefore, tid, pw, ph), c.windowAfter));
    EXPECT_EQ(r.pageActs(),
              concat(concat(fill(c.pageBefore, tid, pw, ph), c.pageAfterShow), fill(c.pageReveal, tid, pw, ph)));
    EXPECT_EQ(stateLine(r.app()), c.state);
    EXPECT_FALSE(r.pres().transitions().busy()) << "the flag was not given back";
    // The App's state must carry the number of the shape's own ticket, so no second one was taken
    // on the way.
    EXPECT_EQ(r.app().currentState().transitionID, tid);
  }
}

// Runs the shape to its end, moving the fake clock through its waits.
void runToEnd(PresRig& r, const ShapeCase& c) {
  // Takes the same steps as the test above without its checks, for tests that look only at the
  // finished record.
  Worker worker(r, [&] { c.run(r); });
  if (c.frameWaitMs > 0) {
    ASSERT_TRUE(r.waitForShapeSleep());
    r.clock().advance(std::chrono::milliseconds(c.frameWaitMs));
  }
  if (c.revealDelayMs > 0) {
    // Without this the sleep check could still see the frame wait, and the clock would move before
    // the reveal delay has begun.
    ASSERT_TRUE(eventually([&] { return r.windowActs().size() == c.windowBefore.size() + c.windowAfter.size(); }));
    ASSERT_TRUE(r.waitForShapeSleep());
    r.clock().advance(std::chrono::milliseconds(c.revealDelayMs));
  }
  worker.join();
}

// The first test compares window and page calls in two lists and would miss a swap between them.
// This one compares the merged record, where each line names its side.
TEST(PresentationShapes, WindowAndPageCallsInterleaveInTheShapesOrder) {
  const std::string reveal = "page: " + hook("VellomarFinishPanelReveal");
  // The two rows differ in their last steps: the detached panel tries the no-activate show first
  // and falls back to the shell's show, while the spotlight is shown first and activated after it.
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"detached shown through the shell when the no-activate show fails",
       {"window: DetachCurrentWindowFromDesktop()",
        "page: " + hook("VellomarPrepareDetachedPanel", "\"left\", 1318, 761, 1318, 761, {tid}"),
        "window: " + bounds({471, 151, 1789, 912}), "page: setAlwaysOnTop true", "window: " + region(1318, 761),
        "page: VellomarApplyState", "window: ShowCurrentWindowNoActivate()", "page: show", reveal}},
      {"spotlight with the search",
       {"window: DetachCurrentWindowFromDesktop()",
        "page: " + hook("VellomarPrepareSpotlightPanel", "true, {pw}, {ph}, 1920, 1040, {tid}"),
        "window: " + bounds(kWorkArea), "page: setAlwaysOnTop true", "window: " + region(1920, 1040),
        "page: VellomarApplyState", "page: show", "window: ForceActivateCurrentWindow()", reveal,
        "page: " + hook("VellomarFocusSearch")}},
  };
  const std::vector<ShapeCase> shapes = shapeCases();
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    const auto c = std::find_if(shapes.begin(), shapes.end(), [&](const ShapeCase& s) { return s.name == name; });
    // Stops here when no row has the name, because the iterator is dereferenced below.
    ASSERT_NE(c, shapes.end());
    PresRig r(c->mode);
    if (c->setup) c->setup(r);
    r.clear();
    const std::uint64_t tid = r.pres().transitions().transitionID() + 1;
    runToEnd(r, *c);
    const auto [pw, ph] =
        r.app().readState([](const AppStateFields& f) { return std::pair(f.panelWidth, f.panelHeight); });
    EXPECT_EQ(r.interleavedActs(), fill(expected, tid, pw, ph));
  }
}

TEST(PresentationShapes, DetachedAndSpotlightKeepTheirAnchorForTheHoverTest) {
  PresRig r("panel");
  // Margins other than zero to start with, so that the zeros expected below prove the shape reset
  // them. The anchor is then stored as the orb's rectangle, with no margin around it.
  r.app().updateState([](AppStateFields& f) {
    f.orbLeft = 20;
    f.orbTop = 20;
  });
  Worker worker(r, [&] { r.pres().showDetachedPanelWindow(kRightAnchor, "hover"); });
  ASSERT_TRUE(r.waitForShapeSleep());
  r.clock().advance(1500ms);
  worker.join();
  EXPECT_EQ(r.app().readState([](const AppStateFields& f) { return std::tuple(f.orbRect, f.orbLeft, f.orbTop); }),
            std::tuple(kRightAnchor, 0, 0));
}

TEST(PresentationShapes, ThePageAnsweringEndsTheFrameWaitEarly) {
  PresRig r("panel");
  // The number the show is about to take; the page has to answer with exactly this one to release
  // it.
  const std::uint64_t tid = r.pres().transitions().transitionID() + 1;
  Worker worker(r, [&] { r.pres().showDetachedPanelWindow(kRightAnchor, "hover"); });
  ASSERT_TRUE(r.waitForShapeSleep());
  // An older number does not release it.
  r.shell().firePageEvent("vellomar:frame-ready", std::to_string(tid - 1));
  // Real time, not the fake clock: it gives the worker a chance to show the window wrongly before
  // the check that it has not.
  std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(r.windows().callsOf("ShowCurrentWindowNoActivate").empty());
  r.shell().firePageEvent("vellomar:frame-ready", std::to_string(tid));
  // The fake clock has not moved, so the join can return only because the page's answer ended the
  // wait.
  worker.join();
  EXPECT_EQ(r.windows().callsOf("ShowCurrentWindowNoActivate").size(), 1u);
}

// The orb shown by the App, also for a new UI size and for the desktop
// panel switched off, holds the transition flag until the page has drawn
// it, or 400 ms.
TEST(PresentationShapes, TheAppsOrbShowsWaitForTheFrame) {
  // These cases go through the App and not through the presentation, to cover the callers that
  // lead to the orb's show.
  struct Case {
    const char* name;
    std::function<void(PresRig&)> setup;
    std::function<void(App&)> run;
  } cases[] = {
      {"the App's show", nullptr, [](App& app) { app.showOrbWindow(); }},
      {"a new UI size", nullptr, [](App& app) { app.applyUISizePercent(125, true); }},
      {"the desktop panel switched off",
       [](PresRig& r) {
         // The settings file holds the new value and the state the old one, so that switching the
         // panel off below is a real change.
         r.rig.folder.writeSettings(R"({"desktopPanelEnabled":false})");
         r.app().updateState([](AppStateFields& f) { f.desktopPanelEnabled = true; });
       },
       [](App& app) { app.applyDesktopPanelEnabled(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresRig r("shell");
    if (c.setup) c.setup(r);
    r.clear();
    Worker worker(r, [&] { c.run(r.app()); });
    ASSERT_TRUE(r.waitForShapeSleep()) << "the show did not wait";
    // The orb is on the screen before it waits, unlike the panel shapes, which wait for the frame
    // and show afterwards.
    EXPECT_FALSE(r.windows().callsOf("ShowCurrentWindowTopmost").empty()) << "the orb shows before the wait";
    EXPECT_TRUE(r.pres().transitions().busy());
    r.clock().advance(399ms);
    // Lets a worker that was released too early run to its end, so that the check below would
    // catch it.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(worker.done()) << "the wait ended before 400 ms";
    EXPECT_TRUE(r.pres().transitions().busy());
    r.clock().advance(1ms);
    worker.join();
    EXPECT_FALSE(r.pres().transitions().busy());
    EXPECT_EQ(r.app().readState([](const AppStateFields& f) { return f.viewMode; }), "orb");
  }
}

TEST(PresentationShapes, TheSettingsProcessDoesNotWaitForTheFrame) {
  PresRig r("settings");
  // Called on the test's own thread on purpose: nobody moves the fake clock, so a frame wait here
  // would hang the test.
  r.pres().showSettingsWindow();  // returns without the clock moving
  // The window is shown first; the state follows on a task of its own, which
  // may already have run on a busy machine.
  const Lines acts = r.pageActs();
  // Four calls are certain at this point and the state's emit may be a fifth, so only the first
  // four are compared. The check also keeps the iterator range below within the list.
  ASSERT_GE(acts.size(), 4u);
  EXPECT_EQ(Lines(acts.begin(), acts.begin() + 4), (Lines{"setAlwaysOnTop false", "setSize 860,720", "center", "show"}));
  EXPECT_TRUE(eventually([&] { return r.stateEmits() > 0 && r.pageActs().size() == 5; }));
  EXPECT_EQ(r.pageActs().back(), "emit vellomar:state");
}

// Calls the shapes directly on this thread, since a refused shape returns at once and has no wait
// to be released from.
TEST(PresentationShapes, ShapesOutsideTheirProcessOrBeforeThePageDoNothing) {
  struct Case {
    const char* name;
    const char* mode;
    std::function<void(Presentation&)> run;
  } cases[] = {
      {"detached in the shell", "shell", [](Presentation& p) { p.showDetachedPanelWindow(kRightAnchor, "hover"); }},
      {"spotlight in the settings process", "settings",
       [](Presentation& p) { p.showSpotlightPanelWindow(panelActivationRequest{}); }},
      {"hidden panel in the shell", "shell", [](Presentation& p) { p.prepareHiddenPanelWindow(); }},
      {"hot-key search in the panel", "panel", [](Presentation& p) { p.showDesktopHotkeySearchWindow("hotkey"); }},
      {"hot-key search with the desktop panel off", "shell",
       [](Presentation& p) { p.showDesktopHotkeySearchWindow("hotkey"); }},
      {"panel hide in the shell", "shell", [](Presentation& p) { p.hidePanelWindow(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresRig r(c.mode);
    const std::uint64_t before = r.pres().transitions().transitionID();
    c.run(r.pres());
    EXPECT_TRUE(r.windowActs().empty());
    EXPECT_TRUE(r.pageActs().empty());
    // An unchanged number shows that the refusal came before a ticket was taken, so it cannot make
    // another shape's ticket stale.
    EXPECT_EQ(r.pres().transitions().transitionID(), before);
  }
  // Before the page is ready.
  app_testing::Rig plain("panel");
  App& app = plain.build();
  plain.shell.load({});
  app.Startup(plain.shell);
  // Startup makes calls of its own; they are cleared so that the empty records below speak for the
  // four shapes alone.
  plain.windows.clearCalls();
  plain.shell.clearCalls();
  app.presentation().showDetachedPanelWindow(kRightAnchor, "hover");
  app.presentation().prepareHiddenPanelWindow();
  app.presentation().hidePanelWindow();
  app.presentation().showSettingsWindow();
  EXPECT_TRUE(plain.windows.calls().empty());
  EXPECT_TRUE(plain.shell.calls().empty());
  app.stopTasks();
}

// Covers shows only. A hide is not refused by a held flag, as the next test relies on.
TEST(PresentationShapes, AShowWhileAnotherChangeHoldsTheFlagMakesNoCall) {
  struct Case {
    const char* name;
    const char* mode;
    std::function<void(PresRig&)> run;
  } cases[] = {
      {"detached", "panel", [](PresRig& r) { r.pres().showDetachedPanelWindow(kRightAnchor, "hover"); }},
      {"spotlight", "panel", [](PresRig& r) { r.pres().showSpotlightPanelWindow(panelActivationRequest{}); }},
      {"hidden panel", "panel", [](PresRig& r) { r.pres().prepareHiddenPanelWindow(); }},
      {"hot-key search", "shell",
       [](PresRig& r) {
         r.setDesktopPanel(true);
         r.pres().showDesktopHotkeySearchWindow("hotkey");
       }},
      {"expand", "shell", [](PresRig& r) { r.pres().ExpandOrb(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresRig r(c.mode);
    r.wiring->panelReady = true;
    const std::string stateBefore = stateLine(r.app());
    // The test plays the other change itself. The ticket has to stay in scope to the end of the
    // pass, because the flag is given back when it goes.
    std::optional<PresentationTransitions::Ticket> running = r.pres().transitions().beginShow();
    ASSERT_TRUE(running);
    c.run(r);
    EXPECT_TRUE(r.windowActs().empty());
    EXPECT_TRUE(r.pageActs().empty());
    // The wiring's steps are checked as well as the window and page calls, so work done by that
    // route would not go unseen.
    EXPECT_TRUE(r.wiring->steps().empty());
    EXPECT_EQ(stateLine(r.app()), stateBefore);
    // Still the number of the ticket held here, so the refused show took none of its own.
    EXPECT_EQ(r.pres().transitions().transitionID(), running->id());
    EXPECT_TRUE(r.pres().transitions().busy());
  }
}

// A hide that comes while a show waits for its frame ends hidden: the show
// neither shows the window afterwards nor writes its state, and the hide
// leaves the show's flag alone.
TEST(PresentationShapes, AHideDuringAShowEndsHidden) {
  struct Case {
    const char* name;
    const char* mode;
    std::function<void(PresRig&)> setup;
    std::function<void(PresRig&)> show;
    std::function<void(PresRig&)> hide;
    // Checked to be missing at the end, which proves the show did not go on after its wait.
    const char* windowShow;  // the show's window-system call
  } cases[] = {
      {"detached, then the panel hide", "panel", nullptr,
       [](PresRig& r) { r.pres().showDetachedPanelWindow(kRightAnchor, "hover"); },
       [](PresRig& r) { r.pres().hidePanelWindow(); }, "ShowCurrentWindowNoActivate"},
      {"spotlight, then HideWindow", "panel", nullptr,
       [](PresRig& r) { r.pres().showSpotlightPanelWindow(panelActivationRequest{}); },
       [](PresRig& r) { r.pres().HideWindow(); }, "ForceActivateCurrentWindow"},
      {"hot-key search, then its close", "shell",
       [](PresRig& r) { r.setDesktopPanel(true); },
       [](PresRig& r) { r.pres().showDesktopHotkeySearchWindow("hotkey"); },
       [](PresRig& r) { r.pres().CloseDesktopHotkeySearch(); }, "ForceActivateCurrentWindow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresRig r(c.mode);
    if (c.setup) c.setup(r);
    const std::uint64_t tid = r.pres().transitions().transitionID() + 1;
    Worker worker(r, [&] { c.show(r); });
    ASSERT_TRUE(r.waitForShapeSleep());  // held in the frame wait
    // Runs on this thread while the show sleeps on the worker, so the two really overlap.
    c.hide(r);
    EXPECT_TRUE(r.pres().transitions().busy()) << "the hide gave back the show's flag";
    // Counted after the hide has returned, so any page call beyond this number comes from the
    // show.
    const std::size_t pageAtHide = r.pageActs().size();
    // Answers with the show's own number, so the wait ends in the regular way and the stale ticket
    // alone must keep the window hidden.
    r.shell().firePageEvent("vellomar:frame-ready", std::to_string(tid));
    worker.join();
    EXPECT_TRUE(r.windows().callsOf(c.windowShow).empty());
    const Lines page = r.pageActs();
    EXPECT_EQ(page.size(), pageAtHide) << "the show went on after the hide";
    EXPECT_EQ(std::count(page.begin(), page.end(), "show"), 0);
    EXPECT_FALSE(r.app().currentState().windowVisible);
    EXPECT_FALSE(r.pres().transitions().busy());
  }
}


// Window failures are warnings; the shape goes on and its state stands.
TEST(PresentationShapes, WindowFailuresAreWarningsAndTheShapeGoesOn) {
  struct Case {
    const char* name;
    const char* mode;
    std::function<void(PresRig&)> run;
    // The warnings in the order they are logged, each made of the presentation's text and the
    // error injected below.
    Lines warnings;
  } cases[] = {
      {"detached", "panel",
       [](PresRig& r) {
         // Fails for this case alone, on top of the three operations refused for all of them.
         r.windows().failOperation("monitorInfoForRect", "MonitorFromRect returned 0");
         Worker w(r, [&] { r.pres().showDetachedPanelWindow(kRightAnchor, "hover"); });
         ASSERT_TRUE(r.waitForShapeSleep());
         r.clock().advance(1500ms);
       },
       {"failed to calculate detached panel rect: MonitorFromRect returned 0",
        "failed to apply detached panel bounds: bounds refused", "failed to apply detached panel region: no shape"}},
      {"spotlight", "panel",
       [](PresRig& r) {
         Worker w(r, [&] { r.pres().showSpotlightPanelWindow(panelActivationRequest{}); });
         ASSERT_TRUE(r.waitForShapeSleep());
         r.clock().advance(1500ms);
         // The activation is recorded even though it fails. Waiting for it makes sure that the
         // next sleep is the 32 ms reveal delay and not the frame wait.
         ASSERT_TRUE(eventually([&] { return !r.windows().callsOf("ForceActivateCurrentWindow").empty(); }));
         ASSERT_TRUE(r.waitForShapeSleep());
         r.clock().advance(32ms);
       },
       {"failed to apply spotlight panel bounds: bounds refused", "failed to apply spotlight panel region: no shape",
        "failed to force activate spotlight panel: not allowed"}},
      {"hidden panel", "panel", [](PresRig& r) { r.pres().prepareHiddenPanelWindow(); },
       {"failed to prepare hidden panel bounds: bounds refused", "failed to prepare panel window region: no shape"}},
      {"settings", "settings", [](PresRig& r) { r.pres().showSettingsWindow(); },
       {"failed to reset settings window region: no shape"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresRig r(c.mode);
    // The same three operations fail in each case, and a case lists only the warnings for those
    // its shape calls. Settings, for example, only resets the region and so logs one.
    r.windows().failOperation("ApplyCurrentWindowBounds", "bounds refused");
    r.windows().failOperation("ApplyCurrentWindowRectRegion", "no shape");
    r.windows().failOperation("ForceActivateCurrentWindow", "not allowed");
    // The shape may log from the worker's thread, so the sink locks around the list.
    std::mutex mu;
    Lines warnings;
    base::log::setSink([&](base::log::Level level, std::string_view message) {
      std::lock_guard<std::mutex> lock(mu);
      if (level == base::log::Level::Warning) warnings.emplace_back(message);
    });
    c.run(r);
    // The sink holds references to the mutex and the list of this pass, so it has to be removed
    // before they go out of scope.
    base::log::setSink(nullptr);
    EXPECT_EQ(warnings, c.warnings);
    // A failed window call must not leave the flag held, or later shows would be refused.
    EXPECT_FALSE(r.pres().transitions().busy());
  }
}

}  // namespace
}  // namespace vellomar
