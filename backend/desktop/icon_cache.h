// The icon cache: icons by item path and modification time, kept in memory
// and in icons.json in the configuration folder so that unchanged files cost
// no extraction, also after a restart. Both the shell and the panel process
// write the file; every save replaces it whole through a uniquely named
// temporary file and a rename, so a reader never sees half a file.
//
// Locks: iconMu_ guards the map, saveMu_ the delayed save; neither is held
// across a shell call or a file write, and they are never held together.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/env.h"
#include "base/result.h"
#include "base/task.h"
#include "desktop/item.h"
#include "desktop/ports.h"

namespace vellomar::desktop {

struct IconCacheEntry {
  std::int64_t MtimeUnixNano = 0;
  bool IsDirectory = false;
  std::string DataURI;

  bool operator==(const IconCacheEntry&) const = default;
};

// Keyed by the item path as listed (not normalised); sorted by bytes.
using IconCacheMap = std::map<std::string, IconCacheEntry>;

// A save follows this long after the last change.
inline constexpr base::Duration kIconCacheSaveDelay = std::chrono::milliseconds(350);
// Icons of files changed more recently than this are neither looked up nor stored.
inline constexpr std::int64_t kIconSettleNanos = 5'000'000'000;

// The text of icons.json: members sorted by key, each value with the keys
// mtimeUnixNano, isDirectory and dataURI, two blanks per level ("{}" when
// empty), with Go's escaping.
std::string encodeIconCache(const IconCacheMap& icons);
// The entries of icons.json; any failure (not JSON, not an object, a wrong
// type) gives an empty cache. Members whose path or data URI is blank after
// trimming are dropped; a later duplicate wins.
IconCacheMap decodeIconCache(std::string_view text);
// "<config>/Vellomar/icons.json"; the folder is created when missing.
base::Result<std::string> iconCachePath(const base::EnvLookup& env);

struct IconCacheOptions {
  base::EnvLookup env;                 // default: the process environment
  base::Clock* clock = nullptr;        // default: the system clock
  std::shared_ptr<ShellItems> shell;   // where icons are extracted; required
};

class PersistentIconCache final : public IconCache {
 public:
  // Loads icons.json.
  explicit PersistentIconCache(IconCacheOptions options);
  // Stops and joins the delayed save without saving.
  ~PersistentIconCache() override;
  PersistentIconCache(const PersistentIconCache&) = delete;
  PersistentIconCache& operator=(const PersistentIconCache&) = delete;

  std::string iconFor(const std::string& path, bool isDirectory, std::optional<std::int64_t> mtimeUnixNano) override;
  std::string cachedIconFor(const std::string& path, bool isDirectory,
                            std::optional<std::int64_t> mtimeUnixNano) override;
  // Drops the entries of paths no longer listed; a listing of nothing
  // empties the cache. A save follows when anything went.
  void prune(const std::vector<Item>& items) override;
  // Cancels a pending save, waits for one already running (joining the
  // save worker), then saves on the caller's thread, changed or not.
  void flush() override;

  // Saves 350 ms after the last call.
  void scheduleIconCacheSave();
  // Writes the non-blank entries to icons.json now.
  base::Status saveIconCache();
  IconCacheMap entries() const;

 private:
  bool settled(std::optional<std::int64_t> mtimeUnixNano);
  void saveLoop(base::StopSignal& stop, std::uint64_t generation);
  base::Task takeWorker();

  base::EnvLookup env_;
  base::Clock& clock_;
  std::shared_ptr<ShellItems> shell_;

  mutable std::mutex iconMu_;
  IconCacheMap icons_;

  std::mutex saveMu_;
  std::optional<base::TimePoint> saveDeadline_;
  base::Task worker_;
  bool workerActive_ = false;
  std::uint64_t workerGeneration_ = 0;
  bool closed_ = false;
};

}  // namespace vellomar::desktop
