/*
 * Answers icon requests from an index held in memory, falls back to the index saved on disk, and
 * asks the shell to draw only what neither knows. A lookup goes from item path to index entry,
 * then from item to icon source, then from source to PNG file, and each new fact found on the way
 * schedules a delayed save. The save runs on a worker thread, merges with the file under its lock,
 * and sweeps unreferenced icon files before writing. Slow work is done between short locked
 * sections, so state is copied out, used, and then written back.
 */
#include "desktop/icon_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/folders.h"
#include "base/log.h"
#include "base/text.h"

namespace vellomar::desktop {

namespace {

constexpr const char* kIndexName = "index.json";
constexpr std::size_t kMaxIconFileBytes = std::size_t{8} << 20;
constexpr std::size_t kMaxReferencingFileBytes = std::size_t{64} << 20;
constexpr std::int64_t kStaleTempSeconds = 3600;
constexpr base::Duration kSavedIndexCheckInterval = std::chrono::seconds(1);

// Modification time in nanoseconds and size, compared only for equality to tell whether the index
// was replaced. 1'600'000'000 s and 5 ns give 1'600'000'000'000'000'005. Any stat failure gives
// nullopt, the same as a missing file.
std::optional<std::pair<std::int64_t, std::int64_t>> fileStamp(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                        static_cast<std::int64_t>(st.st_size));
}

bool isRegularFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A path that is known to be gone (not a virtual path, not one that merely
// cannot be read).
bool pathIsGone(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  struct stat st{};
  // lstat looks at the link itself, so a dangling symbolic link still counts as there. errno is
  // read only after the call has failed.
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// A null time array sets both file times to now. Failure is ignored: the file merely keeps its old
// age for the sweep.
void touchFile(const std::string& path) { (void)::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

}  // namespace

base::Result<std::string> iconStoreDir(const base::EnvLookup& env) {
  auto dir = base::appConfigDir(env);
  if (!dir) return dir.error();
  const std::string icons = base::joinPath(*dir, "icons");
  if (auto made = base::mkdirAll(icons); !made) return made.error();
  return icons;
}

// The clock is kept by reference, so one passed in must outlive the store. The options are moved
// from here, so the body reads the members instead.
IconStore::IconStore(IconStoreOptions options)
    : env_(options.env ? std::move(options.env) : base::processEnv()),
      clock_(options.clock != nullptr ? *options.clock : base::systemClock()),
      shell_(std::move(options.shell)),
      dir_(std::move(options.dir)),
      referencingFiles_(std::move(options.referencingFiles)),
      maxIndexBytes_(options.maxIndexBytes) {
  if (dir_.empty()) {
    if (auto dir = iconStoreDir(env_)) {
      dir_ = *dir;
      // The one-file cache of earlier versions is replaced by this store.
      const std::string old = base::joinPath(base::dirName(dir_), "icons.json");
      if (::unlink(old.c_str()) == 0) base::removeStaleTempFiles(old);
    } else {
      // dir_ stays empty, which the other methods take as the sign to work without files.
      base::log::warn("failed to make the icon store folder: " + dir.error().text());
    }
  } else if (auto made = base::mkdirAll(dir_); !made) {
    base::log::warn("failed to make the icon store folder: " + made.error().text());
    dir_.clear();
  }
}

IconStore::~IconStore() {
  {
    std::lock_guard<std::mutex> lock(saveMu_);
    // Set before the worker is taken, so that a late scheduleIconCacheSave cannot start a new one
    // behind the join.
    closed_ = true;
  }
  // saveMu_ is free again here: the worker needs it to leave saveLoop, and joining under it would
  // deadlock.
  takeWorker().stop();
}

void IconStore::loadOnce() {
  // Threads that arrive during the first read wait for it to end, so none looks into a half-loaded
  // index.
  std::call_once(loaded_, [this] { readSavedIndexIfChanged(true); });
}

// True without a time, so callers that need one must test for it separately. A change 2 s ago
// gives 2'000'000'000, below 5'000'000'000, and is not settled; nor is a time in the future, whose
// difference is negative.
bool IconStore::settled(std::optional<std::int64_t> mtimeUnixNano) {
  if (!mtimeUnixNano) return true;
  const std::int64_t nowNanos = clock_.unixMillis() * 1'000'000;
  return nowNanos - *mtimeUnixNano >= kIconSettleNanos;
}

// Replaces saved_ as a whole when the file's stamp differs from the last one; paths_ and sources_
// are left alone. `force` skips the one-second interval but not the stamp comparison, so an
// unchanged file is not parsed again.
void IconStore::readSavedIndexIfChanged(bool force) {
  if (dir_.empty()) return;
  const std::string path = base::joinPath(dir_, kIndexName);
  {
    std::lock_guard<std::mutex> lock(iconMu_);
    const base::TimePoint now = clock_.now();
    if (!force && savedCheckedAt_ && now - *savedCheckedAt_ < kSavedIndexCheckInterval) return;
    savedCheckedAt_ = now;
  }
  // Taken before the read: if the file is replaced in between, the older stamp is kept with the
  // newer content, and the next check sees a difference and reads again.
  const auto stamp = fileStamp(path);
  {
    std::lock_guard<std::mutex> lock(iconMu_);
    if (stamp == savedStamp_ && (stamp || !force)) return;
  }
  IconIndex read;
  bool unreadable = false;
  if (stamp) {
    auto text = base::readFile(path, maxIndexBytes_);
    auto decoded = text ? decodeIconIndex(*text) : base::Result<IconIndex>(text.error());
    if (decoded) {
      read = std::move(decoded.value());
    } else if (!decoded.error().hasErrno(ENOENT)) {
      base::log::warn("failed to read icon index, rebuilding it: " + decoded.error().text());
      unreadable = true;
    }
  }
  std::lock_guard<std::mutex> lock(iconMu_);
  saved_ = std::move(read);
  savedUnreadable_ = unreadable;
  savedStamp_ = stamp;
}

// Only hits are remembered, so a file that another process writes later is still found. A
// remembered name is not checked on disk again; iconPNG copes with a file that has gone since.
bool IconStore::iconPresent(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(iconMu_);
    if (present_.count(name) != 0 || memoryOnly_.count(name) != 0) return true;
  }
  if (dir_.empty() || !isRegularFile(base::joinPath(dir_, name))) return false;
  std::lock_guard<std::mutex> lock(iconMu_);
  present_.insert(name);
  return true;
}

// This process's entry comes before the saved one, and either must match both the exact time and
// the folder flag. An entry whose icon file is missing counts as not found.
std::optional<std::string> IconStore::indexedIcon(const std::string& path, bool isDirectory,
                                                  std::int64_t mtimeUnixNano) {
  const auto matches = [&](const IconIndexEntry& e) {
    return e.MtimeUnixNano == mtimeUnixNano && e.IsDirectory == isDirectory;
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<std::string> name;
    bool adopted = false;
    {
      std::lock_guard<std::mutex> lock(iconMu_);
      if (auto it = paths_.find(path); it != paths_.end() && matches(it->second)) {
        name = it->second.Icon;
      } else if (auto saved = saved_.paths.find(path); saved != saved_.paths.end() && matches(saved->second)) {
        name = saved->second.Icon;
        adopted = true;
      }
    }
    if (name && iconPresent(*name)) {
      if (adopted) {
        std::lock_guard<std::mutex> lock(iconMu_);
        // Adopting the entry makes its icon one that this process holds, which protects the file
        // in later sweeps. No save is needed, as the entry came from the saved index. A path is
        // never in paths_ and pruned_ at once.
        paths_[path] = IconIndexEntry{mtimeUnixNano, isDirectory, *name};
        pruned_.erase(path);
      }
      return name;
    }
    // The other process may have saved this path's icon since the index
    // was read.
    if (attempt == 0) readSavedIndexIfChanged(false);
  }
  return std::nullopt;
}

std::optional<std::string> IconStore::iconOfSource(const IconSource& source) {
  std::optional<std::string> name;
  {
    std::lock_guard<std::mutex> lock(iconMu_);
    if (auto it = sources_.find(source.key); it != sources_.end()) name = it->second;
  }
  if (name && iconPresent(*name)) return name;
  // Made by the other process? Its saved index is read again for this when
  // it changed: sources are few, and drawing one costs far more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Forced because the interval could hide an index saved a moment ago.
    if (attempt == 1) readSavedIndexIfChanged(true);
    {
      std::lock_guard<std::mutex> lock(iconMu_);
      auto it = saved_.sources.find(source.key);
      name = it != saved_.sources.end() ? std::optional<std::string>(it->second) : std::nullopt;
    }
    if (name && iconPresent(*name)) {
      std::lock_guard<std::mutex> lock(iconMu_);
      sources_[source.key] = *name;
      // emplace keeps a source already known for this icon: several sources can draw the same
      // bytes and so share one name.
      madeFrom_.emplace(*name, source);
      return name;
    }
  }
  return makeIcon(source);
}

std::optional<std::string> IconStore::makeIcon(const IconSource& source) {
  std::lock_guard<std::mutex> making(makeMu_);
  {
    // Made by another thread while this one waited.
    std::lock_guard<std::mutex> lock(iconMu_);
    if (auto it = sources_.find(source.key); it != sources_.end() && present_.count(it->second) != 0) {
      return it->second;
    }
  }
  auto png = shell_ ? shell_->RenderIconPNG(source) : base::Result<std::string>(base::Error("no shell"));
  if (!png) return std::nullopt;
  // The name depends on the bytes alone, so a file already there under it needs no rewriting. It
  // is computed before the bytes are moved away below.
  const std::string name = iconFileNameOf(*png);
  bool stored = false;
  if (!dir_.empty()) {
    const std::string file = base::joinPath(dir_, name);
    if (isRegularFile(file)) {
      touchFile(file);  // in use again: young enough for every sweep
      stored = true;
    } else if (auto written = base::writeFileAtomic(file, *png, 0644); written) {
      stored = true;
    } else {
      base::log::warn("failed to write icon file: " + written.error().text());
    }
  }
  {
    std::lock_guard<std::mutex> lock(iconMu_);
    sources_[source.key] = name;
    madeFrom_[name] = source;
    if (stored) {
      present_.insert(name);
    } else {
      memoryOnly_[name] = std::move(*png);
    }
  }
  // Scheduled even when the item is too fresh to be indexed, because the source is worth saving by
  // itself.
  scheduleIconCacheSave();
  return name;
}

std::string IconStore::iconFor(const std::string& path, bool isDirectory, std::optional<std::int64_t> mtimeUnixNano) {
  loadOnce();
  // settled() accepts a missing time, so the time is tested first; the dereferences below rely on
  // it.
  const bool keep = mtimeUnixNano && settled(mtimeUnixNano);
  if (keep) {
    if (auto name = indexedIcon(path, isDirectory, *mtimeUnixNano)) return iconURI(*name);
  }
  auto source = shell_ ? shell_->FileIconSource(path) : base::Result<IconSource>(base::Error("no shell"));
  // Failures are not recorded, so the next call asks the shell again.
  if (!source) return "";
  const auto name = iconOfSource(*source);
  if (!name) return "";
  if (keep) {
    bool changed = false;
    {
      std::lock_guard<std::mutex> lock(iconMu_);
      IconIndexEntry entry{*mtimeUnixNano, isDirectory, *name};
      // A new path gets an empty slot here, which differs from the entry because its icon name is
      // blank, and so counts as a change.
      IconIndexEntry& slot = paths_[path];
      changed = slot != entry;
      slot = std::move(entry);
      pruned_.erase(path);
    }
    if (changed) scheduleIconCacheSave();
  }
  return iconURI(*name);
}

std::string IconStore::cachedIconFor(const std::string& path, bool isDirectory,
                                     std::optional<std::int64_t> mtimeUnixNano) {
  // Entries are stored only with a real time, so "no time" finds nothing.
  if (!mtimeUnixNano || !settled(mtimeUnixNano)) return "";
  loadOnce();
  // Asks the shell nothing, but may read the saved index again and adopt an entry from it.
  const auto name = indexedIcon(path, isDirectory, *mtimeUnixNano);
  return name ? iconURI(*name) : "";
}

void IconStore::prune(const std::vector<Item>& items) {
  loadOnce();
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(iconMu_);
    // The views point into the strings of `items`, which outlive this call.
    std::set<std::string_view> listed;
    for (const Item& item : items) listed.insert(item.Path);
    for (auto it = paths_.begin(); it != paths_.end();) {
      if (listed.count(it->first) != 0) {
        ++it;
        continue;
      }
      // Remembered because the next save starts from the saved index, which would otherwise bring
      // the path back. It must come before the erase, which destroys the key. Sources are not
      // pruned, so their icons stay held.
      pruned_.insert(it->first);
      it = paths_.erase(it);
      changed = true;
    }
  }
  if (changed) scheduleIconCacheSave();
}

