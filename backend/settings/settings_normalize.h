// The normalisers of the preference values: every load, save, setter and
// apply step passes values through these, so out-of-range or unknown values
// fall back to their defaults instead of failing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/settings_custom_paths.h"
#include "settings/settings_record.h"
#include "base/env.h"
#include "base/result.h"

namespace vellomar {

// 0 or less gives 180; below 50 gives 50; above 300 gives 300.
int normalizeUISizePercent(std::int64_t percent);
// Clamped to 0..100.
int clampDesktopPanelIdleOpacity(std::int64_t percent);

std::string normalizeThemeMode(std::string_view mode);         // "dark", "light" or "system"
std::string normalizePanelOpacityMode(std::string_view mode);  // "low", "high" or "standard"
std::string normalizeLayoutMode(std::string_view mode);        // "workspace" or "classic"
std::string normalizeLanguageMode(std::string_view mode);      // "zh-CN", "en-US" or "system"
// The locale of a language mode: "system" asks the session.
std::string resolveLanguageLocale(std::string_view mode, const base::EnvLookup& env);

// A stored binding's display form; empty or unparseable gives "Ctrl+Alt+Space".
std::string normalizeStoredGlobalHotkey(std::string_view binding);
// The setter's variant: empty gives "Ctrl+Alt+Space"; a binding that does
// not parse gives the parser's error.
base::Result<std::string> normalizeGlobalHotkeySetting(std::string_view binding);

// Store package ids, trimmed; empty gives the built-in id.
std::string normalizeOrbStyleID(std::string_view id);   // "vellomar.orb.default"
std::string normalizePanelTintID(std::string_view id);  // "vellomar.panel.default"

// A store theme id, trimmed; anything else (the default id included) "".
std::string normalizeGalleryThemeID(std::string_view id);

// Keeps the snooze only while the trimmed version is non-empty and now is
// before its end; otherwise clears both.
void normalizeUpdateNotificationSnooze(AppSettings& settings, std::int64_t nowUnixMillis);

// What the whole-record normaliser needs from its surroundings.
struct NormalizeOptions {
  std::int64_t nowUnixMillis = 0;
  base::EnvLookup env;     // the session's locale for the "system" language
  std::string zoneName;    // the local time zone, for the sidebar's default place
  PathRules pathRules = kNativePathRules;
};

// Every key through its normaliser; the sidebar block last, for the locale
// that "language" resolves to.
AppSettings normalizeAppSettings(AppSettings settings, const NormalizeOptions& options);

}  // namespace vellomar
