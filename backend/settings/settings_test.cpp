/*
 * Exercises loading, saving and updating of the settings file on a real file system, plus the
 * functions that name the neighbouring files and folders. Each case builds a SettingsFolder, puts
 * bytes or an odd file type at the settings path, runs the call under test through a fresh
 * context, and then inspects the returned record and what is left on disk. Expected records start
 * from the context's own defaults, so they follow the pinned locale and zone. The fake clock
 * starts at 1'700'000'000'000 ms; snooze end times and the names of kept corrupt files are worked
 * out from that number.
 */
#include "settings/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "settings/settings_paths.h"
#include "settings/settings_test_support.h"
#include "base/files.h"
#include "base/json.h"

namespace vellomar {
namespace {

using settings_testing::namesWithPrefix;
using settings_testing::SettingsFolder;
using settings_testing::testdata;

// Comparing the encoded text rather than the records makes a failed expectation print both as
// readable JSON.
std::string describe(const AppSettings& s) { return encodeAppSettings(s); }

// An atomic save puts a new file under the name, so a changed inode reveals a rewrite even when
// the bytes are the same. Returns 0 when stat fails.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Each fixture is loaded in its own folder and must equal the default record with that row's
// change applied. Keys a row doesn't touch are thereby checked to have stayed at, or fallen back
// to, their defaults.
TEST(SettingsLoad, FixtureFilesNormalise) {
  using Change = std::function<void(AppSettings&)>;
  struct Case {
    const char* fixture;
    Change change;           // applied to the default record
    // True when a key had to be passed over. The state is still Parsed then; only the problem
    // field tells the two apart.
    bool reportsTypeError;
  };
  const Case cases[] = {
      {"theme_light_caps.json", [](AppSettings& s) { s.ThemeMode = "light"; }, false},
      {"clamped.json",
       [](AppSettings& s) {
         s.UISizePercent = 50;
         s.DesktopPanelIdleOpacity = 100;
         s.LayoutMode = "workspace";
       },
       false},
      {"below_range.json",
       [](AppSettings& s) {
         s.DesktopPanelIdleOpacity = 0;
         s.PanelOpacity = "high";
         s.Language = "zh-CN";
       },
       false},
      // One value of the wrong type falls back alone; every other key is kept.
      {"wrong_types.json",
       [](AppSettings& s) {
         s.ThemeMode = "light";
         s.PanelOpacity = "low";
         s.Sidebar.NewsCategories = {"ai"};
       },
       true},
      {"not_integers.json", [](AppSettings& s) { s.LayoutMode = "workspace"; }, true},
      {"duplicate_keys.json",
       [](AppSettings& s) {
         s.ThemeMode = "light";
         s.LayoutMode = "workspace";
       },
       false},
      {"nulls.json", [](AppSettings&) {}, false},
      {"null_document.json", [](AppSettings&) {}, false},
      {"positions.json",
       [](AppSettings& s) {
         // A position of 0,0 is a real value, distinct from an absent one: the encoder omits the
         // key only when the optional is empty, so the comparison notices a lost origin.
         s.OrbPosition = OrbPosition{0, 0};
         s.DesktopPanelPosition = WindowPosition{-10, 20};
         s.DesktopPanelMonitorID = "DP-1";
       },
       false},
      {"custom_paths.json",
       [](AppSettings& s) { s.CustomPaths = {"/home/u/Work", "/home/u/work", "/home/u/café", "docs", "/"}; }, true},
      {"texts_kept.json",
       [](AppSettings& s) {
         s.GlobalHotkey = "Ctrl+Shift+A";
         s.OrbStyleID = "x";
         s.GalleryThemeID = "vellomar.theme.aurora";
         s.UpdateNotificationSnoozedVersion = "1.2.0";
         // One second after the pinned clock, so the snooze is still running and both of its
         // fields survive the load.
         s.UpdateNotificationSnoozedUntil = 1'700'000'001'000;
       },
       false},
      {"texts_dropped.json", [](AppSettings&) {}, false},
      {"chinese_sidebar.json",
       [](AppSettings& s) {
         s.Language = "zh-CN";
         // The block merges onto the default place, then follows Chinese.
         s.Sidebar.WeatherLocation.Query = "shanghai";
         s.Sidebar.WeatherLocation.Name = "上海";
         s.Sidebar.WeatherLocation.Admin1 = "上海市";
         s.Sidebar.WeatherLocation.Country = "中国";
         s.Sidebar.NewsSource = "china";
       },
       false},
  };
  for (const Case& c : cases) {
    SettingsFolder folder;
    // The snooze times in the fixtures only make sense against this start value, so a different
    // clock stops the test here instead of failing in confusing ways later.
    ASSERT_EQ(folder.clock().unixMillis(), 1'700'000'000'000);
    folder.writeSettings(testdata(c.fixture));
    const LoadedAppSettings loaded = loadAppSettingsFile(folder.ctx());
    AppSettings want = folder.ctx().defaults();
    c.change(want);
    EXPECT_EQ(loaded.state, SettingsFileState::Parsed) << c.fixture;
    EXPECT_EQ(describe(loaded.settings), describe(want)) << c.fixture;
    EXPECT_EQ(loaded.problem.has_value(), c.reportsTypeError) << c.fixture;
  }
}

// An English locale with the Berlin zone gives Berlin and its news source; a Chinese locale
// without a usable zone name gives Shanghai. The detected language shapes only the sidebar
// defaults, while Language itself stays "system".
TEST(SettingsLoad, DefaultsComeFromTheSessionLocaleAndZone) {
  SettingsFolder folder;
  const AppSettings s = loadAppSettings(folder.ctx());
  EXPECT_EQ(s.Sidebar.WeatherLocation.Query, "Berlin");
  EXPECT_EQ(s.Sidebar.NewsSource, "bbc");
  folder.setVar("LANG", "zh_CN.UTF-8");
  auto ctx = folder.ctx();
  // ctx() fills in the Berlin zone on every call, so the zone has to be changed on this copy. The
  // copy is taken after setVar so that it is built from the new LANG.
  ctx.zoneName = "Local";
  const AppSettings zh = loadAppSettings(ctx);
  EXPECT_EQ(zh.Sidebar.WeatherLocation.Name, "上海");
  EXPECT_EQ(zh.Sidebar.NewsSource, "china");
  EXPECT_EQ(zh.Language, "system");
}

// Broken text and documents of the wrong top-level kind end up as Unparseable. A document that is
// just null does not belong here: the fixture test above expects it to parse and give the
// defaults.
TEST(SettingsLoad, FilesThatAreNotSettingsRecordsGiveTheParseErrorRecord) {
  for (const char* fixture :
       {"truncated.json", "empty.json", "bom.json", "array_document.json", "string_document.json"}) {
    SettingsFolder folder;
    folder.writeSettings(testdata(fixture));
    const LoadedAppSettings loaded = loadAppSettingsFile(folder.ctx());
    EXPECT_EQ(loaded.state, SettingsFileState::Unparseable) << fixture;
    EXPECT_TRUE(loaded.problem.has_value()) << fixture;
    EXPECT_EQ(loaded.settings.ThemeMode, "dark") << fixture;
    EXPECT_FALSE(loaded.settings.HotkeyOpensSearch) << fixture;
    AppSettings want = folder.ctx().defaults();
    want.ThemeMode = "dark";
    want.HotkeyOpensSearch = false;
    // Comparing whole records shows that the theme and the hot key switch are the only differences
    // from the defaults.
    EXPECT_TRUE(loaded.settings == want) << fixture;
  }
}

// A missing file differs from an unparseable one: it gives the plain defaults, without the dark
// theme of the parse-error record.
TEST(SettingsLoad, MissingFileOrFolderGivesTheDefaults) {
  SettingsFolder folder;
  LoadedAppSettings loaded = loadAppSettingsFile(folder.ctx());
  EXPECT_EQ(loaded.state, SettingsFileState::Missing);
  EXPECT_TRUE(loaded.settings == folder.ctx().defaults());
  // Loading creates the configuration folder, never the file.
  EXPECT_TRUE(std::filesystem::is_directory(folder.configDir()));
  EXPECT_FALSE(std::filesystem::exists(folder.settingsPath()));

  // A configuration folder that cannot be made.
  ASSERT_TRUE(base::writeFileAtomic(base::joinPath(folder.root(), "plain-file"), "x", 0644));
  // The path runs through a regular file, so no folder can be created below it. The load must
  // still answer with the defaults and the state Missing.
  folder.setVar("XDG_CONFIG_HOME", base::joinPath(folder.root(), "plain-file/config"));
  loaded = loadAppSettingsFile(folder.ctx());
  EXPECT_EQ(loaded.state, SettingsFileState::Missing);
  EXPECT_TRUE(loaded.settings == folder.ctx().defaults());
}

TEST(SettingsLoad, NeverRewritesTheFile) {
  SettingsFolder folder;
  folder.writeSettings(testdata("clamped.json"));
  const ino_t before = inodeOf(folder.settingsPath());
  (void)loadAppSettings(folder.ctx());
  EXPECT_EQ(folder.readSettings(), testdata("clamped.json"));
  EXPECT_EQ(inodeOf(folder.settingsPath()), before);
}

// Many values are deliberately untidy: mixed case, blanks around IDs, an opacity of 140, and one
// custom path both with and without its trailing slash. The golden file therefore pins what a save
// makes of them, not just the key order.
AppSettings goldenRecord(SettingsFolder& folder) {
  AppSettings s = folder.ctx().defaults();
  s.UISizePercent = 250;
  s.GlobalHotkey = "alt + shift + f5";
  s.ThemeMode = "Light";
  s.Language = "en_GB";
  s.OrbStyleID = " vellomar.orb.glass ";
  s.PanelTintID = "";
  s.FloatingOrb = false;
  s.DesktopPanelEnabled = true;
  s.DesktopPanelIdleOpacity = 140;
  s.DesktopPanelMonitorID = " HDMI-1 ";
  s.DesktopPanelPosition = WindowPosition{12, -4};
  s.OrbPosition = OrbPosition{1800, 40};
  s.HotkeyOpensSearch = false;
  s.GalleryThemeID = "vellomar.theme.aurora";
  s.CustomPaths = {"/home/u/Projects/", "/srv/share <&>", "/home/u/Projects"};
  s.UpdateNotificationSnoozedVersion = "1.2.0";
  // One hour (3'600'000 ms) after the pinned clock, so the save keeps the snooze.
  s.UpdateNotificationSnoozedUntil = 1'700'003'600'000;
  // Filled by position, so reordering the members of the location type would silently change what
  // this line sets.
  s.Sidebar.WeatherLocation = {"Beijing <&>", "北京", "", "China", "Asia/Shanghai", "", 40, 116};
  s.Sidebar.NewsSource = "china";
  s.Sidebar.NewsCategories = {"technology", "AI", "top"};
  return s;
}

// Pins the exact bytes, the permission bits and the removal of the temporary file. The last check
// encodes the reloaded record again and expects the same bytes, so the saved form must not change
// any further when it is read back.
TEST(SettingsSave, WritesTheGoldenFile) {
  SettingsFolder folder;
  ASSERT_TRUE(saveAppSettings(folder.ctx(), goldenRecord(folder)));
  EXPECT_EQ(folder.readSettings(), testdata("save_golden.json"));
  struct stat st {};
  ASSERT_EQ(::stat(folder.settingsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(namesWithPrefix(folder.configDir(), "settings.json.tmp-").empty());
  // Loading the saved file gives back what was saved.
  const LoadedAppSettings loaded = loadAppSettingsFile(folder.ctx());
  EXPECT_EQ(loaded.state, SettingsFileState::Parsed);
  EXPECT_FALSE(loaded.problem.has_value());
  EXPECT_EQ(encodeAppSettings(loaded.settings), testdata("save_golden.json"));
}

// The snooze ends 60'000 ms after the clock's start. The first save keeps it; after one minute the
// clock equals the end time exactly, and that already counts as ended.
TEST(SettingsSave, DropsASnoozeThatHasEnded) {
  SettingsFolder folder;
  AppSettings s = folder.ctx().defaults();
  s.UpdateNotificationSnoozedVersion = "1.2.0";
  s.UpdateNotificationSnoozedUntil = 1'700'000'060'000;
  ASSERT_TRUE(saveAppSettings(folder.ctx(), s));
  EXPECT_NE(folder.readSettings().find("updateNotificationSnoozedUntil"), std::string::npos);
  folder.clock().advance(std::chrono::minutes(1));
  ASSERT_TRUE(saveAppSettings(folder.ctx(), loadAppSettings(folder.ctx())));
  // The search text stops short of the full key name, so any key that begins this way would be
  // found, not just the end time.
  EXPECT_EQ(folder.readSettings().find("updateNotificationSnooze"), std::string::npos);
}

// A save that fails at its last step must report the error, leave what was at the path untouched
// and clean up its temporary file.
TEST(SettingsSave, FailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
  SettingsFolder folder;
  // A folder at the settings path makes the final rename fail with EISDIR, because a file cannot
  // be renamed over a directory. The file put inside shows whether the folder's content survived.
  ASSERT_TRUE(base::mkdirAll(folder.settingsPath()));
  const std::string inside = base::joinPath(folder.settingsPath(), "keep.txt");
  ASSERT_TRUE(base::writeFileAtomic(inside, "still here", 0644));

  const base::Status st = saveAppSettings(folder.ctx(), folder.ctx().defaults());
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().hasErrno(EISDIR)) << st.error().text();
  // The text must name the rename, which shows that the save got as far as replacing the file and
  // didn't give up earlier.
  EXPECT_NE(st.error().text().find("rename"), std::string::npos) << st.error().text();
  EXPECT_TRUE(std::filesystem::is_directory(folder.settingsPath()));
  auto kept = base::readFile(inside);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "still here");
  EXPECT_TRUE(namesWithPrefix(folder.configDir(), "settings.json.tmp-").empty());

  // An update goes through a load first, yet must end in the same failure and leave no temporary
  // file either.
  auto updated = updateAppSettings(folder.ctx(), [](AppSettings& s) { s.ThemeMode = "dark"; });
  EXPECT_FALSE(updated);
  EXPECT_TRUE(namesWithPrefix(folder.configDir(), "settings.json.tmp-").empty());
}

// Before an unparseable file is replaced, its bytes must be set aside unchanged under a name that
// ends in the clock's milliseconds. The update itself then succeeds and leaves a file that parses.
TEST(SettingsSave, KeepsAnUnparseableFileBeforeReplacingIt) {
  for (const char* fixture : {"truncated.json", "empty.json", "bom.json", "array_document.json"}) {
    SettingsFolder folder;
    const std::string bytes = testdata(fixture);
    folder.writeSettings(bytes);
    auto saved = updateAppSettings(folder.ctx(), [](AppSettings& s) { s.UISizePercent = 200; });
    ASSERT_TRUE(saved) << fixture << ": " << saved.error().text();
    // The writer started from the parse-error record.
    EXPECT_EQ(saved->ThemeMode, "dark") << fixture;
    EXPECT_EQ(saved->UISizePercent, 200) << fixture;

    const std::string keptName = "settings.json.corrupt-1700000000000";
    EXPECT_EQ(namesWithPrefix(folder.configDir(), "settings.json.corrupt-"), std::vector<std::string>{keptName})
        << fixture;
    auto kept = base::readFile(base::joinPath(folder.configDir(), keptName));
    ASSERT_TRUE(kept) << fixture;
    EXPECT_EQ(*kept, bytes) << fixture;
    EXPECT_EQ(loadAppSettingsFile(folder.ctx()).state, SettingsFileState::Parsed) << fixture;

    // The next save finds a parseable file and keeps nothing more.
    folder.clock().advance(std::chrono::seconds(1));
    ASSERT_TRUE(saveAppSettings(folder.ctx(), *saved));
    // The clock has moved on by a second, so a second copy would have got a name of its own ending
    // in 1700000001000 and made the count 2.
    EXPECT_EQ(namesWithPrefix(folder.configDir(), "settings.json.corrupt-").size(), 1u) << fixture;
  }
}

// Nothing is loaded before this save, so the save itself has to find out that the old file doesn't
// parse.
TEST(SettingsSave, PlainSaveAlsoKeepsAnUnparseableFile) {
  SettingsFolder folder;
  folder.writeSettings("{oops");
  ASSERT_TRUE(saveAppSettings(folder.ctx(), folder.ctx().defaults()));
  auto kept = base::readFile(base::joinPath(folder.configDir(), "settings.json.corrupt-1700000000000"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "{oops");
}

// Setting the old bytes aside comes before replacing them. If that step fails, the whole save must
// fail and the settings file must keep its content.
TEST(SettingsSave, RefusesToReplaceAnUnparseableFileItCannotKeep) {
  SettingsFolder folder;
  folder.writeSettings("{oops");
  // The name of the copy is taken by a folder that cannot be replaced.
  const std::string blocker = base::joinPath(folder.configDir(), "settings.json.corrupt-1700000000000");
  // The inner folder makes the blocker non-empty, so a rename cannot replace it.
  ASSERT_TRUE(base::mkdirAll(base::joinPath(blocker, "inner")));
  const base::Status st = saveAppSettings(folder.ctx(), folder.ctx().defaults());
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().text().find("keep unparseable settings file"), std::string::npos) << st.error().text();
  EXPECT_EQ(folder.readSettings(), "{oops");
}

TEST(SettingsSave, FileThatIsNoRegularFileOrTooLargeIsUnparseableAndMovedAside) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    // The file type bits expected at the corrupt name, showing that the entry itself was moved and
    // not a copy of what could be read from it.
    mode_t keptType;
  } cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, S_IFIFO},
      {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }, S_IFLNK},
      {"valid but over the cap",
       [](const std::string& p) {
         // This is valid JSON with a light theme, so the dark theme expected below can only come
         // from the size limit. The filler alone is as long as the limit, and the text around it
         // takes the file over.
         ASSERT_TRUE(base::writeFileAtomic(p, R"({"themeMode":"light","x":")" +
                                                  std::string(base::kSmallFileLimit, 'x') + "\"}", 0644));
       },
       S_IFREG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFolder folder;
    // mkfifo and symlink don't create parent folders, so the configuration folder must exist
    // first.
    ASSERT_TRUE(base::mkdirAll(folder.configDir()));
    c.make(folder.settingsPath());
    // A FIFO with no writer must not block the load.
    const LoadedAppSettings loaded = loadAppSettingsFile(folder.ctx());
    EXPECT_EQ(loaded.state, SettingsFileState::Unparseable);
    EXPECT_EQ(loaded.settings.ThemeMode, "dark");
    EXPECT_FALSE(loaded.settings.HotkeyOpensSearch);
    auto saved = updateAppSettings(folder.ctx(), [](AppSettings& s) { s.UISizePercent = 200; });
    ASSERT_TRUE(saved) << saved.error().text();
    const std::string kept = base::joinPath(folder.configDir(), "settings.json.corrupt-1700000000000");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it to /dev/zero and report a character
    // device.
    ASSERT_EQ(::lstat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.keptType);
    EXPECT_EQ(loadAppSettings(folder.ctx()).UISizePercent, 200);
  }
}

