#include "desktop/icon_store.h"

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
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"

namespace vellomar::desktop {
namespace {

using namespace std::chrono_literals;

// A shell whose icon source is named by the path's extension (all ".txt"
// files share one icon), or by `sourceOf` for a path. It counts the
// source lookups per path and the renders per source; paths in `failing`
// have no icon.
class SourceShell final : public ShellItems {
 public:
  std::set<std::string> failing;
  std::map<std::string, std::string> sourceOf;

  base::Result<std::string> ExtractShellItemDisplayName(const std::string& name) override { return name; }
  base::Result<std::string> ExtractFileIconDataURI(const std::string&) override { return base::Error("unused"); }
  base::Result<ShortcutMetadata> ResolveShortcutMetadata(const std::string&) override {
    return base::Error("not here");
  }
  base::Result<IconSource> FileIconSource(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++lookups_[path];
    if (failing.count(path) != 0) return base::Error("no icon");
    if (auto it = sourceOf.find(path); it != sourceOf.end()) return IconSource{it->second, {it->second}};
    const std::size_t dot = path.rfind('.');
    const std::string key = "type" + (dot == std::string::npos ? std::string("-none") : path.substr(dot));
    return IconSource{key, {key}};
  }
  base::Result<std::string> RenderIconPNG(const IconSource& source) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++renders_[source.key];
    return "\x89PNG icon of " + source.key;
  }
  int lookups(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    return lookups_[path];
  }
  int totalLookups() { return total(lookups_); }
  int renders(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    return renders_[key];
  }
  int totalRenders() { return total(renders_); }

 private:
  int total(const std::map<std::string, int>& counts) {
    std::lock_guard<std::mutex> lock(mu_);
    int sum = 0;
    for (const auto& entry : counts) sum += entry.second;
    return sum;
  }

  std::mutex mu_;
  std::map<std::string, int> lookups_;
  std::map<std::string, int> renders_;
};

constexpr std::int64_t kNowMillis = 1'700'000'000'000;
constexpr std::int64_t kNowNanos = kNowMillis * 1'000'000;
// A time whose nanoseconds do not survive a trip through a double.
constexpr std::int64_t kOldNanos = 1'600'000'000'123'456'789;

std::string addressOf(const std::string& key) { return iconURI(iconFileNameOf("\x89PNG icon of " + key)); }

struct StoreRig {
  testing_support::TempDir tmp;
  base::FakeClock clock{kNowMillis};
  std::shared_ptr<SourceShell> shell = std::make_shared<SourceShell>();
  base::EnvLookup env = base::fixedEnv({{"HOME", tmp.path()}, {"XDG_CONFIG_HOME", tmp.path() + "/config"}});
  std::vector<std::string> referencingFiles;
  std::size_t maxIndexBytes = kMaxIconIndexBytes;

  std::unique_ptr<IconStore> make() {
    IconStoreOptions o;
    o.env = env;
    o.clock = &clock;
    o.shell = shell;
    o.referencingFiles = referencingFiles;
    o.maxIndexBytes = maxIndexBytes;
    return std::make_unique<IconStore>(std::move(o));
  }
  std::string dir() const { return tmp.path() + "/config/Vellomar/icons"; }
  std::string index() const { return dir() + "/index.json"; }
  bool indexExists() const { return std::filesystem::exists(index()); }
  IconIndex saved() const {
    auto text = base::readFile(index(), std::size_t{1} << 30);
    if (!text) return {};
    return decodeIconIndex(*text).valueOr(IconIndex{});
  }
  bool waitForIndex() const {
    for (int i = 0; i < 500 && !indexExists(); ++i) std::this_thread::sleep_for(10ms);
    return indexExists();
  }
  // Sets a file's modification time, in seconds before the fake now.
  void age(const std::string& file, std::int64_t seconds) const {
    const struct timespec t[2] = {{kNowMillis / 1000 - seconds, 0}, {kNowMillis / 1000 - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), t, 0), 0) << file;
  }
};

std::string logged(testing_support::LogCapture& log) {
  std::string out;
  for (const std::string& line : log.lines()) out += line + "\n";
  return out;
}

std::vector<Item> listed(const std::vector<std::string>& paths) {
  std::vector<Item> items;
  for (const auto& p : paths) {
    Item item;
    item.ID = item.Path = p;
    items.push_back(item);
  }
  return items;
}