IconIndex IconStore::entries() {
  loadOnce();
  std::lock_guard<std::mutex> lock(iconMu_);
  return IconIndex{paths_, sources_};
}

std::optional<std::string> IconStore::iconPNG(const std::string& name) {
  // Turns away a name such as "../index.json" before it is joined to the folder.
  if (!isIconFileName(name)) return std::nullopt;
  loadOnce();
  std::optional<IconSource> source;
  std::optional<std::string> itemPath;
  {
    std::lock_guard<std::mutex> lock(iconMu_);
    if (auto it = memoryOnly_.find(name); it != memoryOnly_.end()) return it->second;
    if (auto it = madeFrom_.find(name); it != madeFrom_.end()) source = it->second;
    // Needed for icons adopted from the saved index by path, which have no entry in madeFrom_. The
    // loop ends at once when a source is known.
    for (const auto& [path, entry] : paths_) {
      if (source || itemPath) break;
      if (entry.Icon == name) itemPath = path;
    }
  }
  if (!dir_.empty()) {
    if (auto bytes = base::readFile(base::joinPath(dir_, name), kMaxIconFileBytes)) return bytes.value();
  }
  // Gone from the folder (swept by a process that did not know it): made
  // again when this process knows where it came from.
  if (!source && itemPath && shell_) {
    if (auto found = shell_->FileIconSource(*itemPath)) source = found.value();
  }
  if (!source || !shell_) return std::nullopt;
  std::lock_guard<std::mutex> making(makeMu_);
  auto png = shell_->RenderIconPNG(*source);
  // The item may have changed since it was indexed. Other bytes hash to another name, and an
  // address must not answer with a different picture.
  if (!png || iconFileNameOf(*png) != name) return std::nullopt;
  if (dir_.empty() || !base::writeFileAtomic(base::joinPath(dir_, name), *png, 0644)) {
    std::lock_guard<std::mutex> lock(iconMu_);
    memoryOnly_[name] = *png;
  }
  return png.value();
}

