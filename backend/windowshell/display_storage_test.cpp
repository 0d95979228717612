// The pages of separate processes share localStorage and the relayed
// broadcast channels, and the storage survives a restart. Each process here
// is a child of the test binary that runs a real window shell.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "base/text.h"
#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"
#include "windowshell/shell_test_harness.h"

namespace vellomar::windowshell {
namespace {

using namespace std::chrono_literals;
using testing_harness::Inbox;

// Polls for a marker file, which is how the processes tell each other how far they are. Only its
// existence counts, so a marker can be empty.
bool waitForFile(const std::string& path, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A failed write is not reported here; it shows up as a timeout in the process that waits for the
// marker.
void touch(const std::string& path) { (void)base::writeFileAtomic(path, "", 0600); }

// Builds a filter for inbox.next that picks storage events by their "key" member and turns down a
// node without one. The key is captured by value because the filter outlives this call.
std::function<bool(const base::json::Node&)> storageKey(const std::string& key) {
  return [key](const base::json::Node& n) {
    const base::json::Node* k = n.find("key");
    return k != nullptr && k->text == key;
  };
}

// args: role ("reader", "writer", "checker"), the shared folder.
VELLOMAR_CHILD_ROLE(storage_page, args) {
  const std::string role = args.at(0);
  const std::string root = args.at(1);
  int failures = 0;
  // Returns nothing, so "return fail(...)" leaves the driver where later steps would make no
  // sense, while a plain call counts the failure and lets the remaining checks run.
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", role.c_str(), what.c_str());
    ++failures;
  };
  GtkWindowShell shell;
  Inbox inbox;
  const auto st = testing_harness::runWithDriver(shell, testing_harness::testOptions(root), inbox, [&](GtkWindowShell& s) {
    auto boot = inbox.next("test:boot");
    if (!boot) return fail("page did not boot");
    const base::json::Node* stored = boot->find("stored");
    if (role == "reader") {
      // Written only after the boot message, and the parent starts the writer only after seeing
      // it. The writer's change therefore has to reach a page that is already running.
      touch(root + "/reader-ready");
      // The writer's page boots first; on a loaded machine that takes a while.
      if (!waitForFile(root + "/writer-booted", 60s)) return fail("the writer's page did not boot");
      auto written = inbox.next("test:storage", storageKey("vellomar.test.v1"), 30s);
      if (!written) return fail("no storage event for the writer's key");
      const std::string value = testing_harness::text(written, "newValue");
      if (!base::startsWith(value, "hello@")) return fail("unexpected value " + value);
      // The folder is new and this is the first write of the key, so there is no earlier value.
      if (!written->find("oldValue")->isNull()) fail("old value is not null");
      // The number starts at index 6, after "hello@". With "hello@5000" and an "at" of 5250 the
      // delay is 250 ms and passes; anything above 1000 fails.
      const std::int64_t delay = written->find("at")->integer - base::parseInt64(value.substr(6));
      if (delay > 1000) fail("the change took " + std::to_string(delay) + " ms to arrive");
      // The reply is also the go-ahead: the writer posts its channel message only after this
      // change has reached it.
      s.evaluate("localStorage.setItem('vellomar.reply.v1', 'ok')");
      auto message = inbox.next("test:channel", nullptr, 30s);
      if (!message) return fail("no channel message");
      if (testing_harness::text(message, "styleId") != "vellomar.orb.aurora") fail("wrong channel message");
      touch(root + "/reader-done");
    } else if (role == "writer") {
      touch(root + "/writer-booted");
      s.evaluate("localStorage.setItem('vellomar.test.v1', 'hello@' + Date.now())");
      auto reply = inbox.next("test:storage", storageKey("vellomar.reply.v1"), 30s);
      if (!reply) return fail("no storage event for the reader's reply");
      if (testing_harness::text(reply, "newValue") != "ok") fail("wrong reply");
      // Storage events are meant for the other pages, not for the one that made the change. The
      // reader's reply came after that write, so only a short wait is given.
      if (inbox.next("test:storage", storageKey("vellomar.test.v1"), 10ms)) fail("storage event for its own change");
      s.evaluate(
          "new BroadcastChannel('vellomar.orbStyle.v1.sync')"
          ".postMessage({type: 'vellomar:orb-style', styleId: 'vellomar.orb.aurora'})");
      // Keeps the writer's process running until the reader has checked the channel message.
      if (!waitForFile(root + "/reader-done", 30s)) fail("the reader did not finish");
    } else {
      // The checker writes nothing itself; what the page reports at boot can only come from the
      // two processes before it.
      if (stored == nullptr) return fail("no stored values at boot");
      if (!base::startsWith(stored->find("test")->text, "hello@")) fail("the written key did not survive");
      if (stored->find("reply")->text != "ok") fail("the reply did not survive");
    }
  });
  // A shell that could not run counts as a failure too, as the driver's checks may then not have
  // taken place.
  if (!st) fail(st.error().text());
  return failures == 0 ? 0 : 1;
}

TEST(DisplayStorage, PagesOfSeparateProcessesShareStorageAndChannels) {
  if (!testing_harness::haveDisplay()) GTEST_SKIP() << "no DISPLAY to run on";
  testing_support::TempDir dir;
  const auto env = testing_harness::userFolders(dir.path());
  testing_support::Child reader = testing_support::spawnSelf("storage_page", {"reader", dir.path()}, env);
  // The reader's page has booted: on a loaded machine that takes a minute.
  ASSERT_TRUE(waitForFile(dir.path() + "/reader-ready", 120s));
  testing_support::Child writer = testing_support::spawnSelf("storage_page", {"writer", dir.path()}, env);
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_EQ(reader.wait(), 0);

  struct stat st {};
  const std::string store = dir.path() + "/config/Vellomar/page-storage.json";
  ASSERT_EQ(::stat(store.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A later process (both have ended) reads what they stored.
  testing_support::Child checker = testing_support::spawnSelf("storage_page", {"checker", dir.path()}, env);
  EXPECT_EQ(checker.wait(), 0);

  // WebKit kept no storage of its own.
  std::error_code ec;
  // With the error code a missing data folder gives an empty loop instead of an exception, and
  // that passes, since nothing was written.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path() + "/data", ec)) {
    ADD_FAILURE() << "written under XDG_DATA_HOME: " << entry.path();
  }
}

}  // namespace
}  // namespace vellomar::windowshell
