/*
 * Runs the sender against a fake block store, clock and event, and counts writes, signals,
 * launches and boot hints to see how far each send got. The repeated signals run on a task of
 * their own, so those tests wait until the task sleeps, advance the clock and then wait for the
 * attempt count to move. An event that is not marked as watched stands for a missing panel
 * process, and that is the state a new rig starts in.
 */
#include "panelproc/panel_sender.h"

#include <gtest/gtest.h>

#include "panelproc/panel_test_support.h"
#include "tests/support/fake_shared_state.h"

namespace vellomar {
namespace {

using panel_testing::eventually;
using panel_testing::FakeEvent;
using panel_testing::LogCapture;
using platform::Rect;
using std::chrono::milliseconds;

const Rect kOrb{928, 508, 991, 571};

// The sender holds references to these members and callbacks that capture the rig. The rig
// therefore has to be declared before the sender in a test, so that the sender is destroyed, and
// its task stopped, first.
struct SenderRig {
  testing_support::FakeSharedStateBlocks blocks;
  base::FakeClock clock;
  FakeEvent event;
  std::atomic<int> launches{0};
  base::Status launchResult;
  std::atomic<bool> ready{true};
  std::atomic<int> hints{0};
  bool shell = true;

  PanelRequestSender make() {
    PanelRequestSender::Deps deps{blocks, clock, [this](std::string_view n) { return event.signal(n); },
                                  [this] {
                                    ++launches;
                                    return launchResult;
                                  },
                                  {}, {}};
    // Read once, when the sender is made, so a test must set shell before make(). The ready flag
    // is read again at every gated send and may change later.
    if (shell) {
      deps.panelReady = [this] { return ready.load(); };
      deps.onPanelNotReady = [this] { ++hints; };
    }
    // The sender can be neither copied nor moved. Returning the temporary directly builds it in
    // the caller's variable; returning a named local would not compile.
    return PanelRequestSender(std::move(deps));
  }
  // Joins command and presentation, so "quit/" means a quit with an empty presentation. An
  // unreadable block gives "none".
  std::string command() {
    auto req = readPanelActivationRequest(blocks);
    return req.ok() ? req->command + "/" + req->presentation : "none";
  }
};

TEST(PanelSender, ReadinessGateHoldsBackHoverAndHotkeyOnly) {
  struct Row {
    const char* command;
    const char* presentation;
    bool shell;
    bool gated;
  };
  // The panel is not ready in any row. Within the shell, just the show and toggle without the
  // desktop presentation are held back; the last two rows have no gate callbacks and pass despite
  // the same state.
  const Row rows[] = {
      {"show", "", true, true},        {"toggle", "spotlight", true, true}, {"show", "desktop", true, false},
      {"hide", "", true, false},       {"quit", "", true, false},           {"show", "", false, false},
      {"toggle", "spotlight", false, false},
  };
  for (const Row& r : rows) {
    SenderRig rig;
    rig.ready = false;
    rig.shell = r.shell;
    // With the event watched, an ungated send ends after one signal. Otherwise it would start a
    // panel and the re-signals could disturb the attempt count.
    rig.event.watched = true;
    auto sender = rig.make();
    const auto outcome = sender.sendPanelActivationRequest(r.command, "hover", r.presentation, false, kOrb);
    EXPECT_EQ(outcome == PanelSendOutcome::Gated, r.gated) << r.command << " " << r.presentation;
    EXPECT_EQ(rig.hints.load(), r.gated ? 1 : 0) << r.command;
    EXPECT_EQ(rig.blocks.writeCount(kPanelRequestBlock), r.gated ? 0 : 1) << r.command;
    EXPECT_EQ(rig.event.attempts.load(), r.gated ? 0 : 1) << r.command;
  }
}

TEST(PanelSender, SignalsARunningPanelWithoutStartingOne) {
  SenderRig rig;
  rig.event.watched = true;
  auto sender = rig.make();
  EXPECT_EQ(sender.sendPanelActivationRequest("toggle", "hotkey", "spotlight", true, kOrb), PanelSendOutcome::Signalled);
  EXPECT_EQ(rig.launches.load(), 0);
  auto req = readPanelActivationRequest(rig.blocks);
  ASSERT_TRUE(req.ok());
  // The clock has not moved since the send, so its present time is the stamp the writer put in.
  EXPECT_EQ(*req, (panelActivationRequest{"toggle", "hotkey", "spotlight", true, kOrb, rig.clock.unixMillis()}));
}

TEST(PanelSender, MissingPanelIsStartedAndSignalledAgainEvery150MsAtMostTwelveTimes) {
  SenderRig rig;
  auto sender = rig.make();
  EXPECT_EQ(sender.sendPanelActivationRequest("show", "hover", "", false, kOrb), PanelSendOutcome::Launched);
  EXPECT_EQ(rig.launches.load(), 1);
  EXPECT_EQ(rig.event.attempts.load(), 1);
  // The send itself made attempt 1. In round i the count stays at i after 149 ms and becomes i + 1
  // at 150 ms, which makes 13 attempts after twelve rounds.
  for (int i = 1; i <= 12; ++i) {
    // The task must be asleep before the clock moves, or its 150 ms would be counted from the
    // later time and the round would fail.
    ASSERT_TRUE(rig.clock.waitForSleepers(1)) << i;
    rig.clock.advance(milliseconds(149));
    EXPECT_EQ(rig.event.attempts.load(), i) << "re-signal before 150 ms";
    rig.clock.advance(milliseconds(1));
    ASSERT_TRUE(eventually([&] { return rig.event.attempts.load() == i + 1; })) << i;
  }
  // Twelve re-signals, then the task ends.
  ASSERT_TRUE(eventually([&] { return rig.clock.sleepers() == 0; }));
  // Long enough for several more intervals, so a thirteenth re-signal would show in the count.
  rig.clock.advance(milliseconds(1000));
  EXPECT_EQ(rig.event.attempts.load(), 13);
  EXPECT_EQ(rig.launches.load(), 1);
}

TEST(PanelSender, ReSignalsStopAtTheFirstSuccess) {
  SenderRig rig;
  auto sender = rig.make();
  ASSERT_EQ(sender.sendPanelActivationRequest("show", "hover", "", false, kOrb), PanelSendOutcome::Launched);
  // Rounds 0 and 1 fail as attempts 2 and 3. The event is watched from round 2 on, so attempt 4 is
  // the one delivered and the task ends with nine tries unused.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(rig.clock.waitForSleepers(1));
    if (i == 2) rig.event.watched = true;  // the panel's watcher is up
    rig.clock.advance(milliseconds(150));
    ASSERT_TRUE(eventually([&] { return rig.event.attempts.load() == i + 2; }));
  }
  ASSERT_TRUE(eventually([&] { return rig.clock.sleepers() == 0; }));
  rig.clock.advance(milliseconds(5000));
  EXPECT_EQ(rig.event.attempts.load(), 4);
  EXPECT_EQ(rig.event.delivered.load(), 1);
}

TEST(PanelSender, FailuresAreWarningsAndEndTheSend) {
  // Captures across all three blocks below. The final comparison thus checks the order of the
  // warnings and that each failure logs exactly one line.
  LogCapture logs;
  {
    SenderRig rig;
    rig.blocks.failWrites(kPanelRequestBlock, base::Error("CreateFileMappingW failed: no space left on device"));
    auto sender = rig.make();
    EXPECT_EQ(sender.sendPanelActivationRequest("show", "hover", "", false, kOrb), PanelSendOutcome::WriteFailed);
    EXPECT_EQ(rig.event.attempts.load(), 0);
    EXPECT_EQ(rig.launches.load(), 0);
  }
  {
    SenderRig rig;
    rig.launchResult = base::Error("start panel process: permission denied");
    auto sender = rig.make();
    EXPECT_EQ(sender.sendPanelActivationRequest("show", "hover", "", false, kOrb), PanelSendOutcome::LaunchFailed);
    // Gives a task started by mistake some real time to reach its sleep. Without the pause the
    // check for no sleepers could pass too early.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(rig.clock.sleepers(), 0) << "no re-signals after a failed start";
  }
  {
    // The event exists but the send failed: a second panel would only exit
    // at its mutex, so none is started.
    SenderRig rig;
    // Built by hand because the signal has to fail with a text that does not start with
    // "OpenEventW failed", the one case that leads to a launch.
    PanelRequestSender sender({rig.blocks, rig.clock,
                               [](std::string_view) { return base::Status(base::Error("SetEvent failed: no buffer space available")); },
                               [&] {
                                 ++rig.launches;
                                 return base::okStatus();
                               },
                               {}, {}});
    EXPECT_EQ(sender.sendPanelActivationRequest("show", "settings", "desktop", false, kOrb),
              PanelSendOutcome::SignalFailed);
    EXPECT_EQ(rig.launches.load(), 0);
  }
  EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                              "failed to write panel request: CreateFileMappingW failed: no space left on device",
                              "failed to launch panel window: start panel process: permission denied",
                              "failed to signal panel window: SetEvent failed: no buffer space available"}));
}

