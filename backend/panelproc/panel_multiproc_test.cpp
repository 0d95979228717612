// The request protocol and the presence records between real processes of
// this test binary, over the real blocks and activation events of a private
// runtime folder.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "panelproc/panel_heartbeat.h"
#include "panelproc/panel_launcher.h"
#include "panelproc/panel_presence.h"
#include "panelproc/panel_sender.h"
#include "panelproc/panel_serve.h"
#include "panelproc/panel_test_support.h"
#include "base/env.h"
#include "platform/activation_signal.h"
#include "platform/shared_state.h"
#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"

namespace vellomar {
namespace {

using panel_testing::eventually;
using std::chrono::milliseconds;

// Writes under a temporary name and renames, so a process polling for the path finds either no
// file or the whole text. The unnamed stream is destroyed at the end of its statement, which
// flushes and closes it before the rename.
void writeResult(const std::string& path, const std::string& text) {
  std::ofstream(path + ".tmp") << text;
  ::rename((path + ".tmp").c_str(), path.c_str());
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A panel process in miniature: its activation event, a page that becomes
// ready 400 ms after start (while the sender's re-signals arrive), the
// stored-request path at page ready and the activation task.
VELLOMAR_CHILD_ROLE(panel_server, args) {
  (void)args;
  const base::EnvLookup env = base::processEnv();
  auto signal = platform::StartActivationSignal(env, kPanelActivateEvent);
  if (!signal.ok()) return 2;
  platform::SharedStateStore blocks(env);
  base::RealClock clock;
  const auto start = std::chrono::steady_clock::now();
  // The page-ready task and the activation loop can both reach the show callback, so mu guards
  // actions, and served would go above 1 if both of them served the same stored request.
  std::atomic<int> served{0};
  std::string actions;
  std::mutex mu;
  PanelRequestServer server({blocks, clock,
                             [&] { return std::chrono::steady_clock::now() - start >= milliseconds(400); },
                             [] { return false; }, [] { return platform::Rect{0, 0, 63, 63}; },
                             [] { return PanelRequestView{}; },
                             [&](PanelRequestAction a, const panelActivationRequest& r) {
                               std::lock_guard<std::mutex> lock(mu);
                               ++served;
                               actions += std::to_string(static_cast<int>(a)) + ":" + r.reason + ";";
                               return true;
                             }});
  // Waits the same 400 ms that the server's readiness callback measures from start. A stop during
  // the wait ends the task without touching the server.
  base::Task pageReady([&](base::StopSignal& stop) {
    if (!clock.sleepFor(milliseconds(400), stop)) return;
    if (base::envFlag(env, std::string(kPanelShowRequestEnv))) {
      server.showPanelWindowFromFreshRequest(kPanelFreshRequestMaxAgeMillis);
    }
  });
  base::StopSignal stop;
  auto notices = (*signal)->Events();
  int signals = 0;
  // The loop runs about 2.1 s past page ready, so that late signals still arrive and a second
  // serving of the request would show in the count.
  while (std::chrono::steady_clock::now() - start < milliseconds(2500)) {
    // The wait is bounded so the deadline is checked again even when no signal comes.
    if (notices.popFor(milliseconds(100))) {
      ++signals;
      server.showPanelWindowWhenReady(stop);
    }
  }
  // Stopped before the result is put together, because the task's body can still call the server,
  // which appends to actions.
  pageReady.stop();
  (void)(*signal)->Close();
  std::lock_guard<std::mutex> lock(mu);
  // Only whether a signal arrived is reported: how many re-signals come in depends on timing, and
  // the parent compares the whole text.
  writeResult(base::nonEmptyEnv(env, "PROBE_OUT").value_or("/dev/null"),
              "served=" + std::to_string(served.load()) + " actions=" + actions +
                  " signalled=" + std::to_string(signals > 0));
  return 0;
}

TEST(PanelMultiprocProtocol, ShowRequestWithNoPanelStartsOneThatServesItOnce) {
  testing_support::TempDir tmp;
  const std::string outPath = tmp.path() + "/served.txt";
  const base::EnvLookup env = base::fixedEnv({{"XDG_RUNTIME_DIR", tmp.path()}});
  platform::SharedStateStore blocks(env);
  base::RealClock clock;
  // The reaper is declared before the launcher that uses it, so it outlives it.
  ChildReaper reaper(clock, milliseconds(50));
  std::atomic<pid_t> child{-1};
  PanelProcessLauncher launcher(
      reaper, {.environment = [&] { return std::vector<std::string>{"XDG_RUNTIME_DIR=" + tmp.path(), "PROBE_OUT=" + outPath}; },
               .spawn = [&](const ProcessSpec& spec) {
                 // The role goes right behind argv[0], so the spawned test binary acts as the
                 // panel instead of running the tests. The pid is kept for the check at the end
                 // that the process is gone.
                 ProcessSpec role = spec;
                 role.argv.insert(role.argv.begin() + 1, "--child-role=panel_server");
                 auto pid = spawnProcess(role);
                 if (pid.ok()) child = *pid;
                 return pid;
               }});
  // Both sides use the same temporary runtime folder: the sender through env, the child through
  // the environment the launcher passes on. That is how the child finds the request block and the
  // activation event.
  PanelRequestSender sender({blocks, clock, [&](std::string_view name) { return platform::SignalActivation(env, name); },
                             [&] { return launcher.launchPanelWindowWithRequest(true); }, {}, {}});
  // Nobody listens on the activation event yet, so the sender ends in its launch callback.
  EXPECT_EQ(sender.sendPanelActivationRequest("show", "hover", "", false, platform::Rect{928, 508, 991, 571}),
            PanelSendOutcome::Launched);

  ASSERT_TRUE(eventually([&] { return ::access(outPath.c_str(), F_OK) == 0; })) << "the panel never reported";
  // The 5 is the integer value of the action and hover is the reason sent above, so the request's
  // content crossed the process boundary as well as the wake-up.
  EXPECT_EQ(readAll(outPath), "served=1 actions=5:hover; signalled=1");
  ASSERT_TRUE(eventually([&] { return reaper.pending() == 0; }));
  // Signal 0 delivers nothing and only asks whether the pid exists. A zombie would still be found,
  // so ESRCH shows that the child was waited for, not just that it ended.
  EXPECT_TRUE(::kill(child.load(), 0) != 0 && errno == ESRCH) << "the panel was not reaped";
}

VELLOMAR_CHILD_ROLE(panel_alive, args) {
  (void)args;
  const base::EnvLookup env = base::processEnv();
  platform::SharedStateStore blocks(env);
  base::RealClock clock;
  PanelHeartbeats beats(blocks, clock);
  // Starts the Alive heartbeat and never the Ready one, which is why the test expects the Ready
  // record not to be fresh.
  beats.startPanelAliveHeartbeat();
  std::this_thread::sleep_for(std::chrono::seconds(30));  // killed by the test
  return 0;
}

TEST(PanelMultiprocPresence, AKilledPanelsAliveRecordGoesStaleWithin3s) {
  testing_support::TempDir tmp;
  const base::EnvLookup env = base::fixedEnv({{"XDG_RUNTIME_DIR", tmp.path()}});
  platform::SharedStateStore blocks(env);
  base::RealClock clock;
  testing_support::Child panel = testing_support::spawnSelf("panel_alive", {}, {{"XDG_RUNTIME_DIR", tmp.path()}});
  ASSERT_TRUE(eventually([&] { return panelPresenceRecently(blocks, clock, kPanelAliveBlock, 3000); }));
  // The 800 ms writes keep it fresh past the first 3 s.
  std::this_thread::sleep_for(milliseconds(3300));
  EXPECT_TRUE(panelPresenceRecently(blocks, clock, kPanelAliveBlock, 3000));
  EXPECT_FALSE(panelPresenceRecently(blocks, clock, kPanelReadyBlock, 3000));
  panel.kill(SIGKILL);
  // 128 plus the signal number, here 137, stands for death by signal, so the child did not end by
  // itself after its 30 s.
  EXPECT_EQ(panel.wait(), 128 + SIGKILL);
  // A crash writes nothing inactive: the record is seen as gone once its
  // last write is 3 s old.
  EXPECT_TRUE(panelPresenceRecently(blocks, clock, kPanelAliveBlock, 3000));
  // 3100 ms after the kill even a write made just before it is past the 3000 ms limit.
  std::this_thread::sleep_for(milliseconds(3100));
  EXPECT_FALSE(panelPresenceRecently(blocks, clock, kPanelAliveBlock, 3000));
}

}  // namespace
}  // namespace vellomar
