// The preference setters through the bound surface: what each saves, what
// it applies in this process and what it answers.
#include <filesystem>
#include <mutex>
#include <string_view>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "base/json.h"
#include "base/log.h"
#include "tests/support/loopback_server.h"

namespace vellomar {
namespace {

using app_testing::FakeSidebar;
using app_testing::Rig;

// One key of the saved file, as JSON text.
std::string savedKey(Rig& rig, const std::string& key) {
  // Parsing without exceptions turns an unreadable file into a value that is not an object, so it
  // answers "<absent>" like a missing key. The result is JSON text: a string keeps its quotes, as
  // in "dark" with them, and a number or flag has none.
  const auto doc = base::json::Ordered::parse(rig.folder.readSettings(), nullptr, false);
  if (!doc.is_object() || !doc.contains(key)) return "<absent>";
  return doc[key].dump();
}

// One key of the state the setter answered.
std::string answeredKey(const base::Result<std::string>& answer, const std::string& key) {
  // A refused call becomes a marked text instead of a failed access to value(), so a comparison
  // that fails prints the reason.
  if (!answer) return "<error " + answer.error().text() + ">";
  const auto doc = base::json::Ordered::parse(answer.value(), nullptr, false);
  if (!doc.is_object() || !doc.contains(key)) return "<absent>";
  return doc[key].dump();
}

// A success gives "<ok>", which equals none of the error texts expected below, so a call that
// should have failed cannot pass unnoticed.
std::string errorOf(const base::Result<std::string>& r) { return r.ok() ? "<ok>" : r.error().text(); }

// Runs each row against its own rig and compares the value in the file with the value in the
// answered state. The percent rows show that 180 is no lower bound: 400 is cut to 300 and -5
// becomes 180, yet 120 is kept as it is.
TEST(Setters, FamilySavesAppliesAndAnswers) {
  // The file key and the state key are separate because some differ: panelOpacity is answered as
  // panelOpacityMode, and language as languageMode. The saved and answered columns hold JSON text,
  // so expected strings need their inner quotes.
  struct Case {
    const char* op;
    const char* args;
    const char* fileKey;
    const char* saved;
    const char* stateKey;
    const char* answered;
  } cases[] = {
      {"SetUISizePercent", "[400]", "uiSizePercent", "300", "uiSizePercent", "300"},
      {"SetUISizePercent", "[-5]", "uiSizePercent", "180", "uiSizePercent", "180"},
      {"SetUISizePercent", "[120]", "uiSizePercent", "120", "uiSizePercent", "120"},
      {"SetThemeMode", R"([" Dark "])", "themeMode", R"("dark")", "themeMode", R"("dark")"},
      {"SetPanelOpacityMode", R"(["high"])", "panelOpacity", R"("high")", "panelOpacityMode", R"("high")"},
      {"SetLayoutMode", R"(["nonsense"])", "layoutMode", R"("classic")", "layoutMode", R"("classic")"},
      {"SetOrbStyle", R"(["   "])", "orbStyleId", R"("vellomar.orb.default")", "orbStyleId",
       R"("vellomar.orb.default")"},
      {"SetPanelTint", R"([" vellomar.panel.sea "])", "panelTintId", R"("vellomar.panel.sea")", "panelTintId",
       R"("vellomar.panel.sea")"},
      {"SetLanguageMode", R"(["zh_Hans"])", "language", R"("zh-CN")", "languageMode", R"("zh-CN")"},
      {"ToggleFloatingOrbVisible", "[]", "floatingOrbVisible", "false", "floatingOrbVisible", "false"},
      {"ToggleAutoHideOrbFullscreen", "[]", "autoHideOrbFullscreen", "true", "autoHideOrbFullscreen", "true"},
      {"ToggleHotkeyOpensSearch", "[]", "hotkeyOpensSearch", "false", "hotkeyOpensSearch", "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + c.args);
    // A rig per row keeps the toggles independent: their expected values hold only from the
    // starting settings, not after an earlier row's save.
    Rig rig("panel");
    rig.ready();
    auto answer = rig.shell.callBound(c.op, c.args);
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    EXPECT_EQ(savedKey(rig, c.fileKey), c.saved);
    EXPECT_EQ(answeredKey(answer, c.stateKey), c.answered);
    rig.app->stopTasks();
  }
}

// A language change also touches the sidebar: its block is normalised for the new locale, in the
// file and in memory, and the service hears of the locale only.
TEST(Setters, LanguageRenormalisesTheSidebarBlock) {
  Rig rig("panel");
  rig.folder.writeSettings(R"({"language": "en-US", "sidebar": {"newsSource": "bbc", "newsCategories": ["ai"]}})");
  App& app = rig.ready();
  auto sidebarService = std::make_shared<FakeSidebar>();
  // The fake goes in after ready(), so its call list covers the setter alone.
  app.sidebarService().set(sidebarService);
  auto answer = rig.shell.callBound("SetLanguageMode", R"(["zh_Hans"])");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answeredKey(answer, "locale"), R"("zh-CN")");
  const AppSettings file = loadAppSettings(rig.folder.ctx());
  // The expected block is the saved one normalised once more for zh-CN. Equality therefore means
  // the file already holds a settled block that another pass leaves alone, without spelling out
  // which sources or categories that locale has.
  const sidebar::Settings want = sidebar::NormalizeSettings("zh-CN", file.Sidebar, rig.folder.ctx().zoneName);
  EXPECT_TRUE(sidebar::EqualSettings(file.Sidebar, want));
  EXPECT_TRUE(sidebar::EqualSettings(app.liveSidebarSettings(), want));
  // One UpdateLocale with the canonical name, and no UpdateSettings or RefreshNow as the news and
  // weather setters cause.
  EXPECT_EQ(sidebarService->calls(), std::vector<std::string>{"UpdateLocale zh-CN"});
  app.stopTasks();
}

// The warnings logged meanwhile (from any thread).
class WarningLog {
 public:
  // The sink holds a pointer to this object, so the object must stay in place and alive until the
  // destructor replaces the sink.
  WarningLog() {
    base::log::setSink([this](base::log::Level level, std::string_view message) {
      if (level != base::log::Level::Warning) return;
      std::lock_guard<std::mutex> lock(mu_);
      // Stores a copy, since the message is only a view of the logger's text.
      lines_.emplace_back(message);
    });
  }
  ~WarningLog() { base::log::setSink({}); }
  // Answers a copy taken under the lock, so the caller can walk it while other threads still log.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// A save that fails must leave memory and the emitted state alone, answer the cause and log it
// once. It covers bound setters of the desktop panel too, so those have to keep the same rule.
TEST(Setters, SaveFailureAppliesNothingAndIsLogged) {
  Rig rig("panel");
  rig.folder.writeSettings(R"({"uiSizePercent": 150, "themeMode": "light"})");
  App& app = rig.ready();
  // Done after ready(), so the app has already loaded 150 and "light". A directory in the file's
  // place then makes every save below fail without relying on permission bits.
  std::filesystem::remove(rig.folder.settingsPath());
  std::filesystem::create_directory(rig.folder.settingsPath());
  const std::size_t emits = rig.stateEmits();
  // Installed after the setup because the count below is exact: a warning from anything but the
  // setters would break it.
  WarningLog log;
  // The order matters: the warnings are matched by position, and the check for themeMode relies on
  // SetThemeMode being second.
  const std::vector<std::pair<std::string, std::string>> failing = {
      {"SetUISizePercent", "[120]"},           {"SetThemeMode", R"(["dark"])"},
      {"ToggleFloatingOrbVisible", "[]"},      {"SetPanelOpacityMode", R"(["high"])"},
      {"SetLayoutMode", R"(["workspace"])"},   {"SetLanguageMode", R"(["zh-CN"])"},
      {"ToggleAutoHideOrbFullscreen", "[]"},   {"ToggleHotkeyOpensSearch", "[]"},
      {"SetDesktopPanelEnabled", "[true]"},    {"SetDesktopPanelIdleOpacity", "[40]"},
      {"SetGlobalHotkey", R"(["Ctrl+Alt+K"])"}};
  for (const auto& [op, args] : failing) {
    SCOPED_TRACE(op);
    auto answer = rig.shell.callBound(op, args);
    ASSERT_FALSE(answer.ok());
    // The page shows why: the save and its cause.
    EXPECT_EQ(answer.error().text().rfind("save settings: ", 0), 0u) << answer.error().text();
  }
  // One warning per failed save, naming the setting.
  const std::vector<std::string> warnings = log.lines();
  // Fatal on a mismatch, since the loop below indexes the warnings by the position of the call.
  ASSERT_EQ(warnings.size(), failing.size()) << ::testing::PrintToString(warnings);
  for (std::size_t i = 0; i < failing.size(); ++i) {
    EXPECT_EQ(warnings[i].rfind("failed to save ", 0), 0u) << warnings[i];
    EXPECT_NE(warnings[i].find(" setting: "), std::string::npos) << warnings[i];
  }
  EXPECT_NE(warnings[1].find("themeMode"), std::string::npos) << warnings[1];
  EXPECT_EQ(app.readState([](const AppStateFields& f) { return f.uiSizePercent; }), 150);
  EXPECT_EQ(app.readState([](const AppStateFields& f) { return f.themeMode; }), "light");
  // The settings file never named this key, so true is the default, which the failed toggle has
  // not inverted.
  EXPECT_TRUE(app.readState([](const AppStateFields& f) { return f.floatingOrbVisible; }));
  EXPECT_EQ(rig.stateEmits(), emits);
  app.stopTasks();
}

// Two toggles bring the value from true to false and back. The emit count must not move, while the
// file and the copy in memory both end at true.
TEST(Setters, HotkeySearchToggleEmitsNothing) {
  Rig rig("shell");
  App& app = rig.ready();
  const std::size_t emits = rig.stateEmits();
  ASSERT_TRUE(rig.shell.callBound("ToggleHotkeyOpensSearch").ok());
  ASSERT_TRUE(rig.shell.callBound("ToggleHotkeyOpensSearch").ok());
  EXPECT_EQ(rig.stateEmits(), emits);
  EXPECT_EQ(savedKey(rig, "hotkeyOpensSearch"), "true");
  EXPECT_TRUE(app.readState([](const AppStateFields& f) { return f.hotkeyOpensSearch; }));
  app.stopTasks();
}

TEST(Setters, TogglesInvertTheFileNotTheCopy) {
  // Another process switched the orb off meanwhile: the toggle turns it on.
  Rig rig("panel");
  App& app = rig.ready();
  // Written after ready(), so memory still says true while the file says false. Inverting the copy
  // would save false; inverting the file gives the expected true.
  rig.folder.writeSettings(R"({"floatingOrbVisible": false})");
  auto answer = rig.shell.callBound("ToggleFloatingOrbVisible");
  EXPECT_EQ(answeredKey(answer, "floatingOrbVisible"), "true");
  EXPECT_EQ(savedKey(rig, "floatingOrbVisible"), "true");
  app.stopTasks();
}

// Two setters change the same block one after the other, so the second must carry over what the
// first saved.
TEST(Setters, SidebarNewsSettersKeepTheRestOfTheBlock) {
  Rig rig("panel");
  rig.folder.writeSettings(R"({"language": "en-US", "sidebar": {"newsSource": "bbc", "newsCategories": ["ai", "world"]}})");
  App& app = rig.ready();
  auto sidebarService = std::make_shared<FakeSidebar>();
  app.sidebarService().set(sidebarService);

  // Nothing selected: refused before anything is loaded or saved.
  const std::string before = rig.folder.readSettings();
  // The outer array is the argument list and the inner one the single list argument. "sports" is
  // not a known category, so the normalised list is empty and the call is refused.
  auto refused = rig.shell.callBound("SetSidebarNewsCategories", R"([["sports"]])");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "at least one news category must remain selected");
  EXPECT_EQ(rig.folder.readSettings(), before);
  EXPECT_TRUE(sidebarService->calls().empty());

