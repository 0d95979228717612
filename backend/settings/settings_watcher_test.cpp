/*
 * Checks the settings watcher at three depths: applyWatchedSettings with records built in memory,
 * settingsWatchTick with fixture files, and SettingsWatcher with its task running on a clock the
 * test advances. RecordingTarget plays the application: it logs the apply calls in order and
 * stores what they were given, so a later tick compares the file with the result of the earlier
 * one. startFrom first brings the target level with a record; a test then changes the file, the
 * target or both and compares the log as one string. takeCalls empties the log, so a check sees
 * only the calls since the previous one.
 */
#include "settings/settings_watcher.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "settings/settings_test_support.h"
#include "base/log.h"
#include "base/text.h"

namespace vellomar {
namespace {

using settings_testing::SettingsFolder;
using settings_testing::testdata;
using Calls = std::vector<std::string>;

// Joins without quoting, so a failed comparison prints as one readable line. No items give "[]",
// which the tests use for "nothing was called".
std::string list(const std::vector<std::string>& items) { return "[" + base::join(items, ",") + "]"; }

// The application object as the watcher sees it: apply steps store what
// they are given (as the real ones do after normalising) and every call is
// recorded in order.
class RecordingTarget final : public SettingsWatchTarget {
 public:
  // The state a tick compares with the file. mu_ guards only the call log, not this, so a test
  // with a running task may read just snapshots and takeCalls until the task is stopped.
  LiveSettings live;
  sidebar::Settings sidebarBlock;
  // nullopt is a process without the desktop-items service. An empty vector is a service with no
  // custom folders yet, which can still be given some.
  std::optional<std::vector<std::string>> roots;
  // What the three fallible steps return. Left as they are they count as success; a test assigns
  // an error to make a step fail.
  base::Status hotkeyResult, showResult, rootsResult;
  // One tick takes one snapshot, so this doubles as a tick counter. It is atomic because the test
  // thread polls it while the watcher's task increments it.
  std::atomic<int> snapshots{0};

  // Reads and empties the log under one lock, so a call recorded meanwhile by the task is neither
  // lost nor returned twice.
  Calls takeCalls() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(calls_, {});
  }

  LiveSettings liveSettings() override {
    ++snapshots;
    return live;
  }
  sidebar::Settings liveSidebarSettings() override { return sidebarBlock; }
  std::optional<std::vector<std::string>> desktopCustomRoots() override { return roots; }

