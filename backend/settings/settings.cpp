#include "backend/settings/settings.h"

#include <unistd.h>

#include <cerrno>

#include "backend/settings/settings_paths.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "locale/locale.h"
#include "sidebar/settings.h"

namespace vellomar {

namespace {

namespace json = base::json;

// The file's content, classified.
struct FileContent {
  LoadedAppSettings loaded;
  std::optional<std::string> raw;  // the bytes read, when the file could be read
};

FileContent readSettingsFile(const SettingsContext& ctx, const std::string& path) {
  const AppSettings defaults = ctx.defaults();
  FileContent out{{defaults, SettingsFileState::Missing, std::nullopt}, std::nullopt};
  auto raw = base::readFile(path);
  if (!raw) {
    out.loaded.problem = raw.error();
    return out;
  }
  out.raw = std::move(*raw);
  auto parsed = json::parse(*out.raw);
  if (!parsed || !(parsed->isObject() || parsed->isNull())) {
    out.loaded.settings = parseErrorAppSettings(defaults.Sidebar);
    out.loaded.state = SettingsFileState::Unparseable;
    out.loaded.problem = parsed ? base::Error(std::string("settings file holds a JSON ") + parsed->kindName() +
                                              ", not an object")
                                : parsed.error();
    return out;
  }
  AppSettings record = defaults;
  json::Decoder decoder;
  decode(decoder, *parsed, record);
  out.loaded.settings = normalizeAppSettings(std::move(record), ctx.normalizeOptions());
  out.loaded.state = SettingsFileState::Parsed;
  out.loaded.problem = decoder.error();
  return out;
}

// Keeps the bytes of a file that does not parse beside it before a save
// replaces it. A hard link keeps the very file; where links are refused the
// bytes read under the lock are copied.
base::Status keepUnparseableFile(const SettingsContext& ctx, const std::string& path, const std::string& raw) {
  const std::string kept = path + ".corrupt-" + base::formatInt(ctx.clock->unixMillis());
  if (::link(path.c_str(), kept.c_str()) != 0) {
    if (auto st = base::writeFileAtomic(kept, raw, 0644); !st) {
      return base::Error::wrap("keep unparseable settings file: %w", st.error());
    }
  }
  base::log::info("settings file did not parse; kept it as " + kept);
  return base::okStatus();
}

base::Result<AppSettings> saveLocked(const SettingsContext& ctx, const std::string& path, const FileContent& current,
                                     const AppSettings& settings) {
  if (current.loaded.state == SettingsFileState::Unparseable && current.raw) {
    if (auto st = keepUnparseableFile(ctx, path, *current.raw); !st) return st.error();
  }
  AppSettings normalized = normalizeAppSettings(settings, ctx.normalizeOptions());
  if (auto st = base::writeFileAtomic(path, encodeAppSettings(normalized), 0644); !st) return st.error();
  return normalized;
}

}  // namespace

SettingsContext SettingsContext::forProcess() {
  return SettingsContext{base::processEnv(), &base::systemClock(), sidebar::processZoneName(), kNativePathRules};
}

NormalizeOptions SettingsContext::normalizeOptions() const {
  return NormalizeOptions{clock->unixMillis(), env, zoneName, pathRules};
}

AppSettings SettingsContext::defaults() const {
  return defaultAppSettings(sidebar::DefaultSettings(locale::Detect(env), zoneName));
}

LoadedAppSettings loadAppSettingsFile(const SettingsContext& ctx) {
  auto path = appSettingsFilePath(ctx.env);
  if (!path) return LoadedAppSettings{ctx.defaults(), SettingsFileState::Missing, path.error()};
  return readSettingsFile(ctx, *path).loaded;
}

AppSettings loadAppSettings(const SettingsContext& ctx) { return loadAppSettingsFile(ctx).settings; }

base::Status saveAppSettings(const SettingsContext& ctx, const AppSettings& settings) {
  auto path = appSettingsFilePath(ctx.env);
  if (!path) return path.error();
  auto lock = base::FileLock::acquire(*path);
  if (!lock) return lock.error();
  auto saved = saveLocked(ctx, *path, readSettingsFile(ctx, *path), settings);
  if (!saved) return saved.error();
  return base::okStatus();
}

base::Result<AppSettings> updateAppSettings(const SettingsContext& ctx,
                                            const std::function<void(AppSettings&)>& change) {
  auto path = appSettingsFilePath(ctx.env);
  if (!path) return path.error();
  auto lock = base::FileLock::acquire(*path);
  if (!lock) return lock.error();
  const FileContent current = readSettingsFile(ctx, *path);
  AppSettings settings = current.loaded.settings;
  change(settings);
  return saveLocked(ctx, *path, current, settings);
}

}  // namespace vellomar
