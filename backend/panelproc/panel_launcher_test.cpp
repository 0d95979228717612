#include "panelproc/panel_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"
#include "tests/support/wait.h"

extern char** environ;

namespace vellomar {
namespace {

using std::chrono::milliseconds;

TEST(PanelLauncher, PanelSpecIsAnArgumentVectorInTheExecutablesFolder) {
  const auto plain = panelLaunchSpec("/opt/vellomar/bin/vellomar", {"HOME=/h"}, false);
  EXPECT_EQ(plain.path, "/opt/vellomar/bin/vellomar");
  EXPECT_EQ(plain.argv, (std::vector<std::string>{"/opt/vellomar/bin/vellomar", "panel"}));
  EXPECT_EQ(plain.workingDir, "/opt/vellomar/bin");
  EXPECT_EQ(plain.env, (std::vector<std::string>{"HOME=/h"}));

  // An inherited flag of another value is replaced, not shadowed: getenv
  // would find the first of two entries.
  const auto serving = panelLaunchSpec(
      "/vellomar", {"VELLOMAR_PANEL_SHOW_REQUEST=0", "A=1", "VELLOMAR_PANEL_SHOW_REQUEST_X=2"}, true);
  EXPECT_EQ(serving.env, (std::vector<std::string>{"A=1", "VELLOMAR_PANEL_SHOW_REQUEST_X=2",
                                                   "VELLOMAR_PANEL_SHOW_REQUEST=1"}));
  EXPECT_EQ(serving.workingDir, "/");

  const auto settings = settingsLaunchSpec("/b/vellomar", {}, {});
  EXPECT_EQ(settings.argv, (std::vector<std::string>{"/b/vellomar", "settings"}));
  const auto withIntent = settingsLaunchSpec("/b/vellomar", {}, {"--section", "about"});
  EXPECT_EQ(withIntent.argv, (std::vector<std::string>{"/b/vellomar", "settings", "--section", "about"}));
}

TEST(PanelLauncher, ExecutableOfThisProcess) {
  auto exe = resolveExecutablePath();
  ASSERT_TRUE(exe.ok()) << exe.error().text();
  EXPECT_EQ(exe->front(), '/');
  EXPECT_EQ(::access(exe->c_str(), X_OK), 0) << *exe;
}

TEST(PanelLauncher, FailuresNameTheStep) {
  base::FakeClock clock;
  ChildReaper reaper(clock);
  PanelProcessLauncher noExe(reaper, {.executable = [] {
    return base::Result<std::string>(base::Error::wrap("resolve executable path: %w", base::Error::fromErrno(ENOENT)));
  }});
  auto st = noExe.launchPanelWindowWithRequest(true);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "resolve executable path: no such file or directory");

  PanelProcessLauncher missing(reaper, {.executable = [] { return base::Result<std::string>("/nonexistent/vellomar"); }});
  st = missing.launchPanelWindowWithRequest(false);
  ASSERT_FALSE(st.ok());
  // The folder does not exist either: chdir fails before exec.
  EXPECT_EQ(st.error().text(), "start panel process: no such file or directory");
  st = missing.launchSettingsProcess({});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "start settings process: no such file or directory");
  EXPECT_EQ(reaper.pending(), 0u);
}

// ---- real children ---------------------------------------------------------

std::string envOr(const char* key, const char* fallback) {
  const char* v = std::getenv(key);
  return v != nullptr ? v : fallback;
}

// Reports what the child was started with into PROBE_OUT.
VELLOMAR_CHILD_ROLE(panel_probe, args) {
  std::ostringstream out;
  for (const auto& a : args) out << "arg=" << a << "\n";
  int flags = 0;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "VELLOMAR_PANEL_SHOW_REQUEST=", 28) == 0) out << "env=" << *e << "\n", ++flags;
  }
  out << "flags=" << flags << "\n";
  char cwd[4096] = {};
  if (::getcwd(cwd, sizeof cwd) != nullptr) out << "cwd=" << cwd << "\n";
  const int fd = std::atoi(envOr("PROBE_FD", "-1").c_str());
  out << "fd_open=" << (::fcntl(fd, F_GETFD) >= 0) << "\n";
  sigset_t blocked;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  out << "usr1_blocked=" << sigismember(&blocked, SIGUSR1) << "\n";
  struct sigaction usr2 {};
  ::sigaction(SIGUSR2, nullptr, &usr2);
  out << "usr2_ignored=" << (usr2.sa_handler == SIG_IGN) << "\n";
  const std::string path = envOr("PROBE_OUT", "");
  std::ofstream(path + ".tmp") << out.str();
  ::rename((path + ".tmp").c_str(), path.c_str());
  return 0;
}

bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// True once the child `pid` has ended, left for its parent to collect
// (the status stays in place).
bool waitUntilEnded(pid_t pid, milliseconds limit) {
  return testing_support::waitFor(
      [pid] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
      },
      limit);
}

