// Several processes writing settings.json and the app-folder files at once.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "settings/app_folders.h"
#include "settings/settings.h"
#include "settings/settings_test_support.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "tests/support/child_process.h"

namespace vellomar {
namespace {

using settings_testing::SettingsFolder;
namespace ts = testing_support;

// Each writer owns one key that no normaliser clamps and counts in it, so a
// lost update shows as its own counter going backwards.
std::int64_t counterOf(const AppSettings& s, int key) {
  // A position or monitor id that is not set reads as -1, which is the value the writer expects
  // before its save 0.
  switch (key) {
    case 0: return s.OrbPosition ? s.OrbPosition->Left : -1;
    case 1: return s.DesktopPanelPosition ? s.DesktopPanelPosition->Left : -1;
    default:
      // The third key is text, so its counter carries an "m" in front: "m299" reads as 299, and an
      // id without the "m", the empty one included, reads as -1.
      return base::startsWith(s.DesktopPanelMonitorID, "m") ? base::parseInt64(s.DesktopPanelMonitorID.substr(1)) : -1;
  }
}

// Must stay the inverse of counterOf for each key, since the writer reads back through one what it
// stored through the other. Value 5 with key 0 stores the position (5, 0), and with key 2 the id
// "m5".
void setCounter(AppSettings& s, int key, int value) {
  switch (key) {
    case 0: s.OrbPosition = OrbPosition{value, 0}; break;
    case 1: s.DesktopPanelPosition = WindowPosition{value, 0}; break;
    default: s.DesktopPanelMonitorID = "m" + base::formatInt(value);
  }
}

// Built from the process environment, so a child works on whichever folder its parent named
// through childEnv.
SettingsContext childContext() {
  return SettingsContext{base::processEnv(), &base::systemClock(), settings_testing::kZone, kNativePathRules};
}

// args: key, number of saves.
VELLOMAR_CHILD_ROLE(settings_writer, args) {
  const int key = static_cast<int>(base::parseInt64(args.at(0)));
  const std::int64_t count = base::parseInt64(args.at(1));
  const SettingsContext ctx = childContext();
  for (std::int64_t i = 0; i < count; ++i) {
    // The expected values start at -1, so a seen still at -2 tells that the callback did not run.
    std::int64_t seen = -2;
    // The counter is read and replaced inside one callback, so the check below holds only if load,
    // change and save are one step as far as other processes can tell.
    auto saved = updateAppSettings(ctx, [&](AppSettings& s) {
      seen = counterOf(s, key);
      setCounter(s, key, static_cast<int>(i));
    });
    if (!saved) {
      std::fprintf(stderr, "save %lld failed: %s\n", static_cast<long long>(i), saved.error().text().c_str());
      return 1;
    }
    // Save 0 must find -1 and save 5 must find 4. If another writer saved a stale copy of the
    // record, this key would go back, say from 4 to 3, and save 5 would notice. Exit code 2 tells
    // this apart from a failed save, which gives 1.
    if (seen != i - 1) {
      std::fprintf(stderr, "key %d: found %lld before save %lld\n", key, static_cast<long long>(seen),
                   static_cast<long long>(i));
      return 2;
    }
  }
  return 0;
}

// args: folder id, number of saves.
VELLOMAR_CHILD_ROLE(app_folders_writer, args) {
  const std::string id = args.at(0);
  const std::int64_t count = base::parseInt64(args.at(1));
  AppFolderStore store(base::processEnv());
  for (std::int64_t i = 0; i < count; ++i) {
    std::vector<AppFolder> folders;
    // The list grows from 1 to 7 folders and then drops back: save 6 writes 7 and save 7 writes 1.
    // A short save that left the tail of a longer one behind would not parse.
    for (std::int64_t n = 0; n <= i % 7; ++n) {
      folders.push_back({id + "-" + base::formatInt(n), "Folder " + base::formatInt(i), "folder",
                         {"/apps/" + base::formatInt(n) + ".desktop"}, {}});
    }
    if (auto st = store.SaveAppFolders(folders); !st) {
      std::fprintf(stderr, "save failed: %s\n", st.error().text().c_str());
      return 1;
    }
  }
  return 0;
}

// Sets three locale variables to empty, which POSIX locale lookup treats as unset, over any values
// the folder's own variables hold.
std::map<std::string, std::string> childEnv(const SettingsFolder& folder) {
  auto env = folder.vars();
  env["LANGUAGE"] = "";
  env["LC_ALL"] = "";
  env["LC_MESSAGES"] = "";
  return env;
}

// Reads the file's raw bytes over and over until stopped; every read of an
// existing file must parse.
class RawReader {
 public:
  RawReader(std::string path, std::function<bool(const std::string&)> parses)
      : path_(std::move(path)), parses_(std::move(parses)), thread_([this] { run(); }) {}
  ~RawReader() { stop(); }
  // Can be called twice: after the first join the thread is no longer joinable, so the destructor
  // does nothing more when a test has already stopped the reader.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int reads() const { return reads_; }
  int broken() const { return broken_; }
  // A plain string that the reading thread writes, so call this only after stop(), whose join
  // makes the write visible here.
  const std::string& firstBroken() const { return firstBroken_; }

