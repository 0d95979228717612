// The shell's reactions to the hot key and the tray, and the desktop-items
// service's lifecycle, on the presentation rig's fakes and fake clock.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell_inputs.h"
#include "presentation/presentation_test_rig.h"
#include "settings/settings_intent.h"
#include "tests/support/log_capture.h"

namespace vellomar {
namespace {

using presentation_testing::eventually;
using presentation_testing::PresRig;
using presentation_testing::ShapeWiring;
using namespace std::chrono_literals;

// Records the spotlight requests and the settings starts.
class InputsWiring : public ShapeWiring {
 public:
  // Returning true reports the request as delivered. The trace keeps the reason and the search
  // flag, which the tests compare as one string, such as "requestSpotlightPanel hotkey search".
  bool requestSpotlightPanel(App&, std::string_view reason, bool openSearch) override {
    trace("requestSpotlightPanel " + std::string(reason) + (openSearch ? " search" : " plain"));
    return true;
  }
  base::Status launchSettingsWindowWithIntent(App&, const SettingsLaunchIntent& intent) override {
    // An empty intent leaves the bare name in the trace, so a test that looks for the exact name
    // also proves that no intent was passed.
    trace("launchSettingsWindowWithIntent" + std::string(settingsIntentIsEmpty(intent) ? "" : " with intent"));
    return launchError ? base::Status(*launchError) : base::Status();
  }
  // When set, every settings start fails with this error; the start is traced all the same.
  std::optional<base::Error> launchError;
};

struct InputsRig : PresRig {
  // The base is built before the member, so PresRig gets its copy of the pointer before w is moved
  // into inputs. Both refer to the same wiring.
  explicit InputsRig(std::shared_ptr<InputsWiring> w = std::make_shared<InputsWiring>())
      : PresRig("shell", w), inputs(std::move(w)) {}
  std::shared_ptr<InputsWiring> inputs;
};

bool contains(const std::vector<std::string>& steps, const std::string& step) {
  return std::find(steps.begin(), steps.end(), step) != steps.end();
}

// Two presses with a different file before each must give two different requests, which a flag
// remembered from the first press could not do.
TEST(WiringHotkey, WithTheDesktopPanelOffTheSpotlightReadsTheSearchFlagFromTheFileAtEachPress) {
  InputsRig r;
  r.inputs->panelReady = true;
  // Written behind the App's back: the in-memory copy does not change.
  r.rig.folder.writeSettings(R"({"hotkeyOpensSearch":false})");
  presentPanelFromHotkey(r.app());
  r.rig.folder.writeSettings(R"({"hotkeyOpensSearch":true})");
  presentPanelFromHotkey(r.app());
  EXPECT_EQ(r.inputs->steps(),
            (std::vector<std::string>{"requestSpotlightPanel hotkey plain", "requestSpotlightPanel hotkey search"}));
}

// With the panel not ready, the press must end in the hint and exactly one state for the page,
// without a spotlight request.
TEST(WiringHotkey, APanelStillStartingGetsTheOrbsHintAndNoRequest) {
  InputsRig r;
  r.inputs->panelReady = false;
  const std::size_t emits = r.stateEmits();
  presentPanelFromHotkey(r.app());
  EXPECT_EQ(r.inputs->steps(), std::vector<std::string>{"showOrbPanelPreparingHint"});
  EXPECT_EQ(r.stateEmits(), emits + 1);
}

// The first press opens the search and waits on the fake clock, so it runs in a thread of its own
// while the test moves the time. The second finds the search open and runs straight through on the
// test's thread.
TEST(WiringHotkey, WithTheDesktopPanelOnThePressShowsTheSearchAndTheNextRefocusesIt) {
  InputsRig r;
  r.setDesktopPanel(true);
  std::atomic<bool> done{false};
  std::thread press([&] {
    presentPanelFromHotkey(r.app());
    done = true;
  });
  // The search's frame wait and reveal delay pass on the fake clock.
  ASSERT_TRUE(r.waitForShapeSleep());
  // Each round moves the clock by 20 ms and lets the other thread run for 1 ms. The limit of 3000
  // rounds allows 60 s of fake time before the loop gives up.
  for (int i = 0; i < 3000 && !done; ++i) {
    r.clock().advance(20ms);
    std::this_thread::sleep_for(1ms);
  }
  press.join();
  ASSERT_TRUE(r.pres().desktopPanelSearchPresentationActive());
  // Drops what the first press recorded, so that the checks below see the second press alone.
  r.clear();

  const std::size_t emits = r.stateEmits();
  presentPanelFromHotkey(r.app());
  EXPECT_EQ(r.windowActs(), std::vector<std::string>{"ForceActivateCurrentWindow()"});
  bool focused = false;
  // rfind with position 0 matches only at the start of the text, so the script may carry any
  // arguments after the name.
  for (const std::string& act : r.pageActs()) focused = focused || act.rfind("window.VellomarOpenSearch", 0) == 0;
  EXPECT_TRUE(focused) << "the search is opened and focused again";
  EXPECT_EQ(r.stateEmits(), emits + 1);
  EXPECT_TRUE(r.inputs->steps().empty()) << "nothing goes to the panel process";
}

// The queue is filled and closed before the consumer runs on this thread. It handles what is left
// in the queue and then returns, so no second thread or waiting is needed.
TEST(WiringTray, EventsReachTheirReactionsAndTheClosedQueueDisconnects) {
  InputsRig r;
  testing_support::LogCapture logs;
  base::BoundedQueue<platform::TrayEvent> events(platform::kTrayQueueSize);
  // The settings start fails, which must be logged without keeping the later events from their
  // reactions.
  r.inputs->launchError = base::Error("no executable");
  ASSERT_TRUE(events.tryPush({platform::kTrayOpenMain, platform::Rect{1800, 0, 1822, 30}}));
  // An event of an unknown type is passed over; the toggle and the quit behind it must still be
  // handled.
  ASSERT_TRUE(events.tryPush({"unknown", {}}));
  ASSERT_TRUE(events.tryPush({platform::kTrayToggleDesktopIcons, {}}));
  ASSERT_TRUE(events.tryPush({platform::kTrayQuit, {}}));
  events.close();
  // Set by hand, so that the false checked at the end can only come from the consumer.
  r.app().trayConnected().store(true);
  const bool hiddenBefore = r.app().desktopIcons().hidden().valueOr(false);
  const std::size_t emits = r.stateEmits();
  base::StopSignal stop;
  consumeTrayEvents(r.app(), events, stop);

  const std::vector<std::string> steps = r.inputs->steps();
  EXPECT_TRUE(contains(steps, "launchSettingsWindowWithIntent"));
  EXPECT_TRUE(contains(steps, "requestPanelQuit")) << "quit goes through QuitApp";
  EXPECT_TRUE(logs.has("failed to open settings window: no executable"));
  EXPECT_NE(r.app().desktopIcons().hidden().valueOr(false), hiddenBefore) << "the toggle reached the icons";
  EXPECT_FALSE(r.app().trayConnected().load());
  EXPECT_GT(r.stateEmits(), emits);
}

}  // namespace
}  // namespace vellomar
