// Window lookup rules over a fake window tree.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "platform/window_lookup.h"
#include "platform/window_test_fakes.h"

namespace vellomar::platform {
namespace {

using test_fakes::FakeWindow;
using test_fakes::FakeWindowTree;
using test_fakes::kOtherPid;
using test_fakes::kOwnPid;

// The class handed to the lookup as its own and given to the fake windows meant to match it. The
// fake tree compares classes exactly, so any difference in spelling or spaces counts as another
// class.
constexpr const char* kClass = "VellomarShellWindow";

// One row of the table below. setUp gets the lookup as well as the tree, so a row can set a class
// or hand over a handle before the single query is made.
struct LookupCase {
  const char* name;
  std::function<void(FakeWindowTree&, WindowLookup&)> setUp;
  std::string expected;  // the handle found, or the error text
};

// Folds a found handle and an error into one string, so a table row can expect either with the
// same comparison: handle 10 becomes "10", a failure becomes its text.
std::string lookupResult(WindowLookup& lookup) {
  auto w = lookup.currentProcessWindowHandle();
  return w.ok() ? base::formatInt(*w) : w.error().text();
}

// Each row runs against its own tree, clock and lookup, so no cached window carries over from the
// row before.
TEST(WindowLookupOwnWindow, FindsTheWindowByTheRulesOfTheCache) {
  const std::vector<LookupCase> cases = {
      {"no window yet", [](FakeWindowTree&, WindowLookup&) {}, "visible window for current process not found"},
      {"a visible window of this process, no class",
       [](FakeWindowTree& t, WindowLookup&) { t.windows.push_back(FakeWindow{.id = 10}); }, "10"},
      {"a window without a size is no window yet",
       [](FakeWindowTree& t, WindowLookup&) { t.windows.push_back(FakeWindow{.id = 10, .rect = Rect{5, 5, 5, 50}}); },
       "visible window for current process not found"},
      {"hidden and no class: not accepted",
       [](FakeWindowTree& t, WindowLookup&) {
         // The same window as in the next row. The only difference there is that the lookup has
         // been told the class, which is what makes a hidden window acceptable.
         t.windows.push_back(FakeWindow{.id = 10, .cls = kClass, .visible = false});
       },
       "visible window for current process not found"},
      {"hidden with the class set: found by class",
       [](FakeWindowTree& t, WindowLookup& l) {
         t.windows.push_back(FakeWindow{.id = 10, .cls = kClass, .visible = false});
         // The spaces are deliberate: the fake tree compares classes exactly, so window 10 is
         // found only if the lookup trims the name before it searches.
         l.SetCurrentProcessWindowClassName("  VellomarShellWindow ");
       },
       "10"},
      {"another process owns the first window of the class: the walk takes ours",
       [](FakeWindowTree& t, WindowLookup& l) {
         // The search by class returns 20, the first match, and its pid is not ours. The walk then
         // goes from the top: 20 is foreign, 11 is hidden, 12 is visible and ours. It is taken
         // although its class is "dialog", and 13 is not needed.
         t.windows.push_back(FakeWindow{.id = 20, .pid = kOtherPid, .cls = kClass});
         t.windows.push_back(FakeWindow{.id = 11, .visible = false});
         t.windows.push_back(FakeWindow{.id = 12, .cls = "dialog"});
         t.windows.push_back(FakeWindow{.id = 13});
         l.SetCurrentProcessWindowClassName(kClass);
       },
       "12"},
      {"a handed-over window is taken before any search",
       [](FakeWindowTree& t, WindowLookup& l) {
         t.windows.push_back(FakeWindow{.id = 13});
         t.windows.push_back(FakeWindow{.id = 14, .visible = false});
         // A walk would stop at the visible window 13 and skip the hidden 14. The answer 14
         // therefore shows that the handed-over handle comes first and need not be visible.
         l.SetCurrentProcessWindowHandle(14);
       },
       "14"},
      {"a handed-over window of another process is refused",
       [](FakeWindowTree& t, WindowLookup& l) {
         t.windows.push_back(FakeWindow{.id = 13});
         t.windows.push_back(FakeWindow{.id = 20, .pid = kOtherPid});
         // The handle exists and is visible, so its pid is the one reason to refuse it. The lookup
         // then falls back to the walk and finds 13.
         l.SetCurrentProcessWindowHandle(20);
       },
       "13"},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindowTree tree;
    base::FakeClock clock;
    WindowLookup lookup(tree, clock);
    c.setUp(tree, lookup);
    EXPECT_EQ(lookupResult(lookup), c.expected);
  }
}

// The own window 10 of the lookup's class, in a tree of its own.
struct ClassedWindow {
  FakeWindowTree tree;
  base::FakeClock clock;
  // Must stay below tree and clock: members are built in order of declaration, and the lookup
  // keeps reading both after its construction. The tests also unpack the three members by
  // position, so a new or moved member changes what their names refer to.
  WindowLookup lookup{tree, clock};
  ClassedWindow() {
    lookup.SetCurrentProcessWindowClassName(kClass);
    tree.windows.push_back(FakeWindow{.id = 10, .cls = kClass});
  }
};

TEST(WindowLookupOwnWindow, CachedWindowStaysWhileItLivesAndIsDroppedWhenItDies) {
  ClassedWindow rig;
  auto& [tree, clock, lookup] = rig;
  ASSERT_EQ(lookupResult(lookup), "10");
  // Taken after the first lookup has filled the cache, so that a later comparison shows whether
  // another search by class took place.
  const int lookups = tree.classLookups;
  // The pointer poll asks many times a second: a cached window is only
  // checked for being alive, never for its owner or size again.
  const int owners = tree.ownerReads, rects = tree.rectReads;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(lookupResult(lookup), "10");
  EXPECT_EQ(tree.ownerReads, owners);
  EXPECT_EQ(tree.rectReads, rects);

  // Hidden (and, say, no longer found by class): the cache still answers.
  tree.find(10)->visible = false;
  // With the window hidden and its class gone, neither the walk nor the search by class could find
  // 10 again, so the answer 10 has to come from the cache.
  tree.find(10)->cls = "";
  EXPECT_EQ(lookupResult(lookup), "10");
  EXPECT_EQ(tree.classLookups, lookups);

  // The window died: looked up again at the next check.
  tree.remove(10);
  tree.windows.push_back(FakeWindow{.id = 30, .cls = kClass});
  // Time has to pass here, because lookups close together share one check of life. Without this
  // step the lookup could still answer with the dead window 10.
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(lookupResult(lookup), "30");

  // Without a class a cached window must stay visible, at every lookup.
  lookup.SetCurrentProcessWindowClassName("");
  tree.windows.push_back(FakeWindow{.id = 31});
  ASSERT_EQ(lookupResult(lookup), "30");
  // The clock stands still here, so the answer 31 requires visibility to be read afresh on this
  // lookup. Reusing an earlier check would still give 30.
  tree.find(30)->visible = false;
  EXPECT_EQ(lookupResult(lookup), "31");
}

// Counts the questions put to the window system per poll tick. The fake's stateReads covers
// isWindow and isVisible together, so asking both for one tick would show up as 2.
TEST(WindowLookupOwnWindow, APollTickAsksOnceWhetherTheWindowLivesAndIsShown) {
  ClassedWindow rig;
  auto& [tree, clock, lookup] = rig;
  ASSERT_EQ(lookupResult(lookup), "10");

  // A tick: is it shown, then its rectangle and scale (two more lookups).
  clock.advance(std::chrono::milliseconds(120));
  // Taken after the first lookup, whose own reads while filling the cache must not count towards
  // the tick.
  int before = tree.stateReads;
  ASSERT_TRUE(lookup.currentProcessWindowVisible().value());
  ASSERT_EQ(lookupResult(lookup), "10");
  ASSERT_EQ(lookupResult(lookup), "10");
  // The visibility question doubles as the check of life, so the two handle lookups that follow at
  // the same clock time add no read.
  EXPECT_EQ(tree.stateReads - before, 1);

  // The next tick without the visibility question: one check of life.
  clock.advance(std::chrono::milliseconds(120));
  before = tree.stateReads;
  ASSERT_EQ(lookupResult(lookup), "10");
  // Same clock time as the line before, so this lookup reuses that check and the count stays at 1.
  ASSERT_EQ(lookupResult(lookup), "10");
  EXPECT_EQ(tree.stateReads - before, 1);

  // Hidden: the answer is false, the window is still ours.
  tree.find(10)->visible = false;
  // The clock has not moved since the last check, yet the answer has to change: visibility is read
  // again for this question, while the handle stays cached because the class is set.
  EXPECT_FALSE(lookup.currentProcessWindowVisible().value());
  EXPECT_EQ(lookupResult(lookup), "10");

  // Without any window the lookup's error is the answer.
  tree.remove(10);
  // Drops the cached handle at once. The clock has not moved since the last check of life, so the
  // removal alone might go unnoticed.
  lookup.InvalidateCurrentProcessWindowCache();
  auto none = lookup.currentProcessWindowVisible();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "visible window for current process not found");
}

// Window 10 would satisfy the walk, but walkFails makes enumWindows return its error before
// visiting anything. The lookup reports its usual text rather than the walk's own, unlike
// resolveDesktopHandles, which passes the walk's error on.
TEST(WindowLookupOwnWindow, AFailedWalkIsNotFound) {
  FakeWindowTree tree;
  tree.windows.push_back(FakeWindow{.id = 10});
  tree.walkFails = true;
  base::FakeClock clock;
  WindowLookup lookup(tree, clock);
  EXPECT_EQ(lookupResult(lookup), "visible window for current process not found");
}

// These queries are about windows of any process, found by class: window 40 belongs to another
// pid. A hidden window exists but is not visible, and it can be closed once found.
TEST(WindowLookupOtherInstances, ExistsVisibleAndClose) {
  FakeWindowTree tree;
  base::FakeClock clock;
  WindowLookup lookup(tree, clock);
  tree.windows.push_back(FakeWindow{.id = 40, .pid = kOtherPid, .cls = "VellomarPanelWindow", .visible = false});
  EXPECT_TRUE(lookup.WindowExists("VellomarPanelWindow"));
  EXPECT_FALSE(lookup.WindowVisible("VellomarPanelWindow"));
  tree.find(40)->visible = true;
  EXPECT_TRUE(lookup.WindowVisible("VellomarPanelWindow"));
  EXPECT_FALSE(lookup.WindowExists("VellomarSettingsWindow"));
  EXPECT_FALSE(lookup.CloseExistingWindow("VellomarSettingsWindow"));
  EXPECT_TRUE(lookup.CloseExistingWindow("VellomarPanelWindow"));
  // A single entry also shows that the failed close of the settings window sent no request.
  EXPECT_EQ(tree.actions, std::vector<std::string>{"close 40"});
}

// Another copy of the program on the same display (its own runtime folder)
// has windows of the same classes: only this copy's windows are found,
// whichever is on top.
TEST(WindowLookupOtherInstances, OnlyWindowsOfThisCopyAreFound) {
  FakeWindowTree tree;
  base::FakeClock clock;
  WindowLookup lookup(tree, clock);
  // From here on the lookup asks the tree for windows carrying this mark, so both the class and
  // the mark have to match.
  lookup.SetCopyMark("/run/user/1000/vellomar");
  tree.windows.push_back(
      FakeWindow{.id = 40, .pid = kOtherPid, .cls = "VellomarShellWindow", .mark = "/tmp/other/vellomar"});
  tree.windows.push_back(FakeWindow{.id = 41, .pid = kOtherPid, .cls = "VellomarPanelWindow"});
  EXPECT_FALSE(lookup.WindowExists("VellomarShellWindow"));
  EXPECT_FALSE(lookup.WindowVisible("VellomarShellWindow"));
  EXPECT_FALSE(lookup.CloseExistingWindow("VellomarShellWindow"));
  EXPECT_FALSE(lookup.WindowExists("VellomarPanelWindow"));  // no mark: not this copy's

  // Appended last, so it lies below window 40 of the same class. Finding it shows that the search
  // passes over a higher window with a foreign mark instead of stopping there.
  tree.windows.push_back(
      FakeWindow{.id = 50, .pid = kOtherPid, .cls = "VellomarShellWindow", .mark = "/run/user/1000/vellomar"});
  EXPECT_TRUE(lookup.WindowExists("VellomarShellWindow"));
  EXPECT_TRUE(lookup.WindowVisible("VellomarShellWindow"));
  EXPECT_TRUE(lookup.ActivateExistingWindow("VellomarShellWindow"));
  EXPECT_TRUE(lookup.CloseExistingWindow("VellomarShellWindow"));
  // The extra parentheses keep the comma inside the braces from being read as a separator between
  // macro arguments.
  EXPECT_EQ(tree.actions, (std::vector<std::string>{"activate 50", "close 50"}));

  // Without a mark of its own the lookup takes any window of the class.
  WindowLookup unmarked(tree, clock);
  // An empty mark matches every window in the fake search, so even window 41, which has no mark,
  // is found.
  EXPECT_TRUE(unmarked.WindowExists("VellomarPanelWindow"));
}

// Handle 0 and an unknown handle give different errors, the second naming the handle in
// hexadecimal. getClassName has no error to return: an unreadable class becomes "unknown" and
// handle 0 an empty string.
TEST(WindowLookupOtherInstances, VisibilityChecksTheHandleFirst) {
  FakeWindowTree tree;
  base::FakeClock clock;
  WindowLookup lookup(tree, clock);
  EXPECT_EQ(lookup.isWindowVisible(0).error().text(), "could not locate the desktop icon window");
  EXPECT_EQ(lookup.isWindowVisible(0x1A2B).error().text(), "invalid window handle: 0x1A2B");
  tree.windows.push_back(FakeWindow{.id = 7, .cls = "x", .classUnreadable = true});
  EXPECT_EQ(lookup.getClassName(7), "unknown");
  EXPECT_EQ(lookup.getClassName(0), "");
}

// Runs ActivateExistingWindow on a task and moves the fake clock 50 ms at a
// time until it answers; `atLook` runs before each look of the task.
bool activateWithClock(FakeWindowTree& tree, const std::function<void(int)>& atLook, int& looks) {
  base::FakeClock clock;
  WindowLookup lookup(tree, clock);
  std::atomic<bool> done{false};
  // A plain bool is enough: the task writes it before setting done, and it is read here after the
  // join.
  bool answer = false;
  std::thread task([&] {
    answer = lookup.ActivateExistingWindow("VellomarSettingsWindow");
    done = true;
  });
  looks = 0;
  while (!done) {
    // The wait is bounded so that done is tested again. A task that finishes without another sleep
    // would otherwise leave this loop waiting for a sleeper that does not come.
    if (!clock.waitForSleepers(1, std::chrono::milliseconds(20))) continue;
    // The task is parked in the clock at this point, so atLook may change the tree's plain vector.
    // After the advance below, the same change would race with the task's search.
    atLook(++looks);
    // Must be read before the clock moves. If the task had already made its next look, the loop
    // below would wait for one more while the task sleeps on a clock that nobody advances.
    const int seen = tree.classLookups;
    clock.advance(std::chrono::milliseconds(50));
    // One look per step of the clock.
    while (!done && tree.classLookups == seen) std::this_thread::yield();
  }
  // Has to come before the clock and the lookup go out of scope, since the task uses both.
  task.join();
  return answer;
}

TEST(WindowLookupOtherInstances, ActivateLooksEvery50msAndGivesUpAfter1500ms) {
  FakeWindowTree tree;
  int looks = 0;
  EXPECT_FALSE(activateWithClock(tree, [](int) {}, looks));
  // At 0, 50, ..., 1500 ms: 31 looks, 30 sleeps.
  EXPECT_EQ(tree.classLookups, 31);
  EXPECT_TRUE(tree.actions.empty());

  FakeWindowTree later;
  EXPECT_TRUE(activateWithClock(
      later,
      [&](int sleeps) {
        // The 20th sleep starts at 950 ms, so the window appears just before the look at 1000 ms,
        // the 21st and well inside the limit.
        if (sleeps == 20) later.windows.push_back(FakeWindow{.id = 50, .pid = kOtherPid, .cls = "VellomarSettingsWindow"});
      },
      looks));
  EXPECT_EQ(later.actions, std::vector<std::string>{"activate 50"});
}

// One row: extra lists the windows besides our own window 10, and hit is the handle the fake
// reports under the point, 0 for none.
struct CoverageCase {
  const char* name;
  std::vector<FakeWindow> extra;
  WindowHandle hit;
  bool uncovered;
};

TEST(WindowLookupCoverage, ForeignWindowsCoverAndOursOrTheDesktopsDoNot) {
  // The root decides for child windows: 21 climbs to the foreign 20 and covers, 22 climbs to our
  // 10 and 26 to the desktop 25, so neither covers. Window 27 names a parent that is not in the
  // tree, so it has no root and counts as a foreign cover. The spaces around the taskbar class
  // require trimming before the comparison.
  const std::vector<CoverageCase> cases = {
      {"nothing under the point", {}, 0, true},
      {"the own window", {}, 10, true},
      {"a child of the own window", {FakeWindow{.id = 11, .parent = 10}}, 11, true},
      {"another window of this process", {FakeWindow{.id = 12}}, 12, true},
      {"a foreign top-level window (its own root)", {FakeWindow{.id = 20, .pid = kOtherPid}}, 20, false},
      {"a foreign child control with a foreign root",
       {FakeWindow{.id = 20, .pid = kOtherPid}, FakeWindow{.id = 21, .pid = kOtherPid, .parent = 20}},
       21,
       false},
      {"a foreign child of our window",
       {FakeWindow{.id = 22, .pid = kOtherPid, .parent = 10}},
       22,
       true},
      {"the taskbar by class", {FakeWindow{.id = 23, .pid = kOtherPid, .cls = " Shell_TrayWnd "}}, 23, true},
      {"a dock", {FakeWindow{.id = 24, .pid = kOtherPid, .kind = WindowKind::Dock}}, 24, true},
      {"the desktop window", {FakeWindow{.id = 25, .pid = kOtherPid, .kind = WindowKind::Desktop}}, 25, true},
      {"a foreign child of the desktop",
       {FakeWindow{.id = 25, .pid = kOtherPid, .kind = WindowKind::Desktop},
        FakeWindow{.id = 26, .pid = kOtherPid, .parent = 25}},
       26,
       true},
      {"a hit window without a root", {FakeWindow{.id = 27, .pid = kOtherPid, .parent = 999}}, 27, false},
  };
  for (const CoverageCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindowTree tree;
    tree.windows.push_back(FakeWindow{.id = 10, .cls = kClass});
    for (const FakeWindow& w : c.extra) tree.windows.push_back(w);
    // The fake returns this handle for any coordinates, so the 5, 5 below has no influence on the
    // result.
    tree.hit = c.hit;
    base::FakeClock clock;
    WindowLookup lookup(tree, clock);
    auto uncovered = lookup.CurrentWindowPointUncovered(5, 5);
    ASSERT_TRUE(uncovered.ok()) << uncovered.error().text();
    EXPECT_EQ(*uncovered, c.uncovered);
  }
}

// Nothing lies under the point, which would mean uncovered if our own window existed. The failed
// lookup of that window takes precedence.
TEST(WindowLookupCoverage, WithoutTheOwnWindowTheLookupErrorIsReturned) {
  FakeWindowTree tree;
  base::FakeClock clock;
  WindowLookup lookup(tree, clock);
  EXPECT_EQ(lookup.CurrentWindowPointUncovered(1, 1).error().text(), "visible window for current process not found");
}

TEST(WindowLookupDesktop, IconHostUnderProgmanWorkerWOrTheDesktopWindow) {
  base::FakeClock clock;
  {
    SCOPED_TRACE("under Progman, the list view titled FolderView");
    FakeWindowTree tree;
    // Window 4 comes first and has the right class but another title, so the expected 5 shows that
    // the title is used to choose among the list views.
    tree.windows = {FakeWindow{.id = 2, .pid = kOtherPid, .cls = "Progman"},
                    FakeWindow{.id = 3, .pid = kOtherPid, .cls = "SHELLDLL_DefView", .parent = 2},
                    FakeWindow{.id = 4, .pid = kOtherPid, .cls = "SysListView32", .parent = 3, .title = "other"},
                    FakeWindow{.id = 5, .pid = kOtherPid, .cls = "SysListView32", .parent = 3, .title = "FolderView"}};
    WindowLookup lookup(tree, clock);
    auto h = lookup.resolveDesktopHandles();
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->Root, 2u);
    EXPECT_EQ(h->RootClass, "Progman");
    EXPECT_EQ(h->ShellView, 3u);
    EXPECT_EQ(h->ListView, 5u);
  }
  {
    SCOPED_TRACE("icons under a WorkerW window, Progman empty");
    FakeWindowTree tree;
    // Progman has no view below it, so the search must go on to the WorkerW window. List view 8
    // has no title, which shows that the class alone is enough when no view is titled FolderView.
    tree.windows = {FakeWindow{.id = 2, .pid = kOtherPid, .cls = "Progman"},
                    FakeWindow{.id = 6, .pid = kOtherPid, .cls = "WorkerW"},
                    FakeWindow{.id = 7, .pid = kOtherPid, .cls = "SHELLDLL_DefView", .parent = 6},
                    FakeWindow{.id = 8, .pid = kOtherPid, .cls = "SysListView32", .parent = 7}};
    WindowLookup lookup(tree, clock);
    auto h = lookup.resolveDesktopHandles();
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->Root, 6u);
    EXPECT_EQ(h->RootClass, "WorkerW");
    EXPECT_EQ(h->ListView, 8u);
  }
  {
    SCOPED_TRACE("a desktop-typed window stands in");
    FakeWindowTree tree;
    // There is no shell view or list view at all. The window's kind is what qualifies it, and it
    // serves as both Root and ListView.
    tree.windows = {FakeWindow{.id = 9, .pid = kOtherPid, .cls = "Desktop", .kind = WindowKind::Desktop}};
    WindowLookup lookup(tree, clock);
    auto h = lookup.resolveDesktopHandles();
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->Root, 9u);
    EXPECT_EQ(h->ListView, 9u);
    EXPECT_EQ(*lookup.desktopAttachmentWindow(), 9u);
  }
}

TEST(WindowLookupDesktop, WithoutADesktopWindowTheRootIsTheAttachmentWindow) {
  base::FakeClock clock;
  FakeWindowTree tree;
  tree.windows = {FakeWindow{.id = 10}};
  WindowLookup lookup(tree, clock);
  EXPECT_EQ(lookup.resolveDesktopHandles().error().text(), "could not locate the desktop icon window");
  // The attachment window has a fallback that the icon host lacks: the screen root, which is 1 in
  // the fake.
  EXPECT_EQ(*lookup.desktopAttachmentWindow(), tree.root);

  // A failed walk replaces the general text with the walk's own error, so the two causes can be
  // told apart.
  tree.walkFails = true;
  EXPECT_EQ(lookup.resolveDesktopHandles().error().text(), "EnumWindows failed: Access is denied.");
  // Without a screen root there is nothing left to fall back to, so the attachment lookup now
  // fails too and wraps the error of the walk.
  tree.root = 0;
  EXPECT_EQ(lookup.desktopAttachmentWindow().error().text(),
            "desktop attachment window not found: EnumWindows failed: Access is denied.");
}

}  // namespace
}  // namespace vellomar::platform