TEST(IconIndexFile, GoldenBytesAndLoadRules) {
  const std::string a = std::string(32, 'a') + ".png";
  const std::string b = std::string(32, 'b') + ".png";
  IconIndex index;
  index.paths["/home/ann/Desktop/Tom & Jerry <1>.lnk"] = {kOldNanos, false, a};
  index.paths["/home/ann/Desktop/Folder"] = {1'700'000'000'000'000'001, true, b};
  index.sources["/usr/share/icons/x.svg\n1 2\n"] = a;
  const std::string text = encodeIconIndex(index);
  EXPECT_EQ(text, "{\"paths\":{\"/home/ann/Desktop/Folder\":{\"mtimeUnixNano\":1700000000000000001,"
                  "\"isDirectory\":true,\"icon\":\"" + b + "\"},"
                  "\"/home/ann/Desktop/Tom \\u0026 Jerry \\u003c1\\u003e.lnk\":{\"mtimeUnixNano\":1600000000123456789,"
                  "\"isDirectory\":false,\"icon\":\"" + a + "\"}},"
                  "\"sources\":{\"/usr/share/icons/x.svg\\n1 2\\n\":\"" + a + "\"}}");
  EXPECT_EQ(decodeIconIndex(text).valueOr(IconIndex{}), index);
  EXPECT_EQ(encodeIconIndex({}), "{\"paths\":{},\"sources\":{}}");

  struct Case {
    const char* label;
    std::string text;
    bool ok;
    std::size_t paths;
  } cases[] = {
      {"entries without a valid icon name or with a blank path are dropped",
       R"({"paths": {"/a": {"icon": "x.png"}, " ": {"icon": ")" + a + R"("}, "/n": null,
                     "/b": {"mtimeUnixNano": 2, "icon": ")" + a + R"("}}})",
       true, 1},
      {"keys without regard to case", R"({"PATHS": {"/a": {"ICON": ")" + a + R"("}}})", true, 1},
      {"not JSON", "icons!", false, 0},
      {"not an object", "[1, 2]", false, 0},
      {"a wrong type", R"({"paths": {"/a": {"mtimeUnixNano": "2", "icon": ")" + a + R"("}}})", false, 0},
      {"an empty file", "", false, 0},
      // The form the index is written in is read without a tree, by the
      // same rules.
      {"written form: entries without a valid icon name or with a blank path are dropped",
       R"({"paths":{" ":{"mtimeUnixNano":1,"isDirectory":false,"icon":")" + a +
           R"("},"/a":{"mtimeUnixNano":1,"isDirectory":false,"icon":"x.png"},"/b":{"mtimeUnixNano":-2,"isDirectory":true,"icon":")" +
           a + R"("}},"sources":{"k":"x.png","l":")" + a + R"("}})",
       true, 1},
      {"written form cut short", R"({"paths":{"/a":{"mtimeUnixNano":1,"isDirectory":false,"icon":")" + a + R"("}},"sour)",
       false, 0},
      {"written form with a wrong type", R"({"paths":{"/a":{"mtimeUnixNano":1,"isDirectory":"no","icon":")" + a +
                                              R"("}},"sources":{}})",
       false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto decoded = decodeIconIndex(c.text);
    EXPECT_EQ(decoded.ok(), c.ok);
    if (decoded) {
      EXPECT_EQ(decoded->paths.size(), c.paths);
    }
  }
  // A later duplicate wins, escapes are read.
  const auto twice = decodeIconIndex(R"({"paths":{"/a\u0026b":{"mtimeUnixNano":1,"isDirectory":false,"icon":")" + a +
                                     R"("},"/a\u0026b":{"mtimeUnixNano":2,"isDirectory":false,"icon":")" + b +
                                     R"("}},"sources":{}})");
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice->paths, (std::map<std::string, IconIndexEntry>{{"/a&b", {2, false, b}}}));
  EXPECT_EQ(iconFileNamesIn("x /vellomar-icons/" + a + "\" /vellomar-icons/" + std::string(31, 'c') +
                            ".png /vellomar-icons/" + b),
            (std::set<std::string>{a, b}));
}