TEST(PanelSender, QuitAndHideNeverStartAPanelAndHideRespectsThePin) {
  SenderRig rig;
  auto sender = rig.make();
  // Nobody watches the event here, so an ordinary send would launch a panel. That makes the launch
  // count of 0 below meaningful.
  sender.requestPanelQuit();
  EXPECT_EQ(rig.command(), "quit/");
  EXPECT_EQ(*rig.blocks.peek(kPanelRequestBlock),
            R"({"command":"quit","anchor":{"Left":0,"Top":0,"Right":0,"Bottom":0},"issuedAt":)" +
                std::to_string(rig.clock.unixMillis()) + "}");
  sender.requestPanelHide();
  EXPECT_EQ(rig.command(), "hide/");
  EXPECT_EQ(rig.launches.load(), 0);
  EXPECT_EQ(rig.event.attempts.load(), 2);

  // Overwrites the earlier hide, so that a refused hide can be told from a written one. This quit
  // is also the third and last signal.
  sender.requestPanelQuit();
  ASSERT_TRUE(writePanelPinnedState(rig.blocks, rig.clock, true).ok());
  sender.requestPanelHide();
  EXPECT_EQ(rig.command(), "quit/") << "a pinned panel gets no hide request";
  EXPECT_EQ(rig.event.attempts.load(), 3);
}

TEST(PanelSender, DetachedAndDesktopRequests) {
  SenderRig rig;
  rig.event.watched = true;
  auto sender = rig.make();
  // Left and right are both 10, so the width is 0; a height of 60 does not make the anchor usable.
  EXPECT_FALSE(sender.requestPanelWindow(Rect{10, 10, 10, 70}, "hover"));
  EXPECT_EQ(rig.blocks.writeCount(kPanelRequestBlock), 0);
  EXPECT_TRUE(sender.requestPanelWindow(kOrb, "hover"));
  EXPECT_EQ(rig.command(), "show/");
  // The desktop panel passes the gate even while the panel is not ready.
  rig.ready = false;
  EXPECT_EQ(sender.requestDesktopPanelWindow("startup", Rect{969, 469, 1031, 531}), PanelSendOutcome::Signalled);
  EXPECT_EQ(rig.command(), "show/desktop");
}

}  // namespace
}  // namespace vellomar