  void applyUISizePercent(int percent, bool relayout) override {
    record("applyUISizePercent(" + base::formatInt(percent) + (relayout ? ",relayout)" : ")"));
    live.uiSizePercent = percent;
  }
  // The binding is stored on success only. After a failure live keeps the old one and so still
  // differs from the file.
  base::Status applyGlobalHotkey(const std::string& binding) override {
    record("applyGlobalHotkey(" + binding + ")");
    if (hotkeyResult) live.globalHotkey = binding;
    return hotkeyResult;
  }
  void applyThemeMode(const std::string& mode) override { store("applyThemeMode", mode, live.themeMode); }
  // Stores the sidebar block along with the language, so the next tick finds no sidebar difference
  // left. The weather query in the log tells a test which block was passed.
  void applyLanguageMode(const std::string& language, const sidebar::Settings& block) override {
    record("applyLanguageMode(" + language + "," + block.WeatherLocation.Query + ")");
    live.languageMode = language;
    sidebarBlock = block;
  }
  void applyPanelOpacityMode(const std::string& mode) override {
    store("applyPanelOpacityMode", mode, live.panelOpacityMode);
  }
  void applyLayoutMode(const std::string& mode) override { store("applyLayoutMode", mode, live.layoutMode); }
  void applyOrbStyleID(const std::string& id) override { store("applyOrbStyleID", id, live.orbStyleID); }
  void applyPanelTintID(const std::string& id) override { store("applyPanelTintID", id, live.panelTintID); }
  void applyFloatingOrbVisible(bool visible, bool forced) override {
    record(std::string("applyFloatingOrbVisible(") + (visible ? "true" : "false") + (forced ? ",forced)" : ")"));
    live.floatingOrbVisible = visible;
  }
  void applyAutoHideOrbFullscreen(bool on) override {
    record(std::string("applyAutoHideOrbFullscreen(") + (on ? "true" : "false") + ")");
    live.autoHideOrbFullscreen = on;
  }
  void applyDesktopPanelEnabled(bool on) override {
    record(std::string("applyDesktopPanelEnabled(") + (on ? "true" : "false") + ")");
    live.desktopPanelEnabled = on;
  }
  void applyDesktopPanelIdleOpacity(int percent) override {
    record("applyDesktopPanelIdleOpacity(" + base::formatInt(percent) + ")");
    live.desktopPanelIdleOpacity = percent;
  }
  void applyDesktopPanelMonitorID(const std::string& id) override {
    store("applyDesktopPanelMonitorID", id, live.desktopPanelMonitorID);
  }
  void applyGalleryTheme(const std::string& id) override { store("applyGalleryTheme", id, live.galleryThemeID); }
  void ensureDesktopIconsHidden() override {
    record("ensureDesktopIconsHidden");
    live.desktopIconsHidden = true;
  }
  // LiveSettings has no field for the restore mark, so the log is the only trace of this call.
  void markDesktopIconsForRestore() override { record("markDesktopIconsForRestore"); }
  // Leaves desktopIconsHidden alone. clearDesktopIconsState resets it, and the tick is expected to
  // call that even when this step fails.
  base::Status showDesktopIcons() override {
    record("showDesktopIcons");
    return showResult;
  }
  void clearDesktopIconsState() override {
    record("clearDesktopIconsState");
    live.desktopIconsHidden = false;
  }
  // Logged before the result is looked at, so a refused call appears too, while roots changes only
  // on success.
  base::Status SetCustomRoots(const std::vector<std::string>& r) override {
    record("SetCustomRoots(" + list(r) + ")");
    if (rootsResult) roots = r;
    return rootsResult;
  }
  void emitState() override { record("emitState"); }
  void applySidebarSettings(bool refresh, const sidebar::Settings& block) override {
    record(std::string("applySidebarSettings(") + (refresh ? "refresh," : "") + block.WeatherLocation.Query + ")");
    sidebarBlock = block;
  }

 private:
  // The apply steps all log through here, directly or by way of store; the three snapshot getters
  // do not.
  void record(std::string call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(call));
  }
  // field refers to a member of live. Assigning it is what makes the next tick see equal values
  // and stay quiet.
  void store(const char* step, const std::string& value, std::string& field) {
    record(std::string(step) + "(" + value + ")");
    field = value;
  }

  std::mutex mu_;
  Calls calls_;
};

// What the application object holds after starting from this record.
void startFrom(RecordingTarget& t, const AppSettings& s, const SettingsWatchOptions& options) {
  // The values are matched by position, so they must follow the field order of LiveSettings; two
  // swapped strings would still compile. The last one, desktopIconsHidden, starts true only in a
  // shell that is to hide the icons and does not keep them.
  t.live = LiveSettings{s.UISizePercent,
                        s.GlobalHotkey,
                        s.ThemeMode,
                        s.Language,
                        s.PanelOpacity,
                        s.LayoutMode,
                        base::trim(s.OrbStyleID),
                        s.PanelTintID,
                        s.FloatingOrb,
                        s.AutoHideOrbFullscreen,
                        s.DesktopPanelEnabled,
                        s.DesktopPanelIdleOpacity,
                        s.DesktopPanelMonitorID,
                        s.GalleryThemeID,
                        options.shell && s.HideDesktopIcons && !options.keepDesktopIcons};
  // roots is not set here and stays nullopt, so a test of the custom folders must supply it.
  t.sidebarBlock = s.Sidebar;
}

