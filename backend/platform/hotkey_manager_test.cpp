// The global hot key against a real X server (tools/with-display.sh): key
// presses come from xdotool through the XTEST extension. Skipped without
// $DISPLAY. Grabs are display-wide, so these tests run alone.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "platform/hotkey_binding.h"
#include "platform/hotkey_manager.h"
#include "platform/hotkey_x11.h"
#include "platform/x11_connection.h"
#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"

namespace vellomar::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kInUse = "global hotkey is already in use by another application";

// Another X client holding a combination (argument 1) until it is killed;
// it writes the file in argument 2 once the grab is in force.
VELLOMAR_CHILD_ROLE(hotkey_holder, args) {
  if (args.size() < 2) return 2;
  auto spec = parseGlobalHotkeyBinding(args[0]);
  auto opened = x11::Connection::open();
  if (!spec.ok() || !opened.ok()) return 3;
  auto grab = hotkey_x11::resolveGrab(**opened, *spec);
  if (!grab.ok() || !hotkey_x11::grabAll(**opened, *grab).ok()) return 4;
  if (!base::writeFileAtomic(args[1], "held", 0600).ok()) return 5;
  while (xcb_generic_event_t* ev = xcb_wait_for_event((*opened)->raw())) std::free(ev);
  return 0;
}

bool haveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr && *d != '\0';
}

void xdotool(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
}

std::size_t threadCount() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

template <typename F>
bool waitUntil(F condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class GlobalHotkeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveDisplay()) GTEST_SKIP() << "no X display (run under tools/with-display.sh)";
  }

  // The one event of a press, and nothing after it for a moment.
  void expectOneEvent(const std::string& binding) {
    auto event = manager_.Events().popFor(5s);
    ASSERT_TRUE(event.has_value()) << "no event for " << binding;
    EXPECT_EQ(event->Type, kGlobalHotkeyTriggered);
    EXPECT_EQ(event->Binding, binding);
    EXPECT_FALSE(manager_.Events().popFor(300ms).has_value()) << "a second event for one press";
  }

  // Starts a holder of the binding and waits until its grab is in force.
  testing_support::Child holdElsewhere(const std::string& binding) {
    const std::string ready = dir_.path() + "/held-" + binding;
    auto child = testing_support::spawnSelf("hotkey_holder", {binding, ready});
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(ready); })) << "the holder grabbed nothing";
    return child;
  }

  testing_support::TempDir dir_;
  GlobalHotkeyManager manager_;
};

TEST_F(GlobalHotkeyTest, OnePressGivesOneEventAlsoWithNumLockAndCapsLockOn) {
  ASSERT_TRUE(manager_.Start(" ctrl + alt + space ").ok());
  EXPECT_EQ(manager_.binding(), "Ctrl+Alt+Space");
  xdotool("key ctrl+alt+space");
  expectOneEvent("Ctrl+Alt+Space");

  for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
    SCOPED_TRACE(lock);
    xdotool(std::string("key ") + lock);
    xdotool("key ctrl+alt+space");
    expectOneEvent("Ctrl+Alt+Space");
    xdotool(std::string("key ") + lock);
  }
}

TEST_F(GlobalHotkeyTest, AHeldKeyReportsOnceAndUnreadPressesStopAtSixteen) {
  ASSERT_TRUE(manager_.Update("Ctrl+Alt+Space").ok());
  // Held for 1.5 s the server repeats the key many times.
  xdotool("keydown ctrl+alt+space sleep 1.5 keyup space keyup alt keyup ctrl");
  expectOneEvent("Ctrl+Alt+Space");

  xdotool("key --repeat 17 --delay 30 ctrl+alt+space");
  ASSERT_TRUE(waitUntil([&] { return manager_.Events().size() == kGlobalHotkeyQueueSize; }));
  xdotool("key ctrl+alt+space");  // the 18th, also dropped
  EXPECT_FALSE(waitUntil([&] { return manager_.Events().size() > kGlobalHotkeyQueueSize; }, 300ms));
  EXPECT_EQ(manager_.Events().size(), kGlobalHotkeyQueueSize);
}

TEST_F(GlobalHotkeyTest, ACombinationHeldElsewhereFailsAndTheOldOneKeepsWorking) {
  ASSERT_TRUE(manager_.Update("Ctrl+Alt+Space").ok());
  {
    testing_support::Child holder = holdElsewhere("Ctrl+Alt+K");
    auto update = manager_.Update("ctrl+alt+k");
    ASSERT_FALSE(update.ok());
    EXPECT_EQ(update.error().text(), kInUse);
    auto probe = CanRegisterGlobalHotkey("Ctrl+Alt+K");
    ASSERT_FALSE(probe.ok());
    EXPECT_EQ(probe.error().text(), kInUse);
    EXPECT_EQ(manager_.binding(), "Ctrl+Alt+Space");
    xdotool("key ctrl+alt+space");
    expectOneEvent("Ctrl+Alt+Space");
  }  // the holder is killed and its grab goes with its connection
  EXPECT_TRUE(waitUntil([] { return CanRegisterGlobalHotkey("Ctrl+Alt+K").ok(); }));
  ASSERT_TRUE(manager_.Update("Ctrl+Alt+K").ok());
  xdotool("key ctrl+alt+k");
  expectOneEvent("Ctrl+Alt+K");
  // The old combination was released.
  EXPECT_TRUE(CanRegisterGlobalHotkey("Ctrl+Alt+Space").ok());
}

