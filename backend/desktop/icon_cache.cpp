/*
 * Keeps extracted icons in a map that the constructor fills from icons.json, and writes the map
 * back after a quiet delay. A lookup tries the map first and falls back to the shell; a result for
 * a settled time is stored and arms the delayed save, as does a prune that removed something. That
 * save runs on a worker task whose deadline, active flag and generation number are shared under
 * saveMu_. Both flush and the destructor retire the worker through takeWorker before joining it,
 * but only flush saves afterwards.
 */
#include "desktop/icon_cache.h"

#include <set>

#include "base/files.h"
#include "base/folders.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"

namespace vellomar::desktop {

namespace {

bool blank(const std::string& s) { return base::trimView(s).empty(); }

}  // namespace

std::string encodeIconCache(const IconCacheMap& icons) {
  base::json::Ordered root = base::json::Ordered::object();
  // std::map iterates in byte order, the order Go writes map keys in.
  for (const auto& [path, entry] : icons) {
    base::json::Ordered value = base::json::Ordered::object();
    value["mtimeUnixNano"] = entry.MtimeUnixNano;
    value["isDirectory"] = entry.IsDirectory;
    value["dataURI"] = entry.DataURI;
    root[path] = std::move(value);
  }
  return base::json::encode(root, 2);
}

IconCacheMap decodeIconCache(std::string_view text) {
  auto doc = base::json::parse(text);
  if (!doc || !doc->isObject()) return {};
  IconCacheMap out;
  // One decoder collects the errors of all members and is asked once after the loop, so a wrong
  // type in one entry discards the good ones too.
  base::json::Decoder d;
  for (const auto& member : doc->members) {
    IconCacheEntry entry;
    base::json::decodeFields(d, member.value,
                             {{"mtimeUnixNano", [&](base::json::Decoder& dd, const base::json::Node& n) {
                                 base::json::decode(dd, n, entry.MtimeUnixNano);
                               }},
                              {"isDirectory", [&](base::json::Decoder& dd, const base::json::Node& n) {
                                 base::json::decode(dd, n, entry.IsDirectory);
                               }},
                              {"dataURI", [&](base::json::Decoder& dd, const base::json::Node& n) {
                                 base::json::decode(dd, n, entry.DataURI);
                               }}});
    out[member.key] = std::move(entry);
  }
  if (!d.ok()) return {};
  // Blank entries go only after all members are read. If "/a" appears first with an icon and later
  // with a blank one, the later value has already replaced the first, and "/a" is dropped
  // altogether.
  for (auto it = out.begin(); it != out.end();) {
    it = (blank(it->first) || blank(it->second.DataURI)) ? out.erase(it) : std::next(it);
  }
  return out;
}

base::Result<std::string> iconCachePath(const base::EnvLookup& env) {
  auto dir = base::appConfigDir(env);
  if (!dir) return dir.error();
  return base::joinPath(*dir, "icons.json");
}

PersistentIconCache::PersistentIconCache(IconCacheOptions options)
    : env_(options.env ? std::move(options.env) : base::processEnv()),
      clock_(options.clock != nullptr ? *options.clock : base::systemClock()),
      shell_(std::move(options.shell)) {
  // No lock is needed here: no other thread can know the object yet.
  if (auto path = iconCachePath(env_)) {
    auto text = base::readFile(*path, base::kLargeFileLimit);
    if (text) {
      icons_ = decodeIconCache(*text);
    } else if (base::isRefusedFile(text.error())) {
      base::log::warn("failed to read icon cache: " + text.error().text());
    }
  }
}

PersistentIconCache::~PersistentIconCache() {
  {
    std::lock_guard<std::mutex> lock(saveMu_);
    // Set before the worker is taken, so that a late scheduleIconCacheSave cannot start another
    // worker that would outlive the object it points to.
    closed_ = true;
  }
  takeWorker().stop();
}

bool PersistentIconCache::settled(std::optional<std::int64_t> mtimeUnixNano) {
  if (!mtimeUnixNano) return true;
  const std::int64_t nowNanos = clock_.unixMillis() * 1'000'000;
  // With the clock at 100 s, a file changed at 98 s is 2 s old and not settled, while one changed
  // at 95 s just is. A time in the future gives a negative age and is not settled either.
  return nowNanos - *mtimeUnixNano >= kIconSettleNanos;
}

std::string PersistentIconCache::cachedIconFor(const std::string& path, bool isDirectory,
                                               std::optional<std::int64_t> mtimeUnixNano) {
  // Entries are stored only with a real time, so "no time" finds nothing.
  if (!mtimeUnixNano || !settled(mtimeUnixNano)) return "";
  std::lock_guard<std::mutex> lock(iconMu_);
  const auto it = icons_.find(path);
  if (it == icons_.end() || it->second.MtimeUnixNano != *mtimeUnixNano || it->second.IsDirectory != isDirectory) {
    return "";
  }
  return it->second.DataURI;
}

std::string PersistentIconCache::iconFor(const std::string& path, bool isDirectory,
                                         std::optional<std::int64_t> mtimeUnixNano) {
  // An empty icon counts as a miss, which is how a failed extraction stored below gets retried.
  if (std::string hit = cachedIconFor(path, isDirectory, mtimeUnixNano); !hit.empty()) return hit;
  auto extracted = shell_ ? shell_->ExtractFileIconDataURI(path) : base::Result<std::string>(base::Error("no shell"));
  std::string uri = extracted ? *extracted : "";
  if (mtimeUnixNano && settled(mtimeUnixNano)) {
    {
      std::lock_guard<std::mutex> lock(iconMu_);
      // Failures are stored as "" in memory too; saveIconCache leaves them out of the file.
      // iconMu_ was free during the extraction, so two threads may extract the same path, and the
      // later one to store wins.
      icons_[path] = IconCacheEntry{*mtimeUnixNano, isDirectory, uri};
    }
    scheduleIconCacheSave();
  }
  return uri;
}

void PersistentIconCache::prune(const std::vector<Item>& items) {
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(iconMu_);
    if (icons_.empty()) return;
    if (items.empty()) {
      icons_.clear();
      changed = true;
    } else {
      // The views point into the paths of items, which stay alive for the whole call.
      std::set<std::string_view> listed;
      for (const auto& item : items) listed.insert(item.Path);
      for (auto it = icons_.begin(); it != icons_.end();) {
        if (listed.count(it->first) == 0) {
          it = icons_.erase(it);
          changed = true;
        } else {
          ++it;
        }
      }
    }
  }
  if (changed) scheduleIconCacheSave();
}