TEST(IconStoreLookup, OneIconPerSourceSharedByEveryPath) {
  StoreRig rig;
  auto store = rig.make();
  std::set<std::string> addresses;
  for (int i = 0; i < 50; ++i) {
    for (const char* ext : {".txt", ".pdf"}) {
      const std::string address = store->iconFor("/desk/f" + std::to_string(i) + ext, false, kOldNanos);
      EXPECT_LE(address.size(), 100u);
      addresses.insert(address);
    }
  }
  EXPECT_EQ(addresses, (std::set<std::string>{addressOf("type.txt"), addressOf("type.pdf")}));
  EXPECT_EQ(rig.shell->totalRenders(), 2);
  // The icon's bytes are one file of the store, served by its name.
  const std::string name = iconFileNameFromURI(addressOf("type.txt"));
  EXPECT_EQ(base::readFile(rig.dir() + "/" + name).valueOr(""), "\x89PNG icon of type.txt");
  EXPECT_EQ(store->iconPNG(name).value_or(""), "\x89PNG icon of type.txt");
  EXPECT_FALSE(store->iconPNG(std::string(32, 'f') + ".png").has_value());
  EXPECT_FALSE(store->iconPNG("../index.json").has_value());
}

TEST(IconStoreLookup, SettledTimesFolderFlagAndFailures) {
  StoreRig rig;
  auto store = rig.make();
  const std::string path = "/desk/a.txt";

  // Changed 2 s ago: an icon, but no index entry; its source is still made once.
  const std::int64_t fresh = kNowNanos - 2'000'000'000;
  EXPECT_EQ(store->iconFor(path, false, fresh), addressOf("type.txt"));
  EXPECT_EQ(store->iconFor(path, false, fresh), addressOf("type.txt"));
  EXPECT_TRUE(store->entries().paths.empty());
  EXPECT_EQ(rig.shell->lookups(path), 2);
  EXPECT_EQ(rig.shell->totalRenders(), 1);

  // Settled: indexed, and the next lookup asks the shell nothing.
  EXPECT_EQ(store->iconFor(path, false, kOldNanos), addressOf("type.txt"));
  EXPECT_EQ(store->iconFor(path, false, kOldNanos), addressOf("type.txt"));
  EXPECT_EQ(store->cachedIconFor(path, false, kOldNanos), addressOf("type.txt"));
  EXPECT_EQ(rig.shell->lookups(path), 3);

  // The folder flag must match; a lookup with no time finds nothing.
  EXPECT_EQ(store->cachedIconFor(path, true, kOldNanos), "");
  EXPECT_EQ(store->cachedIconFor(path, false, std::nullopt), "");
  EXPECT_EQ(store->cachedIconFor(path, false, kOldNanos + 1), "");

  // Touched: looked up and indexed again; a changed source makes a new icon.
  rig.shell->sourceOf[path] = "edited";
  EXPECT_EQ(store->iconFor(path, false, kOldNanos + 1), addressOf("edited"));
  EXPECT_EQ(store->entries().paths.at(path).MtimeUnixNano, kOldNanos + 1);

  // No time (the shell's own icons, asked with "now" or none) is never indexed.
  EXPECT_EQ(store->iconFor("::{x}", false, std::nullopt), addressOf("type-none"));
  EXPECT_EQ(store->iconFor("::{x}", false, kNowNanos), addressOf("type-none"));
  EXPECT_EQ(store->entries().paths.count("::{x}"), 0u);

  // No icon gives "" and is asked again at the next lookup.
  rig.shell->failing.insert("/desk/bad");
  EXPECT_EQ(store->iconFor("/desk/bad", false, kOldNanos), "");
  EXPECT_EQ(store->iconFor("/desk/bad", false, kOldNanos), "");
  EXPECT_EQ(rig.shell->lookups("/desk/bad"), 2);
}