 private:
  void run() {
    while (!stop_) {
      auto bytes = base::readFile(path_);
      // Before the first save there is no file, so a failed read is retried and counts neither as
      // a read nor as broken.
      if (!bytes) continue;
      ++reads_;
      // The old value of broken_ is tested, so only the first bad read keeps its bytes; later ones
      // just raise the count.
      if (!parses_(*bytes) && broken_++ == 0) firstBroken_ = *bytes;
    }
  }
  std::string path_;
  std::function<bool(const std::string&)> parses_;
  std::atomic<bool> stop_{false};
  std::atomic<int> reads_{0};
  std::atomic<int> broken_{0};
  std::string firstBroken_;
  // Must stay the last member: members are initialised in this order, and run() uses the ones
  // above as soon as the thread starts.
  std::thread thread_;
};

// Looking for "sidebar", which toJson always writes, also rejects a file that parses but holds no
// settings, such as an empty object.
bool isSettingsObject(const std::string& bytes) {
  auto parsed = base::json::parse(bytes);
  return parsed && parsed->isObject() && parsed->find("sidebar") != nullptr;
}

TEST(SettingsMultiproc, ThreeWritersOfDifferentKeysLoseNothing) {
  SettingsFolder folder;
  ASSERT_TRUE(base::mkdirAll(folder.configDir()));
  RawReader reader(folder.settingsPath(), isSettingsObject);
  std::vector<ts::Child> writers;
  for (int key = 0; key < 3; ++key) {
    writers.push_back(ts::spawnSelf("settings_writer", {base::formatInt(key), "300"}, childEnv(folder)));
  }
  // Waiting comes before reader.stop(), so reads go on while the writers save. Exit code 0 means
  // that each of the 300 saves found its own previous value.
  for (auto& w : writers) EXPECT_EQ(w.wait(), 0);
  reader.stop();
  // With no reads at all, a broken count of 0 would prove nothing.
  EXPECT_GT(reader.reads(), 0);
  EXPECT_EQ(reader.broken(), 0) << reader.firstBroken();

  const LoadedAppSettings final = loadAppSettingsFile(folder.ctx());
  ASSERT_EQ(final.state, SettingsFileState::Parsed);
  // The counters start at 0, so 300 saves end at 299.
  for (int key = 0; key < 3; ++key) EXPECT_EQ(counterOf(final.settings, key), 299) << key;
  EXPECT_TRUE(settings_testing::namesWithPrefix(folder.configDir(), "settings.json.tmp-").empty());
}

TEST(SettingsMultiproc, AWriterKilledMidLoopLeavesAWholeFileAndAFreeLock) {
  SettingsFolder folder;
  ASSERT_TRUE(base::mkdirAll(folder.configDir()));
  RawReader reader(folder.settingsPath(), isSettingsObject);
  std::vector<ts::Child> writers;
  for (int key = 0; key < 2; ++key) {
    writers.push_back(ts::spawnSelf("settings_writer", {base::formatInt(key), "300"}, childEnv(folder)));
  }
  // The count is large so that this writer is still saving when it is killed; if it ended by
  // itself, the check of its exit status would fail.
  ts::Child victim = ts::spawnSelf("settings_writer", {"2", "1000000"}, childEnv(folder));

  // Kill the third writer once it has saved a while, wherever it is.
  bool progressed = false;
  // Up to 2000 polls with pauses of 5 ms give the writer at least 10 seconds to reach counter 50.
  for (int i = 0; i < 2000 && !progressed; ++i) {
    progressed = counterOf(loadAppSettings(folder.ctx()), 2) >= 50;
    if (!progressed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(progressed);
  victim.kill(SIGKILL);
  // A child ended by a signal is expected to report 128 plus the signal number, which can't be
  // mistaken for the writer's own codes 0, 1 and 2.
  EXPECT_EQ(victim.wait(), 128 + SIGKILL);

  for (auto& w : writers) EXPECT_EQ(w.wait(), 0);
  // The lock died with its holder: this process can still write.
  ASSERT_TRUE(updateAppSettings(folder.ctx(), [](AppSettings& s) { s.ThemeMode = "light"; }));
  reader.stop();
  EXPECT_EQ(reader.broken(), 0) << reader.firstBroken();

  const LoadedAppSettings final = loadAppSettingsFile(folder.ctx());
  ASSERT_EQ(final.state, SettingsFileState::Parsed);
  EXPECT_EQ(counterOf(final.settings, 0), 299);
  EXPECT_EQ(counterOf(final.settings, 1), 299);
  // Only a lower bound is known, because the writer may have saved more between the last poll and
  // the kill.
  EXPECT_GE(counterOf(final.settings, 2), 50);
  EXPECT_EQ(final.settings.ThemeMode, "light");
  // The killed writer may have left one temporary file; nothing else.
  EXPECT_LE(settings_testing::namesWithPrefix(folder.configDir(), "settings.json.tmp-").size(), 1u);
}

TEST(AppFoldersMultiproc, ReadersNeverSeeABrokenFile) {
  SettingsFolder folder;
  ASSERT_TRUE(base::mkdirAll(folder.configDir()));
  const std::string path = base::joinPath(folder.configDir(), "app_folders.json");
  RawReader reader(path, [](const std::string& bytes) { return decodeAppFolders(bytes).ok(); });
  std::vector<ts::Child> writers;
  for (const char* id : {"a", "b"}) writers.push_back(ts::spawnSelf("app_folders_writer", {id, "200"}, childEnv(folder)));
  for (auto& w : writers) EXPECT_EQ(w.wait(), 0);
  reader.stop();
  EXPECT_GT(reader.reads(), 0);
  EXPECT_EQ(reader.broken(), 0) << reader.firstBroken();
  AppFolderStore store(folder.ctx().env);
  auto loaded = store.LoadAppFolders();
  ASSERT_TRUE(loaded);
  // Both writers end with save 199 and a save replaces the whole list, so whichever came last, 199
  // % 7 = 3 gives 4 folders.
  ASSERT_EQ(loaded->size(), 4u);  // the last save (199) wrote 199 % 7 + 1 folders
  EXPECT_TRUE(settings_testing::namesWithPrefix(folder.configDir(), "app_folders.json.tmp").empty());
}

}  // namespace
}  // namespace vellomar
