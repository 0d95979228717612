// The desktop-items service: resolves the folders it reads, keeps the
// custom folders, watches every folder one level deep, rescans after
// changes and on demand, and publishes the result as a Snapshot through one
// change callback.
//
// Locks, in the order they may be taken: rootsMu_ (changes of the custom
// folders and their watches), the rescan lock (one rescan at a time), mu_ (the
// snapshot, the custom folders, the watcher and the callback; held only to
// copy or replace them). The callback runs on the rescanning thread with
// the rescan lock held: it must not rescan or change the folders (such a call
// fails instead of deadlocking), it must not wait for a thread that stops
// the service, and it must not destroy the service.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/env.h"
#include "base/result.h"
#include "desktop/debounce.h"
#include "desktop/item.h"
#include "desktop/owned_tasks.h"
#include "desktop/paths.h"
#include "desktop/ports.h"
#include "platform/file_actions.h"

namespace vellomar::desktop {

// A snapshot together with the error of the operation that produced it.
struct SnapshotResult {
  desktop::Snapshot snapshot;
  std::optional<base::Error> error;
  bool ok() const { return !error.has_value(); }
};

using ChangeCallback = std::function<void(desktop::Snapshot)>;

// Everything a service is built from; empty members take the defaults (the
// process environment and clock, the Linux ports and the stand-ins).
struct ServiceOptions {
  base::EnvLookup env;
  base::Clock* clock = nullptr;
  std::optional<ServiceFolders> folders;  // resolved from env when absent
  std::shared_ptr<ShellItems> shell;
  std::shared_ptr<FileAttributeReader> attributes;
  std::shared_ptr<RegistryReader> registry;
  std::shared_ptr<IconCache> icons;
  std::shared_ptr<ShortcutCache> shortcuts;
  std::shared_ptr<Thumbnails> thumbnails;
  std::shared_ptr<PinnedSources> pinned;
  WatcherFactory makeWatcher;
  // Opening and recycling items; empty: the Linux file actions.
  std::shared_ptr<platform::FileActions> fileActions;
  // Runs after Create chose a free name and before it makes the item (a
  // seam for tests of a name taken meanwhile).
  std::function<void(const std::string& path)> beforeCreateItem;
};

// The snapshot of a process without a service: the desktop folders resolved
// now, the given custom folders, no items (JSON null), not ready.
desktop::Snapshot DefaultSnapshot(const std::vector<std::string>& customPaths,
                                  const base::EnvLookup& env = base::processEnv());

class Service {
 public:
  explicit Service(ServiceOptions options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Replaces the custom folders. Every removed folder stops being watched
  // and every added one is tried; the new list stays in force and is
  // rescanned even when some folders cannot be watched, whose failures are
  // returned one per line. An unchanged list (by key) only takes the new
  // spelling.
  SnapshotResult SetCustomRoots(const std::vector<std::string>& folders);
  // Starts watching and the start-up task; the first full list arrives
  // through the callback unless a scan already ran.
  SnapshotResult Start(ChangeCallback onChange);
  // Stops and joins every task of the service, waits for a rescan running
  // on another thread, saves the icon cache and closes the watcher. After it
  // returns the service neither calls back nor writes; later calls fail.
  base::Status Stop();
  // A deep copy of the published snapshot.
  desktop::Snapshot Snapshot() const;
  // The snapshot's custom folders alone, without copying its items.
  std::vector<std::string> CustomPaths() const;
  SnapshotResult RefreshNow() { return refresh(""); }
  // The rescan; a non-empty reason is published as the snapshot's error.
  SnapshotResult refresh(const std::string& reason);
  // Starts a rescan on a task of the service and returns at once; false
  // when the service is stopping.
  bool refreshInBackground();
  // Runs a body on a task the service owns (stopped and joined by Stop);
  // false when the service is stopping.
  bool startOwnedTask(std::function<void(base::StopSignal&)> body);

  const ServiceFolders& folders() const { return folders_; }

  // Changes of the desktop's files. Each success starts one background
  // rescan; none takes a lock of the service itself.
  //
  // Makes a folder, an empty text file or a blank Office document on the
  // user desktop under a free name; the item is returned before the rescan
  // lists it.
  base::Result<Item> Create(const std::string& kind, const std::string& name);
  // Renames an item inside its folder; the new name must be one path
  // component and the target free.
  base::Status Rename(const std::string& path, const std::string& newName);
  // Moves an item to the trash.
  base::Status Delete(const std::string& path);
  // The file actions' open and run-as-administrator; the path is not
  // checked against the list here.
  base::Status Open(const std::string& path);
  base::Status OpenAsAdmin(const std::string& path);

  // The whole list, sorted; an error only when something failed and the
  // list is empty.
  base::Result<std::vector<Item>> scanItems();
  // One folder's items; `progress` (when set) is given the items so far
  // every few files.
  base::Result<std::vector<Item>> scanDesktopDir(
      const std::string& folder, const std::string& source,
      const std::function<void(const std::vector<Item>&)>& progress = {});
  std::vector<Item> scanVirtualDesktopItems();

 private:
  bool isPinnedShellWatchPath(const std::string& path) const;
  void handleWatchEvent(const std::string& path);
  void watchLoop(base::StopSignal& stop, FolderWatcher& watcher);
  void startupTask(base::StopSignal& stop, bool wasReady);
  base::Status addWatchIfExists(FolderWatcher& watcher, const std::string& folder);
  std::string nowLabel();
  SnapshotResult stoppedResult() const;
  // A file item as the scan builds it: kind, category, search text, icon
  // and, for an image, a thumbnail.
  Item completeFileItem(const std::string& path, const std::string& source, const FileInfo& info);
  // While the first list is still being scanned, what it has so far goes
  // out after a second, then after two more, four more... (not ready yet):
  // a crowded desktop's items show as they come. `earlier`: the folders
  // scanned before; `current`: the folder being scanned.
  void publishPartialList(const std::vector<Item>& earlier, const std::vector<Item>& current);
  bool onRefreshThread() const { return refreshThread_.load() == std::this_thread::get_id(); }

  base::EnvLookup env_;
  base::Clock& clock_;
  const ServiceFolders folders_;
  std::shared_ptr<ShellItems> shell_;
  std::shared_ptr<FileAttributeReader> attributes_;
  std::shared_ptr<RegistryReader> registry_;
  std::shared_ptr<IconCache> icons_;
  std::shared_ptr<ShortcutCache> shortcuts_;
  std::shared_ptr<Thumbnails> thumbnails_;
  std::shared_ptr<PinnedSources> pinned_;
  WatcherFactory makeWatcher_;
  std::shared_ptr<platform::FileActions> fileActions_;
  std::function<void(const std::string&)> beforeCreateItem_;

  // The rescan lock: one rescan at a time. Waiters give up once the service
  // stops, so Stop never waits for a rescan that waits for it.
  bool acquireRescan();
  void releaseRescan();
  friend class RescanHold;

  std::mutex rootsMu_;
  std::mutex rescanMu_;
  std::condition_variable rescanCv_;
  bool rescanning_ = false;
  std::atomic<std::thread::id> refreshThread_{};
  mutable std::shared_mutex mu_;
  desktop::Snapshot snapshot_;
  std::vector<std::string> customRoots_;
  ChangeCallback onChange_;
  std::unique_ptr<FolderWatcher> watcher_;
  bool started_ = false;
  bool listPublished_ = false;  // a whole scan's list went out (under mu_)
  std::optional<base::TimePoint> nextPartialAt_;  // of the scan running (one at a time)
  base::Duration partialInterval_{};
  std::atomic<bool> stopping_{false};
  std::mutex stopMu_;
  std::atomic<bool> stopped_{false};

  OwnedTasks tasks_;
};

// NewService with the defaults of ServiceOptions.
std::unique_ptr<Service> NewService(ServiceOptions options = {});

}  // namespace vellomar::desktop