TEST(IconStoreSave, DelayedUntilQuietButNoLaterThanASecond) {
  StoreRig rig;
  auto store = rig.make();
  store->iconFor("/desk/a.txt", false, kOldNanos);
  ASSERT_TRUE(rig.clock.waitForSleepers(1));
  rig.clock.advance(200ms);
  store->iconFor("/desk/b.txt", false, kOldNanos);  // pushes the save back to 550 ms
  rig.clock.advance(150ms);
  ASSERT_TRUE(rig.clock.waitForSleepers(1));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(rig.indexExists());
  rig.clock.advance(200ms);
  ASSERT_TRUE(rig.waitForIndex());
  EXPECT_EQ(rig.saved().paths.size(), 2u);
  struct stat st {};
  ASSERT_EQ(::stat(rig.index().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A change every 300 ms still saves 1 s after the first.
  ASSERT_TRUE(std::filesystem::remove(rig.index()));
  for (int i = 0; i < 3; ++i) {
    store->iconFor("/desk/c" + std::to_string(i) + ".txt", false, kOldNanos);
    ASSERT_TRUE(rig.clock.waitForSleepers(1));
    rig.clock.advance(300ms);
  }
  store->iconFor("/desk/d.txt", false, kOldNanos);
  ASSERT_TRUE(rig.clock.waitForSleepers(1));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(rig.indexExists());
  rig.clock.advance(100ms);
  ASSERT_TRUE(rig.waitForIndex());
  EXPECT_EQ(rig.saved().paths.size(), 6u);
}

TEST(IconStoreSave, FlushSavesNowAndCancelsThePendingSave) {
  StoreRig rig;
  {
    auto store = rig.make();
    store->flush();  // nothing changed: nothing written
    EXPECT_FALSE(rig.indexExists());
    ASSERT_TRUE(store->saveIconCache().ok());
    EXPECT_EQ(base::readFile(rig.index()).valueOr(""), "{\"paths\":{},\"sources\":{}}");
  }
  auto store = rig.make();
  store->iconFor("/desk/a.txt", false, kOldNanos);
  ASSERT_TRUE(rig.clock.waitForSleepers(1));
  store->flush();
  EXPECT_EQ(rig.saved(), store->entries());
  EXPECT_EQ(rig.clock.sleepers(), 0);  // the save worker is joined
  ASSERT_TRUE(std::filesystem::remove(rig.index()));
  rig.clock.advance(2s);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(rig.indexExists());
  store->flush();  // saved already: nothing written again
  EXPECT_FALSE(rig.indexExists());
}

// The shell and the panel process share the folder: each save merges with
// what the other wrote, and what one made the other finds.
TEST(IconStoreShared, SavesMergeAndTheSecondProcessFindsTheFirstsIcons) {
  StoreRig rig;
  const std::string d = rig.tmp.path() + "/desk";
  testing::makeDir(d);
  for (const char* name : {"a.txt", "b.txt", "c.pdf", "new.pdf", "only-here.txt"}) testing::touch(d + "/" + name);
  auto shell = rig.make();
  for (const char* name : {"a.txt", "b.txt", "c.pdf"}) shell->iconFor(d + "/" + name, false, kOldNanos);
  shell->flush();
  ASSERT_EQ(rig.shell->totalRenders(), 2);

  // The second process: the first one's paths cost no lookup, a new path
  // of a known source no render.
  auto panelShell = std::make_shared<SourceShell>();
  IconStoreOptions o;
  o.env = rig.env;
  o.clock = &rig.clock;
  o.shell = panelShell;
  auto panel = std::make_unique<IconStore>(std::move(o));
  EXPECT_EQ(panel->iconFor(d + "/a.txt", false, kOldNanos), addressOf("type.txt"));
  EXPECT_EQ(panel->iconFor(d + "/new.pdf", false, kOldNanos), addressOf("type.pdf"));
  EXPECT_EQ(panelShell->lookups(d + "/a.txt"), 0);
  EXPECT_EQ(panelShell->totalRenders(), 0);
  panel->iconFor(d + "/only-here.txt", false, kOldNanos);
  panel->flush();
  EXPECT_EQ(rig.saved().paths.size(), 5u);

  // The first process prunes a path and saves: that path goes, the other
  // process's entries stay; so do its entries of deleted files until it
  // saves again, and then they go.
  ASSERT_TRUE(std::filesystem::remove(d + "/only-here.txt"));
  shell->prune(listed({d + "/a.txt", d + "/c.pdf"}));
  shell->flush();
  IconIndex saved = rig.saved();
  EXPECT_EQ(saved.paths.count(d + "/b.txt"), 0u);
  EXPECT_EQ(saved.paths.count(d + "/only-here.txt"), 0u);  // another process's entry of a deleted file
  for (const char* name : {"a.txt", "c.pdf", "new.pdf"}) EXPECT_EQ(saved.paths.count(d + "/" + name), 1u) << name;
  EXPECT_EQ(saved.sources.size(), 2u);
}

// Both processes start together: the one that scans second, while the
// first is still going, finds what the first saved once the index changed
// (read again at most once a second).
TEST(IconStoreShared, AStoreThatLoadedEarlyFindsWhatTheOtherSavedSince) {
  StoreRig rig;
  const std::string d = rig.tmp.path() + "/desk";
  testing::makeDir(d);
  for (const char* name : {"a.txt", "b.pdf"}) testing::touch(d + "/" + name);
  auto panelShell = std::make_shared<SourceShell>();
  IconStoreOptions o;
  o.env = rig.env;
  o.clock = &rig.clock;
  o.shell = panelShell;
  auto panel = std::make_unique<IconStore>(std::move(o));
  panel->prune({});  // read the (missing) index now

  auto shell = rig.make();
  for (const char* name : {"a.txt", "b.pdf"}) shell->iconFor(d + "/" + name, false, kOldNanos);
  shell->flush();

  EXPECT_EQ(panel->iconFor(d + "/a.txt", false, kOldNanos), addressOf("type.txt"));
  EXPECT_EQ(panelShell->lookups(d + "/a.txt"), 1);  // within the second: not read again yet
  EXPECT_EQ(panelShell->totalRenders(), 0);         // but the icon was found by its source
  rig.clock.advance(1s);
  EXPECT_EQ(panel->iconFor(d + "/b.pdf", false, kOldNanos), addressOf("type.pdf"));
  EXPECT_EQ(panelShell->lookups(d + "/b.pdf"), 0);
}

// The fault of the one-file cache: above 16 MiB it was refused at every
// start, and every icon was made again. Any index is read or rebuilt.
TEST(IconStoreIndex, LargeIndexIsReadAndAnUnreadableOneIsRebuilt) {
  StoreRig rig;
  const std::string name = iconFileNameOf("\x89PNG icon of type.txt");
  ASSERT_TRUE(base::writeFileAtomic(rig.dir() + "/" + name, "\x89PNG icon of type.txt", 0644).ok());
  IconIndex big;
  const std::string longName(150, 'n');
  for (int i = 0; i < 100'000; ++i) big.paths["/desk/" + longName + std::to_string(i) + ".txt"] = {kOldNanos, false, name};
  const std::string text = encodeIconIndex(big);
  ASSERT_GT(text.size(), std::size_t{16} << 20);
  ASSERT_TRUE(base::writeFileAtomic(rig.index(), text, 0644).ok());
  {
    testing_support::LogCapture log;
    auto store = rig.make();
    EXPECT_EQ(store->iconFor("/desk/" + longName + "77.txt", false, kOldNanos), iconURI(name));
    EXPECT_EQ(rig.shell->totalLookups(), 0);
    EXPECT_EQ(logged(log).find("failed"), std::string::npos) << logged(log);
  }

  struct Case {
    const char* label;
    std::string text;
    std::size_t limit;
  } unreadable[] = {
      {"larger than the store reads", text, std::size_t{1} << 20},
      {"not JSON", "{\"paths\": {\"/a\": ", kMaxIconIndexBytes},
      {"a folder in its place", "", kMaxIconIndexBytes},
  };
  for (const auto& c : unreadable) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(rig.index());
    if (std::string(c.label) == "a folder in its place") {
      std::filesystem::create_directory(rig.index());
    } else {
      ASSERT_TRUE(base::writeFileAtomic(rig.index(), c.text, 0644).ok());
    }
    rig.maxIndexBytes = c.limit;
    testing_support::LogCapture log;
    auto store = rig.make();
    EXPECT_EQ(store->iconFor("/desk/x.txt", false, kOldNanos), iconURI(name));
    if (std::string(c.label) == "a folder in its place") {
      EXPECT_FALSE(store->saveIconCache().ok());  // cannot be replaced; reported, not fatal
      std::filesystem::remove_all(rig.index());
    }
    store->flush();
    EXPECT_NE(logged(log).find("failed to read icon index, rebuilding it"), std::string::npos) << logged(log);
    const IconIndex saved = rig.saved();
    EXPECT_EQ(saved.paths.size(), 1u);
    EXPECT_EQ(saved.paths.count("/desk/x.txt"), 1u);
  }
}

TEST(IconStoreSweep, DeletesOnlyIconsNothingRefersToAndMakesAMissingOneAgain) {
  StoreRig rig;
  const std::string folders = rig.tmp.path() + "/config/Vellomar/app_folders.json";
  rig.referencingFiles = {folders, rig.tmp.path() + "/config/Vellomar/app_folders_workspace.json"};
  const std::string d = rig.tmp.path() + "/desk";
  testing::makeDir(d);
  for (const char* name : {"a.txt", "b.pdf", "c.zip", "d.md", "e.doc"}) testing::touch(d + "/" + name);
  auto store = rig.make();
  for (const char* name : {"a.txt", "b.pdf", "c.zip", "d.md", "e.doc"}) store->iconFor(d + "/" + name, false, kOldNanos);
  store->flush();
  auto file = [&](const char* key) { return rig.dir() + "/" + iconFileNameFromURI(addressOf(key)); };
  // An app folder shows the zip's icon.
  ASSERT_TRUE(base::writeFileAtomic(folders, R"([{"id": "f", "items": [{"path": "/x", "iconDataURI": ")" +
                                                 addressOf("type.zip") + R"("}]}])", 0644).ok());
  // This process lists only the text file and the markdown file now; the
  // other process (below) lists nothing.
  store->prune(listed({d + "/a.txt", d + "/d.md"}));
  store->flush();
  for (const char* key : {"type.txt", "type.pdf", "type.zip", "type.md", "type.doc"}) rig.age(file(key), 3600);
  rig.age(file("type.doc"), 60);  // made a minute ago: its maker may not have saved it yet
  auto other = rig.make();
  ASSERT_TRUE(other->saveIconCache().ok());
  EXPECT_TRUE(std::filesystem::exists(file("type.txt")));   // listed by a saved index
  EXPECT_TRUE(std::filesystem::exists(file("type.md")));    // likewise
  EXPECT_FALSE(std::filesystem::exists(file("type.pdf")));  // nothing refers to it
  EXPECT_TRUE(std::filesystem::exists(file("type.zip")));   // an app folder does
  EXPECT_TRUE(std::filesystem::exists(file("type.doc")));   // too young
  EXPECT_EQ(rig.saved().sources.count("type.pdf"), 0u);
  // After a restart the app folder's address still answers.
  EXPECT_EQ(other->iconPNG(iconFileNameFromURI(addressOf("type.zip"))).value_or(""), "\x89PNG icon of type.zip");

  // An app-folder file that cannot be read stops every deletion.
  ASSERT_TRUE(std::filesystem::remove(folders));
  std::filesystem::create_directory(folders);
  rig.age(file("type.doc"), 3600);
  EXPECT_TRUE(other->saveIconCache().ok());
  EXPECT_TRUE(std::filesystem::exists(file("type.zip")));
  EXPECT_TRUE(std::filesystem::exists(file("type.doc")));

  // The first store made the pdf's icon: asked for it, it makes it again
  // from its source.
  const std::string pdf = iconFileNameFromURI(addressOf("type.pdf"));
  EXPECT_EQ(store->iconPNG(pdf).value_or(""), "\x89PNG icon of type.pdf");
  EXPECT_TRUE(std::filesystem::exists(file("type.pdf")));
}