// Collects warnings while it lives. The sink holds a pointer to this object, so the destructor has
// to remove it before the vector goes away.
struct LogCapture {
  LogCapture() {
    base::log::setSink([this](base::log::Level level, std::string_view message) {
      if (level == base::log::Level::Warning) warnings.emplace_back(message);
    });
  }
  ~LogCapture() { base::log::setSink({}); }
  std::vector<std::string> warnings;
};

// One tick per case, starting from a target that agrees with the file. The expected list is
// complete, so an extra call fails a case just as a missing one does, and an empty list states
// that the difference must be ignored.
TEST(SettingsWatcher, DecisionsForOneTick) {
  SettingsFolder folder;
  // The same normalised record serves as file and as memory, so a case differs by its edit alone.
  const AppSettings defaults = normalizeAppSettings(folder.ctx().defaults(), folder.ctx().normalizeOptions());
  using Edit = std::function<void(AppSettings& file, RecordingTarget& app)>;
  struct Case {
    const char* what;
    SettingsWatchOptions options;
    // May change either side: the file, as another process would save it, or the target, as this
    // process remembers it.
    Edit edit;
    Calls calls;
  };
  // The fields are shell, keepDesktopIcons and pathRules, in that order.
  const SettingsWatchOptions shell{true, false, kNativePathRules};
  const SettingsWatchOptions keepIcons{true, true, kNativePathRules};
  const SettingsWatchOptions panel{};
  // The defaults ask for hidden desktop icons. That is why the case that wants them hidden changes
  // only the memory, and the one that wants them shown changes only the file.
  const Case cases[] = {
      {"an equal file", shell, [](AppSettings&, RecordingTarget&) {}, {}},
      {"an equal file, panel process", panel, [](AppSettings&, RecordingTarget&) {}, {}},
      {"ui size", panel, [](AppSettings& f, RecordingTarget&) { f.UISizePercent = 250; },
       {"applyUISizePercent(250,relayout)"}},
      {"hot key", panel, [](AppSettings& f, RecordingTarget&) { f.GlobalHotkey = "Ctrl+Shift+A"; },
       {"applyGlobalHotkey(Ctrl+Shift+A)"}},
      {"orb id with blanks in memory", panel,
       [](AppSettings& f, RecordingTarget& t) {
         f.OrbStyleID = "x";
         t.live.orbStyleID = " x ";
       },
       {}},
      {"empty orb id is the default orb", panel,
       [](AppSettings& f, RecordingTarget& t) {
         // The edit comes after normalising, so the empty id reaches applyWatchedSettings as it is
         // and the comparison itself has to treat it as the default.
         f.OrbStyleID = "";
         t.live.orbStyleID = kDefaultOrbStyleID;
       },
       {}},
      {"empty tint in memory is the default tint", panel,
       [](AppSettings&, RecordingTarget& t) { t.live.panelTintID = ""; }, {}},
      {"monitor id with blanks in memory", panel,
       [](AppSettings& f, RecordingTarget& t) {
         f.DesktopPanelMonitorID = "DP-1";
         t.live.desktopPanelMonitorID = " DP-1 ";
       },
       {}},
      {"hotkeyOpensSearch is not watched", shell,
       [](AppSettings& f, RecordingTarget&) { f.HotkeyOpensSearch = !f.HotkeyOpensSearch; }, {}},
      {"step five in order", panel,
       [](AppSettings& f, RecordingTarget&) {
         // Ten differences at once pin down the order of the ten calls. Each value must differ
         // from its default, or its call would be missing.
         f.PanelOpacity = "high";
         f.LayoutMode = "workspace";
         f.OrbStyleID = "vellomar.orb.glass";
         f.PanelTintID = "vellomar.panel.dusk";
         f.FloatingOrb = false;
         f.AutoHideOrbFullscreen = true;
         f.DesktopPanelEnabled = true;
         f.DesktopPanelIdleOpacity = 60;
         f.DesktopPanelMonitorID = "HDMI-1";
         f.GalleryThemeID = "vellomar.theme.aurora";
       },
       {"applyPanelOpacityMode(high)", "applyLayoutMode(workspace)", "applyOrbStyleID(vellomar.orb.glass)",
        "applyPanelTintID(vellomar.panel.dusk)", "applyFloatingOrbVisible(false,forced)",
        "applyAutoHideOrbFullscreen(true)", "applyDesktopPanelEnabled(true)", "applyDesktopPanelIdleOpacity(60)",
        "applyDesktopPanelMonitorID(HDMI-1)", "applyGalleryTheme(vellomar.theme.aurora)"}},
      {"a language change runs alone after theme", shell,
       [](AppSettings& f, RecordingTarget& t) {
         // Six differences, but two calls: a language change ends the tick, so the opacity, icon
         // and folder differences wait. The new sidebar block travels inside applyLanguageMode,
         // hence Hamburg in the expected call.
         f.ThemeMode = "dark";
         f.Language = "zh-CN";
         f.PanelOpacity = "low";
         f.HideDesktopIcons = false;
         f.CustomPaths = {"/srv/a"};
         f.Sidebar.WeatherLocation.Query = "Hamburg";
         // With nullopt the absence of SetCustomRoots would prove nothing, as there would be no
         // service to give folders to.
         t.roots = std::vector<std::string>{};
       },
       {"applyThemeMode(dark)", "applyLanguageMode(zh-CN,Hamburg)"}},
      {"icons wanted hidden in the shell", shell,
       [](AppSettings&, RecordingTarget& t) { t.live.desktopIconsHidden = false; },
       {"ensureDesktopIconsHidden", "markDesktopIconsForRestore", "emitState"}},
      {"icons wanted shown in the shell", shell,
       [](AppSettings& f, RecordingTarget&) { f.HideDesktopIcons = false; },
       {"showDesktopIcons", "clearDesktopIconsState", "emitState"}},
      // Under KeepDesktopIcons the icons follow the user's toggle only: a
      // hide saved by the toggle must not be undone by the next tick.
      {"KeepDesktopIcons: a toggle that hid the icons stays", keepIcons,
       [](AppSettings&, RecordingTarget& t) { t.live.desktopIconsHidden = true; }, {}},
      {"KeepDesktopIcons: a toggle that showed them stays", keepIcons,
       [](AppSettings& f, RecordingTarget& t) {
         // The file says hidden and the memory says shown. In a shell without keepDesktopIcons
         // this pair leads to ensureDesktopIconsHidden.
         f.HideDesktopIcons = true;
         t.live.desktopIconsHidden = false;
       },
       {}},
      {"hideDesktopIcons changed in the panel process", panel,
       [](AppSettings& f, RecordingTarget& t) {
         // The same pair with shell false: the panel process leaves the icons to the shell.
         f.HideDesktopIcons = true;
         t.live.desktopIconsHidden = false;
       },
       {}},
      {"custom paths without a desktop-items service", panel,
       [](AppSettings& f, RecordingTarget& t) {
         f.CustomPaths = {"/srv/a"};
         t.roots.reset();
       },
       {}},
      {"custom paths with a service", panel,
       [](AppSettings& f, RecordingTarget& t) {
         // The whole new list is passed on, not just the added /srv/b, and emitState follows
         // because the service accepted it.
         f.CustomPaths = {"/srv/a", "/srv/b"};
         t.roots = std::vector<std::string>{"/srv/a"};
       },
       {"SetCustomRoots([/srv/a,/srv/b])", "emitState"}},
      {"service folders spelled differently", panel,
       [](AppSettings& f, RecordingTarget& t) {
         f.CustomPaths = {"/srv/a"};
         // Outer blanks, the doubled slash and the trailing slash are only spelling, so this
         // equals /srv/a and the service is not called.
         t.roots = std::vector<std::string>{" /srv//a/ "};
       },
       {}},
      {"sidebar block", panel,
       [](AppSettings& f, RecordingTarget&) { f.Sidebar.WeatherLocation.Query = "Hamburg"; },
       {"applySidebarSettings(refresh,Hamburg)"}},
  };
  for (const Case& c : cases) {
    RecordingTarget target;
    startFrom(target, defaults, c.options);
    AppSettings file = defaults;
    // Must follow startFrom, which overwrites all of live and would discard an edit made to the
    // memory before it.
    c.edit(file, target);
    applyWatchedSettings(target, file, c.options);
    EXPECT_EQ(list(target.takeCalls()), list(c.calls)) << c.what;
  }
}

