// The entry point as separate processes: the real vellomar binary started
// twice over one private set of folders.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "tests/support/child_process.h"
#include "tests/support/display.h"
#include "tests/support/tempdir.h"

// posix_spawn takes the child's environment as an argument, so start() builds it from this list of
// the test's own variables.
extern char** environ;

namespace vellomar {
namespace {

using namespace std::chrono_literals;

// One private set of folders per object: processes started from the same Entry share their runtime
// folder and so can find each other's sockets, while a second Entry is a separate world.
class Entry {
 public:
  // Of the folders named here, just the runtime one is created, with owner-only access as the XDG
  // rules ask. The memory backend keeps GSettings writes out of the real desktop's settings.
  Entry() {
    vars_ = {{"XDG_CONFIG_HOME", dir_.path() + "/config"}, {"XDG_CACHE_HOME", dir_.path() + "/cache"},
             {"XDG_RUNTIME_DIR", dir_.path() + "/run"},    {"HOME", dir_.path() + "/home"},
             {"XDG_DATA_HOME", dir_.path() + "/data"},     {"VELLOMAR_DEBUG_LOG", "1"},
             {"GSETTINGS_BACKEND", "memory"},              {"VELLOMAR_KEEP_DESKTOP_ICONS", "1"}};
    ::mkdir(vars_["XDG_RUNTIME_DIR"].c_str(), 0700);
  }

  // Starts the binary with its standard error in <dir>/<log>.
  testing_support::Child start(const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string kv = *e;
      // An inherited variable that vars_ also sets is dropped, since with two entries of one name
      // the child could read the wrong one. "HOME=/x" is cut at index 4 and looked up as "HOME".
      if (!vars_.count(kv.substr(0, kv.find('=')))) envText.push_back(kv);
    }
    for (const auto& [k, v] : vars_) envText.push_back(k + "=" + v);
    std::vector<std::string> argv{VELLOMAR_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv, cenv;
    // The pointers refer into argv and envText, so neither vector may change until the spawn call
    // returns. Both pointer lists must end in a null.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : envText) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string logPath = dir_.path() + "/" + log;
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, VELLOMAR_BINARY, &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    return testing_support::Child(pid);
  }

  // A log that cannot be read counts as empty, so a test may poll it before the child has created
  // it.
  std::string log(const std::string& name) {
    auto text = base::readFile(dir_.path() + "/" + name);
    return text.ok() ? text.value() : "";
  }
  std::string runtimeFile(const std::string& name) { return vars_["XDG_RUNTIME_DIR"] + "/vellomar/" + name; }
  std::string root() const { return dir_.path(); }

  // Waits (real time) for the condition.
  static bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = 15000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ok()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  static int count(const std::string& text, const std::string& needle) {
    int n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  testing_support::TempDir dir_;
  std::map<std::string, std::string> vars_;
};

bool exists(const std::string& path) { return std::filesystem::exists(path); }


// Ends a first-started process as the desktop would and checks it exits cleanly.
void quit(testing_support::Child& child) {
  child.kill(SIGTERM);
  EXPECT_EQ(child.wait(), 0);
}

TEST(AppEntryMultiproc, SecondPanelExitsWithoutSignalling) {
  VELLOMAR_REQUIRE_DISPLAY();
  Entry e;
  auto first = e.start({"panel"}, "first.log");
  // The socket shows that the first process is up; a second one started earlier could win the race
  // and become the first instance itself.
  ASSERT_TRUE(Entry::eventually([&] { return exists(e.runtimeFile("Vellomar.Panel.Activate.sock")); }));
  auto second = e.start({" Panel "}, "second.log");
  EXPECT_EQ(second.wait(), 0);
  // The absence of a signal cannot be polled for, so this pause gives a stray one time to reach
  // the log.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(Entry::count(e.log("first.log"), "activation received"), 0) << e.log("first.log");
  quit(first);
}

TEST(AppEntryMultiproc, SecondShellMakesTheFirstActivateOnce) {
  VELLOMAR_REQUIRE_DISPLAY();
  Entry e;
  auto first = e.start({}, "first.log");
  ASSERT_TRUE(Entry::eventually([&] { return exists(e.runtimeFile("Vellomar.Shell.Activate.sock")); }));
  // "--panel" is not a mode name, so this starts another shell, not a panel.
  auto second = e.start({"--panel"}, "second.log");
  EXPECT_EQ(second.wait(), 0) << e.log("second.log");
  ASSERT_TRUE(Entry::eventually([&] { return Entry::count(e.log("first.log"), "activation received (shell)") >= 1; }))
      << e.log("first.log");
  // The wait above accepts one or more activations; after this pause the exact count also catches
  // a late duplicate of any kind.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(Entry::count(e.log("first.log"), "activation received"), 1) << e.log("first.log");
  quit(first);
}

TEST(AppEntryMultiproc, SecondSettingsWritesTheIntentBeforeSignalling) {
  VELLOMAR_REQUIRE_DISPLAY();
  Entry e;
  auto first = e.start({"settings"}, "first.log");
  ASSERT_TRUE(Entry::eventually([&] { return exists(e.runtimeFile("Vellomar.Settings.Activate.sock")); }));
  auto second = e.start({"settings", "--settings-section=updates"}, "second.log");
  EXPECT_EQ(second.wait(), 0) << e.log("second.log");
  // The first process read the block when the signal arrived.
  ASSERT_TRUE(Entry::eventually([&] {
    // The section must appear in the activation's own log line, which fails if the signal
    // overtakes the written intent.
    return Entry::count(e.log("first.log"), "activation received (settings, intent section \"updates\")") == 1;
  })) << e.log("first.log");
  quit(first);
}

TEST(AppEntryMultiproc, RestoreShowsTheIconsAndTakesNoLock) {
  Entry e;
  auto restore = e.start({" RESTORE "}, "restore.log");
  EXPECT_EQ(restore.wait(), 0) << e.log("restore.log");
  // An empty name gives the program's runtime folder itself, so not even the folder may have been
  // created.
  EXPECT_FALSE(exists(e.runtimeFile("")));
  auto state = base::readFile(e.root() + "/config/Vellomar/desktop-icons.json");
  ASSERT_TRUE(state.ok());
  // The exact text also proves that no "baseline" key is left after the show.
  EXPECT_EQ(state.value(), "{\"hidden\":false}");
}

}  // namespace
}  // namespace vellomar