// A leftover temporary file next to the settings file is removed by a load, while the settings
// file beside it is read as usual.
TEST(SettingsLoad, FirstLoadRemovesStaleTemporaryFilesOfKilledSaves) {
  SettingsFolder folder;
  folder.writeSettings(R"({"themeMode":"light"})");
  const std::string stale = folder.settingsPath() + ".tmp-Ab12Cd";
  ASSERT_TRUE(base::writeFileAtomic(stale, "{", 0644));
  EXPECT_EQ(loadAppSettings(folder.ctx()).ThemeMode, "light");
  EXPECT_TRUE(namesWithPrefix(folder.configDir(), "settings.json.tmp-").empty());
}

// With no file there is nothing to set aside: the update starts from the defaults and creates the
// file without a corrupt copy.
TEST(SettingsSave, MissingFileIsNotKept) {
  SettingsFolder folder;
  ASSERT_TRUE(updateAppSettings(folder.ctx(), [](AppSettings& s) { s.LayoutMode = "workspace"; }));
  EXPECT_TRUE(namesWithPrefix(folder.configDir(), "settings.json.corrupt-").empty());
  EXPECT_EQ(loadAppSettings(folder.ctx()).LayoutMode, "workspace");
}

// An update reads the file, applies the change and saves the result. The record it returns must
// equal what a later load gives, so callers can use it without reading again.
TEST(SettingsUpdate, ChangesOneKeyAndKeepsTheOthers) {
  SettingsFolder folder;
  folder.writeSettings(testdata("texts_kept.json"));
  auto saved = updateAppSettings(folder.ctx(), [](AppSettings& s) { s.OrbPosition = OrbPosition{5, 6}; });
  ASSERT_TRUE(saved);
  const AppSettings loaded = loadAppSettings(folder.ctx());
  EXPECT_TRUE(loaded == *saved);
  EXPECT_EQ(loaded.OrbPosition, (OrbPosition{5, 6}));
  EXPECT_EQ(loaded.GlobalHotkey, "Ctrl+Shift+A");
  EXPECT_EQ(loaded.GalleryThemeID, "vellomar.theme.aurora");
  EXPECT_EQ(loaded.UpdateNotificationSnoozedVersion, "1.2.0");
}