TEST(PanelMultiprocLauncher, PanelChildGetsItsArgumentsAndEnvironmentAndIsReaped) {
  testing_support::TempDir tmp;
  const std::string outPath = tmp.path() + "/probe.txt";
  // A descriptor without close-on-exec, a blocked and an ignored signal:
  // none of them may reach the child.
  const int leaky = ::open(tmp.path().c_str(), O_RDONLY);
  ASSERT_GE(leaky, 0);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR2, &ignore, &previous);

  base::RealClock clock;
  ChildReaper reaper(clock, milliseconds(20));
  std::atomic<pid_t> started{-1};
  PanelProcessLauncher launcher(
      reaper, {.environment =
                   [&] {
                     return std::vector<std::string>{"VELLOMAR_PANEL_SHOW_REQUEST=0", "PROBE_OUT=" + outPath,
                                                     "PROBE_FD=" + std::to_string(leaky)};
                   },
               .spawn =
                   [&](const ProcessSpec& spec) {
                     // The test binary runs the probe role in place of the program.
                     ProcessSpec probe = spec;
                     probe.argv.insert(probe.argv.begin() + 1, "--child-role=panel_probe");
                     auto pid = spawnProcess(probe);
                     if (pid.ok()) started = *pid;
                     return pid;
                   }});
  auto st = launcher.launchPanelWindowWithRequest(true);
  ::sigaction(SIGUSR2, &previous, nullptr);
  ::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
  ::close(leaky);
  ASSERT_TRUE(st.ok()) << st.error().text();
  ASSERT_GT(started.load(), 0);

  for (int i = 0; i < 500 && (reaper.pending() > 0 || ::access(outPath.c_str(), F_OK) != 0); ++i) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_EQ(reaper.pending(), 0u);
  EXPECT_TRUE(processGone(started.load())) << "the child was not reaped";
  std::ifstream in(outPath);
  std::stringstream got;
  got << in.rdbuf();
  const std::string exe = *resolveExecutablePath();
  EXPECT_EQ(got.str(), "arg=panel\nenv=VELLOMAR_PANEL_SHOW_REQUEST=1\nflags=1\ncwd=" +
                           exe.substr(0, exe.rfind('/')) + "\nfd_open=0\nusr1_blocked=0\nusr2_ignored=0\n");
}

VELLOMAR_CHILD_ROLE(exit_at_once, args) {
  (void)args;
  return 3;
}

TEST(PanelMultiprocLauncher, SurplusChildrenThatExitAtOnceLeaveNoZombies) {
  base::FakeClock clock;
  ChildReaper reaper(clock, milliseconds(500));
  std::vector<pid_t> pids;
  for (int i = 0; i < 5; ++i) {
    auto pid = spawnProcess({"/proc/self/exe", {"/proc/self/exe", "--child-role=exit_at_once"}, {}, ""});
    ASSERT_TRUE(pid.ok()) << pid.error().text();
    reaper.adopt(*pid);
    pids.push_back(*pid);
  }
  // A child of someone else (here the test's own) is never waited for.
  testing_support::Child other = testing_support::spawnSelf("exit_at_once");
  // Every child has ended (a loaded machine may take seconds to start
  // them) and waits to be collected: one tick of the reaper collects them all.
  for (pid_t pid : pids) ASSERT_TRUE(waitUntilEnded(pid, std::chrono::seconds(60))) << pid;
  EXPECT_EQ(reaper.pending(), pids.size()) << "collected before the reaper's tick";
  ASSERT_TRUE(clock.waitForSleepers(1, std::chrono::seconds(60)));
  clock.advance(milliseconds(500));
  EXPECT_TRUE(testing_support::waitFor([&] { return reaper.pending() == 0; }, std::chrono::seconds(60)));
  for (pid_t pid : pids) EXPECT_TRUE(processGone(pid)) << pid;
  EXPECT_EQ(other.wait(), 3);
}

VELLOMAR_CHILD_ROLE(sleep_long, args) {
  (void)args;
  std::this_thread::sleep_for(std::chrono::seconds(30));  // ended by the reaper
  return 0;
}

// The shell's shutdown asks its children to end; a panel whose start was
// under way then is adopted afterwards and must be asked too, or it outlives
// the shell until it notices the shell's window is gone.
TEST(PanelMultiprocLauncher, AChildAdoptedAfterEndAllIsAskedToEndAtOnce) {
  base::FakeClock clock;
  ChildReaper reaper(clock, milliseconds(500));
  reaper.endAll();
  auto pid = spawnProcess({"/proc/self/exe", {"/proc/self/exe", "--child-role=sleep_long"}, {}, ""});
  ASSERT_TRUE(pid.ok()) << pid.error().text();
  reaper.adopt(*pid);
  for (int i = 0; i < 300 && reaper.reapNow() > 0; ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(reaper.pending(), 0u) << "the late child still runs";
  if (!processGone(*pid)) {
    ::kill(*pid, SIGKILL);
    reaper.reapNow();
  }
}

}  // namespace
}  // namespace vellomar
