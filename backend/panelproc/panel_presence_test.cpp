/*
 * Tests the presence records from both sides on a fake clock and fake shared blocks. First come
 * the plain functions, then the shell's keeper, which reads the records and starts panels, and
 * last the panel's heartbeats and its watch for the shell's window. The background tasks sleep on
 * the fake clock, so a test waits until the task sleeps, advances the time and then waits for the
 * effect. Advancing before the task sleeps would let it miss the step.
 */
#include "panelproc/panel_presence.h"

#include <gtest/gtest.h>

#include "panelproc/panel_heartbeat.h"
#include "panelproc/panel_keeper.h"
#include "panelproc/panel_request.h"
#include "panelproc/panel_test_support.h"
#include "tests/support/fake_shared_state.h"
#include "tests/support/fake_window_system.h"

namespace vellomar {
namespace {

using panel_testing::eventually;
using panel_testing::LogCapture;
using std::chrono::milliseconds;
using testing_support::FakeSharedStateBlocks;
using testing_support::FakeWindowSystem;

TEST(PanelPresence, FreshnessTable) {
  base::FakeClock clock;
  // The fake clock moves only when advanced, so the ages in the table are exact.
  const std::int64_t now = clock.unixMillis();
  struct Row {
    std::string payload;
    bool fresh;
  };
  // Builds the record byte for byte as the writer encodes it, which lets the checks at the end
  // compare whole strings.
  const auto rec = [](bool active, std::int64_t at) {
    return std::string(R"({"active":)") + (active ? "true" : "false") + R"(,"updatedAt":)" + std::to_string(at) + "}";
  };
  // The age limit of 3000 ms is still fresh and 3100 is not. The remaining rows are refused for a
  // zero time, an inactive record, a time in the future, text that is not JSON and a string where
  // a bool belongs.
  const Row rows[] = {
      {rec(true, now - 2900), true},  {rec(true, now - 3000), true}, {rec(true, now - 3100), false},
      {rec(true, 0), false},          {rec(false, now - 10), false}, {rec(true, now + 5000), false},
      {"garbage", false},             {R"({"active":"true","updatedAt":1})", false},
  };
  for (const Row& r : rows) {
    FakeSharedStateBlocks blocks;
    ASSERT_TRUE(blocks.WriteSharedState(kPanelReadyBlock, r.payload).ok());
    EXPECT_EQ(panelPresenceRecently(blocks, clock, kPanelReadyBlock, kPanelPresenceMaxAgeMillis), r.fresh)
        << r.payload << " at " << now;
  }
  FakeSharedStateBlocks blocks;
  EXPECT_FALSE(panelPresenceRecently(blocks, clock, kPanelReadyBlock, 3000));  // never written
  // The record is a day old, which only a maximum age of 0 lets through.
  ASSERT_TRUE(blocks.WriteSharedState(kPanelReadyBlock, rec(true, now - 86'400'000)).ok());
  EXPECT_TRUE(panelPresenceRecently(blocks, clock, kPanelReadyBlock, 0)) << "no maximum age";

  ASSERT_TRUE(writePanelPresenceState(blocks, clock, kPanelAliveBlock, true).ok());
  EXPECT_EQ(*blocks.peek(kPanelAliveBlock), rec(true, now));
  ASSERT_TRUE(writePanelPresenceState(blocks, clock, kPanelAliveBlock, false).ok());
  EXPECT_EQ(*blocks.peek(kPanelAliveBlock), R"({"active":false,"updatedAt":0})");
}

TEST(PanelPresence, ReadinessIsAFreshReadyRecordOrAVisiblePanelWindow) {
  FakeSharedStateBlocks blocks;
  base::FakeClock clock;
  FakeWindowSystem windows;
  EXPECT_FALSE(panelReadyForActivation(blocks, clock, windows));
  windows.setOtherWindow(std::string(kPanelWindowClass), false);
  EXPECT_FALSE(panelReadyForActivation(blocks, clock, windows)) << "an unmapped panel is not ready";
  windows.setOtherWindow(std::string(kPanelWindowClass), true);
  EXPECT_TRUE(panelReadyForActivation(blocks, clock, windows));
  // The window goes before the record is written, so the next check passes on the Ready record
  // alone.
  windows.removeOtherWindow(std::string(kPanelWindowClass));
  ASSERT_TRUE(writePanelPresenceState(blocks, clock, kPanelReadyBlock, true).ok());
  EXPECT_TRUE(panelReadyForActivation(blocks, clock, windows));
  // 3100 ms is past the 3000 ms limit and no window is left, so both proofs fail.
  clock.advance(milliseconds(3100));
  EXPECT_FALSE(panelReadyForActivation(blocks, clock, windows));
}

TEST(PanelPresence, SpawnThrottle) {
  struct Row {
    std::int64_t first, second;
    bool secondAllowed;
  };
  // The gaps are 1000, 2999 and 3000 ms, and only the last reaches the throttle time.
  const Row rows[] = {{10'000, 11'000, false}, {10'000, 12'999, false}, {10'000, 13'000, true},
                      {10'000, 10'000, true},  // not earlier than now
                      {10'000, 9'000, true}};  // a last claim in the future
  for (const Row& r : rows) {
    // A new throttle for each row: its last claim is 0, so the first claim is granted whatever its
    // time.
    PanelSpawnThrottle t;
    EXPECT_TRUE(t.claim(r.first));
    EXPECT_EQ(t.claim(r.second), r.secondAllowed) << r.first << " then " << r.second;
  }
}

// ---- shell side -----------------------------------------------------------

struct KeeperRig {
  // The keeper is declared last and so destroyed first, while the blocks, clock and counters its
  // callbacks use still exist.
  FakeSharedStateBlocks blocks;
  base::FakeClock clock;
  FakeWindowSystem windows;
  std::atomic<int> launches{0};
  // Not guarded, so a test sets it before it starts the keeper.
  base::Status launchResult;
  std::atomic<bool> orbView{true};
  // Counts the calls of the view callback, which tick() takes as the sign that a keeper round has
  // begun.
  std::atomic<int> ticks{0};
  std::mutex mu;
  std::vector<bool> readiness;
  ShellPanelKeeper keeper{{blocks, clock, windows,
                           [this] {
                             ++launches;
                             return launchResult;
                           },
                           [this] {
                             ++ticks;
                             return orbView.load();
                           },
                           [this](bool r) {
                             std::lock_guard<std::mutex> lock(mu);
                             readiness.push_back(r);
                           }}};
  // One keeper period, then waits until that tick is done and the keeper
  // sleeps again.
  void tick(base::Duration d) {
    // A sleep that began only after the advance would be measured from the new time, and this
    // round would never come.
    ASSERT_TRUE(clock.waitForSleepers(1));
    const int before = ticks.load();
    clock.advance(d);
    ASSERT_TRUE(eventually([&] { return ticks.load() > before; }));
    // The view callback runs inside the round, so the count alone does not show that the launch
    // decision is made. The keeper sleeping again does.
    ASSERT_TRUE(clock.waitForSleepers(1));
  }
  // The readiness watcher's period: each check reads the Ready block.
  void readinessTick(base::Duration d) {
    ASSERT_TRUE(clock.waitForSleepers(1));
    // The watcher does not call the view callback, so its rounds are recognised by their reads of
    // the Ready block.
    const int before = blocks.readCount(kPanelReadyBlock);
    clock.advance(d);
    ASSERT_TRUE(eventually([&] { return blocks.readCount(kPanelReadyBlock) > before; }));
    ASSERT_TRUE(clock.waitForSleepers(1));
  }
  std::vector<bool> seen() {
    std::lock_guard<std::mutex> lock(mu);
    return readiness;
  }
};

TEST(PanelKeeper, WarmupStartsAPanel200MsLaterUnlessOneWasJustStarted) {
  LogCapture logs;
  KeeperRig rig;
  // The launch fails, so that the warm-up has an error to log.
  rig.launchResult = base::Error("start panel process: no such file or directory");
  rig.keeper.startPanelWindowWarmup();
  ASSERT_TRUE(rig.clock.waitForSleepers(1));
  // One millisecond short of the delay nothing may start; the next millisecond completes the 200.
  rig.clock.advance(milliseconds(199));
  EXPECT_EQ(rig.launches.load(), 0);
  rig.clock.advance(milliseconds(1));
  ASSERT_TRUE(eventually([&] { return rig.launches.load() == 1; }));
  // The launch is counted before its error is logged, so the line needs a wait of its own.
  ASSERT_TRUE(eventually([&] { return logs.lines().size() == 1; }));
  EXPECT_EQ(logs.lines()[0], "panel warmup failed: start panel process: no such file or directory");

  // 1 s after the claim a second warm-up is throttled.
  rig.clock.advance(milliseconds(800));
  rig.keeper.startPanelWindowWarmup();
  ASSERT_TRUE(rig.clock.waitForSleepers(1));
  rig.clock.advance(milliseconds(200));
  // No launch is expected, so the end of the sleep is the sign that the second warm-up's delay is
  // over. The first launch failed, yet its claim still holds: 1000 ms is less than 3000.
  ASSERT_TRUE(eventually([&] { return rig.clock.sleepers() == 0; }));
  EXPECT_EQ(rig.launches.load(), 1);
}

TEST(PanelKeeper, KeeperReplacesAGonePanelAtMostOncePer3s) {
  KeeperRig rig;
  rig.keeper.startPanelWarmKeeper();
  rig.keeper.startPanelWarmKeeper();  // once only
  // A live panel: nothing to do.
  ASSERT_TRUE(writePanelPresenceState(rig.blocks, rig.clock, kPanelAliveBlock, true).ok());
  // The record was written at time 0, so these two rounds see ages of 1000 and 2000 ms.
  rig.tick(milliseconds(1000));
  rig.tick(milliseconds(1000));
  EXPECT_EQ(rig.launches.load(), 0);
  // Its record goes stale 3 s after the last write: a start, then one
  // every 3 s while it stays gone.
  rig.tick(milliseconds(1000));
  // At 3000 ms the record is still just fresh; at 4000 it is stale and the first start is claimed.
  rig.tick(milliseconds(1000));
  EXPECT_EQ(rig.launches.load(), 1);
  // 1000 and 2000 ms after the claim at 4000, so the throttle refuses both.
  rig.tick(milliseconds(1000));
  rig.tick(milliseconds(1000));
  EXPECT_EQ(rig.launches.load(), 1);
  // At 7000 the claim is exactly 3000 ms old and a new start is granted.
  rig.tick(milliseconds(1000));
  EXPECT_EQ(rig.launches.load(), 2);
  // A visible panel window counts as alive; so does any view but the orb.
  rig.windows.setOtherWindow(std::string(kPanelWindowClass), true);
  // Four rounds last longer than the 3 s throttle, so it is the visible window and not the
  // throttle that prevents a start. The same holds for the four rounds with another view.
  for (int i = 0; i < 4; ++i) rig.tick(milliseconds(1000));
  rig.windows.removeOtherWindow(std::string(kPanelWindowClass));
  rig.orbView = false;
  for (int i = 0; i < 4; ++i) rig.tick(milliseconds(1000));
  EXPECT_EQ(rig.launches.load(), 2);
  rig.orbView = true;
  // The last claim is long past, so the first round back on the orb starts a panel at once.
  rig.tick(milliseconds(1000));
  EXPECT_EQ(rig.launches.load(), 3);
}

TEST(PanelKeeper, ReadinessWatcherReportsAtStartAndOnEveryChange) {
  KeeperRig rig;
  rig.keeper.startPanelWarmReadinessWatcher();
  ASSERT_TRUE(rig.clock.waitForSleepers(1));
  // The first report comes before the watcher's first sleep, without any change having happened.
  EXPECT_EQ(rig.seen(), (std::vector<bool>{false}));
  rig.readinessTick(milliseconds(250));
  ASSERT_TRUE(writePanelPresenceState(rig.blocks, rig.clock, kPanelReadyBlock, true).ok());
  rig.readinessTick(milliseconds(250));
  // A round that finds the panel still ready adds no second true.
  rig.readinessTick(milliseconds(250));
  EXPECT_EQ(rig.seen(), (std::vector<bool>{false, true}));
  // The panel stops writing: stale after 3 s.
  for (int i = 0; i < 12; ++i) rig.readinessTick(milliseconds(250));
  // The record was written at 250 ms. It is 3000 ms old and still fresh at 3250, stale at 3500,
  // and the round at 3750 must not report false again.
  EXPECT_EQ(rig.seen(), (std::vector<bool>{false, true, false}));
  // No sleeper is left when stop returns, so the watcher has left its wait by then.
  rig.keeper.stop();
  EXPECT_EQ(rig.clock.sleepers(), 0);
}

// ---- panel side -----------------------------------------------------------

TEST(PanelHeartbeat, AliveFirstReadyOnlyAfterThePageSaysSoBothInactiveAtShutdown) {
  FakeSharedStateBlocks blocks;
  base::FakeClock clock;
  PanelHeartbeats beats(blocks, clock);
  const auto fresh = [&](std::string_view b) { return panelPresenceRecently(blocks, clock, b, 3000); };

  // A Ready record left by an earlier panel is cleared when Alive starts.
  ASSERT_TRUE(writePanelPresenceState(blocks, clock, kPanelReadyBlock, true).ok());
  beats.startPanelAliveHeartbeat();
  // A second start must neither write nor add a task, or the write counts below would not match.
  beats.startPanelAliveHeartbeat();
  // Checked without waiting: the first write is done when the start call returns.
  EXPECT_TRUE(fresh(kPanelAliveBlock));
  EXPECT_FALSE(fresh(kPanelReadyBlock));
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(milliseconds(800));
    // One write from the start plus one for each period of 800 ms.
    ASSERT_TRUE(eventually([&] { return blocks.writeCount(kPanelAliveBlock) == 1 + i; })) << i;
  }
  // 8000 ms have passed since the start, far more than one write could cover.
  EXPECT_TRUE(fresh(kPanelAliveBlock)) << "kept fresh by the 800 ms writes";
  EXPECT_FALSE(fresh(kPanelReadyBlock)) << "ready only after vellomar:panel-ready";