  ASSERT_TRUE(rig.shell.callBound("SetSidebarNewsCategories", R"([["Business", "sports", "business"]])").ok());
  ASSERT_TRUE(rig.shell.callBound("SetSidebarNewsSource", R"(["unknown"])").ok());
  const AppSettings file = loadAppSettings(rig.folder.ctx());
  // "Business" is lowercased, "sports" dropped and the second "business" merged, leaving one
  // entry. It also survived the source change that was saved after it.
  EXPECT_EQ(file.Sidebar.NewsCategories, std::vector<std::string>{"business"});
  // An unknown source falls back to the same value as an empty one for the locale.
  EXPECT_EQ(file.Sidebar.NewsSource, sidebar::NormalizeNewsSource("", "en-US"));
  EXPECT_TRUE(sidebar::EqualSettings(app.liveSidebarSettings(), file.Sidebar));
  // Each successful save adds one update followed by one refresh; the refused call added nothing.
  EXPECT_EQ(sidebarService->calls(),
            (std::vector<std::string>{"UpdateSettings", "RefreshNow", "UpdateSettings", "RefreshNow"}));

  ASSERT_TRUE(rig.shell.callBound("RefreshSidebar").ok());
  EXPECT_EQ(sidebarService->calls().back(), "RefreshNow");
  app.stopTasks();
}

// The place is looked up first, so a failed lookup leaves the file and the service untouched. A
// loopback server stands in for the outside services.
TEST(Setters, WeatherLocationResolvesBeforeItSaves) {
  testing_support::LoopbackServer geocoding;
  Rig rig("panel");
  rig.folder.writeSettings(R"({"language": "en-US"})");
  rig.sidebarEndpoints.geocoding = geocoding.url("/geo");
  rig.sidebarEndpoints.textWeather = geocoding.url("/wttr");
  // Keeps the requests to the loopback server direct even where the machine has a proxy
  // configured.
  rig.placeSearch.clientOptions.noProxy = "127.0.0.1";
  rig.placeSearch.clientOptions.timeout = std::chrono::seconds(3);
  App& app = rig.ready();
  auto sidebarService = std::make_shared<FakeSidebar>();
  app.sidebarService().set(sidebarService);

  // Nowhere found: the error, and the file stays as it was.
  geocoding.route("/geo/v1/search", testing_support::Answer(200, R"({"generationtime_ms":0.6})"));
  const std::string before = rig.folder.readSettings();
  // The server answers 200 with no "results" key, so a successful response without a place must
  // also count as a failure.
  EXPECT_FALSE(rig.shell.callBound("SetSidebarWeatherLocation", R"(["Atlantis"])").ok());
  EXPECT_EQ(rig.folder.readSettings(), before);
  EXPECT_TRUE(sidebarService->calls().empty());

  geocoding.route("/geo/v1/search",
                  testing_support::Answer(200, R"({"results":[{"name":"New York","latitude":40.71427,)"
                                               R"("longitude":-74.00597,"timezone":"America/New_York",)"
                                               R"("country":"United States","admin1":"New York"}]})"));
  // The same route now answers a place.
  ASSERT_TRUE(rig.shell.callBound("SetSidebarWeatherLocation", R"(["  New York "])").ok());
  const AppSettings file = loadAppSettings(rig.folder.ctx());
  EXPECT_EQ(file.Sidebar.WeatherLocation.Name, "New York");
  // The time zone appears only in the server's answer, so finding it in the file shows that the
  // resolved place was saved, not just the query.
  EXPECT_EQ(file.Sidebar.WeatherLocation.Timezone, "America/New_York");
  EXPECT_EQ(app.liveSidebarSettings().WeatherLocation.Name, "New York");
  EXPECT_EQ(sidebarService->calls(), (std::vector<std::string>{"UpdateSettings", "RefreshNow"}));
  app.stopTasks();
}

// Follows a binding through its stages: parse, probe, save, register and, when registering fails,
// roll back. Each block has its own rig, because the probe and wiring records accumulate.
TEST(Setters, GlobalHotkeyProbeAndRollBack) {
  {
    // Refused by the probe: the file stays byte for byte.
    Rig rig("shell");
    rig.folder.writeSettings(R"({"globalHotkey": "Ctrl+Alt+Space", "themeMode": "light"})");
    rig.ready();
    rig.probeError = base::Error("global hotkey is already in use by another application");
    const std::string before = rig.folder.readSettings();
    EXPECT_EQ(errorOf(rig.shell.callBound("SetGlobalHotkey", R"(["ctrl+alt+k"])")),
              "global hotkey is already in use by another application");
    EXPECT_EQ(rig.folder.readSettings(), before);
    // The probe receives the canonical spelling, not the "ctrl+alt+k" that was passed in.
    EXPECT_EQ(rig.probed, std::vector<std::string>{"Ctrl+Alt+K"});
    // A binding that does not parse never reaches the probe.
    EXPECT_FALSE(rig.shell.callBound("SetGlobalHotkey", R"(["Ctrl+Alt+"])").ok());
    EXPECT_EQ(rig.folder.readSettings(), before);
    // Still the one entry of the first call.
    EXPECT_EQ(rig.probed.size(), 1u);
    rig.app->stopTasks();
  }
  {
    // The current binding (a blank is the default) skips the probe and
    // registers again.
    Rig rig("shell");
    rig.ready();
    // Any probe would now fail the call, so its success shows that none was made.
    rig.probeError = base::Error("global hotkey is already in use by another application");
    auto answer = rig.shell.callBound("SetGlobalHotkey", R"(["  "])");
    EXPECT_EQ(answeredKey(answer, "globalHotkey"), R"("Ctrl+Alt+Space")");
    EXPECT_TRUE(rig.probed.empty());
    // An unchanged binding is still registered again.
    EXPECT_EQ(rig.wiring->steps(), std::vector<std::string>{"updateGlobalHotkey"});
    rig.app->stopTasks();
  }
  struct Case {
    const char* name;
    const char* otherHotkey;  // what another writer saves meanwhile; "" for none
    const char* wantHotkey;
  } cases[] = {
      {"own key rolled back", "", R"("Ctrl+Alt+Space")"},
      {"other writer's binding kept", "Ctrl+Alt+J", R"("Ctrl+Alt+J")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig("shell");
    rig.folder.writeSettings(R"({"globalHotkey": "Ctrl+Alt+Space"})");
    App& app = rig.ready();
    // The probe has no error here, so the new binding is saved first and only the registering
    // fails, which leads to the roll back.
    rig.wiring->hotkeyUpdateError = base::Error("global hotkey is already in use by another application");
    // Runs while the registering is under way: Ctrl+Alt+K is already in the file and the roll back
    // has not happened yet. The fatal assertion inside leaves only this lambda, not the test.
    rig.wiring->duringHotkeyUpdate = [&] {
      ASSERT_TRUE(updateAppSettings(rig.folder.ctx(), [&](AppSettings& s) {
                    s.ThemeMode = "dark";
                    // In the second case the file now holds Ctrl+Alt+J instead of the Ctrl+Alt+K
                    // that the setter saved, so the roll back must not touch it.
                    if (*c.otherHotkey) s.GlobalHotkey = c.otherHotkey;
                  }).ok());
    };
    EXPECT_EQ(errorOf(rig.shell.callBound("SetGlobalHotkey", R"(["Ctrl+Alt+K"])")),
              "global hotkey is already in use by another application");
    EXPECT_EQ(savedKey(rig, "globalHotkey"), c.wantHotkey);
    // The roll back restores the one key; putting back the whole earlier file would lose this
    // theme change.
    EXPECT_EQ(savedKey(rig, "themeMode"), R"("dark")");
    // Memory keeps the old binding in both cases, even where the file holds the other writer's.
    EXPECT_EQ(app.readState([](const AppStateFields& f) { return f.globalHotkey; }), "Ctrl+Alt+Space");
    app.stopTasks();
  }
  {
    // The panel stores only; the shell's watcher registers.
    Rig rig("panel");
    rig.ready();
    auto answer = rig.shell.callBound("SetGlobalHotkey", R"(["Ctrl+Shift+F2"])");
    EXPECT_EQ(answeredKey(answer, "globalHotkey"), R"("Ctrl+Shift+F2")");
    EXPECT_EQ(savedKey(rig, "globalHotkey"), R"("Ctrl+Shift+F2")");
    EXPECT_TRUE(rig.wiring->steps().empty());
    rig.app->stopTasks();
  }
}

// The sign-in start value is cached for 30 seconds of the fake clock. States are answered from the
// cache, while a toggle reads the system itself before it writes the opposite.
TEST(Setters, AutoStartToggleAndItsCache) {
  Rig rig("panel");
  App& app = rig.ready();
  base::FakeClock& clock = rig.folder.clock();
  (void)app.currentState();  // the first state reads the system once
  // Later counts are differences from here, so the reads of the startup do not matter.
  const int baseline = rig.autoStart->reads.load();

  auto first = rig.shell.callBound("ToggleAutoStart");
  EXPECT_EQ(answeredKey(first, "autoStartEnabled"), "true");
  clock.advance(std::chrono::seconds(10));
  (void)app.currentState();
  // The cache is only 10 seconds old, yet the toggle reads again. Its new value starts another 30
  // seconds.
  auto second = rig.shell.callBound("ToggleAutoStart");
  EXPECT_EQ(answeredKey(second, "autoStartEnabled"), "false");
  // One read per toggle; the states between them read nothing.
  EXPECT_EQ(rig.autoStart->reads.load() - baseline, 2);
  EXPECT_EQ(rig.autoStart->writes.load(), 2);
  EXPECT_FALSE(rig.autoStart->lastPath.empty());

  // 29 seconds after the second toggle the cache still answers; one second more reaches 30 and
  // causes the third read.
  clock.advance(std::chrono::seconds(29));
  (void)app.currentState();
  EXPECT_EQ(rig.autoStart->reads.load() - baseline, 2);
  clock.advance(std::chrono::seconds(1));
  (void)app.currentState();
  EXPECT_EQ(rig.autoStart->reads.load() - baseline, 3);

  // A failed read keeps the stale value.
  rig.autoStart->on = true;
  rig.autoStart->readError = base::Error("read run registry value: denied");
  clock.advance(std::chrono::seconds(30));
  // The cache has expired, but the failed read leaves false in place.
  EXPECT_FALSE(app.currentState().autoStartEnabled);
  // A toggle cannot fall back on the stale value, since it needs the real one to invert, so it
  // answers the read error.
  EXPECT_EQ(errorOf(rig.shell.callBound("ToggleAutoStart")), "read run registry value: denied");
  app.stopTasks();
}

}  // namespace
}  // namespace vellomar