TEST(IconStoreSweep, ReplacesTheOneFileCacheOfEarlierVersions) {
  StoreRig rig;
  const std::string old = rig.tmp.path() + "/config/Vellomar/icons.json";
  ASSERT_TRUE(base::writeFileAtomic(old, "{}", 0644).ok());
  auto store = rig.make();
  EXPECT_FALSE(std::filesystem::exists(old));
}

TEST(IconStoreRestart, UnchangedFilesCostNoLookup) {
  testing::ServiceRig rig;
  auto shell = std::make_shared<SourceShell>();
  const auto env = base::fixedEnv({{"HOME", rig.tmp.path()}, {"XDG_CONFIG_HOME", rig.tmp.path() + "/config"}});
  testing::makeDir(rig.folders.userDesktop);
  for (const char* name : {"a.txt", "b.lnk", "c.png"}) testing::touch(rig.folders.userDesktop + "/" + name);
  testing::makeDir(rig.folders.userDesktop + "/Folder");
  const struct timespec settled[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (rig.folders.userDesktop + "/Folder").c_str(), settled, 0), 0);
  auto runService = [&] {
    ServiceOptions o;
    o.env = env;
    o.clock = &rig.clock;
    o.folders = rig.folders;
    o.shell = rig.shell;
    o.attributes = rig.attributes;
    o.registry = rig.registry;
    o.icons = std::make_shared<IconStore>(IconStoreOptions{env, &rig.clock, shell, "", {}, kMaxIconIndexBytes});
    o.thumbnails = rig.thumbnails;
    o.pinned = rig.pinned;
    o.makeWatcher = rig.watchers.factory();
    auto service = NewService(std::move(o));
    auto result = service->RefreshNow();
    EXPECT_TRUE(result.ok());
    // Every item's icon field is an address of at most 100 bytes.
    for (const Item& item : *result.snapshot.Items) {
      EXPECT_FALSE(iconFileNameFromURI(item.IconDataURI).empty()) << item.Path << ": " << item.IconDataURI;
      EXPECT_LE(item.IconDataURI.size(), 100u);
    }
    EXPECT_TRUE(service->Stop().ok());  // saves the index
  };
  runService();
  EXPECT_EQ(shell->lookups(rig.folders.userDesktop + "/a.txt"), 1);
  const int firstLookups = shell->totalLookups();
  const int firstRenders = shell->totalRenders();
  runService();
  // Only the shell's own icon (asked with the current time) is looked up
  // again, and nothing is drawn again.
  EXPECT_EQ(shell->totalLookups() - firstLookups, 1);
  EXPECT_EQ(shell->lookups(testing::kRecycleBin), 2);
  EXPECT_EQ(shell->totalRenders(), firstRenders);
}