// An empty set means that nothing is referenced, nullopt that the references are unknown;
// saveIconCache turns the latter into a sweep that deletes no icons.
std::optional<std::set<std::string>> IconStore::referencedByFiles() {
  std::set<std::string> names;
  for (const std::string& file : referencingFiles_) {
    auto text = base::readFile(file, kMaxReferencingFileBytes);
    if (!text) {
      if (text.error().hasErrno(ENOENT)) continue;
      return std::nullopt;  // what it refers to is unknown: nothing may go
    }
    names.merge(iconFileNamesIn(*text));
  }
  return names;
}

// `keep` holds the names that the merged index and the referencing files use, `held` those this
// process uses. An icon in neither set goes at 700 s of age but stays at 300 s. With mayDelete
// false, held icons are still refreshed and stale temporary files still removed.
void IconStore::sweepIconFiles(const std::set<std::string>& keep, const std::set<std::string>& held,
                               bool mayDelete) {
  DIR* d = ::opendir(dir_.c_str());
  if (d == nullptr) return;
  const std::int64_t nowSec = clock_.unixMillis() / 1000;
  std::vector<std::string> deleted;
  while (const dirent* e = ::readdir(d)) {
    // Temporary files of the index are left out below, as saveIconCache handles them under the
    // index lock.
    const std::string name = e->d_name;
    struct stat st{};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::int64_t age = nowSec - static_cast<std::int64_t>(st.st_mtim.tv_sec);
    if (isIconFileName(name)) {
      if (mayDelete && keep.count(name) == 0 && held.count(name) == 0 && age >= kIconFileGraceSeconds) {
        if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) deleted.push_back(name);
      } else if (held.count(name) != 0 && age >= kIconFileGraceSeconds / 2) {
        // Still shown here: kept young for the other process's sweeps.
        (void)::utimensat(::dirfd(d), e->d_name, nullptr, 0);
      }
    } else if (name.find(".tmp-") != std::string::npos && name.rfind(kIndexName, 0) != 0 &&
               age >= kStaleTempSeconds) {
      (void)::unlinkat(::dirfd(d), e->d_name, 0);  // left by a write that was killed midway
    }
  }
  ::closedir(d);
  std::lock_guard<std::mutex> lock(iconMu_);
  // Makes iconPresent look at the disk again for these names.
  for (const std::string& name : deleted) present_.erase(name);
}

