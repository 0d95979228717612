// The window commands the pages call: which check wins in which process,
// what a command does before the page is ready, the quit order, the expand
// request, the drag-out mark and the paste's path checks.
#include <fstream>

#include <gtest/gtest.h>

#include "presentation/presentation_test_rig.h"
#include "tests/support/tempdir.h"

namespace vellomar {
namespace {

using namespace std::chrono_literals;
using presentation_testing::eventually;
using presentation_testing::hook;
using presentation_testing::PresRig;
using Lines = std::vector<std::string>;

// What a command did, as the page and the window show it.
std::string effect(PresRig& r) {
  // Sorts the recorded acts into one word. The order of the checks matters: a panel hide also
  // contains a plain "hide", so it has to be recognised before "hide window" is considered.
  const Lines page = r.pageActs();
  const auto has = [&](const std::string& line) { return std::find(page.begin(), page.end(), line) != page.end(); };
  if (r.shell().quitDone() || r.app().allowClose().load()) return "quit";
  if (has(hook("VellomarCloseSearch"))) return "close search";
  // Both lines are needed. The shell's own hide records no reveal hook, and a detached show runs
  // the same hook without a hide.
  if (has("hide") && has(hook("VellomarFinishPanelReveal"))) return "hide panel";
  // Hidden when no show follows the last hide (the orb's own show hides
  // and shows again).
  std::string last;
  for (const std::string& line : page) {
    if (line == "hide" || line == "show" || line == "showWithoutActivating") last = line;
  }
  // The page and window logs share no common order, so a native call starting with "Show" counts
  // as later than any hide in the page log.
  for (const std::string& call : r.windowActs()) {
    if (call.rfind("Show", 0) == 0) last = "show";
  }
  if (last == "hide") return "hide window";
  // Tells the pinned branch of hidePanelWindow, which activates the window, from a command that
  // only emits the state. A row wanting "state" fails if that branch is reached.
  if (!r.windows().callsOf("ForceActivateCurrentWindow").empty()) return "front";
  // Compared as a whole list: one act more than the emission and the answer becomes "other".
  if (page == Lines{"emit vellomar:state"}) return "state";
  if (page.empty() && r.windowActs().empty()) return "nothing";
  return "other";
}

// The traces print these as numbers counted from zero, so "situation 3" is HotkeySearchShown.
enum class Situation { Plain, DesktopPanelShown, Pinned, HotkeySearchShown, DetachedShown };

// Builds the situation through the state setters instead of running the real shows, so no
// transition or frame wait is involved.
void arrange(PresRig& r, Situation s) {
  switch (s) {
    case Situation::Plain:
      break;
    case Situation::DesktopPanelShown:
      r.setDesktopPanel(true);
      r.pres().setPanelPresentation("desktop");
      r.pres().setWindowState("panel", "desktop", true, 1318, 761);
      break;
    case Situation::Pinned:
      r.wiring->panelPinned = true;
      // A pin is possible in both processes, and each gets the view mode it would show: the panel
      // its panel, the shell its orb.
      r.pres().setWindowState(r.app().isPanel() ? "panel" : "orb", "left", true, 1318, 761);
      break;
    case Situation::HotkeySearchShown:
      r.setDesktopPanel(true);
      r.pres().setPanelPresentation("desktop-search");
      r.pres().setWindowState("panel", "center", true, 1920, 1040);
      break;
    case Situation::DetachedShown:
      r.pres().setWindowState("panel", "left", true, 1318, 761);
      break;
  }
  // Drops what the setup itself recorded, so effect() judges the command alone.
  r.clear();
}

// The order of the checks of the hide, return and collapse commands.
TEST(PresentationCommands, HideReturnAndCollapseCheckInOrder) {
  // One row is one process in one situation, with the expected word for each of the three
  // commands.
  struct Row {
    const char* mode;
    Situation situation;
    const char* hide;
    const char* ret;
    const char* collapse;
  } rows[] = {
      {"settings", Situation::Plain, "quit", "quit", "nothing"},
      {"panel", Situation::DesktopPanelShown, "state", "state", "state"},
      {"panel", Situation::Pinned, "state", "state", "state"},
      {"panel", Situation::DetachedShown, "hide panel", "hide panel", "hide panel"},
      // Collapsing shows the orb, which the switched-on desktop panel hides.
      {"shell", Situation::HotkeySearchShown, "close search", "close search", "hide window"},
      // The shell hides its own window whether or not the panel is pinned;
      // returning and collapsing respect the pin.
      {"shell", Situation::Pinned, "hide window", "state", "state"},
      // Returning and collapsing in the shell show the orb (its own part).
      {"shell", Situation::Plain, "hide window", "nothing", "nothing"},
  };
  // Kept in the same order as the want array below, because both are read with the same index.
  const std::pair<const char*, std::function<void(Presentation&)>> commands[] = {
      {"HideWindow", [](Presentation& p) { p.HideWindow(); }},
      {"ReturnToOrb", [](Presentation& p) { p.ReturnToOrb(); }},
      {"CollapsePanel", [](Presentation& p) { p.CollapsePanel(); }},
  };
  for (const Row& row : rows) {
    const char* want[] = {row.hide, row.ret, row.collapse};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(std::string(row.mode) + " situation " + std::to_string(static_cast<int>(row.situation)) + " " +
                   commands[i].first);
      // Each cell gets a fresh rig, as a command may hide or quit and would spoil the next one: 7
      // rows with 3 commands make 21 rigs.
      PresRig r(row.mode);
      arrange(r, row.situation);
      {
        // The orb's show waits for its frame on the clock.
        presentation_testing::Worker worker(r, [&] { commands[i].second(r.pres()); });
      }
      std::string got = effect(r);
      // The orb's own show may act once it exists; it never hides or quits.
      if (std::string(want[i]) == "nothing" && got == "other") got = "nothing";
      EXPECT_EQ(got, want[i]);
    }
  }
}

// HideWindow in the shell writes only viewMode and windowVisible, so the "right" and 103 set here
// must come back unchanged.
TEST(PresentationCommands, TheShellHideKeepsPlacementAndSize) {
  PresRig r("shell");
  r.pres().setWindowState("orb", "right", true, 103, 103);
  r.clear();
  r.pres().HideWindow();
  // The exact list also fixes the order: the window is hidden before the page hears of the new
  // state.
  EXPECT_EQ(r.pageActs(), (Lines{"hide", "emit vellomar:state"}));
  const UIState s = r.app().currentState();
  EXPECT_EQ(s.viewMode, "orb");
  EXPECT_EQ(s.panelPlacement, "right");
  EXPECT_FALSE(s.windowVisible);
  EXPECT_EQ(s.popupWidth, 103);
}

// Walks through two stages on the bare app rig: first without a context, then started but with the
// page not yet ready.
TEST(PresentationCommands, BeforeThePageOnlyHideAndQuitAct) {
  app_testing::Rig rig("shell");
  App& app = rig.build();
  rig.shell.load({});
  // Without the context nothing acts at all.
  app.presentation().HideWindow();
  app.presentation().QuitApp();
  EXPECT_TRUE(rig.shell.calls().empty());
  EXPECT_FALSE(app.allowClose().load());

  app.Startup(rig.shell);
  rig.shell.clearCalls();
  rig.wiring->panelReady = true;
  app.presentation().ReturnToOrb();
  app.presentation().CollapsePanel();
  app.presentation().ExpandOrb();
  // The state is still answered before the page is ready; only the closing and the emission are
  // left out.
  const UIState closed = app.presentation().CloseDesktopHotkeySearch();
  EXPECT_EQ(closed.viewMode, "orb");
  EXPECT_TRUE(rig.shell.calls().empty()) << ::testing::PrintToString(rig.shell.callNames());
  for (const std::string& call : rig.windows.calls()) EXPECT_EQ(call, "ListDisplays()");  // the state's
  app.presentation().HideWindow();
  // HideWindow emits the state as well, yet at this stage the hide is the only call the shell
  // sees.
  EXPECT_EQ(rig.shell.callNames(), (std::vector<std::string>{"hide"}));
  app.presentation().QuitApp();
  EXPECT_TRUE(app.allowClose().load());
  // The calls were last cleared after Startup, so the list holds both commands in their order.
  EXPECT_EQ(rig.shell.callNames(), (std::vector<std::string>{"hide", "quit"}));
  app.stopTasks();
}

// The request hook runs inside ExpandOrb while its ticket is alive, which is the only moment the
// held flag can be observed.
TEST(PresentationCommands, ExpandAsksForThePanelWhileHoldingTheFlag) {
  PresRig r("shell");
  r.pres().setWindowState("orb", "left", true, 103, 103);
  r.wiring->panelReady = true;
  r.wiring->orbAnchor = platform::Rect{100, 200, 163, 263};
  bool busyDuringRequest = false;
  r.wiring->onRequest = [&] {
    busyDuringRequest = r.pres().transitions().busy();
    // Another shell shape change meanwhile is dropped.
    r.app().updateState([](AppStateFields& f) { f.desktopPanelEnabled = true; });
    // Tries a second shape change from inside the first. The switch is on just around this call
    // and is turned off again before ExpandOrb goes on.
    r.pres().showDesktopHotkeySearchWindow("hotkey");
    r.app().updateState([](AppStateFields& f) { f.desktopPanelEnabled = false; });
    // (the clock stands still, so the settings watcher does not look)
  };
  r.clear();
  r.pres().ExpandOrb();
  EXPECT_TRUE(busyDuringRequest);
  // The anchor must reach the request unchanged, with "hover" as its reason. A search that got
  // through would show in the page or window acts below.
  EXPECT_EQ(r.wiring->steps(),
            (Lines{"requestPanelWindow " + platform::plusV(platform::Rect{100, 200, 163, 263}) + " hover"}));
  // On this path ExpandOrb emits no state either, so both logs stay empty.
  EXPECT_TRUE(r.pageActs().empty());
  EXPECT_TRUE(r.windowActs().empty());
  // The ticket ends with ExpandOrb, not with the panel's answer.
  EXPECT_FALSE(r.pres().transitions().busy());
}

TEST(PresentationCommands, ExpandCases) {
  // The three rows leave ExpandOrb at different points: the first after the ticket with the panel
  // not ready, the second before any ticket is taken, the third after the ticket at the view-mode
  // check.
  struct Case {
    const char* name;
    bool desktopPanel;
    bool panelReady;
    const char* viewMode;
    Lines steps;
    Lines page;
  } cases[] = {
      {"panel not ready: the boot hint", false, false, "orb", {"showOrbPanelPreparingHint"}, {"emit vellomar:state"}},
      {"desktop panel on: the state only", true, true, "orb", {}, {"emit vellomar:state"}},
      {"not the orb view: nothing", false, true, "settings", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresRig r("shell");
    r.setDesktopPanel(c.desktopPanel);
    r.app().updateState([&](AppStateFields& f) { f.viewMode = c.viewMode; });
    r.wiring->panelReady = c.panelReady;
    r.clear();
    r.pres().ExpandOrb();
    EXPECT_EQ(r.wiring->steps(), c.steps);
    EXPECT_EQ(r.pageActs(), c.page);
    // Matters for the first and third rows, which return while a ticket is in scope. A flag left
    // held would make later shows give up.
    EXPECT_TRUE(r.transitionsIdle()) << "a ticket stayed held";
  }
  // ExpandOrb belongs to the shell. In the panel process it does nothing, not even a state
  // emission, although the panel is marked ready.
  PresRig panel("panel");
  panel.wiring->panelReady = true;
  panel.pres().ExpandOrb();
  EXPECT_TRUE(panel.wiring->steps().empty());
  EXPECT_TRUE(panel.pageActs().empty());
}

TEST(PresentationCommands, QuitInTheShellAsksThePanelThenTheSettingsWindow) {
  PresRig r("shell");
  r.windows().setOtherWindow("VellomarSettingsWindow", false);
  // Both start at values the checks below reject (0 and false are wanted), so the test also fails
  // if the hook never runs.
  std::size_t closesAtQuitRequest = 99;
  bool allowedAtClose = true;
  // Samples the world at the moment the panel is asked, which is what proves the order of the
  // steps.
  r.wiring->onQuitRequest = [&] {
    closesAtQuitRequest = r.windows().callsOf("CloseExistingWindow").size();
    allowedAtClose = r.app().allowClose().load();
  };
  // The close goes to the settings window found by its class, unmapped or
  // not (WM_DELETE_WINDOW on X11).
  r.pres().QuitApp();
  EXPECT_EQ(r.wiring->steps(), (Lines{"requestPanelQuit"}));
  EXPECT_EQ(closesAtQuitRequest, 0u) << "the settings window was closed before the panel was asked";
  // allowClose is set in quitProcess, the last step of QuitApp, so it is still false when the
  // panel is asked.
  EXPECT_FALSE(allowedAtClose);
  EXPECT_EQ(r.windows().callsOf("CloseExistingWindow"), (Lines{"CloseExistingWindow(VellomarSettingsWindow)"}));
  EXPECT_TRUE(r.app().allowClose().load());
  EXPECT_TRUE(r.shell().quitDone());

  // Outside the shell a quit ends only its own process: the panel and settings processes ask
  // nobody else.
  for (const char* mode : {"panel", "settings"}) {
    SCOPED_TRACE(mode);
    PresRig other(mode);
    other.pres().QuitApp();
    EXPECT_TRUE(other.wiring->steps().empty());
    EXPECT_TRUE(other.windows().callsOf("CloseExistingWindow").empty());
    EXPECT_TRUE(other.shell().quitDone());
  }
}

TEST(PresentationCommands, BoundUnderTheirNames) {
  PresRig r("shell");
  r.setDesktopPanel(true);
  for (const char* name : {"CloseDesktopHotkeySearch", "CloseDesktopPanelSearch"}) {
    SCOPED_TRACE(name);
    // Rebuilt for each name, since the first call has already closed the search.
    r.pres().setPanelPresentation("desktop-search");
    r.pres().setWindowState("panel", "center", true, 1920, 1040);
    r.clear();
    auto answer = r.shell().callBound(name);
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    auto state = base::json::parse(*answer);
    ASSERT_TRUE(state.ok());
    // The answer is the state after the close, so it already shows the orb view and a hidden
    // window.
    EXPECT_EQ(state->find("viewMode")->text, "orb");
    EXPECT_EQ(state->find("windowVisible")->boolean, false);
    EXPECT_EQ(r.pageActs().front(), hook("VellomarCloseSearch"));
  }
  ASSERT_TRUE(r.shell().callBound("SetDraggingOut", "[true]").ok());
  EXPECT_TRUE(r.pres().draggingOut());
  ASSERT_TRUE(r.shell().callBound("SetDraggingOut", "[false]").ok());
  EXPECT_FALSE(r.pres().draggingOut());
  // The blanks are trimmed to nothing, and the paste's own error must come through the handler
  // unchanged.
  auto pasted = r.shell().callBound("PasteFileAtCursor", "[\"   \"]");
  ASSERT_FALSE(pasted.ok());
  EXPECT_EQ(pasted.error().text(), "file paste path is empty");
  for (const char* name : {"HideWindow", "ReturnToOrb", "CollapsePanel", "ExpandOrb", "QuitApp"}) {
    // Only the binding and an answer without error are checked here; the effects have their own
    // tests above.
    auto st = r.shell().callBound(name);
    EXPECT_TRUE(st.ok()) << name << ": " << (st.ok() ? "" : st.error().text());
  }
}

// ---- drag-out ------------------------------------------------------------------

TEST(PresentationDragOut, AMarkClearsItself15SecondsAfterTheLastSet) {
  PresRig r("panel");
  Presentation& p = r.pres();
  // Marks and waits until its watchdog sleeps on the clock.
  const auto mark = [&](bool on) {
    // Real time for threads woken by an earlier advance to leave the sleeper count before it is
    // read as the baseline.
    std::this_thread::sleep_for(20ms);
    const int before = r.clock().sleepers();
    p.SetDraggingOut(on);
    if (on) {
      // Without this wait the clock could advance before the new watchdog sleeps, and its 15 s
      // would start too late. A clear starts no watchdog, so it has nothing to wait for.
      ASSERT_TRUE(r.clock().waitForSleepers(before + 1));
    }
  };
  mark(true);
  r.clock().advance(10s);
  EXPECT_TRUE(p.draggingOut());
  mark(true);
  // The first watchdog wakes at 15 s and leaves the newer mark alone.
  r.clock().advance(5s);
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(p.draggingOut());
  // The second mark was set at 10 s and the clock stood at 15 s, so this brings it to an age of
  // 14.999 s, one millisecond short of its end.
  r.clock().advance(9999ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(p.draggingOut());
  r.clock().advance(1ms);
  // The clearing happens on the watchdog's thread, so it is polled for instead of read once.
  EXPECT_TRUE(eventually([&] { return !p.draggingOut(); }));
  // The watchdog clears the flag bit without counting up: the word goes from 5 (sequence 2,
  // marked) to 4, which is still sequence 2.
  EXPECT_EQ(p.draggingOutSequence(), 2u);

  // A clear ends the mark at once; the watchdog of the earlier mark then
  // clears nothing of a later one.
  mark(true);
  mark(false);
  EXPECT_FALSE(p.draggingOut());
  r.clock().advance(5s);
  mark(true);
  // The watchdog of sequence 3 wakes expecting the word 7, but the word is now 11 (sequence 5,
  // marked), so its exchange fails. The newest mark is only 10 s old.
  r.clock().advance(10s);  // the first of these watchdogs is due
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(p.draggingOut());
  // Clears count as well as marks: two marks above, then mark, clear and mark make 5.
  EXPECT_EQ(p.draggingOutSequence(), 5u);
}

// ---- paste ---------------------------------------------------------------------

struct PasteRig {
  // Lists two desktop items but creates only notes.txt, so gone.txt passes the listing check and
  // fails at the stat.
  PasteRig() : r("panel") {
    file = dir.path() + "/notes.txt";
    std::ofstream(file) << "x";
    desktop::Snapshot s = app_testing::readyDesktop();
    app_testing::editItems(s, [&](std::vector<desktop::Item>& items) {
      for (const std::string& path : {file, dir.path() + "/gone.txt"}) {
        desktop::Item item;
        item.ID = item.Path = path;
        items.push_back(item);
      }
    });
    {
      std::lock_guard<std::mutex> lock(r.rig.desktop->mu);
      r.rig.desktop->snapshot = s;
    }
    // Records the path and whether the mark is set during the paste. It holds a pointer to this
    // rig, so the rig must not be copied or moved.
    r.pres().setFilePaster([this](const std::string& path) -> base::Status {
      pasted.push_back(path);
      markDuringPaste = r.pres().draggingOut();
      if (pasteError) return base::Error(*pasteError);
      return {};
    });
  }
  // Declared before the app rig and therefore destroyed after it, so the files outlast the app
  // that lists them.
  testing_support::TempDir dir;
  PresRig r;
  std::string file;
  Lines pasted;
  bool markDuringPaste = false;
  std::optional<std::string> pasteError;
};

TEST(PresentationPaste, PathChecksAndTheMark) {
  PasteRig pr;
  Presentation& p = pr.r.pres();
  const std::string gone = pr.dir.path() + "/gone.txt";
  // The failing rows follow the order of the checks: blank path, unlisted path, missing file. The
  // last two show that blanks around the path and dot segments are cleaned away before the listing
  // check.
  struct Case {
    std::string path;
    std::string error;  // empty: pasted
    bool marked;        // the mark was set (and cleared) around the paste
  } cases[] = {
      {" \t\u00a0 ", "file paste path is empty", false},
      {"/etc/passwd", "file paste path is not a listed desktop item: \"/etc/passwd\"", false},
      {gone, "stat file paste path: stat " + gone + ": no such file or directory", false},
      {"  " + pr.file + "  ", "", true},
      {pr.dir.path() + "/./sub/../notes.txt", "", true},
  };
  std::uint64_t sequence = p.draggingOutSequence();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    pr.pasted.clear();
    base::Status st = p.PasteFileAtCursor(c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << st.error().text();
      // The paster gets the cleaned path, not the text passed in: "/./sub/../notes.txt" arrives as
      // the plain path of notes.txt.
      EXPECT_EQ(pr.pasted, (Lines{pr.file}));
      EXPECT_TRUE(pr.markDuringPaste);
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().text(), c.error);
      EXPECT_TRUE(pr.pasted.empty());
    }
    // Setting and clearing the mark each add one, so a paste that reaches the paster adds 2. A
    // refused path returns before the mark and adds 0.
    EXPECT_EQ(p.draggingOutSequence(), sequence + (c.marked ? 2 : 0));
    sequence = p.draggingOutSequence();
    EXPECT_FALSE(p.draggingOut());
  }
  // A failed paste is returned and still clears the mark.
  pr.pasteError = "no target window";
  // The paster's error is held until the mark is cleared and then returned as it is.
  base::Status st = p.PasteFileAtCursor(pr.file);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "no target window");
  EXPECT_FALSE(p.draggingOut());
}

}  // namespace
}  // namespace vellomar