TEST(IconStoreMultiproc, ConcurrentSaversKeepEveryonesEntriesAndAWholeFile) {
  StoreRig rig;
  {
    auto store = rig.make();
    ASSERT_TRUE(store->saveIconCache().ok());
  }
  // Two writer processes add entries of their own and save after each,
  // while this one reads. fork() is safe here: the test runs on the only
  // thread of the binary.
  constexpr int kPerWriter = 30;
  auto fileOf = [&](int w, int i) {
    return rig.tmp.path() + "/w" + std::to_string(w) + "/file" + std::to_string(i) + std::string(200, 'x') + ".txt";
  };
  for (int w = 0; w < 2; ++w) {
    testing::makeDir(rig.tmp.path() + "/w" + std::to_string(w));
    for (int i = 0; i < kPerWriter; ++i) testing::touch(fileOf(w, i));
  }
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      {
        auto store = rig.make();
        for (int i = 0; i < kPerWriter; ++i) {
          store->iconFor(fileOf(w, i), false, kOldNanos);
          failures += store->saveIconCache().ok() ? 0 : 1;
        }
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    writers.push_back(pid);
  }
  std::map<pid_t, int> exitCodes;
  auto reap = [&](int flags) {
    for (const pid_t pid : writers) {
      if (exitCodes.count(pid) != 0) continue;
      int status = 0;
      if (::waitpid(pid, &status, flags) == pid) exitCodes[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
  };
  int reads = 0;
  bool allParsed = true;
  while (exitCodes.size() < writers.size()) {
    auto text = base::readFile(rig.index());
    ++reads;
    // The file never goes missing, and it is always one whole save.
    if (!text.ok() || !decodeIconIndex(*text).ok()) {
      allParsed = false;
      break;
    }
    reap(WNOHANG);
  }
  reap(0);
  EXPECT_TRUE(allParsed) << "after " << reads << " reads";
  for (const pid_t pid : writers) EXPECT_EQ(exitCodes[pid], 0);
  // No save lost the other writer's entries.
  EXPECT_EQ(rig.saved().paths.size(), static_cast<std::size_t>(2 * kPerWriter));
  int leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(rig.dir())) {
    leftovers += entry.path().filename().string().find(".tmp-") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(leftovers, 0);
}

}  // namespace
}  // namespace vellomar::desktop