// The order matters: lock, read, merge, sweep, write. The file lock is held to the end, so no
// other saver can write between the read and the write and lose its entries.
base::Status IconStore::saveIconCache() {
  loadOnce();
  if (dir_.empty()) return base::Error("the icon store folder is unavailable");
  const std::string indexPath = base::joinPath(dir_, kIndexName);
  auto lock = base::FileLock::acquire(indexPath);
  if (!lock) return lock.error();
  base::removeStaleTempFiles(indexPath);
  readSavedIndexIfChanged(true);

  IconIndex merged;
  std::map<std::string, IconIndexEntry> ours;
  std::set<std::string> pruned;
  std::set<std::string> held;
  {
    std::lock_guard<std::mutex> guard(iconMu_);
    // An unreadable index contributes nothing, and the write below replaces it.
    if (!savedUnreadable_) merged = saved_;
    ours = paths_;
    pruned = pruned_;
    for (const auto& [key, name] : sources_) {
      merged.sources[key] = name;
      held.insert(name);
    }
  }
  for (const std::string& path : pruned) merged.paths.erase(path);
  for (auto it = merged.paths.begin(); it != merged.paths.end();) {
    // Entries of this process stay even when the file is gone, until prune drops them. The check
    // touches the disk, so it runs on copies without iconMu_.
    it = ours.count(it->first) == 0 && pathIsGone(it->first) ? merged.paths.erase(it) : std::next(it);
  }
  // Laid over the merge last, so that this process's entries win over the saved ones.
  for (auto& [path, entry] : ours) {
    held.insert(entry.Icon);
    merged.paths[path] = std::move(entry);
  }

  std::set<std::string> keep;
  for (const auto& [path, entry] : merged.paths) keep.insert(entry.Icon);
  const auto referenced = referencedByFiles();
  if (referenced) keep.insert(referenced->begin(), referenced->end());
  sweepIconFiles(keep, held, referenced.has_value());
  // Done after the sweep, so that no saved source names a file just deleted or one that was never
  // written.
  for (auto it = merged.sources.begin(); it != merged.sources.end();) {
    it = isRegularFile(base::joinPath(dir_, it->second)) ? std::next(it) : merged.sources.erase(it);
  }

  // On failure pruned_ is still complete, so the next save drops those paths again.
  if (auto written = base::writeFileAtomic(indexPath, encodeIconIndex(merged), 0644); !written) return written;
  // Taken while the file lock is held, so it describes this write and spares reading it back.
  const auto stamp = fileStamp(indexPath);
  std::lock_guard<std::mutex> guard(iconMu_);
  // Only the copied paths are cleared: prune may have added others during the write.
  for (const std::string& path : pruned) pruned_.erase(path);
  saved_ = std::move(merged);
  savedUnreadable_ = false;
  savedStamp_ = stamp;
  return base::okStatus();
}

