#include "platform/activation_pacer.h"

#include <gtest/gtest.h>

namespace vellomar::platform {
namespace {

using namespace std::chrono_literals;
using TimePoint = ActivationPacer::TimePoint;

// A burst from one sender: one reaction at once, the rest put off and
// folded into one at the sender's next turn; another sender keeps its own
// pace meanwhile.
TEST(IpcActivationPacer, BurstsFoldIntoTheSendersNextTurn) {
  ActivationPacer pacer;
  const TimePoint t0{};
  EXPECT_TRUE(pacer.arrive(1, t0));
  EXPECT_FALSE(pacer.nextDue().has_value());
  for (int i = 1; i <= 40; ++i) EXPECT_FALSE(pacer.arrive(1, t0 + i * 1ms)) << i;
  EXPECT_TRUE(pacer.arrive(2, t0 + 10ms)) << "another process has its own pace";
  ASSERT_TRUE(pacer.nextDue().has_value());
  EXPECT_EQ(*pacer.nextDue(), t0 + 50ms);
  EXPECT_FALSE(pacer.takeDue(t0 + 49ms));
  EXPECT_TRUE(pacer.takeDue(t0 + 50ms)) << "the burst's last activation is acted on";
  EXPECT_FALSE(pacer.takeDue(t0 + 51ms)) << "once";
  EXPECT_FALSE(pacer.nextDue().has_value());
  // Within the new turn's 50 ms a further one waits again; after it, none does.
  EXPECT_FALSE(pacer.arrive(1, t0 + 60ms));
  EXPECT_TRUE(pacer.takeDue(t0 + 100ms));
  EXPECT_TRUE(pacer.arrive(1, t0 + 200ms));
}

// Steady datagrams every 5 ms for a second give at most 20 reactions.
TEST(IpcActivationPacer, AtMostTwentyReactionsASecondPerSender) {
  ActivationPacer pacer;
  const TimePoint t0{};
  int reactions = 0;
  for (int ms = 0; ms < 1000; ms += 5) {
    const TimePoint now = t0 + ms * 1ms;
    if (pacer.arrive(7, now)) ++reactions;
    if (pacer.takeDue(now)) ++reactions;
  }
  EXPECT_LE(reactions, 20);
  EXPECT_GE(reactions, 19);
}

}  // namespace
}  // namespace vellomar::platform