IconCacheMap PersistentIconCache::entries() const {
  std::lock_guard<std::mutex> lock(iconMu_);
  return icons_;
}

base::Status PersistentIconCache::saveIconCache() {
  auto path = iconCachePath(env_);
  if (!path) return path.error();
  // Copying under the lock keeps lookups from waiting for the encoding and the disk.
  IconCacheMap copy;
  {
    std::lock_guard<std::mutex> lock(iconMu_);
    for (const auto& [key, entry] : icons_) {
      if (!blank(key) && !blank(entry.DataURI)) copy.emplace(key, entry);
    }
  }
  return base::writeFileAtomic(*path, encodeIconCache(copy), 0644);
}

void PersistentIconCache::scheduleIconCacheSave() {
  // Declared outside the locked block so that the old worker is joined after saveMu_ is released;
  // it may still need that mutex to finish.
  base::Task finished;
  {
    std::lock_guard<std::mutex> lock(saveMu_);
    if (closed_) return;
    saveDeadline_ = clock_.now() + kIconCacheSaveDelay;
    if (!workerActive_) {
      finished = std::move(worker_);  // a worker that ended on its own
      workerActive_ = true;
      const std::uint64_t generation = ++workerGeneration_;
      // The new worker locks saveMu_ first, so it sees nothing of this state until the block ends.
      worker_ = base::Task([this, generation](base::StopSignal& stop) { saveLoop(stop, generation); });
    }
  }
  finished.stop();
}

// Sleeps until the deadline and saves if it has not moved. A change at 0 ms sets 350; another at
// 200 sets 550, so the wake at 350 finds it too early and sleeps on to 550.
void PersistentIconCache::saveLoop(base::StopSignal& stop, std::uint64_t generation) {
  std::unique_lock<std::mutex> lock(saveMu_);
  while (generation == workerGeneration_ && saveDeadline_) {
    const base::TimePoint due = *saveDeadline_;
    lock.unlock();
    const bool woke = clock_.sleepUntil(due, stop);
    lock.lock();
    if (!woke || generation != workerGeneration_) break;
    // A later change pushed the deadline back: sleep again.
    if (saveDeadline_ && clock_.now() >= *saveDeadline_) {
      // Cleared before the save, so a change arriving while the file is written sets a new
      // deadline and the loop goes round again.
      saveDeadline_.reset();
      lock.unlock();
      (void)saveIconCache();  // a failed save is dropped; the next change tries again
      lock.lock();
    }
  }
  // A retired worker must not clear the flag of its successor. The mutex stays held since the last
  // look at the deadline, so no new change can slip in between unnoticed.
  if (generation == workerGeneration_) workerActive_ = false;
}

// Raising the generation makes the old loop leave at its next check. The task is handed out rather
// than stopped here, because joining it under saveMu_ would deadlock.
base::Task PersistentIconCache::takeWorker() {
  std::lock_guard<std::mutex> lock(saveMu_);
  saveDeadline_.reset();
  workerActive_ = false;
  ++workerGeneration_;
  return std::move(worker_);
}

void PersistentIconCache::flush() {
  // Joining the worker also waits for a save it has already started.
  takeWorker().stop();
  (void)saveIconCache();
}

}  // namespace vellomar::desktop