void IconStore::scheduleIconCacheSave() {
  base::Task finished;
  {
    std::lock_guard<std::mutex> lock(saveMu_);
    if (closed_) return;
    const base::TimePoint now = clock_.now();
    if (!firstUnsaved_) firstUnsaved_ = now;
    // With a first change at 0 ms the save is due at 350. A change at 200 moves it to 550, and one
    // at 900 gives min(1250, 1000) = 1000.
    saveDeadline_ = std::min(now + kIconCacheSaveDelay, *firstUnsaved_ + kIconCacheSaveLongest);
    if (!workerActive_) {
      finished = std::move(worker_);  // a worker that ended on its own
      workerActive_ = true;
      const std::uint64_t generation = ++workerGeneration_;
      worker_ = base::Task([this, generation](base::StopSignal& stop) { saveLoop(stop, generation); });
    }
  }
  // Joined outside saveMu_; empty when the running worker was kept.
  finished.stop();
}

// Holds saveMu_ except while sleeping or saving. The generation tells a worker that takeWorker has
// disowned it, even if a newer one has started.
void IconStore::saveLoop(base::StopSignal& stop, std::uint64_t generation) {
  std::unique_lock<std::mutex> lock(saveMu_);
  while (generation == workerGeneration_ && saveDeadline_) {
    const base::TimePoint due = *saveDeadline_;
    lock.unlock();
    const bool woke = clock_.sleepUntil(due, stop);
    lock.lock();
    if (!woke || generation != workerGeneration_) break;
    // A later change pushed the deadline back: sleep again.
    if (saveDeadline_ && clock_.now() >= *saveDeadline_) {
      // Cleared before the save, so that a change made during it sets a new deadline and the loop
      // goes round again.
      saveDeadline_.reset();
      firstUnsaved_.reset();
      lock.unlock();
      base::log::warnIfFailed(saveIconCache(), "failed to save the icon index");
      lock.lock();
    }
  }
  // Cleared under the same lock as the loop's last test of the deadline, so a new change either
  // reaches this worker or starts another. A disowned worker must not clear its successor's flag.
  if (generation == workerGeneration_) workerActive_ = false;
}

// The caller must stop the returned task without holding saveMu_, since the worker takes that lock
// to finish.
base::Task IconStore::takeWorker(bool* savePending) {
  std::lock_guard<std::mutex> lock(saveMu_);
  if (savePending != nullptr) *savePending = saveDeadline_.has_value();
  saveDeadline_.reset();
  firstUnsaved_.reset();
  workerActive_ = false;
  ++workerGeneration_;
  return std::move(worker_);
}

void IconStore::flush() {
  // Joining the worker also waits for a save it has already started; a
  // change made since (one whose save still waits for its delay) is saved
  // now. A crowded desktop's index takes a while to merge and write, so a
  // process that ends without a change writes nothing.
  bool pending = false;
  takeWorker(&pending).stop();
  if (pending) base::log::warnIfFailed(saveIconCache(), "failed to save the icon index");
}

}  // namespace vellomar::desktop
