/*
 * Turns raw preference values into ones the rest of the program can use, replacing what it does
 * not know with a default and pulling numbers into range. The single-value functions depend only
 * on their arguments, with the environment and the time passed in. normalizeAppSettings runs a
 * whole record through them and must settle the language before the sidebar, whose defaults depend
 * on the locale. Only normalizeGlobalHotkeySetting can report an error; its stored variant swaps
 * that error for the default binding.
 */
#include "settings/settings_normalize.h"

#include <algorithm>

#include "base/text.h"
#include "gallery/theme_id.h"
#include "locale/locale.h"
#include "platform/hotkey_binding.h"

namespace vellomar {

namespace {

std::string lowerTrim(std::string_view s) { return base::toLower(base::trimView(s)); }

}  // namespace

// Zero and below are tested first, so 0 gives 180 while 1 gives 50. The range is checked in 64
// bits before the cast: 4294967396 gives 300, where narrowing first would have turned it into 100.
int normalizeUISizePercent(std::int64_t percent) {
  if (percent <= 0) return 180;
  if (percent < 50) return 50;
  if (percent > 300) return 300;
  return static_cast<int>(percent);
}

int clampDesktopPanelIdleOpacity(std::int64_t percent) { return static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100)); }

std::string normalizeThemeMode(std::string_view mode) {
  std::string m = lowerTrim(mode);
  return (m == "dark" || m == "light") ? m : "system";
}

std::string normalizePanelOpacityMode(std::string_view mode) {
  std::string m = lowerTrim(mode);
  return (m == "low" || m == "high") ? m : "standard";
}

std::string normalizeLayoutMode(std::string_view mode) { return lowerTrim(mode) == "workspace" ? "workspace" : "classic"; }

std::string normalizeOrbStyleID(std::string_view id) {
  std::string trimmed = base::trim(id);
  return trimmed.empty() ? kDefaultOrbStyleID : trimmed;
}

std::string normalizePanelTintID(std::string_view id) {
  std::string trimmed = base::trim(id);
  return trimmed.empty() ? kDefaultPanelTintID : trimmed;
}

std::string normalizeLanguageMode(std::string_view mode) {
  std::string m = lowerTrim(mode);
  // Lets locale spellings with an underscore match the lists: " zh_hans_cn " becomes "zh-hans-cn".
  // Other regions are not listed, so "zh-TW" gives "system".
  std::replace(m.begin(), m.end(), '_', '-');
  for (const char* zh : {"cn", "zh", "zh-cn", "zh-hans", "zh-hans-cn", "chinese"}) {
    if (m == zh) return locale::kChinese;
  }
  for (const char* en : {"en", "en-us", "en-gb", "english"}) {
    if (m == en) return locale::kEnglish;
  }
  return "system";
}

std::string resolveLanguageLocale(std::string_view mode, const base::EnvLookup& env) {
  // Normalising first sends unknown modes such as "fr" to the session's locale as well.
  const std::string normalized = normalizeLanguageMode(mode);
  if (normalized == "system") return locale::Detect(env);
  return locale::Normalize(normalized);
}

std::string normalizeStoredGlobalHotkey(std::string_view binding) {
  auto display = normalizeGlobalHotkeySetting(binding);
  return display ? *display : platform::kDefaultGlobalHotkey;
}

base::Result<std::string> normalizeGlobalHotkeySetting(std::string_view binding) {
  const std::string_view trimmed = base::trimView(binding);
  if (trimmed.empty()) return std::string(platform::kDefaultGlobalHotkey);
  return platform::NormalizeGlobalHotkeyBinding(trimmed);
}

std::string normalizeGalleryThemeID(std::string_view id) {
  const std::string trimmed = base::trim(id);
  return gallery::IsStoreGalleryThemeID(trimmed) ? trimmed : "";
}

void normalizeUpdateNotificationSnooze(AppSettings& settings, std::int64_t nowUnixMillis) {
  // Trimming comes first so that a version of blanks counts as empty. The comparison is >=, so a
  // snooze ending exactly now is over, and one with an end of 0 is cleared too.
  settings.UpdateNotificationSnoozedVersion = base::trim(settings.UpdateNotificationSnoozedVersion);
  if (settings.UpdateNotificationSnoozedVersion.empty() || nowUnixMillis >= settings.UpdateNotificationSnoozedUntil) {
    settings.UpdateNotificationSnoozedVersion.clear();
    settings.UpdateNotificationSnoozedUntil = 0;
  }
}

AppSettings normalizeAppSettings(AppSettings s, const NormalizeOptions& options) {
  s.UISizePercent = normalizeUISizePercent(s.UISizePercent);
  s.GlobalHotkey = normalizeStoredGlobalHotkey(s.GlobalHotkey);
  s.ThemeMode = normalizeThemeMode(s.ThemeMode);
  s.Language = normalizeLanguageMode(s.Language);
  s.PanelOpacity = normalizePanelOpacityMode(s.PanelOpacity);
  s.LayoutMode = normalizeLayoutMode(s.LayoutMode);
  // Only trimmed: an empty orb style stays empty in the record, while an empty panel tint gets its
  // default below.
  s.OrbStyleID = base::trim(s.OrbStyleID);
  s.PanelTintID = base::trim(s.PanelTintID);
  if (s.PanelTintID.empty()) s.PanelTintID = kDefaultPanelTintID;
  s.DesktopPanelIdleOpacity = clampDesktopPanelIdleOpacity(s.DesktopPanelIdleOpacity);
  s.DesktopPanelMonitorID = base::trim(s.DesktopPanelMonitorID);
  s.GalleryThemeID = normalizeGalleryThemeID(s.GalleryThemeID);
  s.CustomPaths = normalizeCustomPaths(s.CustomPaths, options.pathRules);
  normalizeUpdateNotificationSnooze(s, options.nowUnixMillis);
  // s.Language has been normalised above, so a stored "zh_Hans" gives the Chinese locale even in
  // an English session.
  const std::string locale = resolveLanguageLocale(s.Language, options.env);
  s.Sidebar = sidebar::NormalizeSettings(locale, s.Sidebar, options.zoneName);
  return s;
}

}  // namespace vellomar
