/*
 * Checks how shows and hides share the flag and the transition number, first in sequence and then
 * with a show held on its own thread while a hide overtakes it. A fake clock and a stop signal fix
 * the order of the two threads.
 */
#include "panelproc/presentation_transition.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"

namespace vellomar {
namespace {

TEST(PresentationTransition, AShowWhileAnotherChangeRunsIsDropped) {
  PresentationTransitions t;
  auto first = t.beginShow();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->id(), 1u);
  EXPECT_TRUE(t.busy());
  EXPECT_FALSE(t.beginShow().has_value());
  EXPECT_EQ(t.transitionID(), 1u) << "a dropped change raises nothing";
  EXPECT_TRUE(t.showIfCurrent(*first, [] {}));
  first.reset();
  EXPECT_FALSE(t.busy());
  EXPECT_TRUE(t.beginShow().has_value());
}

TEST(PresentationTransition, AHideKeepsTheFlagOfARunningShowAndItsShowIsSkipped) {
  PresentationTransitions t;
  std::vector<std::string> window;
  std::mutex mu;
  const auto log = [&](const char* what) {
    std::lock_guard<std::mutex> lock(mu);
    window.emplace_back(what);
  };
  base::StopSignal frameReady;  // the page's answer, held back by the test
  base::FakeClock clock;
  bool shown = false;
  std::thread show([&] {
    auto ticket = t.beginShow();
    ASSERT_TRUE(ticket.has_value());
    clock.sleepFor(std::chrono::seconds(2), frameReady);  // the frame wait
    shown = t.showIfCurrent(*ticket, [&] { log("show"); });
  });
  // The show must hold its ticket, number 1, before the hide begins; a hide that came first would
  // find the flag free.
  ASSERT_TRUE(clock.waitForSleepers(1));
  {
    auto hide = t.beginHide();
    EXPECT_FALSE(hide.holdsFlag()) << "the show holds the flag";
    t.hideWindow([&] { log("hide"); });
  }
  EXPECT_TRUE(t.busy()) << "the hide must not give back the show's flag";
  frameReady.close();
  // The ticket dies with the thread's lambda, so after the join the flag is free and shown can be
  // read without a lock.
  show.join();
  EXPECT_FALSE(shown);
  EXPECT_EQ(window, (std::vector<std::string>{"hide"}));
  EXPECT_FALSE(t.busy());

  // With the flag free the hide takes it and gives it back.
  {
    auto hide = t.beginHide();
    EXPECT_TRUE(hide.holdsFlag());
    EXPECT_TRUE(t.busy());
    EXPECT_FALSE(t.beginShow().has_value());
  }
  EXPECT_FALSE(t.busy());
  // The show raised the number to 1 and the two hides to 2 and 3; the refused beginShow added
  // nothing.
  EXPECT_EQ(t.transitionID(), 3u);
}

}  // namespace
}  // namespace vellomar
