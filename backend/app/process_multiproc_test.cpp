// The request protocol and the panel's lifecycle between real processes:
// panels of the real program (started as the shell starts them, over one
// private set of folders), a stand-in for the shell's window on the test
// display, and a panel process of this test binary whose page is told when
// to report ready.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/process_wiring.h"
#include "panelproc/panel_presence.h"
#include "panelproc/panel_request.h"
#include "panelproc/panel_sender.h"
#include "presentation/presentation_parts.h"
#include "base/files.h"
#include "platform/activation_signal.h"
#include "platform/shared_state.h"
#include "platform/window_lookup.h"
#include "tests/support/child_process.h"
#include "tests/support/display.h"
#include "tests/support/fake_window_system.h"
#include "tests/support/tempdir.h"
#include "tests/support/wait.h"
#include "windowshell/fake_window_shell.h"

extern char** environ;

namespace vellomar {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

using testing_support::waitFor;

int countOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// True when none of the given children of this process has ended without
// being collected. Only a test's own children count: one that an earlier
// test of this binary left behind is that test's failure.
bool endedUncollected(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

template <typename Starts>
bool noZombies(const Starts& starts) {
  for (const auto& s : starts) {
    if (endedUncollected(s.pid)) return false;
  }
  return true;
}


// An unmapped top-level window of the shell's class, as a hidden orb is,
// kept by the panel probe: panels on this display take it for a running
// shell.
// True once a whole line arrived on the descriptor within the limit.
bool readsALine(int fd, std::chrono::milliseconds limit) {
  const auto end = Steady::now() + limit;
  char c = 0;
  while (Steady::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    if (::read(fd, &c, 1) != 1) return false;
    if (c == '\n') return true;
  }
  return false;
}

class ShellWindowStandIn {
 public:
  // `mark`: the copy mark the window carries (copyMarkFor), as the panels of
  // that copy look for it.
  explicit ShellWindowStandIn(const std::string& mark) {
    std::vector<std::string> argv{VELLOMAR_PANEL_PROBE, "shell-window", mark};
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (posix_spawn(&pid_, VELLOMAR_PANEL_PROBE, &actions, nullptr, cargv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The probe prints the window's id once the window exists; no panel
    // starts before.
    if (pid_ > 0 && !readsALine(out[0], 60s)) destroy();
    ::close(out[0]);
  }
  ~ShellWindowStandIn() { destroy(); }
  bool ok() const { return pid_ > 0; }
  void destroy() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// One private set of folders for the real program, and starts of it with
// its standard error appended to one log.
class Folders {
 public:
  Folders() {
    vars_ = {{"XDG_CONFIG_HOME", dir_.path() + "/config"}, {"XDG_CACHE_HOME", dir_.path() + "/cache"},
             {"XDG_RUNTIME_DIR", dir_.path() + "/run"},    {"HOME", dir_.path() + "/home"},
             {"XDG_DATA_HOME", dir_.path() + "/data"},     {"VELLOMAR_DEBUG_LOG", "1"},
             {"GSETTINGS_BACKEND", "memory"},              {"VELLOMAR_KEEP_DESKTOP_ICONS", "1"}};
    ::mkdir(vars_["XDG_RUNTIME_DIR"].c_str(), 0700);
  }
  base::EnvLookup env() const { return base::fixedEnv(vars_); }
  const std::map<std::string, std::string>& vars() const { return vars_; }
  std::vector<std::string> childEnvironment() const {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string kv = *e;
      if (!vars_.count(kv.substr(0, kv.find('=')))) out.push_back(kv);
    }
    for (const auto& [k, v] : vars_) out.push_back(k + "=" + v);
    return out;
  }
  std::string logPath() const { return dir_.path() + "/panels.log"; }
  std::string log() const {
    auto text = base::readFile(logPath());
    return text.ok() ? text.value() : "";
  }

  // The launcher's spawn: the process as described, standard error into the log.
  base::Result<pid_t> spawn(const ProcessSpec& spec) {
    const auto at = Steady::now();
    const std::int64_t atUnix = base::RealClock().unixMillis();
    std::vector<std::string> argv = spec.argv;
    std::vector<std::string> env = spec.env;
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, logPath().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, spec.workingDir.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, spec.path.c_str(), &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return base::Error::fromErrno(rc);
    std::lock_guard<std::mutex> lock(mu_);
    started_.push_back({pid, at, atUnix});
    return pid;
  }
  PanelProcessLauncher::Deps launcherDeps() {
    PanelProcessLauncher::Deps deps;
    deps.executable = [] { return base::Result<std::string>(std::string(VELLOMAR_BINARY)); };
    deps.environment = [this] { return childEnvironment(); };
    deps.spawn = [this](const ProcessSpec& spec) { return spawn(spec); };
    return deps;
  }
  // When the launcher asked for the start (before the spawn, which lags
  // on a loaded machine).
  struct Start {
    pid_t pid;
    Steady::time_point at;
    std::int64_t atUnixMillis;
  };
  std::vector<Start> started() {
    std::lock_guard<std::mutex> lock(mu_);
    return started_;
  }

 private:
  testing_support::TempDir dir_;
  std::map<std::string, std::string> vars_;
  std::mutex mu_;
  std::vector<Start> started_;
};

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// The time of the Alive record's last write (0 without an active record).
std::int64_t aliveWrittenAt(platform::SharedStateBlocks& blocks) {
  auto state = readPanelPresenceState(blocks, kPanelAliveBlock);
  return state.ok() && state->active ? state->updatedAt : 0;
}

// True once the panel has written its Alive record `writes` more times.
bool waitForHeartbeats(platform::SharedStateBlocks& blocks, int writes, std::chrono::milliseconds limit) {
  std::int64_t last = aliveWrittenAt(blocks);
  int seen = 0;
  return waitFor(
      [&] {
        const std::int64_t now = aliveWrittenAt(blocks);
        if (now > last) ++seen, last = now;
        return seen >= writes;
      },
      limit);
}

TEST(ProcessWiringMultiproc, ShowRequestWithNoPanelStartsOneThatServesItOnce) {
  VELLOMAR_REQUIRE_DISPLAY();
  Folders f;
  ShellWindowStandIn shellWindow(platform::copyMarkFor(f.env()));
  ASSERT_TRUE(shellWindow.ok());
  platform::SharedStateStore blocks(f.env());
  base::RealClock clock;
  ChildReaper reaper(clock, 50ms);
  PanelProcessLauncher launcher(reaper, f.launcherDeps());
  const base::EnvLookup env = f.env();
  PanelRequestSender sender({blocks, clock, [&](std::string_view name) { return platform::SignalActivation(env, name); },
                             [&] { return launcher.launchPanelWindowWithRequest(true); }, {}, {}});
  EXPECT_EQ(sender.sendPanelActivationRequest("show", "hover", "", false, platform::Rect{928, 508, 991, 571}),
            PanelSendOutcome::Launched);
  ASSERT_TRUE(waitFor([&] { return countOf(f.log(), "panel request served (show, hover)") >= 1; }, 60s)) << f.log();
  // A later request to the running panel: once it is served, the block
  // holds it, and no re-signal (12 x 150 ms) or page-ready serve of the
  // first request can come after it.
  EXPECT_EQ(sender.sendPanelActivationRequest("show", "later", "", false, platform::Rect{928, 508, 991, 571}),
            PanelSendOutcome::Signalled);
  ASSERT_TRUE(waitFor([&] { return countOf(f.log(), "panel request served (show, later)") >= 1; }, 60s)) << f.log();
  EXPECT_EQ(countOf(f.log(), "panel request served (show, hover)"), 1) << f.log();
  EXPECT_EQ(countOf(f.log(), "panel request served"), 2) << f.log();
  EXPECT_EQ(f.started().size(), 1u);

  sender.requestPanelQuit();
  EXPECT_TRUE(waitFor([&] { return reaper.pending() == 0; }, 60s)) << f.log();
  EXPECT_TRUE(noZombies(f.started()));
  EXPECT_FALSE(panelPresenceRecently(blocks, clock, kPanelAliveBlock, 0));
}

TEST(ProcessWiringMultiproc, PanelQuitsAbout6sAfterTheShellIsGone) {
  VELLOMAR_REQUIRE_DISPLAY();
  Folders f;
  auto shellWindow = std::make_unique<ShellWindowStandIn>(platform::copyMarkFor(f.env()));
  ASSERT_TRUE(shellWindow->ok());
  platform::SharedStateStore blocks(f.env());
  base::RealClock clock;
  ChildReaper reaper(clock, 50ms);
  PanelProcessLauncher launcher(reaper, f.launcherDeps());
  ASSERT_TRUE(launcher.launchPanelWindowWithRequest(false).ok());
  ASSERT_TRUE(waitFor([&] { return panelPresenceRecently(blocks, clock, kPanelAliveBlock, 3000); }, 60s)) << f.log();
  // Still there after several checks while the shell window exists: the
  // panel's own heartbeat (every 800 ms) has written 6 times more, which
  // is more than 4 s of the panel's time (its checks come every 2 s).
  ASSERT_TRUE(waitForHeartbeats(blocks, 6, 60s)) << f.log();
  ASSERT_EQ(reaper.pending(), 1u) << f.log();
  EXPECT_EQ(countOf(f.log(), "shell window gone"), 0) << f.log();
  shellWindow->destroy();
  const auto gone = Steady::now();
  // Three checks 2 s apart find no shell: the third comes 4 to 6 s after
  // the window went (later on a loaded machine) and says so in the log;
  // the panel then shuts down, which takes its web views a while longer.
  ASSERT_TRUE(waitFor([&] { return countOf(f.log(), "shell window gone: the panel quits") > 0; }, 60s)) << f.log();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - gone);
  EXPECT_GE(after.count(), 3900) << f.log();
  ASSERT_TRUE(waitFor([&] { return reaper.pending() == 0; }, 60s)) << f.log();
  EXPECT_EQ(countOf(f.log(), "shell window gone: the panel quits"), 1) << f.log();
  EXPECT_FALSE(panelPresenceRecently(blocks, clock, kPanelAliveBlock, 0));
  EXPECT_TRUE(noZombies(f.started()));
}

TEST(ProcessWiringMultiproc, KilledPanelGoesStaleAndTheKeeperStartsOneAtMostEvery3s) {
  VELLOMAR_REQUIRE_DISPLAY();
  Folders f;
  ShellWindowStandIn shellWindow(platform::copyMarkFor(f.env()));
  ASSERT_TRUE(shellWindow.ok());
  platform::SharedStateStore blocks(f.env());
  base::RealClock clock;
  // The shell side: the App of a shell with the process wiring over the
  // real blocks; its page and windows are fakes (no panel window shows, so
  // the Alive record alone decides).
  ProcessWiring::Options options;
  options.launcher = f.launcherDeps();
  options.reapPeriod = 100ms;
  auto wiring = std::make_shared<ProcessWiring>(options);
  testing_support::FakeWindowSystem windows;
  windowshell::FakeWindowShell page;
  AppOptions appOptions;
  appOptions.Mode = "shell";
  appOptions.KeepDesktopIcons = true;
  AppDeps deps;
  deps.settings = SettingsContext{f.env(), &clock, "UTC", kNativePathRules};
  deps.clock = &clock;
  deps.presentation = makePresentationParts;
  deps.windows = &windows;
  deps.wiring = wiring;
  deps.blocks = &blocks;
  std::unique_ptr<App> app = NewApp(35, 35, 732, 423, 860, 720, appOptions, std::move(deps));
  page.load({});
  app->Startup(page);  // the warm-up and the keeper

  ASSERT_TRUE(waitFor([&] { return panelPresenceRecently(blocks, clock, kPanelAliveBlock, 3000); }, 60s)) << f.log();
  // The panel that runs (surplus starts while its page loaded have ended).
  ASSERT_TRUE(waitFor([&] { return wiring->pendingChildren(*app) == 1; }, 60s));
  pid_t running = -1;
  for (const auto& s : f.started()) {
    if (alive(s.pid)) running = s.pid;
  }
  ASSERT_GT(running, 0);
  const std::size_t startsBefore = f.started().size();
  ::kill(running, SIGKILL);
  // Ended (collected by the shell's reaper or not yet).
  ASSERT_TRUE(waitFor([&] { return !alive(running) || endedUncollected(running); }, 60s));
  // The killed panel writes no more: its record goes stale 3 s after its
  // last write, and only then does the keeper (every 1 s) start a new one.
  const std::int64_t lastWrite = aliveWrittenAt(blocks);
  ASSERT_GT(lastWrite, 0);
  ASSERT_TRUE(waitFor([&] { return !panelPresenceRecently(blocks, clock, kPanelAliveBlock, 3000); }, 60s));
  EXPECT_EQ(aliveWrittenAt(blocks), lastWrite) << "written after the kill";
  ASSERT_TRUE(waitFor([&] { return f.started().size() > startsBefore; }, 60s));
  EXPECT_GT(f.started()[startsBefore].atUnixMillis, lastWrite + kPanelPresenceMaxAgeMillis)
      << "a new panel was started while the record was fresh";
  ASSERT_TRUE(waitFor([&] { return panelPresenceRecently(blocks, clock, kPanelAliveBlock, 3000); }, 60s)) << f.log();
  // Every start went through the throttle (3 s between claims; the spawn
  // follows its claim a moment later).
  const auto starts = f.started();
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(starts[i].at - starts[i - 1].at).count(), 2500)
        << "start " << i;
  }
  // The killed panel and the surplus ones were collected.
  EXPECT_TRUE(waitFor([&] { return wiring->pendingChildren(*app) == 1; }, 60s));
  EXPECT_TRUE(noZombies(f.started()));

  app->Shutdown(page);  // asks the panel to quit
  app.reset();
  for (const auto& s : f.started()) {
    int status = 0;
    ::waitpid(s.pid, &status, 0);  // the test collects what outlived its shell
  }
}

// A panel process of this binary: the App with the process wiring over
// the real blocks of its folders and a fake page that reports ready once
// the trigger file exists; it shuts down once the quit file exists.
VELLOMAR_CHILD_ROLE(wired_panel, args) {
  if (args.size() != 2) return 2;
  base::RealClock clock;
  windowshell::FakeWindowShell page;
  AppOptions options;
  options.Mode = "panel";
  AppDeps deps;
  deps.clock = &clock;
  deps.presentation = makePresentationParts;
  deps.wiring = std::make_shared<ProcessWiring>();
  std::unique_ptr<App> app = NewApp(35, 35, 732, 423, 860, 720, options, std::move(deps));
  page.load({});
  app->Startup(page);
  app->DomReady(page);
  const auto exists = [](const std::string& p) { return std::filesystem::exists(p); };
  while (!exists(args[0])) std::this_thread::sleep_for(10ms);
  page.firePageEvent("vellomar:panel-ready");
  while (!exists(args[1])) std::this_thread::sleep_for(10ms);
  app->Shutdown(page);
  return 0;
}

TEST(ProcessWiringMultiproc, ReadyStaysStaleUntilThePageReportsReady) {
  Folders f;
  platform::SharedStateStore blocks(f.env());
  base::RealClock clock;
  testing_support::TempDir marks;
  const std::string trigger = marks.path() + "/page-ready", quit = marks.path() + "/quit";
  testing_support::Child panel = testing_support::spawnSelf("wired_panel", {trigger, quit}, f.vars());
  ASSERT_TRUE(waitFor([&] { return panelPresenceRecently(blocks, clock, kPanelAliveBlock, 3000); }, 10s));
  // Alive is kept fresh; Ready stays stale, past several heartbeats.
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(panelPresenceRecently(blocks, clock, kPanelReadyBlock, 3000)) << i;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(panelPresenceRecently(blocks, clock, kPanelAliveBlock, 3000));
  ASSERT_TRUE(base::writeFileAtomic(trigger, "1", 0600).ok());
  EXPECT_TRUE(waitFor([&] { return panelPresenceRecently(blocks, clock, kPanelReadyBlock, 3000); }, 2s));
  // Still fresh after the first record would have gone stale.
  std::this_thread::sleep_for(3500ms);
  EXPECT_TRUE(panelPresenceRecently(blocks, clock, kPanelReadyBlock, 3000));
  ASSERT_TRUE(base::writeFileAtomic(quit, "1", 0600).ok());
  EXPECT_EQ(panel.wait(), 0);
  EXPECT_FALSE(panelPresenceRecently(blocks, clock, kPanelAliveBlock, 0));
  EXPECT_FALSE(panelPresenceRecently(blocks, clock, kPanelReadyBlock, 0));
}

}  // namespace
}  // namespace vellomar
