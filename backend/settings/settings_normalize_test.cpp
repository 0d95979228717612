/*
 * Checks the preference normalisers with tables of inputs and expected outputs, then runs one
 * whole record through normalizeAppSettings. Time and environment are fixed values handed in, so
 * the results do not depend on the machine's clock or locale. The tables cover blanks, letter
 * case, unknown values and both sides of each limit. The last test adds that a second pass changes
 * nothing.
 */
#include "settings/settings_normalize.h"

#include <gtest/gtest.h>

namespace vellomar {
namespace {

// One table row; the failure messages print the input, which tells which row went wrong.
struct TextCase {
  const char* in;
  const char* out;
};

TEST(SettingsNormalize, Modes) {
  // The rows cover upper case, surrounding blanks including a tab, an unknown word and the empty
  // string; the last two must give the default.
  const TextCase themes[] = {{"LIGHT", "light"}, {" dark\t", "dark"}, {"Dim", "system"}, {"", "system"}};
  for (const auto& c : themes) EXPECT_EQ(normalizeThemeMode(c.in), c.out) << c.in;
  const TextCase opacities[] = {{" High", "high"}, {"low", "low"}, {"medium", "standard"}, {"", "standard"}};
  for (const auto& c : opacities) EXPECT_EQ(normalizePanelOpacityMode(c.in), c.out) << c.in;
  const TextCase layouts[] = {{"Workspace ", "workspace"}, {"tabs", "classic"}, {"", "classic"}};
  for (const auto& c : layouts) EXPECT_EQ(normalizeLayoutMode(c.in), c.out) << c.in;
}

TEST(SettingsNormalize, LanguageModes) {
  // Underscores and letter case must not matter, but the region does: "zh-TW" is not an accepted
  // spelling and falls back like "fr".
  const TextCase cases[] = {
      {"zh_Hans", "zh-CN"},    {"Chinese", "zh-CN"}, {"CN", "zh-CN"},     {" zh_hans_cn ", "zh-CN"},
      {"en_GB", "en-US"},      {"English", "en-US"}, {"EN", "en-US"},     {"fr", "system"},
      {"de-DE", "system"},     {"zh-TW", "system"},  {"", "system"},      {"system", "system"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeLanguageMode(c.in), c.out) << c.in;
}

TEST(SettingsNormalize, LanguageLocale) {
  // Two sessions with opposite languages show where an answer came from: "system" must follow the
  // session, and an explicit mode must win over it.
  const auto zhSession = base::fixedEnv({{"LANG", "zh_CN.UTF-8"}});
  const auto enSession = base::fixedEnv({{"LANG", "en_US.UTF-8"}});
  EXPECT_EQ(resolveLanguageLocale("system", zhSession), "zh-CN");
  EXPECT_EQ(resolveLanguageLocale("fr", zhSession), "zh-CN");  // unknown modes read as "system"
  EXPECT_EQ(resolveLanguageLocale("system", enSession), "en-US");
  EXPECT_EQ(resolveLanguageLocale("chinese", enSession), "zh-CN");
  EXPECT_EQ(resolveLanguageLocale("en_GB", zhSession), "en-US");
}

TEST(SettingsNormalize, Numbers) {
  // Each limit is tried at and next to its value: 0 and below mean unset and give 180, while 1 is
  // already a size and is raised to 50. The last input does not fit in 32 bits.
  const std::pair<std::int64_t, int> sizes[] = {{-5, 180}, {0, 180}, {1, 50}, {20, 50}, {50, 50},
                                                {180, 180}, {300, 300}, {301, 300}, {5'000'000'000, 300}};
  for (const auto& [in, out] : sizes) EXPECT_EQ(normalizeUISizePercent(in), out) << in;
  const std::pair<std::int64_t, int> opacities[] = {{-3, 0}, {0, 0}, {14, 14}, {100, 100}, {140, 100}};
  for (const auto& [in, out] : opacities) EXPECT_EQ(clampDesktopPanelIdleOpacity(in), out) << in;
}

TEST(SettingsNormalize, StoredHotkeyFallsBackSetterReportsTheError) {
  // Accepted bindings come back in one display form: modifiers in a fixed order, so "shift+ctrl+a"
  // gives "Ctrl+Shift+A", and "F05" shortened to "F5". The rows in the second line can't be used
  // and give the default.
  const TextCase stored[] = {
      {" ctrl + alt + space ", "Ctrl+Alt+Space"}, {"shift+ctrl+a", "Ctrl+Shift+A"}, {"Ctrl+Alt+F05", "Ctrl+Alt+F5"},
      {"Ctrl+Esc", "Ctrl+Alt+Space"},             {"Ctrl++", "Ctrl+Alt+Space"},     {"  ", "Ctrl+Alt+Space"},
  };
  for (const auto& c : stored) EXPECT_EQ(normalizeStoredGlobalHotkey(c.in), c.out) << c.in;

  auto empty = normalizeGlobalHotkeySetting(" ");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "Ctrl+Alt+Space");
  // The stored variant above turns this same binding into the default; the setter has to hand the
  // error back instead.
  auto bad = normalizeGlobalHotkeySetting("Ctrl+Esc");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "unsupported global hotkey key \"Esc\"");
  auto good = normalizeGlobalHotkeySetting("alt+ArrowUp");
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, "Alt+Up");
}

TEST(SettingsNormalize, GalleryThemeID) {
  // The match is case-sensitive and needs the full id, so "Vellomar.Theme.x" and the bare "aurora"
  // give "". The default theme's id gives "" as well, even after trimming.
  const TextCase cases[] = {
      {"vellomar.theme.default", ""},
      {" vellomar.theme.default ", ""},
      {"Vellomar.Theme.x", ""},
      {"aurora", ""},
      {" vellomar.theme.aurora ", "vellomar.theme.aurora"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeGalleryThemeID(c.in), c.out) << c.in;
}

TEST(SettingsNormalize, UpdateSnooze) {
  constexpr std::int64_t now = 1'700'000'000'000;
  struct Case {
    const char* version;
    std::int64_t until;
    const char* wantVersion;
    std::int64_t wantUntil;
  };
  // The first row is the only snooze that survives, with 1 ms left and its version trimmed. In the
  // others both fields must be cleared together, even when only one of them is the cause.
  const Case cases[] = {
      {" 1.2.0 ", now + 1, "1.2.0", now + 1},
      {"1.2.0", now, "", 0},      // ends exactly now
      {"1.2.0", now - 1, "", 0},  // has ended
      {"1.2.0", 0, "", 0},        // no end
      {"  ", now + 1000, "", 0},  // no version
  };
  for (const Case& c : cases) {
    AppSettings s;
    s.UpdateNotificationSnoozedVersion = c.version;
    s.UpdateNotificationSnoozedUntil = c.until;
    normalizeUpdateNotificationSnooze(s, now);
    EXPECT_EQ(s.UpdateNotificationSnoozedVersion, c.wantVersion) << c.version << " " << c.until;
    EXPECT_EQ(s.UpdateNotificationSnoozedUntil, c.wantUntil) << c.version << " " << c.until;
  }
}

TEST(SettingsNormalize, WholeRecordIsStable) {
  AppSettings s;
  s.ThemeMode = " Dark";
  s.Language = "zh_Hans";
  s.PanelTintID = " ";
  s.OrbStyleID = " vellomar.orb.glass";
  // The first two paths are the same folder once the trailing slash is gone, so one entry is left;
  // the third loses its blanks and its "." step.
  s.CustomPaths = {"/a/", "/a", " /b/./c "};
  // An empty sidebar makes the normaliser fill in the defaults, which shows the locale it used:
  // the record says Chinese and the session says English.
  s.Sidebar = sidebar::Settings{};
  const NormalizeOptions options{1'700'000'000'000, base::fixedEnv({{"LANG", "en_US.UTF-8"}}), "Local",
                                 kNativePathRules};
  const AppSettings once = normalizeAppSettings(s, options);
  EXPECT_EQ(once.ThemeMode, "dark");
  EXPECT_EQ(once.Language, "zh-CN");
  EXPECT_EQ(once.PanelTintID, kDefaultPanelTintID);
  EXPECT_EQ(once.OrbStyleID, "vellomar.orb.glass");
  EXPECT_EQ(once.CustomPaths, (std::vector<std::string>{"/a", "/b/c"}));
  // The sidebar follows the file's language, not the session's.
  EXPECT_EQ(once.Sidebar.WeatherLocation.Name, "上海");
  EXPECT_EQ(once.Sidebar.NewsSource, "china");
  // Loads and saves both normalise, so a second pass has to be a no-op, or the record would keep
  // changing without any edit.
  EXPECT_TRUE(normalizeAppSettings(once, options) == once);
}

}  // namespace
}  // namespace vellomar