  beats.startPanelReadyHeartbeat();
  EXPECT_TRUE(fresh(kPanelReadyBlock));
  for (int i = 1; i <= 5; ++i) {
    // Two sleepers now, the Alive and the Ready heartbeat. Both must be waiting before the time
    // moves.
    ASSERT_TRUE(clock.waitForSleepers(2));
    clock.advance(milliseconds(800));
    // Three Ready writes came before the loop: the leftover record, its clearing when Alive
    // started and the first write of the Ready heartbeat.
    ASSERT_TRUE(eventually([&] { return blocks.writeCount(kPanelReadyBlock) == 3 + i; })) << i;
  }
  EXPECT_TRUE(fresh(kPanelReadyBlock));

  beats.shutdown();
  EXPECT_EQ(*blocks.peek(kPanelAliveBlock), R"({"active":false,"updatedAt":0})");
  EXPECT_EQ(*blocks.peek(kPanelReadyBlock), R"({"active":false,"updatedAt":0})");
  EXPECT_EQ(clock.sleepers(), 0);
  beats.startPanelReadyHeartbeat();  // after shutdown nothing restarts
  EXPECT_FALSE(fresh(kPanelReadyBlock));
}

TEST(PanelLifetime, QuitsAtTheThirdMissInARow) {
  base::FakeClock clock;
  FakeWindowSystem windows;
  std::atomic<int> quits{0};
  ShellLifetimeWatcher watcher(clock, windows, [&] { ++quits; });
  watcher.startShellLifetimeWatcher();
  // The hidden orb is an unmapped window: it still counts as found.
  const std::vector<bool> shellThere{false, false, true, false, false, true, false, false, false};
  for (std::size_t i = 0; i < shellThere.size(); ++i) {
    if (shellThere[i]) {
      windows.setOtherWindow(std::string(kShellWindowClass), false);
    } else {
      windows.removeOtherWindow(std::string(kShellWindowClass));
    }
    ASSERT_TRUE(clock.waitForSleepers(1)) << i;
    clock.advance(milliseconds(2000));
    if (i + 1 < shellThere.size()) {
      // A quit that must not happen cannot be waited for, so a short real pause gives the check
      // time to run and a wrong quit time to show.
      std::this_thread::sleep_for(milliseconds(10));
      EXPECT_EQ(quits.load(), 0) << "check " << i + 1;
    }
  }
  ASSERT_TRUE(eventually([&] { return quits.load() == 1; }));
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 0; })) << "the watcher ends after the quit";
}

// A stall of the panel's process (a loaded machine, a suspended session)
// leaves the checks behind: they come again 2 s apart, not all at once.
TEST(PanelLifetime, ChecksLeftBehindByAStallDoNotRunBackToBack) {
  base::FakeClock clock;
  FakeWindowSystem windows;
  std::atomic<int> quits{0};
  ShellLifetimeWatcher watcher(clock, windows, [&] { ++quits; });
  watcher.startShellLifetimeWatcher();
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(milliseconds(6000));  // three periods at once, no shell window
  // Three missed periods count as one check and one miss. Had they run back to back, the watcher
  // would have quit and would not be sleeping here.
  ASSERT_TRUE(clock.waitForSleepers(1)) << "the watcher quit after one stall";
  EXPECT_EQ(quits.load(), 0);
  clock.advance(milliseconds(2000));
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_EQ(quits.load(), 0);
  // The third miss, after the one from the stall and the one 2 s later.
  clock.advance(milliseconds(2000));
  ASSERT_TRUE(eventually([&] { return quits.load() == 1; }));
}

}  // namespace
}  // namespace vellomar