TEST(SettingsPaths, FoldersInTheConfigurationFolder) {
  SettingsFolder folder;
  const auto env = folder.ctx().env;
  struct Case {
    const char* type;
    const char* folder;
  };
  // The type is matched loosely: case, a dot in place of the hyphen and surrounding blanks make no
  // difference, so "Orb.Style" leads to the orb-styles folder.
  const Case cases[] = {
      {"plugin", "store-packages/plugins"},
      {"Orb.Style", "store-packages/orb-styles"},
      {" panel-tint ", "store-packages/panel-tints"},
  };
  for (const Case& c : cases) {
    auto dir = storePackageRootDir(env, c.type);
    ASSERT_TRUE(dir) << c.type;
    EXPECT_EQ(*dir, base::joinPath(folder.configDir(), c.folder));
    EXPECT_TRUE(std::filesystem::is_directory(*dir)) << c.type;
  }
  auto bad = storePackageRootDir(env, " Widget ");
  ASSERT_FALSE(bad);
  // The message repeats the type as it was passed in, blanks included, hence the two spaces after
  // the colon.
  EXPECT_EQ(bad.error().text(), "unknown store package type:  Widget ");

  auto gallery = galleryRootDir(env);
  ASSERT_TRUE(gallery);
  EXPECT_TRUE(std::filesystem::is_directory(*gallery));
  // These functions only name a file in the configuration folder; unlike the folder functions
  // above, they must not create what they name.
  for (auto file : {appSettingsFilePath(env), sidebarCacheFilePath(env), notesDBFilePath(env)}) {
    ASSERT_TRUE(file);
    EXPECT_EQ(base::dirName(*file), folder.configDir());
    EXPECT_FALSE(std::filesystem::exists(*file));
  }
  EXPECT_EQ(base::baseName(*notesDBFilePath(env)), "vellomar.db");
}

}  // namespace
}  // namespace vellomar