// Three ticks over one unchanged file. The first stops after the language, the second finds theme
// and language already stored and goes on to the opacity, and the third finds nothing to do. A
// change held back by the language is therefore late by one tick, not lost.
TEST(SettingsWatcher, LanguageTakesATickOfItsOwn) {
  SettingsFolder folder;
  const AppSettings defaults = normalizeAppSettings(folder.ctx().defaults(), folder.ctx().normalizeOptions());
  RecordingTarget target;
  startFrom(target, defaults, {});
  AppSettings file = defaults;
  file.ThemeMode = "light";
  file.Language = "en-US";
  file.PanelOpacity = "high";
  applyWatchedSettings(target, file, {});
  // Berlin is the query of the default sidebar block: the language call carries the file's block
  // even when nothing in it changed.
  EXPECT_EQ(list(target.takeCalls()), list({"applyThemeMode(light)", "applyLanguageMode(en-US,Berlin)"}));
  applyWatchedSettings(target, file, {});
  EXPECT_EQ(list(target.takeCalls()), list({"applyPanelOpacityMode(high)"}));
  applyWatchedSettings(target, file, {});
  EXPECT_EQ(list(target.takeCalls()), "[]");
}

TEST(SettingsWatcher, FailuresAreWarningsAndTheTickGoesOn) {
  SettingsFolder folder;
  const AppSettings defaults = normalizeAppSettings(folder.ctx().defaults(), folder.ctx().normalizeOptions());
  const SettingsWatchOptions shell{true, false, kNativePathRules};
  RecordingTarget target;
  startFrom(target, defaults, shell);
  target.hotkeyResult = base::Error("global hotkey is already in use by another application");
  target.showResult = base::Error("no desktop");
  target.rootsResult = base::Error("no such folder");
  // An empty list makes /srv/a a real change, so the failing SetCustomRoots is reached.
  target.roots = std::vector<std::string>{};
  AppSettings file = defaults;
  file.GlobalHotkey = "Ctrl+Shift+A";
  file.ThemeMode = "light";
  file.HideDesktopIcons = false;
  file.CustomPaths = {"/srv/a"};
  LogCapture log;
  applyWatchedSettings(target, file, shell);
  // The hot-key error does not keep the theme from being applied. A failed show still clears the
  // icon state and emits once, whereas refused folders emit nothing, so the list ends with
  // SetCustomRoots.
  EXPECT_EQ(list(target.takeCalls()),
            list({"applyGlobalHotkey(Ctrl+Shift+A)", "applyThemeMode(light)", "showDesktopIcons",
                  "clearDesktopIconsState", "emitState", "SetCustomRoots([/srv/a])"}));
  // One warning per failed step, in step order, with the error's own text after the colon.
  EXPECT_EQ(list(log.warnings),
            list({"failed to apply global hotkey \"Ctrl+Shift+A\": global hotkey is already in use by another "
                  "application",
                  "failed to show desktop icons: no desktop", "failed to apply custom desktop paths: no such folder"}));
}

