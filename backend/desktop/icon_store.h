// The icon store: one PNG file per distinct icon, named by its content, in
// the folder "icons" of the configuration folder, and an index of which icon
// each item path has (by path, modification time and folder flag) and which
// icon each icon source made. An item's icon field carries the icon's
// address ("/vellomar-icons/<name>"), which the window shell's handler
// serves from here.
//
// An icon is made once per process for each distinct source and shared by
// every item whose icon comes from it. The shell and the panel process use
// the same folder: each save of the index takes the index's lock file, reads
// what the other process wrote, and writes the merge (its own entries over
// the other's, less the paths it pruned), so the second process to scan
// finds the first one's icons. An index that cannot be read, of any size, is
// rebuilt, never fatal. An icon file is deleted only when no saved index
// entry, no app-folder file and nothing this process holds refers to it,
// and it is older than kIconFileGrace (the other process may hold it
// without having saved yet); a file that went missing all the same is made
// again from its source when it is asked for.
//
// Locks: iconMu_ guards the maps, makeMu_ serialises the making of icons,
// saveMu_ the delayed save. iconMu_ and saveMu_ are held only around map or
// timer operations, never across a shell call or a file access, and never
// together; makeMu_ is held across a shell call and takes iconMu_ inside.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/env.h"
#include "base/result.h"
#include "base/task.h"
#include "desktop/icon_index.h"
#include "desktop/item.h"
#include "desktop/ports.h"

namespace vellomar::desktop {

// A save follows this long after the last change...
inline constexpr base::Duration kIconCacheSaveDelay = std::chrono::milliseconds(350);
// ...and no later than this after the first unsaved one, so a long scan
// shares its icons with the other process as it goes.
inline constexpr base::Duration kIconCacheSaveLongest = std::chrono::seconds(1);
// Icons of files changed more recently than this are neither looked up nor
// stored in the index (their sources still are).
inline constexpr std::int64_t kIconSettleNanos = 5'000'000'000;
// Unreferenced icon files younger than this stay.
inline constexpr std::int64_t kIconFileGraceSeconds = 600;
// Indexes larger than this are rebuilt instead of read.
inline constexpr std::size_t kMaxIconIndexBytes = std::size_t{256} << 20;

// "<config>/Vellomar/icons"; the folders are created when missing.
base::Result<std::string> iconStoreDir(const base::EnvLookup& env);

struct IconStoreOptions {
  base::EnvLookup env;                // default: the process environment
  base::Clock* clock = nullptr;       // default: the system clock
  std::shared_ptr<ShellItems> shell;  // where icons are found and drawn; required
  std::string dir;                    // default: iconStoreDir(env)
  // Files whose icon addresses keep their icons (the app-folder files).
  std::vector<std::string> referencingFiles;
  std::size_t maxIndexBytes = kMaxIconIndexBytes;
};

class IconStore final : public IconCache {
 public:
  // Reads nothing yet: the index is read at the first use.
  explicit IconStore(IconStoreOptions options);
  // Stops and joins the delayed save without saving.
  ~IconStore() override;
  IconStore(const IconStore&) = delete;
  IconStore& operator=(const IconStore&) = delete;

  // The icon's address; "" when the path has no icon.
  std::string iconFor(const std::string& path, bool isDirectory, std::optional<std::int64_t> mtimeUnixNano) override;
  // The address of an indexed icon, without making one.
  std::string cachedIconFor(const std::string& path, bool isDirectory,
                            std::optional<std::int64_t> mtimeUnixNano) override;
  // Drops this process's entries of paths no longer listed; a listing of
  // nothing drops them all. A save follows when anything went.
  void prune(const std::vector<Item>& items) override;
  // Waits for a save already running, then saves on the caller's thread
  // what a pending save would have (nothing when nothing changed since the
  // last save).
  void flush() override;

  // The PNG bytes of an icon file name: the file of the store, made again
  // from its source when this process knows one and the file went missing.
  // nullopt when there is no such icon.
  std::optional<std::string> iconPNG(const std::string& name);

  // Saves 350 ms after the last call (1 s after the first unsaved one).
  void scheduleIconCacheSave();
  // Merges this process's entries into the saved index and deletes the
  // icon files nothing refers to.
  base::Status saveIconCache();
  // This process's entries.
  IconIndex entries();
  const std::string& dir() const { return dir_; }

 private:
  bool settled(std::optional<std::int64_t> mtimeUnixNano);
  void loadOnce();
  std::optional<std::string> indexedIcon(const std::string& path, bool isDirectory, std::int64_t mtimeUnixNano);
  std::optional<std::string> iconOfSource(const IconSource& source);
  std::optional<std::string> makeIcon(const IconSource& source);
  bool iconPresent(const std::string& name);
  void readSavedIndexIfChanged(bool force);
  std::optional<std::set<std::string>> referencedByFiles();
  void sweepIconFiles(const std::set<std::string>& keep, const std::set<std::string>& held, bool mayDelete);
  void saveLoop(base::StopSignal& stop, std::uint64_t generation);
  // The save worker, its pending save cancelled (`savePending`: there was one).
  base::Task takeWorker(bool* savePending = nullptr);

  base::EnvLookup env_;
  base::Clock& clock_;
  std::shared_ptr<ShellItems> shell_;
  std::string dir_;  // "" when the folder cannot be made: icons are kept in memory only
  std::vector<std::string> referencingFiles_;
  std::size_t maxIndexBytes_;

  std::once_flag loaded_;
  std::mutex makeMu_;
  std::mutex iconMu_;
  std::map<std::string, IconIndexEntry> paths_;   // this process's entries
  std::set<std::string> pruned_;                  // paths this process dropped since its last save
  std::map<std::string, std::string> sources_;    // source key -> icon name, made or adopted here
  std::map<std::string, IconSource> madeFrom_;    // icon name -> a source of it
  std::set<std::string> present_;                 // icon names whose files are known to be there
  std::map<std::string, std::string> memoryOnly_; // icon name -> PNG bytes that could not be written
  IconIndex saved_;                               // the saved index as last read
  bool savedUnreadable_ = false;                  // the saved index could not be read: replace it
  std::optional<std::pair<std::int64_t, std::int64_t>> savedStamp_;  // its mtime and size when read
  std::optional<base::TimePoint> savedCheckedAt_;

  std::mutex saveMu_;
  std::optional<base::TimePoint> saveDeadline_;
  std::optional<base::TimePoint> firstUnsaved_;
  base::Task worker_;
  bool workerActive_ = false;
  std::uint64_t workerGeneration_ = 0;
  bool closed_ = false;
};

}  // namespace vellomar::desktop
