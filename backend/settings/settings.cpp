/*
 * Loads and saves the settings file. A load sorts the file into missing, unparseable or parsed and
 * returns settings in each case, with the problem beside them. Saves and updates read the file
 * again under its lock, keep an unparseable one aside, normalise and replace it atomically. An
 * update holds the lock from its read to its write, so two processes cannot undo each other's
 * changes. A plain load reads without the lock, which works because a replace is atomic.
 */
#include "settings/settings.h"

#include <mutex>
#include <set>

#include "settings/settings_paths.h"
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
  // Unset for a file refused unread; saveLocked passes it on when it keeps the file aside.
  std::optional<std::string> raw;  // the bytes read, when the file could be read
};

// A settings file that is no regular file or is over the cap is warned
// about once per problem, not on every tick of the watcher.
void warnRefusedSettingsFile(const base::Error& problem) {
  static std::mutex mu;
  static std::string last;
  // Covers both the comparison and the update, so threads that meet the same problem at once log
  // it once.
  std::lock_guard<std::mutex> lock(mu);
  if (problem.text() == last) return;
  last = problem.text();
  base::log::warn("failed to read settings file, taken as unparseable: " + problem.text());
}

FileContent readSettingsFile(const SettingsContext& ctx, const std::string& path) {
  const AppSettings defaults = ctx.defaults();
  // Starts as defaults and Missing; a read error other than a refusal leaves it so, with the error
  // in problem.
  FileContent out{{defaults, SettingsFileState::Missing, std::nullopt}, std::nullopt};
  auto raw = base::readFile(path, base::kSmallFileLimit);
  if (!raw) {
    out.loaded.problem = raw.error();
    if (base::isRefusedFile(raw.error())) {
      warnRefusedSettingsFile(raw.error());
      out.loaded.settings = parseErrorAppSettings(defaults.Sidebar);
      out.loaded.state = SettingsFileState::Unparseable;
    }
    return out;
  }
  // Stored before parsing, so a save that must keep the file aside has the very bytes that were
  // judged here.
  out.raw = std::move(*raw);
  auto parsed = json::parse(*out.raw);
  // Valid JSON is not enough: a list or a number counts as unparseable, while a bare null passes
  // and is decoded like an object.
  if (!parsed || !(parsed->isObject() || parsed->isNull())) {
    out.loaded.settings = parseErrorAppSettings(defaults.Sidebar);
    out.loaded.state = SettingsFileState::Unparseable;
    out.loaded.problem = parsed ? base::Error(std::string("settings file holds a JSON ") + parsed->kindName() +
                                              ", not an object")
                                : parsed.error();
    return out;
  }
  // Decoding runs over a copy of the defaults and not over an empty record.
  AppSettings record = defaults;
  json::Decoder decoder;
  decode(decoder, *parsed, record);
  out.loaded.settings = normalizeAppSettings(std::move(record), ctx.normalizeOptions());
  out.loaded.state = SettingsFileState::Parsed;
  // A field that fails to decode is reported here, but the state stays Parsed, so a later save
  // replaces the file without keeping a copy.
  out.loaded.problem = decoder.error();
  return out;
}

// Keeps a file that does not parse beside it before a save replaces it
// (base::keepUnreadableFile).
base::Status keepUnparseableFile(const SettingsContext& ctx, const std::string& path,
                                 const std::optional<std::string>& raw) {
  const std::string kept = path + ".corrupt-" + base::formatInt(ctx.clock->unixMillis());
  if (auto st = base::keepUnreadableFile(path, kept, raw); !st) {
    return base::Error::wrap("keep unparseable settings file: %w", st.error());
  }
  base::log::info("settings file did not parse; kept it as " + kept);
  return base::okStatus();
}

// The caller must hold the file's lock and have read current under it; otherwise the state could
// belong to a file already replaced.
base::Result<AppSettings> saveLocked(const SettingsContext& ctx, const std::string& path, const FileContent& current,
                                     const AppSettings& settings) {
  if (current.loaded.state == SettingsFileState::Unparseable) {
    // If the old file cannot be kept, the save stops here and leaves it in place.
    if (auto st = keepUnparseableFile(ctx, path, current.raw); !st) return st.error();
  }
  AppSettings normalized = normalizeAppSettings(settings, ctx.normalizeOptions());
  if (auto st = base::writeFileAtomic(path, encodeAppSettings(normalized), 0644); !st) return st.error();
  // Returns what was written, which may differ from what the caller passed in.
  return normalized;
}

}  // namespace

SettingsContext SettingsContext::forProcess() {
  return SettingsContext{base::processEnv(), &base::systemClock(), sidebar::processZoneName(), kNativePathRules};
}

NormalizeOptions SettingsContext::normalizeOptions() const {
  // The time is read at each call, so each normalising works with the present moment.
  return NormalizeOptions{clock->unixMillis(), env, zoneName, pathRules};
}

AppSettings SettingsContext::defaults() const {
  return defaultAppSettings(sidebar::DefaultSettings(locale::Detect(env), zoneName));
}

namespace {

// The first load of a settings file in the process removes what killed
// saves left behind, under the lock every save holds. The lock is not
// waited for: a save running now (perhaps in this very thread, around the
// load) leaves the removal to a later load.
void removeStaleSettingsTemporaries(const std::string& path) {
  static std::mutex mu;
  static std::set<std::string> done;
  std::lock_guard<std::mutex> guard(mu);
  if (done.count(path) != 0) return;
  auto lock = base::FileLock::tryAcquire(path);
  if (!lock) {
    base::log::warn("failed to lock settings file to remove stale temporary files: " + lock.error().text());
    return;
  }
  // An empty value means that someone else holds the lock. The path is not marked as done, so the
  // next load tries again.
  if (!lock->has_value()) return;
  base::removeStaleTempFiles(path);
  // Marked only after the removal, so a failed or busy lock does not use up the one attempt.
  done.insert(path);
}

}  // namespace

LoadedAppSettings loadAppSettingsFile(const SettingsContext& ctx) {
  auto path = appSettingsFilePath(ctx.env);
  if (!path) return LoadedAppSettings{ctx.defaults(), SettingsFileState::Missing, path.error()};
  removeStaleSettingsTemporaries(*path);
  return readSettingsFile(ctx, *path).loaded;
}

AppSettings loadAppSettings(const SettingsContext& ctx) { return loadAppSettingsFile(ctx).settings; }

base::Status saveAppSettings(const SettingsContext& ctx, const AppSettings& settings) {
  auto path = appSettingsFilePath(ctx.env);
  if (!path) return path.error();
  auto lock = base::FileLock::acquire(*path);
  if (!lock) return lock.error();
  // The file is read again only for its state and bytes; its settings are not merged, and the
  // caller's replace them whole.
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
  // Runs with the lock held, so other savers wait for it. It starts from the defaults when the
  // file is missing and from the parse-error settings when it is unparseable.
  change(settings);
  return saveLocked(ctx, *path, current, settings);
}

// The key serves only the log line; which setting changes is up to the function passed in.
base::Result<AppSettings> updatePreference(const SettingsContext& ctx, std::string_view key,
                                           const std::function<void(AppSettings&)>& change) {
  auto saved = updateAppSettings(ctx, change);
  if (saved) return saved;
  base::log::warn("failed to save " + std::string(key) + " setting: " + saved.error().text());
  return base::Error::wrap("save settings: %w", saved.error());
}

}  // namespace vellomar