TEST(SettingsWatcher, TickSkipsAFileThatDoesNotParse) {
  SettingsFolder folder;
  const AppSettings defaults = normalizeAppSettings(folder.ctx().defaults(), folder.ctx().normalizeOptions());
  const SettingsWatchOptions shell{true, false, kNativePathRules};
  for (const char* fixture : {"truncated.json", "empty.json", "bom.json", "array_document.json"}) {
    RecordingTarget target;
    startFrom(target, defaults, shell);
    folder.writeSettings(testdata(fixture));
    settingsWatchTick(folder.ctx(), target, shell);
    EXPECT_EQ(list(target.takeCalls()), "[]") << fixture;
  }
  // A file that parses is applied, a missing file gives the defaults.
  RecordingTarget target;
  startFrom(target, defaults, shell);
  folder.writeSettings(testdata("theme_light_caps.json"));
  settingsWatchTick(folder.ctx(), target, shell);
  EXPECT_EQ(list(target.takeCalls()), list({"applyThemeMode(light)"}));
  // The memory still holds "light" from the tick before, so the defaults bring the theme back to
  // "system". If the unlink failed, the next tick would read the old fixture again, hence the
  // ASSERT.
  ASSERT_EQ(::unlink(folder.settingsPath().c_str()), 0);
  settingsWatchTick(folder.ctx(), target, shell);
  EXPECT_EQ(list(target.takeCalls()), list({"applyThemeMode(system)"}));
}

