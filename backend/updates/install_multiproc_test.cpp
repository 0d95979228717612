// The hand-over script against real processes: copies of /bin/sh under the
// program's name stand in for the program's processes, and a fake package
// installer registered through the XDG folders receives the package.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/runtime_folder.h"
#include "tests/support/tempdir.h"
#include "updates/download.h"
#include "updates/install.h"

namespace vellomar::updates {
namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts args[0] with the arguments; a runtime folder other than "-" is
// its XDG_RUNTIME_DIR ("" leaves the variable unset).
pid_t start(const std::vector<std::string>& args, const std::string& runtime = "-") {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (runtime.empty()) ::unsetenv("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime != "-") ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

std::string ownRuntimeFolder() { return base::runtimeDirPath(base::processEnv()); }

// Waits for the child to end; its status, or -1 when it still runs at the deadline.
int waitEnd(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

bool waitFor(const std::function<bool()>& ok, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ok();
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void killAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// GIO reads the XDG folders once per process: each check runs in a child
// with its own. "ok" or the error's text.
std::string installerCheckInChild(const std::string& package, const std::vector<std::pair<std::string, std::string>>& env) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    auto st = checkPackageInstallerRegistered(package);
    const std::string text = st.ok() ? "ok" : st.error().text();
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

// Copies of the program in other runtime folders (a test's copy beside the
// user's own, another session) are not this copy's to end; without
// XDG_RUNTIME_DIR the folder is the one in /tmp.
TEST(UpdatesMultiproc, ListsOnlyTheCopiesOfItsOwnRuntimeFolder) {
  TempDir dir;
  const std::string exe = dir.path() + "/vellomar";
  fs::copy_file("/bin/sh", exe);
  fs::permissions(exe, fs::perms::owner_all);
  const std::string loop = "while :; do sleep 0.05; done";
  const pid_t mine = start({exe, "-c", loop}, dir.path() + "/mine");
  const pid_t also = start({exe, "-c", loop}, dir.path() + "/mine");
  const pid_t other = start({exe, "-c", loop}, dir.path() + "/other");
  const pid_t unset = start({exe, "-c", loop}, "");
  const auto listed = [&](const std::string& folder) {
    auto pids = listOwnProcesses(exe, ::getuid(), folder);
    std::sort(pids.begin(), pids.end());
    return pids;
  };
  std::vector<pid_t> both{mine, also};
  std::sort(both.begin(), both.end());
  // Each loop forks for its sleep, and a fork is a copy of the program
  // until it execs: wait until a listing holds just the loops themselves.
  const auto listsExactly = [&](const std::string& folder, const std::vector<pid_t>& want) {
    return waitFor([&] { return listed(folder) == want; }, std::chrono::seconds(10));
  };
  EXPECT_TRUE(listsExactly(dir.path() + "/mine/vellomar", both));
  EXPECT_TRUE(listsExactly(dir.path() + "/other/vellomar", {other}));
  EXPECT_TRUE(listsExactly("/tmp/vellomar-" + std::to_string(::geteuid()), {unset}));
  EXPECT_TRUE(listsExactly(dir.path() + "/none/vellomar", {}));
  for (const pid_t p : {mine, also, other, unset}) killAndReap(p);
}

TEST(UpdatesMultiproc, ScriptEndsListedCopiesThenOpensThePackage) {
  TempDir dir;
  // Our "executable": a copy of the shell under the program's name.
  const std::string exe = dir.path() + "/bin/vellomar";
  fs::create_directories(dir.path() + "/bin");
  fs::copy_file("/bin/sh", exe);
  fs::permissions(exe, fs::perms::owner_all);

  const pid_t polite = start({exe, "-c", "while :; do sleep 0.05; done"});
  const pid_t stubborn = start({exe, "-c", "trap '' TERM; while :; do sleep 0.05; done"});
  const pid_t unlisted = start({exe, "-c", "while :; do sleep 0.05; done"});
  const pid_t stranger = start({"/bin/sleep", "30"});
  ASSERT_TRUE(waitFor([&] { return listOwnProcesses(exe, ::getuid(), ownRuntimeFolder()).size() == 3; }, std::chrono::seconds(10)));
  const auto listed = listOwnProcesses(exe, ::getuid(), ownRuntimeFolder());
  for (const pid_t p : {polite, stubborn, unlisted}) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), p), listed.end()) << p;
  }
  EXPECT_EQ(std::find(listed.begin(), listed.end(), stranger), listed.end());

  // A fake package installer for Debian packages that records what it got.
  const std::string data = dir.path() + "/data";
  const std::string config = dir.path() + "/config";
  const std::string received = dir.path() + "/received";
  fs::create_directories(data + "/applications");
  fs::create_directories(config);
  const std::string recorder = dir.path() + "/bin/fake-installer";
  ASSERT_TRUE(base::writeFileAtomic(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + received + ".tmp\"\nsha256sum \"$1\" | cut -c1-64 >> \"" +
                                                  received + ".sha\"\nmv \"" + received + ".tmp\" \"" + received + "\"\n",
                                    0700)
                  .ok());
  ASSERT_TRUE(base::writeFileAtomic(data + "/applications/fake-installer.desktop",
                                    "[Desktop Entry]\nType=Application\nName=Fake installer\nExec=" + recorder +
                                        " %f\nMimeType=application/vnd.debian.binary-package;\n",
                                    0644)
                  .ok());
  ASSERT_TRUE(base::writeFileAtomic(config + "/mimeapps.list",
                                    "[Default Applications]\napplication/vnd.debian.binary-package=fake-installer.desktop\n",
                                    0644)
                  .ok());
  const std::vector<std::pair<std::string, std::string>> xdg{
      {"XDG_DATA_HOME", data}, {"XDG_CONFIG_HOME", config}, {"XDG_DATA_DIRS", "/usr/share"}};
  for (const auto& [k, v] : xdg) ::setenv(k.c_str(), v.c_str(), 1);  // the script's

  const std::string folder = dir.path() + "/it's a folder";
  fs::create_directories(folder);
  const std::string package = folder + "/Vellomar-Setup-9.9.9.deb";
  ASSERT_TRUE(base::writeFileAtomic(package, "!<arch>\ndebian-binary   fixture bytes", 0600).ok());
  auto digest = digestFile(package);
  ASSERT_TRUE(digest.ok());
  EXPECT_EQ(installerCheckInChild(package, xdg), "ok");
  EXPECT_EQ(installerCheckInChild(package, {{"XDG_DATA_HOME", dir.path() + "/none"},
                                            {"XDG_CONFIG_HOME", dir.path() + "/none"},
                                            {"XDG_DATA_DIRS", "/usr/share"}}),
            "no package installer registered for application/vnd.debian.binary-package");

  HandOverTimings fast;
  fast.firstWait = "0.1";
  fast.rounds = 40;     // 10 s at most
  fast.termRounds = 4;  // SIGKILL after 1 s
  auto script = launchAppUpdateInstallerAfterExit(package, exe, {polite, stubborn, stranger}, fast);
  ASSERT_TRUE(script.ok()) << script.error().text();

  const int politeStatus = waitEnd(polite, std::chrono::seconds(20));
  ASSERT_NE(politeStatus, -1);
  EXPECT_TRUE(WIFSIGNALED(politeStatus) && WTERMSIG(politeStatus) == SIGTERM) << politeStatus;
  const int stubbornStatus = waitEnd(stubborn, std::chrono::seconds(20));
  ASSERT_NE(stubbornStatus, -1);
  EXPECT_TRUE(WIFSIGNALED(stubbornStatus) && WTERMSIG(stubbornStatus) == SIGKILL) << stubbornStatus;

  EXPECT_NE(waitEnd(*script, std::chrono::seconds(30)), -1);
  ASSERT_TRUE(waitFor([&] { return fs::exists(received); }, std::chrono::seconds(30)));
  EXPECT_EQ(readAll(received), package);
  EXPECT_EQ(readAll(received + ".sha"), digest->sha256 + "\n");

  // Neither an unlisted copy nor another program's process was touched.
  EXPECT_EQ(::kill(unlisted, 0), 0);
  EXPECT_EQ(waitEnd(stranger, std::chrono::seconds(0)), -1);
  killAndReap(unlisted);
  killAndReap(stranger);
}

}  // namespace
}  // namespace vellomar::updates
