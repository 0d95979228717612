// settings.json: loading, saving and the locked load-change-save that every
// writer uses, so that processes saving different keys at the same moment
// lose neither change.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <optional>
#include <string>

#include "settings/settings_custom_paths.h"
#include "settings/settings_normalize.h"
#include "settings/settings_record.h"
#include "base/clock.h"
#include "base/env.h"
#include "base/result.h"

namespace vellomar {

// What loading and saving depend on: the environment (folders and the
// session's locale), the clock (snooze ends, names of kept copies) and the
// local zone name (the sidebar's default place).
struct SettingsContext {
  base::EnvLookup env;
  base::Clock* clock = nullptr;
  std::string zoneName;
  PathRules pathRules = kNativePathRules;

  // The process's environment, clock and zone.
  static SettingsContext forProcess();
  NormalizeOptions normalizeOptions() const;
  // The defaults of the table, with the sidebar defaults of the session's locale.
  AppSettings defaults() const;
};

// Which case the loader met.
enum class SettingsFileState {
  Missing,     // no file, no configuration folder, or the file cannot be read
  Parsed,      // a settings record (values of the wrong type fell back one by one)
  Unparseable, // not JSON, or JSON that is not an object
};

struct LoadedAppSettings {
  AppSettings settings;
  SettingsFileState state = SettingsFileState::Missing;
  // Why the file did not parse, or its first value of the wrong type.
  std::optional<base::Error> problem;
};

// The file as a record with the case that was met: Missing gives the
// default record, Unparseable the parse-error record (not normalised),
// Parsed the normalised record. Never rewrites the file; takes no lock.
LoadedAppSettings loadAppSettingsFile(const SettingsContext& ctx);
// loadAppSettingsFile's record.
AppSettings loadAppSettings(const SettingsContext& ctx);

// Normalises a copy (with the current time) and replaces the file with it,
// mode 0644, under the settings lock. A file that did not parse is first
// kept beside it as "settings.json.corrupt-<unix ms>".
base::Status saveAppSettings(const SettingsContext& ctx, const AppSettings& settings);

// The read-modify-write of every writer: under the settings lock, loads the
// record, lets change() edit it and saves it. change() must not load or save
// settings itself. Returns the saved (normalised) record.
base::Result<AppSettings> updateAppSettings(const SettingsContext& ctx,
                                            const std::function<void(AppSettings&)>& change);

// updateAppSettings for the preference under `key` that a page's setter
// changes: a failed save comes back as "save settings: <cause>" for the
// page to show and is logged as "failed to save <key> setting: <cause>".
base::Result<AppSettings> updatePreference(const SettingsContext& ctx, std::string_view key,
                                           const std::function<void(AppSettings&)>& change);

}  // namespace vellomar
