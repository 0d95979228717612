/*
 * Checks the icon cache from the bytes of icons.json up to restarts and two processes writing at
 * once. CacheRig supplies a temporary configuration folder, a fake clock and a shell that numbers
 * its extractions, so the text of an icon tells whether it came from the cache. Delayed saves run
 * on a real thread that sleeps on the fake clock: tests wait for that sleeper before they advance
 * the time, then poll for the file in real time.
 */
#include "desktop/icon_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "desktop/service.h"
#include "desktop/test_rig.h"
#include "tests/support/tempdir.h"

namespace vellomar::desktop {
namespace {

using namespace std::chrono_literals;

// Counts extractions per path; paths in `failing` fail.
class CountingShell final : public ShellItems {
 public:
  // Read during an extraction, so a test fills it between lookups.
  std::set<std::string> failing;
  base::Result<std::string> ExtractShellItemDisplayName(const std::string& name) override { return name; }
  base::Result<std::string> ExtractFileIconDataURI(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Counted before the failure check, so retries of a failing path show up too. The number goes
    // into the icon: "icon2" means the second extraction of that path.
    const int n = ++counts_[path];
    if (failing.count(path) != 0) return base::Error("no icon");
    return "data:image/png;base64,icon" + std::to_string(n) + ":" + path;
  }
  base::Result<ShortcutMetadata> ResolveShortcutMetadata(const std::string&) override {
    return base::Error("not here");
  }
  int count(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    // Asking for an unseen path adds a zero entry, which leaves total() unchanged.
    return counts_[path];
  }
  int total() {
    std::lock_guard<std::mutex> lock(mu_);
    int sum = 0;
    for (const auto& [path, n] : counts_) sum += n;
    return sum;
  }

 private:
  std::mutex mu_;
  std::map<std::string, int> counts_;
};

constexpr std::int64_t kNowMillis = 1'700'000'000'000;
constexpr std::int64_t kNowNanos = kNowMillis * 1'000'000;
// A time whose nanoseconds do not survive a trip through a double.
constexpr std::int64_t kOldNanos = 1'600'000'000'123'456'789;

// The members initialise in this order, and env needs the path of tmp. A cache made from the rig
// holds a reference to clock, so it must be destroyed before the rig; declaring it after the rig
// ensures that.
struct CacheRig {
  testing_support::TempDir tmp;
  base::FakeClock clock{kNowMillis};
  std::shared_ptr<CountingShell> shell = std::make_shared<CountingShell>();
  base::EnvLookup env = base::fixedEnv({{"HOME", tmp.path()}, {"XDG_CONFIG_HOME", tmp.path() + "/config"}});

