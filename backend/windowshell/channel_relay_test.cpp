/*
 * Tests ChannelRelay with several relays in one process that share a log file and differ by token,
 * as separate processes would. The first test follows messages from one relay to another and
 * checks that they arrive once. The second checks which messages the log still holds after time
 * has passed and many were sent.
 */
#include "windowshell/channel_relay.h"

#include <gtest/gtest.h>

#include "tests/support/tempdir.h"

namespace vellomar::windowshell {
namespace {

// Flattens each message to "channel=data" for easy comparison; a failed result gives an empty
// list.
std::vector<std::string> datas(const base::Result<std::vector<RelayMessage>>& r) {
  std::vector<std::string> out;
  if (r) {
    for (const auto& m : *r) out.push_back(m.channel + "=" + m.data);
  }
  return out;
}

TEST(ChannelRelay, DeliversOthersMessagesOnce) {
  testing_support::TempDir dir;
  base::FakeClock clock;
  const std::string path = dir.path() + "/page-channels.json";
  ChannelRelay shell(path, "shell", clock);
  ChannelRelay panel(path, "panel", clock);
  ASSERT_TRUE(shell.start());
  ASSERT_TRUE(panel.start());

  ASSERT_TRUE(shell.publish({"vellomar.orbStyle.v1.sync", R"({"type":"vellomar:orb-style","styleId":"x"})"}));
  ASSERT_TRUE(shell.publish({"vellomar.panelTint.v1.sync", R"({"tintId":"y"})"}));
  EXPECT_EQ(datas(panel.receive()),
            (std::vector<std::string>{R"(vellomar.orbStyle.v1.sync={"type":"vellomar:orb-style","styleId":"x"})",
                                      R"(vellomar.panelTint.v1.sync={"tintId":"y"})"}));
  EXPECT_TRUE(datas(panel.receive()).empty());
  EXPECT_TRUE(datas(shell.receive()).empty());  // never its own

  // A process that starts later gets nothing of what was sent before.
  ChannelRelay settings(path, "settings", clock);
  // The log's counter is 2 by now, so start() puts this relay past both messages.
  ASSERT_TRUE(settings.start());
  EXPECT_TRUE(datas(settings.receive()).empty());
}

TEST(ChannelRelay, KeepsOnlyRecentMessages) {
  testing_support::TempDir dir;
  base::FakeClock clock;
  const std::string path = dir.path() + "/page-channels.json";
  ChannelRelay a(path, "a", clock);
  ChannelRelay late(path, "late", clock);
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(late.start());
  ASSERT_TRUE(a.publish({"c", "\"old\""}));
  // One millisecond beyond the limit, so the next publish drops "old".
  clock.advance(std::chrono::milliseconds(ChannelRelay::kKeepMillis + 1));
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(a.publish({"c", std::to_string(i)}));
  const auto got = datas(late.receive());
  ASSERT_EQ(got.size(), ChannelRelay::kMaxMessages);
  // Of the 70 messages 0 to 69 the newest 64 remain, so 0 to 5 are gone and 6 comes first.
  EXPECT_EQ(got.front(), "c=6");
  EXPECT_EQ(got.back(), "c=69");
}

}  // namespace
}  // namespace vellomar::windowshell
