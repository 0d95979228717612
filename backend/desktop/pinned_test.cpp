/*
 * Checks the item builders, the cache file and the refresher. The item tests feed tables or a
 * hand-built state to the free functions; the cache tests compare the encoder's text with a golden
 * string and save real files in a temporary folder, also from two forked processes. The refresh
 * tests drive ShellPinnedSources with FakeReaders, a fake clock and a host that runs each task on
 * a real thread, and they join those threads before checking what a finished refresh left behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "desktop/pinned_cache_file.h"
#include "desktop/pinned_items.h"
#include "desktop/pinned_sources.h"
#include "tests/support/tempdir.h"

namespace vellomar::desktop {
namespace {

using vellomar::testing_support::TempDir;

// A leading "Microsoft." goes, dots become blanks while hyphens stay, blanks at the ends are
// trimmed, and "!" comes back as it is instead of as an empty name.
TEST(PinnedItems, DisplayNamesFromAppIDs) {
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
           {"Acme.PhotoViewer_1x2y!App", "Acme PhotoViewer"},
           {"Microsoft.Paint_1x2y!App", "Paint"},
           {"org.gnome.Terminal.desktop", "org gnome Terminal"},
           {"kde-foo.desktop", "kde-foo"},
           {"  a.b  ", "a b"},
           {"!", "!"}}) {
    EXPECT_EQ(displayNameFromAppID(id), name) << id;
  }
}

// The token comes back in lower case, whatever the case of the id. Carriage returns and blanks
// around a line do not hinder a match, and a blank id matches nothing.
TEST(PinnedItems, TaskbandTokens) {
  struct Row {
    std::string text, id, token;
  };
  for (const Row& row : std::vector<Row>{
           {"org.gnome.terminal.desktop\nfirefox.desktop", "org.gnome.Terminal.desktop", "org.gnome.terminal.desktop"},
           {"firefox.desktop\r\n  org.gnome.terminal.desktop  ", "org.gnome.Terminal.desktop",
            "org.gnome.terminal.desktop"},
           // Ids are compared whole: a favourite that holds another id is not that id.
           {"vscode.desktop", "code.desktop", ""},
           {"uxterm.desktop", "xterm.desktop", ""},
           {"xterm.desktop.bak\nuxterm.desktop", "xterm.desktop", ""},
           {"uxterm.desktop\nxterm.desktop", "xterm.desktop", "xterm.desktop"},
           {"firefox.desktop", "chromium.desktop", ""},
           {"pinned terminal", "Microsoft.WindowsTerminal_8wekyb3d8bbwe!App", "terminal"},
           {"powershell", "C:/Windows/System32/WindowsPowerShell/v1.0/PowerShell.exe", "powershell"},
           {"pwsh", "C:\\Program Files\\PowerShell\\7\\pwsh.exe", "pwsh"},
           {"anything", "  ", ""}}) {
    EXPECT_EQ(taskbandMatchToken(row.text, row.id), row.token) << row.id;
  }
}

TEST(PinnedItems, EnvironmentPathsAddressesAndIcons) {
  // The two variables name different users, so a result with "a" shows that APPDATA itself was
  // read and not derived from USERPROFILE.
  const auto env = base::fixedEnv({{"APPDATA", "C:\\Users\\a\\AppData\\Roaming"}, {"USERPROFILE", "C:\\Users\\b"}});
  const auto bare = base::fixedEnv({{"USERPROFILE", "C:\\Users\\b"}, {"PROGRAMDATA", "C:\\ProgramData"}});
  EXPECT_EQ(expandWindowsEnvironmentPath("%APPDATA%\\Microsoft\\x.lnk", env), "C:\\Users\\a\\AppData\\Roaming\\Microsoft\\x.lnk");
  // Variable names match without regard to case; with APPDATA unset, the path is built from
  // USERPROFILE.
  EXPECT_EQ(expandWindowsEnvironmentPath("%appdata%\\x.lnk", bare), "C:\\Users\\b\\AppData\\Roaming\\x.lnk");
  EXPECT_EQ(expandWindowsEnvironmentPath("%LOCALAPPDATA%/x.lnk", bare), "C:\\Users\\b\\AppData\\Local\\x.lnk");
  EXPECT_EQ(expandWindowsEnvironmentPath("%ALLUSERSPROFILE%\\x", bare), "C:\\ProgramData\\x");
  // The unknown name stays as text and then counts as an ordinary folder, which the ".." after it
  // cancels, leaving "x".
  EXPECT_EQ(expandWindowsEnvironmentPath("%NOPE%\\..\\x", bare), "x");
  EXPECT_EQ(expandWindowsEnvironmentPath("C:\\%NOPE%\\x", bare), "C:\\%NOPE%\\x");
  // Nothing stands between the first two percent signs, so the first stays as text and the second
  // opens %APPDATA%.
  EXPECT_EQ(expandWindowsEnvironmentPath("100%%APPDATA%", env), "100%C:\\Users\\a\\AppData\\Roaming");

  // The option is found in either case and loses quotes of both kinds; an option without a value
  // gives "".
  for (const auto& [args, url] : std::vector<std::pair<std::string, std::string>>{
           {"--pin-url=\"https://example.com/a\" --x", "https://example.com/a"},
           {"--PIN-URL 'https://example.com/b'", "https://example.com/b"},
           {"--pin-url", ""},
           {"--other=1", ""}}) {
    EXPECT_EQ(urlFromSecondaryTileArguments(args), url) << args;
  }
  // Bare base64 is trimmed and gets the PNG prefix; text that is a data address already keeps its
  // spelling.
  EXPECT_EQ(dataURIFromMaybeBase64PNG(" iVBOR "), "data:image/png;base64,iVBOR");
  EXPECT_EQ(dataURIFromMaybeBase64PNG("DATA:image/png;base64,xx"), "DATA:image/png;base64,xx");
  EXPECT_EQ(dataURIFromMaybeBase64PNG("  "), "");

  // The three escaped bytes are U+FFFD in UTF-8. One ordinary character, as in "A?", is enough to
  // make a real name.
  for (const auto& [text, placeholder] : std::vector<std::pair<std::string, bool>>{
           {"???", true}, {" \t\r\n", true}, {"\xEF\xBF\xBD?", true}, {"", true}, {"A?", false}}) {
    EXPECT_EQ(isPlaceholderDisplayName(text), placeholder) << text;
  }
}

// Each skipped row has a single cause: the name, the description, the target's file name or
// extension, or the arguments. "Helpdesk Tool" shows that a keyword also counts at the start of a
// longer word, and INDEX.CHM that the extension's case does not matter.
TEST(PinnedItems, AuxiliaryEntriesByNameDescriptionTargetAndArguments) {
  struct Row {
    std::string name, target, arguments, description;
    bool skip;
  };
  for (const Row& row : std::vector<Row>{
           {"Product Help", "/opt/p/p", "", "", true},
           {"Helpdesk Tool", "/opt/h/h", "", "", true},
           {"Release Notes", "/opt/r/r", "", "", true},
           {"Tool", "/opt/t/t", "", "使用说明", true},
           {"Tool", "/opt/t/manual.pdf", "", "", true},
           {"Tool", "/opt/t/INDEX.CHM", "", "", true},
           {"Tool", "/opt/t/t", "--open readme", "", true},
           // A home folder named after a keyword hides nothing.
           {"Editor", "/home/guide/helper/bin/editor", "", "", false},
           {"Editor", "", "", "", false}}) {
    Item item;
    item.Name = row.name;
    // The item's own path holds "guide" in every row, so a rule that looked at it would wrongly
    // skip the Editor rows.
    item.Path = "/home/guide/pinned/" + row.name + ".desktop";
    ShortcutMetadata metadata;
    metadata.TargetPath = row.target;
    metadata.Arguments = row.arguments;
    metadata.Description = row.description;
    EXPECT_EQ(shouldSkipAuxiliaryPinnedEntry(item, metadata), row.skip) << row.name << " " << row.target;
  }
}

TEST(PinnedItems, AppIDItemsTakeNamesAndEntryIcons) {
  // Answers every request with the same icon and records the modification time it was handed, so
  // the test can tell an icon from the cache from one that came with the pin.
  struct Icons final : IconCache {
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> asked;
    std::string iconFor(const std::string& path, bool, std::optional<std::int64_t> mtime) override {
      asked.emplace_back(path, mtime);
      return "data:image/png;base64,ICON";
    }
    std::string cachedIconFor(const std::string&, bool, std::optional<std::int64_t>) override { return ""; }
    void prune(const std::vector<Item>&) override {}
    void flush() override {}
  } icons;
  PinnedItemContext context;
  context.icons = &icons;
  // Only Terminal has an entry file here; for the other ids the builder gets no time.
  context.appEntryModified = [](const std::string& id) -> std::optional<std::int64_t> {
    if (id == "org.gnome.Terminal.desktop") return 42;
    return std::nullopt;
  };
  PinnedShellState state;
  state.taskbandText = "org.gnome.terminal.desktop";
  state.startApps = {{"Terminal", "org.gnome.Terminal.desktop"}, {"Files", "org.gnome.Nautilus.desktop"}};
  state.startAppNames = startAppNamesByID(state.startApps);
  // One pin for each way to name an application without a link: a desktop id, a packaged id and a
  // secondary tile.
  state.startLayoutPins = {StartLayoutPin{"", "org.gnome.Nautilus.desktop", "", std::nullopt},
                           StartLayoutPin{"", "", "Acme.App_1x!App", std::nullopt},
                           StartLayoutPin{"", "", "", StartLayoutSecondaryTile{"t1", "--pin-url=\"https://x.test/\"", "X",
                                                                               "", "iVBOR"}}};
  // Put in directly, because startAppNamesByID would have left the placeholder out. The key is in
  // lower case, as the names are looked up that way.
  state.startAppNames["acme.app_1x!app"] = "???";

  const auto taskbar = scanTaskbarPinnedAppIDItems(state, context);
  // Files is in the applications list too but not in the dock's text, so one item remains.
  ASSERT_EQ(taskbar.size(), 1u);
  EXPECT_EQ(taskbar[0].Source, "taskbar_pinned");
  EXPECT_EQ(taskbar[0].Name, "Terminal");
  EXPECT_EQ(taskbar[0].Path, "shell:AppsFolder\\org.gnome.Terminal.desktop");
  EXPECT_EQ(taskbar[0].Kind, "application");
  EXPECT_EQ(taskbar[0].IconDataURI, "data:image/png;base64,ICON");
  ASSERT_FALSE(icons.asked.empty());
  // The 42 has travelled from appEntryModified through the context to the icon cache.
  EXPECT_EQ(icons.asked[0].second, std::optional<std::int64_t>(42));

  const auto start = scanStartMenuPinnedItems(state, context);
  ASSERT_EQ(start.size(), 3u);
  EXPECT_EQ(start[0].Name, "Files");
  EXPECT_EQ(start[0].Source, "start_pinned");
  EXPECT_EQ(start[1].Name, "Acme App");  // "???" falls back to the id
  EXPECT_EQ(start[1].IconDataURI, "");   // no entry file, no icon
  // A tile takes its path from the address in its arguments and its icon from its own small icon,
  // not from the cache.
  EXPECT_EQ(start[2].Path, "https://x.test/");
  EXPECT_EQ(start[2].IconDataURI, "data:image/png;base64,iVBOR");

  // A blank dock text pins nothing, although the applications are still listed.
  PinnedShellState noDock = state;
  noDock.taskbandText = " ";
  EXPECT_TRUE(scanTaskbarPinnedAppIDItems(noDock, context).empty());
}

// Six pins shrink to three: the link in another case, the pin without a key and the tile named
// "SITE" go. The order stays and the first spelling survives. A tile with neither id nor arguments
// is still told apart by its display name.
TEST(PinnedItems, LayoutPinsAreNormalised) {
  const std::vector<StartLayoutPin> pins = {
      {"C:\\A\\x.lnk", "", "", std::nullopt},
      {"c:\\a\\X.LNK", "", "", std::nullopt},
      {"", "", "", std::nullopt},
      {"", "", "", StartLayoutSecondaryTile{"", "", "Site", "", ""}},
      {"", "", "", StartLayoutSecondaryTile{"", "", "SITE", "", ""}},
      {"", "kde-foo.desktop", "", std::nullopt}};
  const auto out = normalizeStartLayoutPins(pins);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].DesktopAppLink, "C:\\A\\x.lnk");
  EXPECT_EQ(out[1].SecondaryTile->DisplayName, "Site");
  EXPECT_EQ(out[2].DesktopAppID, "kde-foo.desktop");
}

// The second pin gives each tile field a letter of its own, so that two fields swapped in the
// cache file would show.
PinnedShellState sampleState() {
  PinnedShellState state;
  state.taskbandText = "firefox.desktop";
  state.startApps = {{"Firefox", "firefox.desktop"}, {"Files", "org.gnome.Nautilus.desktop"}};
  state.startAppNames = startAppNamesByID(state.startApps);
  state.startLayoutPins = {StartLayoutPin{"", "org.gnome.Nautilus.desktop", "", std::nullopt},
                           StartLayoutPin{"", "", "", StartLayoutSecondaryTile{"t", "a", "d", "p", "s"}}};
  state.refreshedAtUnixMilli = 1700000000123;
  return state;
}

TEST(PinnedCacheFile, GoldenRoundTripAndForeignFiles) {
  // The names by id are not in this text, so the round trip is equal only if the decoder rebuilds
  // them from startApps. A pin's empty strings and its null tile are written out.
  const std::string golden =
      R"({"version":1,"taskbandText":"firefox.desktop","startApps":[{"Name":"Firefox","AppID":"firefox.desktop"},)"
      R"({"Name":"Files","AppID":"org.gnome.Nautilus.desktop"}],"startLayoutPins":[{"desktopAppLink":"",)"
      R"("desktopAppId":"org.gnome.Nautilus.desktop","packagedAppId":"","secondaryTile":null},{"desktopAppLink":"",)"
      R"("desktopAppId":"","packagedAppId":"","secondaryTile":{"tileId":"t","arguments":"a","displayName":"d",)"
      R"("packagedAppId":"p","smallIcon":"s"}}],"refreshedAtUnixMilli":1700000000123})";
  EXPECT_EQ(encodePinnedShellCache(sampleState()), golden);
  EXPECT_EQ(decodePinnedShellCache(golden), sampleState());

  // Unlike the fields of a pin, empty parts of the state are left out altogether.
  PinnedShellState empty;
  empty.startApps = {{"A", "a.desktop"}};
  EXPECT_EQ(encodePinnedShellCache(empty), R"({"version":1,"startApps":[{"Name":"A","AppID":"a.desktop"}]})");

  // The 11 is the length of "version":1 with its quotes. A file of another version gives the empty
  // state, not the parts that could still be read.
  std::string v2 = golden;
  v2.replace(v2.find("\"version\":1"), 11, "\"version\":2");
  EXPECT_EQ(decodePinnedShellCache(v2), PinnedShellState{});
  // A time of 0 reads as no refresh at all, and a list of the wrong type gives the empty state.
  EXPECT_EQ(decodePinnedShellCache("{\"version\":1,\"refreshedAtUnixMilli\":0}").refreshedAtUnixMilli, std::nullopt);
  EXPECT_EQ(decodePinnedShellCache("{\"version\":1,\"startApps\":{}}"), PinnedShellState{});
  EXPECT_EQ(decodePinnedShellCache("not json"), PinnedShellState{});
  // Keys without regard to case; null keeps the empty value.
  const auto folded = decodePinnedShellCache(R"({"VERSION":1,"startapps":[{"name":null,"appid":"x"}]})");
  ASSERT_EQ(folded.startApps.size(), 1u);
  EXPECT_EQ(folded.startApps[0].Name, "");
  // An empty name is a placeholder, so the entry stays in the list but adds no display name.
  EXPECT_TRUE(folded.startAppNames.empty());
  // Invalid UTF-8 of the dock's text is written as U+FFFD.
  PinnedShellState odd = empty;
  odd.taskbandText = "a\xff";
  EXPECT_NE(encodePinnedShellCache(odd).find("a\\ufffd"), std::string::npos);
}

TEST(PinnedCacheFile, SavesLeaveOldFilesAndAlwaysParse) {
  TempDir dir;
  const std::string path = dir.path() + "/Vellomar/pinned-shell-cache.json";
  // A cache folder made wider by someone else is made private again.
  ASSERT_TRUE(base::mkdirAll(dir.path() + "/Vellomar", 0755).ok());
  // Set once more by chmod, because the umask can narrow the mode given to mkdirAll; a folder
  // already at 0700 would prove nothing.
  ASSERT_EQ(::chmod((dir.path() + "/Vellomar").c_str(), 0755), 0);
  ASSERT_TRUE(savePinnedShellCache(path, sampleState(), 1).ok());
  struct stat st{};
  ASSERT_EQ(::stat((dir.path() + "/Vellomar").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string before = *base::readFile(path);
  // A refresh that found nothing leaves the file byte for byte.
  ASSERT_TRUE(savePinnedShellCache(path, PinnedShellState{}, 2).ok());
  EXPECT_EQ(*base::readFile(path), before);
  // An unset time is written as now.
  PinnedShellState unset = sampleState();
  unset.refreshedAtUnixMilli.reset();
  ASSERT_TRUE(savePinnedShellCache(path, unset, 777).ok());
  EXPECT_EQ(loadPinnedShellCache(path).refreshedAtUnixMilli, std::optional<std::int64_t>(777));

  // Two processes saving at once: every read finds a whole file.
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves by _exit, which skips the destructors: a normal return would run TempDir's
    // and the rest of the test program a second time. Its exit status is how a failed save reaches
    // the parent.
    if (pid == 0) {
      PinnedShellState state = sampleState();
      for (int i = 0; i < 200; ++i) {
        // The lengths run from 1000 to 1199 in one child and from 1500 to 1699 in the other, so a
        // short save written over a long one would leave a tail that does not parse.
        state.taskbandText = std::string(static_cast<std::size_t>(1000 + p * 500 + i), 'x');
        if (!savePinnedShellCache(path, state, i).ok()) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  int parsed = 0;
  bool broken = false;
  // Reads while the children write. Text that does not parse decodes to the empty state, so a
  // missing applications list marks a torn file. A failed read is not counted, and the check on
  // parsed makes sure that some reads took place.
  for (int i = 0; i < 200; ++i) {
    auto text = base::readFile(path);
    if (text.ok()) {
      ++parsed;
      broken = broken || decodePinnedShellCache(*text).startApps.empty();
    }
  }
  // Both children are waited for before the last read, which therefore finds the file at rest.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_FALSE(broken);
  EXPECT_GT(parsed, 0);
  EXPECT_FALSE(decodePinnedShellCache(*base::readFile(path)).startApps.empty());
}

// Readers the test answers, counting calls; loadStartAppEntries can be held.
class FakeReaders final : public PinnedShellSources {
 public:
  base::Result<std::string> loadTaskbandSearchText() override {
    ++taskbandCalls;
    return std::string("firefox.desktop");
  }
  base::Result<std::vector<StartAppEntry>> loadStartAppEntries() override {
    // The call is counted and announced before the wait, so waitForAppCalls returns while the
    // refresh is still held here.
    std::unique_lock<std::mutex> lock(mu);
    ++appCalls;
    cv.notify_all();
    cv.wait(lock, [&] { return !hold; });
    if (appsFail) return base::Error("apps failed");
    return std::vector<StartAppEntry>{{"Firefox", "firefox.desktop"}};
  }
  base::Result<std::vector<StartLayoutPin>> exportStartLayoutPins() override {
    return std::vector<StartLayoutPin>{{"", "firefox.desktop", "", std::nullopt}};
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu);
    hold = false;
    cv.notify_all();
  }
  // Gives up after 10 seconds, so a refresh that never gets this far does not block the test for
  // good.
  void waitForAppCalls(int n) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return appCalls >= n; });
  }

  std::mutex mu;
  std::condition_variable cv;
  // Set before the request that is to be held; release must follow before joinAll, or the join
  // waits forever.
  bool hold = false;
  bool appsFail = false;
  int appCalls = 0;
  std::atomic<int> taskbandCalls{0};
};

// Runs one ShellPinnedSources with a host that counts its tasks and rescans. The counters are
// atomic because rescans come from the task threads; the thread list is touched by the test's
// thread alone.
class PinnedRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    PinnedSourcesOptions options;
    options.sources = readers;
    options.clock = &clock;
    // Nothing has been saved there yet, so the sources start without a refresh time and even the
    // first unforced request runs.
    options.cachePath = dir.path() + "/cache/pinned-shell-cache.json";
    sources = std::make_unique<ShellPinnedSources>(std::move(options));
    sources->attach(PinnedRefreshHost{[this](std::function<void(base::StopSignal&)> body) {
                                        ++tasks;
                                        threads.emplace_back([body = std::move(body), this] { body(stop); });
                                        return true;
                                      },
                                      [this] { ++rescans; }});
  }
  // The tasks use sources through a bare pointer, so they are joined before the fixture's members
  // are destroyed, also when a test stops early.
  void TearDown() override { joinAll(); }
  void joinAll() {
    for (auto& t : threads) t.join();
    threads.clear();
  }

  TempDir dir;
  base::FakeClock clock;
  base::StopSignal stop;
  std::shared_ptr<FakeReaders> readers = std::make_shared<FakeReaders>();
  std::unique_ptr<ShellPinnedSources> sources;
  std::vector<std::thread> threads;
  std::atomic<int> tasks{0};
  std::atomic<int> rescans{0};
};

TEST_F(PinnedRefresh, GateAfterARefresh) {
  sources->requestPinnedShellRefresh(false);
  joinAll();
  EXPECT_EQ(tasks, 1);
  EXPECT_EQ(rescans, 2);  // after the applications and at the end
  // The fake clock stands still during a refresh, so the gate counts from this same moment: 60 s
  // is within it, and the 31 s added below make 91 s, just past it.
  clock.setUnixMillis(clock.unixMillis() + 60'000);
  sources->requestPinnedShellRefresh(false);
  EXPECT_EQ(tasks, 1);
  clock.setUnixMillis(clock.unixMillis() + 31'000);
  sources->requestPinnedShellRefresh(false);
  joinAll();
  EXPECT_EQ(tasks, 2);
  // A clock set back makes the last refresh lie ahead: that counts as expired.
  clock.setUnixMillis(clock.unixMillis() - 3'600'000);
  sources->requestPinnedShellRefresh(false);
  joinAll();
  EXPECT_EQ(tasks, 3);
  // The file carries the state to a new process's sources.
  PinnedSourcesOptions options;
  options.sources = readers;
  options.clock = &clock;
  options.cachePath = dir.path() + "/cache/pinned-shell-cache.json";
  // Needs no host: the constructor alone loads the state. The time it finds is that of the third
  // refresh, made after the clock was set back.
  ShellPinnedSources next(std::move(options));
  EXPECT_EQ(next.pinnedShellSnapshot().startApps.size(), 1u);
  EXPECT_EQ(next.pinnedShellSnapshot().refreshedAtUnixMilli, std::optional<std::int64_t>(clock.unixMillis()));
}

TEST_F(PinnedRefresh, ForcedRequestDuringARefreshRunsOnceMore) {
  // Holds the first round inside the applications reader, after it has read the dock's text, so
  // the requests below arrive in the middle of a refresh.
  readers->hold = true;
  sources->requestPinnedShellRefresh(true);
  readers->waitForAppCalls(1);
  // Two forced requests set the same flag and so bring one further round, not two; the unforced
  // one leaves no trace. That makes two calls of each reader.
  sources->requestPinnedShellRefresh(true);
  sources->requestPinnedShellRefresh(true);
  sources->requestPinnedShellRefresh(false);
  readers->release();
  joinAll();
  EXPECT_EQ(tasks, 1);  // no second task
  EXPECT_EQ(readers->taskbandCalls, 2);
  EXPECT_EQ(readers->appCalls, 2);
}

// With the applications failing, the early publish and its rescan fall away and only the one at
// the end remains. The dock's text and the menu's pins are stored all the same; the list kept is
// the empty one the sources began with.
TEST_F(PinnedRefresh, FailingApplicationsKeepTheOldOnesAndRescanOnce) {
  readers->appsFail = true;
  sources->requestPinnedShellRefresh(true);
  joinAll();
  EXPECT_EQ(rescans, 1);
  const auto state = sources->pinnedShellSnapshot();
  EXPECT_TRUE(state.startApps.empty());
  ASSERT_EQ(state.startLayoutPins.size(), 1u);
  EXPECT_EQ(state.taskbandText, "firefox.desktop");
}

}  // namespace
}  // namespace vellomar::desktop