  // Each call reads icons.json afresh, so a second cache from the same rig stands for a restart.
  std::unique_ptr<PersistentIconCache> make() {
    return std::make_unique<PersistentIconCache>(IconCacheOptions{env, &clock, shell});
  }
  std::string file() const { return tmp.path() + "/config/Vellomar/icons.json"; }
  bool fileExists() const { return std::filesystem::exists(file()); }
  // A missing file reads as "", which differs from the "{}" of an empty cache.
  std::string read() const { return base::readFile(file()).valueOr(""); }
  // Waits (in real time) for the save worker to write the file.
  bool waitForFile() const {
    // Gives up after 500 rounds of 10 ms, about 5 s.
    for (int i = 0; i < 500 && !fileExists(); ++i) std::this_thread::sleep_for(10ms);
    return fileExists();
  }
};

TEST(IconCacheFile, GoldenBytes) {
  IconCacheMap icons;
  icons["/home/ann/Desktop/Tom & Jerry <1>.lnk"] = {kOldNanos, false, "data:image/png;base64,AAAA"};
  // Doubles of this size are 256 apart, so the final 1 would be lost if the number passed through
  // one.
  icons["/home/ann/Desktop/Folder"] = {1'700'000'000'000'000'001, true, "data:image/png;base64,BBBB"};
  EXPECT_EQ(encodeIconCache(icons),
            "{\n"
            "  \"/home/ann/Desktop/Folder\": {\n"
            "    \"mtimeUnixNano\": 1700000000000000001,\n"
            "    \"isDirectory\": true,\n"
            "    \"dataURI\": \"data:image/png;base64,BBBB\"\n"
            "  },\n"
            "  \"/home/ann/Desktop/Tom \\u0026 Jerry \\u003c1\\u003e.lnk\": {\n"
            "    \"mtimeUnixNano\": 1600000000123456789,\n"
            "    \"isDirectory\": false,\n"
            "    \"dataURI\": \"data:image/png;base64,AAAA\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(encodeIconCache({}), "{}");
  // A Latin-1 file name does not make the save fail.
  IconCacheMap latin1;
  // The byte E9 followed by a dot is not valid UTF-8. It is written as the replacement character,
  // so the saved key is no longer the path it came from.
  latin1["/d/caf\xE9.txt"] = {1, false, "data:x"};
  EXPECT_NE(encodeIconCache(latin1).find("\"/d/caf\\ufffd.txt\""), std::string::npos);
}

// Separates the two ways to lose data on loading: a blank or null entry costs only itself, while a
// wrong type costs the whole file, even though "/a" in that case is well formed. Fields left out
// keep their defaults, as isDirectory does for "/b" in the blank case.
TEST(IconCacheFile, LoadRules) {
  const std::string good = R"({"/a": {"mtimeUnixNano": 1600000000123456789, "isDirectory": false, "dataURI": "data:a"}})";
  struct Case {
    const char* label;
    std::string text;
    IconCacheMap want;
  } cases[] = {
      {"an entry with all its nanoseconds", good, {{"/a", {kOldNanos, false, "data:a"}}}},
      {"keys without regard to case; a later duplicate wins",
       R"({"/a": {"dataURI": "data:old"}, "/a": {"MTIMEUNIXNANO": 5, "IsDirectory": true, "DataUri": "data:new"}})",
       {{"/a", {5, true, "data:new"}}}},
      {"blank data URIs, blank paths and null entries are dropped",
       R"({"/a": {"mtimeUnixNano": 1, "dataURI": "  "}, " ": {"dataURI": "data:x"}, "/n": null,
           "/b": {"mtimeUnixNano": 2, "dataURI": "data:b"}})",
       {{"/b", {2, false, "data:b"}}}},
      {"not JSON", "icons!", {}},
      {"not an object", "[1, 2]", {}},
      {"a wrong type fails the whole file",
       R"({"/a": {"mtimeUnixNano": 1, "dataURI": "data:a"}, "/b": {"mtimeUnixNano": "2", "dataURI": "data:b"}})", {}},
      {"a float is no integer", R"({"/a": {"mtimeUnixNano": 1.5, "dataURI": "data:a"}})", {}},
      {"an empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decodeIconCache(c.text), c.want);
  }
}

// The extraction counter of the path runs on through the whole test, so the expected icon numbers
// depend on the order of the lookups.
TEST(IconCacheLookup, SettledTimesFolderFlagAndFailures) {
  CacheRig rig;
  auto cache = rig.make();
  const std::string path = "/desk/a.txt";

  // Changed 2 s ago: extracted, not stored.
  const std::int64_t fresh = kNowNanos - 2'000'000'000;
  EXPECT_EQ(cache->iconFor(path, false, fresh), "data:image/png;base64,icon1:/desk/a.txt");
  // Being 2 s old is under the 5 s limit, so the same question is extracted again and the number
  // rises to 2.
  EXPECT_EQ(cache->iconFor(path, false, fresh), "data:image/png;base64,icon2:/desk/a.txt");
  EXPECT_TRUE(cache->entries().empty());

  // Settled: stored, and the next lookup costs no extraction.
  EXPECT_EQ(cache->iconFor(path, false, kOldNanos), "data:image/png;base64,icon3:/desk/a.txt");
  // Still icon3: the answer came from the map, and the count below stays at 3.
  EXPECT_EQ(cache->iconFor(path, false, kOldNanos), "data:image/png;base64,icon3:/desk/a.txt");
  EXPECT_EQ(cache->cachedIconFor(path, false, kOldNanos), "data:image/png;base64,icon3:/desk/a.txt");
  EXPECT_EQ(rig.shell->count(path), 3);

  // The folder flag must match; a lookup with no time finds nothing.
  EXPECT_EQ(cache->cachedIconFor(path, true, kOldNanos), "");
  EXPECT_EQ(cache->cachedIconFor(path, false, std::nullopt), "");
  EXPECT_EQ(cache->cachedIconFor(path, false, kOldNanos + 1), "");

  // Touched: a miss, extracted and stored again.
  EXPECT_EQ(cache->iconFor(path, false, kOldNanos + 1), "data:image/png;base64,icon4:/desk/a.txt");
  EXPECT_EQ(cache->entries().at(path).MtimeUnixNano, kOldNanos + 1);

  // No time (the shell's own icons, asked with "now" or none) is never stored.
  EXPECT_EQ(cache->iconFor("::{x}", false, std::nullopt), "data:image/png;base64,icon1:::{x}");
  // The current time has an age of zero, so it is not settled and takes the same way as no time at
  // all.
  EXPECT_EQ(cache->iconFor("::{x}", false, kNowNanos), "data:image/png;base64,icon2:::{x}");
  EXPECT_EQ(cache->entries().count("::{x}"), 0u);

  // A failed extraction gives "" and is retried at the next lookup.
  rig.shell->failing.insert("/desk/bad");
  EXPECT_EQ(cache->iconFor("/desk/bad", false, kOldNanos), "");
  // The time is settled, so the failure is in the map as "", yet an empty icon is no hit and the
  // shell is asked a second time.
  EXPECT_EQ(cache->iconFor("/desk/bad", false, kOldNanos), "");
  EXPECT_EQ(rig.shell->count("/desk/bad"), 2);
}

TEST(IconCacheSave, DelayedUntilQuietThenOneSave) {
  CacheRig rig;
  auto cache = rig.make();
  cache->iconFor("/desk/a", false, kOldNanos);
  // Makes sure the worker already sleeps towards 350 ms before the time moves; otherwise the
  // second change could come before it ever read the first deadline.
  ASSERT_TRUE(rig.clock.waitForSleepers(1));
  rig.clock.advance(200ms);
  cache->iconFor("/desk/b", false, kOldNanos);  // pushes the save back to 550 ms
  // The fake time is now 350 ms, the first deadline. The worker must find that the save has moved
  // and sleep again.
  rig.clock.advance(150ms);
  ASSERT_TRUE(rig.clock.waitForSleepers(1));
  // Real time for a premature save to show itself; the fake clock stands still meanwhile.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(rig.fileExists());
  // Reaches 350 + 200 = 550 ms, the deadline set by the second change.
  rig.clock.advance(200ms);
  ASSERT_TRUE(rig.waitForFile());
  const IconCacheMap saved = decodeIconCache(rig.read());
  // Both changes are in the one file.
  EXPECT_EQ(saved.size(), 2u);
  struct stat st {};
  ASSERT_EQ(::stat(rig.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(IconCacheSave, FlushSavesNowAndCancelsThePendingSave) {
  CacheRig rig;
  {
    auto cache = rig.make();
    cache->flush();  // nothing changed: written anyway
    EXPECT_EQ(rig.read(), "{}");
  }
  // Loads the empty file just written, so the only entry saved below is the new one.
  auto cache = rig.make();
  cache->iconFor("/desk/a", false, kOldNanos);
  // Without this wait, flush might find no sleeping worker to cancel and the test would prove
  // less.
  ASSERT_TRUE(rig.clock.waitForSleepers(1));
  cache->flush();
  EXPECT_EQ(rig.read(), encodeIconCache(cache->entries()));  // the file is written as specified
  EXPECT_EQ(decodeIconCache(rig.read()).size(), 1u);
  EXPECT_EQ(rig.clock.sleepers(), 0);  // the save worker is joined
  // With the file gone, any save that survived the flush would show by bringing it back.
  ASSERT_TRUE(std::filesystem::remove(rig.file()));
  // Well past the 350 ms at which the cancelled save was due.
  rig.clock.advance(1s);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(rig.fileExists());
}

TEST(IconCachePrune, DropsUnlistedAndSavesOnlyOnChange) {
  CacheRig rig;
  auto listed = [](std::vector<std::string> paths) {
    std::vector<Item> items;
    for (auto& p : paths) {
      Item item;
      item.ID = item.Path = p;
      items.push_back(item);
    }
    return items;
  };
  auto cache = rig.make();
  cache->prune(listed({"/desk/a"}));  // an empty cache is left alone
  // prune returns before scheduling anything when the map is empty, so no worker exists.
  EXPECT_EQ(rig.clock.sleepers(), 0);

  for (const char* p : {"/desk/a", "/desk/b", "/desk/c"}) cache->iconFor(p, false, kOldNanos);
  // Saves and joins the worker started by the three lookups, so that the sleeper count below
  // speaks for prune alone.
  cache->flush();
  // The extra listed path has no entry; prune only removes and never adds.
  cache->prune(listed({"/desk/a", "/desk/b", "/desk/c", "/desk/new"}));
  EXPECT_EQ(rig.clock.sleepers(), 0);  // nothing went: no save

  cache->prune(listed({"/desk/a", "/desk/c"}));
  EXPECT_EQ(cache->entries().size(), 2u);
  EXPECT_EQ(cache->entries().count("/desk/b"), 0u);
  ASSERT_TRUE(rig.clock.waitForSleepers(1));

  // A scan that lists nothing empties icons.json 350 ms later.
  cache->prune({});
  EXPECT_TRUE(cache->entries().empty());
  // The fake clock has not moved since either prune, so both deadlines were 350 ms from now and
  // one step reaches them.
  rig.clock.advance(350ms);
  // The flush above already left a file, so the wait is for its content to change, not for it to
  // exist.
  for (int i = 0; i < 500 && rig.read() != "{}"; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(rig.read(), "{}");
}

TEST(IconCacheRestart, UnchangedFilesCostNoExtraction) {
  testing::ServiceRig rig;
  auto shell = std::make_shared<CountingShell>();
  const auto env = base::fixedEnv({{"HOME", rig.tmp.path()}, {"XDG_CONFIG_HOME", rig.tmp.path() + "/config"}});
  testing::makeDir(rig.folders.userDesktop);
  for (const char* name : {"a.txt", "b.lnk", "c.png"}) testing::touch(rig.folders.userDesktop + "/" + name);
  testing::makeDir(rig.folders.userDesktop + "/Folder");
  // An explicit time replaces the one from creation, so the age of the folder does not depend on
  // when the test runs.
  const struct timespec settled[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (rig.folders.userDesktop + "/Folder").c_str(), settled, 0), 0);
  // Builds a new cache and service over the same folders each time, like a restarted program,
  // while the counting shell is shared so that its counts span both runs.
  auto runService = [&] {
    ServiceOptions o;
    o.env = env;
    o.clock = &rig.clock;
    o.folders = rig.folders;
    o.shell = rig.shell;
    o.attributes = rig.attributes;
    o.registry = rig.registry;
    o.icons = std::make_shared<PersistentIconCache>(IconCacheOptions{env, &rig.clock, shell});
    o.thumbnails = rig.thumbnails;
    o.pinned = rig.pinned;
    o.makeWatcher = rig.watchers.factory();
    auto service = NewService(std::move(o));
    auto result = service->RefreshNow();
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(service->Stop().ok());  // saves icons.json
  };
  runService();
  EXPECT_EQ(shell->count(rig.folders.userDesktop + "/a.txt"), 1);
  // The counts are never reset, so the second run is measured as the growth over this total.
  const int firstRun = shell->total();
  runService();
  // Only the shell's own icon (asked with the current time) is extracted again.
  EXPECT_EQ(shell->total() - firstRun, 1);
  // One extraction in each run, which accounts for the single extra one above.
  EXPECT_EQ(shell->count(testing::kRecycleBin), 2);
  EXPECT_EQ(shell->count(rig.folders.userDesktop + "/a.txt"), 1);
  EXPECT_EQ(shell->count(rig.folders.userDesktop + "/Folder"), 1);
}

TEST(IconCacheMultiproc, ConcurrentWritersNeverLeaveAnUnreadableFile) {
  CacheRig rig;
  {
    // A cache worth rewriting: 64 entries of 1 KiB.
    auto cache = rig.make();
    // The long path is both the key and part of the icon text, so each entry takes up well over
    // 2000 bytes of the file.
    for (int i = 0; i < 64; ++i) cache->iconFor("/desk/file" + std::to_string(i) + std::string(1000, 'x'), false, kOldNanos);
    // Joins the save worker, so no second thread is left when the process forks below.
    cache->flush();
  }
  // Each writer loads this same file and changes nothing, so whichever save the reader meets must
  // decode to exactly this map.
  const IconCacheMap expected = decodeIconCache(rig.read());
  ASSERT_EQ(expected.size(), 64u);

  // Two writer processes save in a loop while this one reads. fork() is
  // safe here: the test runs on the only thread of the binary.
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The inner block destroys the cache before _exit, which would run no destructors. The exit
      // code carries the result, since the expectations of a child would not reach the parent.
      int failures = 0;
      {
        PersistentIconCache cache(IconCacheOptions{rig.env, &rig.clock, rig.shell});
        for (int i = 0; i < 40; ++i) failures += cache.saveIconCache().ok() ? 0 : 1;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    writers.push_back(pid);
  }
  std::map<pid_t, int> exitCodes;
  // Collects the writers that have ended. With WNOHANG, waitpid returns 0 for one still running;
  // those already collected are skipped, because waiting for them again would fail. A writer
  // killed by a signal is recorded as 128, so the check for 0 below fails.
  auto reap = [&](int flags) {
    for (const pid_t pid : writers) {
      if (exitCodes.count(pid) != 0) continue;
      int status = 0;
      if (::waitpid(pid, &status, flags) == pid) exitCodes[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
  };
  int reads = 0;
  bool allParsed = true;
  // Reads go on until both writers have ended, so the file is watched for as long as saves can
  // happen.
  while (exitCodes.size() < writers.size()) {
    auto text = base::readFile(rig.file());
    ++reads;
    // The file never goes missing, and it is always one whole save.
    if (!text.ok() || !base::json::parse(*text).ok() || decodeIconCache(*text) != expected) {
      allParsed = false;
      break;
    }
    reap(WNOHANG);
  }
  // After an early break a writer may still run; this call blocks until each has ended.
  reap(0);
  EXPECT_TRUE(allParsed) << "after " << reads << " reads";
  // A single read would say little about reading between saves.
  EXPECT_GT(reads, 1);
  for (const pid_t pid : writers) EXPECT_EQ(exitCodes[pid], 0);
  // Every writer cleaned up its temporary files.
  int leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(rig.tmp.path() + "/config/Vellomar")) {
    leftovers += entry.path().filename().string().find(".tmp-") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(leftovers, 0);
}

}  // namespace
}  // namespace vellomar::desktop
