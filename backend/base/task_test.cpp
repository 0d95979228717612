/*
 * Checks timing, queue, folder and flag behaviour from the outside, with one group of tests per
 * helper. The ticker tests drive a fake clock from the test thread while the tick callback runs
 * elsewhere, so they share an atomic counter and poll it. Folder and flag tests pass in a fixed
 * environment instead of the process's own.
 */
#include "base/task.h"

#include <atomic>

#include <gtest/gtest.h>

#include "base/env.h"
#include "base/folders.h"
#include "base/queue.h"
#include "tests/support/tempdir.h"

namespace vellomar::base {
namespace {

TEST(Task, TickerFirstTickAfterOnePeriodAndStopsPromptly) {
  FakeClock clock;
  std::atomic<int> ticks{0};
  Task t = startTicker(clock, milliseconds(900), [&] { ++ticks; });
  ASSERT_TRUE(clock.waitForSleepers(1));
  // Advancing only once the ticker sleeps lets the whole 899 ms count towards its first period.
  clock.advance(milliseconds(899));
  // A missing tick cannot be polled for, so a short real sleep gives a wrong early one time to
  // show.
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(ticks.load(), 0);
  clock.advance(milliseconds(1));
  // Polls for at most 200 x 5 ms, about one second of real time.
  for (int i = 0; i < 200 && ticks.load() < 1; ++i) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(ticks.load(), 1);
  const auto start = std::chrono::steady_clock::now();
  // The fake clock no longer moves, so stop() itself has to end the ticker's sleep.
  t.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(500));
  EXPECT_FALSE(t.running());
}

TEST(Task, SlowTickDoesNotBurst) {
  FakeClock clock;
  std::atomic<int> ticks{0};
  Task t = startTicker(clock, milliseconds(100), [&] {
    if (++ticks == 1) clock.advance(milliseconds(1000));  // a stall of ten periods
  });
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(milliseconds(100));
  for (int i = 0; i < 200 && ticks.load() < 2; ++i) std::this_thread::sleep_for(milliseconds(5));
  ASSERT_TRUE(clock.waitForSleepers(1));
  // Eleven periods have passed (100 + 1000 ms), yet the stall may add just one tick.
  EXPECT_EQ(ticks.load(), 2);
}

TEST(Task, RealClockSleepEndsWhenStopCloses) {
  Task t([](StopSignal& stop) { systemClock().sleepFor(std::chrono::hours(1), stop); });
  const auto start = std::chrono::steady_clock::now();
  t.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(500));
}

TEST(Queue, DropsWhenFullAndDrainsAfterClose) {
  BoundedQueue<int> q(4);
  // Values 0 to 3 fill the queue and 4 to 9 are refused, so the oldest survive.
  for (int i = 0; i < 10; ++i) q.tryPush(i);
  EXPECT_EQ(q.size(), 4u);
  q.close();
  EXPECT_FALSE(q.tryPush(99));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q.pop(), i);
  EXPECT_EQ(q.pop(), std::nullopt);
  EXPECT_TRUE(q.ended());
}

TEST(Folders, XdgVariablesAndFallbacks) {
  testing_support::TempDir tmp;
  auto env = fixedEnv({{"HOME", tmp.path()}, {"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", tmp.path() + "/c"}});
  EXPECT_EQ(*appConfigDir(env), tmp.path() + "/.config/Vellomar");
  EXPECT_EQ(*appCacheDir(env), tmp.path() + "/c/Vellomar");
  auto rt = runtimeDir(fixedEnv({{"XDG_RUNTIME_DIR", tmp.path() + "/run"}}));
  ASSERT_TRUE(rt.ok()) << rt.error().text();
  EXPECT_EQ(*rt, tmp.path() + "/run/vellomar");
  EXPECT_FALSE(appConfigDir(fixedEnv({})).ok());
}

TEST(Folders, RuntimeFolderMustBePrivate) {
  testing_support::TempDir tmp;
  // The umask can narrow mkdir's mode; the chmod after it makes 0755 exact, which lets group and
  // others in.
  ASSERT_EQ(::mkdir((tmp.path() + "/vellomar").c_str(), 0755), 0);
  ::chmod((tmp.path() + "/vellomar").c_str(), 0755);
  EXPECT_FALSE(runtimeDir(fixedEnv({{"XDG_RUNTIME_DIR", tmp.path()}})).ok());
}

TEST(Env, FlagValues) {
  auto env = fixedEnv({{"A", " yes "}, {"B", "Yes"}, {"C", "1"}, {"D", "0"}});
  // Surrounding blanks are ignored but letter case counts: " yes " is true, "Yes" is not.
  EXPECT_TRUE(envFlag(env, "A"));
  EXPECT_FALSE(envFlag(env, "B"));
  EXPECT_TRUE(envFlag(env, "C"));
  EXPECT_FALSE(envFlag(env, "D"));
  EXPECT_FALSE(envFlag(env, "E"));
}

}  // namespace
}  // namespace vellomar::base