// Polls in real time, 500 times 10 ms or about five seconds, for work another thread does once the
// test clock has moved. The last call looks once more after the final sleep; a condition that
// never holds gives false instead of a hang.
bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The test drives time itself. Before the clock is advanced the task must already be asleep, which
// waitForSleepers(1) ensures; otherwise the advance could pass before the sleep begins and the
// expected tick would not come.
TEST(SettingsWatcher, StartsOnceAndTicksEvery900Milliseconds) {
  SettingsFolder folder;
  const AppSettings defaults = normalizeAppSettings(folder.ctx().defaults(), folder.ctx().normalizeOptions());
  RecordingTarget target;
  startFrom(target, defaults, {});
  // Declared after folder and target and so destroyed before them, as the task uses both.
  SettingsWatcher watcher(folder.ctx(), target, {});
  ASSERT_TRUE(watcher.startSettingsWatcher());
  EXPECT_FALSE(watcher.startSettingsWatcher());
  ASSERT_TRUE(folder.clock().waitForSleepers(1));
  EXPECT_EQ(folder.clock().sleepers(), 1);  // the second start made no task

  // 899 ms is one short of the period, so no snapshot may exist yet; the next millisecond brings
  // the first tick. It also shows that the watcher waits a full period before its first look at
  // the file.
  folder.clock().advance(std::chrono::milliseconds(899));
  ASSERT_TRUE(folder.clock().waitForSleepers(1));
  EXPECT_EQ(target.snapshots.load(), 0);
  folder.clock().advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(waitFor([&] { return target.snapshots.load() == 1; }));

  folder.writeSettings(testdata("clamped.json"));
  ASSERT_TRUE(folder.clock().waitForSleepers(1));
  folder.clock().advance(kSettingsWatchPeriod);
  ASSERT_TRUE(waitFor([&] { return target.snapshots.load() == 2; }));
  // The counter rises when the snapshot is taken, before the apply calls. Only when the task
  // sleeps again is the log complete.
  ASSERT_TRUE(folder.clock().waitForSleepers(1));
  EXPECT_EQ(list(target.takeCalls()), list({"applyUISizePercent(50,relayout)", "applyLayoutMode(workspace)",
                                            "applyDesktopPanelIdleOpacity(100)"}));
  // stop joins the task, so no sleeper is left, and ten more seconds, over eleven periods, add no
  // snapshot.
  watcher.stop();
  EXPECT_EQ(folder.clock().sleepers(), 0);
  folder.clock().advance(std::chrono::seconds(10));
  EXPECT_EQ(target.snapshots.load(), 2);
}

}  // namespace
}  // namespace vellomar