TEST_F(GlobalHotkeyTest, ProbeAndUpdateErrors) {
  EXPECT_TRUE(CanRegisterGlobalHotkey("Ctrl+Alt+J").ok());
  struct Row {
    const char* binding;
    const char* error;
  };
  const std::vector<Row> rows = {
      {"", "global hotkey cannot be empty"},
      {"Ctrl+Esc", "unsupported global hotkey key \"Esc\""},
      {"Ctrl+Alt+F13", "register global hotkey: no key for F13 on this keyboard"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.binding);
    auto update = manager_.Update(row.binding);
    ASSERT_FALSE(update.ok());
    EXPECT_EQ(update.error().text(), row.error);
    auto probe = CanRegisterGlobalHotkey(row.binding);
    ASSERT_FALSE(probe.ok());
    EXPECT_EQ(probe.error().text(), row.error);
  }
  EXPECT_EQ(manager_.binding(), "");

  // The process's own registration is another connection: the probe finds
  // the combination taken.
  ASSERT_TRUE(manager_.Update("Ctrl+Alt+J").ok());
  auto own = CanRegisterGlobalHotkey("ctrl+alt+j");
  ASSERT_FALSE(own.ok());
  EXPECT_EQ(own.error().text(), kInUse);
}

TEST_F(GlobalHotkeyTest, TheSameDisplayFormStartsNoThreadAndTwinUpdatesBothSucceed) {
  const std::size_t before = threadCount();
  std::vector<std::thread> updaters;
  std::vector<bool> ok(2, false);
  for (int i = 0; i < 2; ++i) {
    updaters.emplace_back([&, i] { ok[i] = manager_.Update("Ctrl+Alt+K").ok(); });
  }
  for (auto& t : updaters) t.join();
  EXPECT_TRUE(ok[0] && ok[1]);
  EXPECT_EQ(threadCount(), before + 1);

  // A new grab by this manager would be refused against its running twin,
  // so success here means nothing was grabbed again.
  ASSERT_TRUE(manager_.Update(" alt + CONTROL + k").ok());
  EXPECT_EQ(threadCount(), before + 1);
  xdotool("key ctrl+alt+k");
  expectOneEvent("Ctrl+Alt+K");
}

TEST_F(GlobalHotkeyTest, StopReleasesTheKeyAndClosesTheQueue) {
  GlobalHotkeyManager idle;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(idle.Stop().ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_TRUE(idle.Events().ended());

  ASSERT_TRUE(manager_.Update("Ctrl+Alt+K").ok());
  EXPECT_TRUE(manager_.Stop().ok());
  EXPECT_EQ(manager_.binding(), "");
  EXPECT_TRUE(manager_.Events().ended());
  EXPECT_TRUE(CanRegisterGlobalHotkey("Ctrl+Alt+K").ok());
}

// An Update that runs into Stop, or comes after it, leaves nothing grabbed:
// the shutdown's Stop is the last word even with a preference change in
// flight. The Update starts a little later in each round so that Stop meets
// it at every point of its grab.
TEST_F(GlobalHotkeyTest, NoGrabOutlivesStop) {
  for (int round = 0; round < 12; ++round) {
    GlobalHotkeyManager manager;
    ASSERT_TRUE(manager.Update("Ctrl+Alt+K").ok());
    std::thread updater([&] { (void)manager.Update("Ctrl+Alt+J"); });
    std::this_thread::sleep_for(std::chrono::microseconds(500 * round));
    EXPECT_TRUE(manager.Stop().ok());
    updater.join();
    EXPECT_EQ(manager.binding(), "") << "round " << round;
    EXPECT_TRUE(CanRegisterGlobalHotkey("Ctrl+Alt+J").ok()) << "a grab outlived Stop in round " << round;
    EXPECT_TRUE(CanRegisterGlobalHotkey("Ctrl+Alt+K").ok()) << "round " << round;

    base::Status late = manager.Update("Ctrl+Alt+J");
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().text(), "global hotkey manager is stopped");
    EXPECT_TRUE(CanRegisterGlobalHotkey("Ctrl+Alt+J").ok());
  }
}

}  // namespace
}  // namespace vellomar::platform
