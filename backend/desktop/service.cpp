/*
 * Keeps a published snapshot of the desktop's items up to date. Start sets up the folder watches
 * and launches two tasks: one turns file changes into rescans, the other makes the first scan.
 * Watch events, RefreshNow and changed custom folders all lead to refresh, which scans under the
 * rescan lock, replaces snapshot_ under mu_ and then hands a copy to the callback. Stop raises
 * stopping_, wakes whatever is waiting, joins the tasks and closes the watcher last; after it,
 * starting and rescanning return an error.
 */
#include "desktop/service.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "base/text.h"
#include "desktop/inotify_watcher.h"
#include "desktop/stand_ins.h"
#include "platform/file_actions_linux.h"

namespace vellomar::desktop {

namespace {

constexpr base::Duration kPinnedRefreshDelay = std::chrono::milliseconds(1200);

// A single error is returned as it is; several become one new error with a text per line. The list
// must not be empty, which SetCustomRoots checks first.
base::Error joinErrors(const std::vector<base::Error>& errors) {
  if (errors.size() == 1) return errors.front();
  std::vector<std::string> texts;
  texts.reserve(errors.size());
  for (const base::Error& e : errors) texts.push_back(e.text());
  return base::Error(base::join(texts, "\n"));
}

}  // namespace

desktop::Snapshot DefaultSnapshot(const std::vector<std::string>& customPaths, const base::EnvLookup& env) {
  desktop::Snapshot snapshot;
  snapshot.UserDesktopPath = resolveUserDesktopPath(env);
  snapshot.PublicDesktopPath = resolvePublicDesktopPath(env);
  snapshot.CustomPaths = customPaths;
  return snapshot;
}

// Holds the rescan lock for its scope when it could take it.
class RescanHold {
 public:
  explicit RescanHold(Service& service) : service_(service), held_(service.acquireRescan()) {}
  ~RescanHold() {
    // After a refused acquire the lock may belong to another thread's rescan, and releasing it
    // here would let a second rescan in beside that one.
    if (held_) service_.releaseRescan();
  }
  RescanHold(const RescanHold&) = delete;
  RescanHold& operator=(const RescanHold&) = delete;
  bool held() const { return held_; }

 private:
  Service& service_;
  bool held_;
};

std::unique_ptr<Service> NewService(ServiceOptions options) { return std::make_unique<Service>(std::move(options)); }

// Members are initialised in the order the class declares them. env_ must stay ahead of folders_,
// which may be resolved from it, and shell_ ahead of icons_ and shortcuts_, whose defaults wrap
// it.
Service::Service(ServiceOptions options)
    : env_(options.env ? std::move(options.env) : base::processEnv()),
      clock_(options.clock != nullptr ? *options.clock : base::systemClock()),
      folders_(options.folders ? std::move(*options.folders) : resolveServiceFolders(env_)),
      shell_(options.shell ? std::move(options.shell) : std::make_shared<UnavailableShellItems>()),
      attributes_(options.attributes ? std::move(options.attributes) : std::make_shared<LinuxFileAttributes>()),
      registry_(options.registry ? std::move(options.registry) : std::make_shared<EmptyRegistry>()),
      icons_(options.icons ? std::move(options.icons) : std::make_shared<UncachedIcons>(shell_)),
      shortcuts_(options.shortcuts ? std::move(options.shortcuts) : std::make_shared<UncachedShortcuts>(shell_)),
      thumbnails_(options.thumbnails ? std::move(options.thumbnails) : std::make_shared<NoThumbnails>()),
      pinned_(options.pinned ? std::move(options.pinned) : std::make_shared<NoPinnedSources>()),
      makeWatcher_(options.makeWatcher ? std::move(options.makeWatcher) : inotifyWatcherFactory()),
      fileActions_(options.fileActions ? std::move(options.fileActions)
                                       : std::make_shared<platform::LinuxFileActions>()),
      beforeCreateItem_(std::move(options.beforeCreateItem)) {
  // Gives the pinned sources two ways back into the service: running a body on a task that Stop
  // joins, and asking for a rescan.
  pinned_->attach(PinnedRefreshHost{[this](std::function<void(base::StopSignal&)> body) {
                                       return startOwnedTask(std::move(body));
                                     },
                                     [this] { (void)refresh(""); }});
  // An empty list, where DefaultSnapshot leaves Items unset; Ready tells whether a scan has filled
  // it.
  snapshot_.Items = std::vector<Item>{};
  snapshot_.UserDesktopPath = folders_.userDesktop;
  snapshot_.PublicDesktopPath = folders_.publicDesktop;
}

// Does nothing more if Stop was already called.
Service::~Service() { (void)Stop(); }

desktop::Snapshot Service::Snapshot() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return snapshot_;
}

std::vector<std::string> Service::CustomPaths() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return snapshot_.CustomPaths;
}

SnapshotResult Service::stoppedResult() const { return {Snapshot(), base::Error("desktop service is stopped")}; }

std::string Service::nowLabel() {
  const std::int64_t ms = clock_.unixMillis();
  // Rounds down for times before 1970 as well: -1 ms gives (-1 - 999) / 1000 = -1, where plain
  // division would give 0.
  const auto seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return "";
  char buf[16];
  const std::size_t n = std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return std::string(buf, n);
}

base::Status Service::addWatchIfExists(FolderWatcher& watcher, const std::string& folder) {
  if (folder.empty()) return base::okStatus();
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) {
    // A folder that does not exist is skipped as a success, so a missing public desktop does not
    // make Start fail. Other stat errors are reported.
    if (errno == ENOENT) return base::okStatus();
    return base::Error::wrap("stat watch path " + folder + ": %w", base::Error::fromErrno(errno));
  }
  if (auto added = watcher.add(folder); !added) {
    return base::Error::wrap("watch path " + folder + ": %w", added.error());
  }
  return base::okStatus();
}

SnapshotResult Service::SetCustomRoots(const std::vector<std::string>& folders) {
  // The rescan below would wait for the one this callback is running in.
  if (onRefreshThread()) {
    return {Snapshot(), base::Error("desktop custom folders cannot change inside the change callback")};
  }
  if (stopping_) return stoppedResult();
  std::lock_guard<std::mutex> rootsLock(rootsMu_);
  const std::vector<std::string> normalized = normalizeCustomRoots(
      folders, {folders_.userDesktop, folders_.publicDesktop, folders_.taskbarPinned, folders_.startMenuPinned});
  std::vector<std::string> previous;
  FolderWatcher* watcher = nullptr;
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    if (equalPathSlices(normalized, customRoots_)) {
      snapshot_.CustomPaths = normalized;
      return {snapshot_, std::nullopt};
    }
    previous = customRoots_;
    customRoots_ = normalized;
    snapshot_.CustomPaths = normalized;
    // Null before Start; then only the list is stored, and Start adds the watches from
    // customRoots_.
    watcher = watcher_.get();
  }
  std::vector<base::Error> failures;
  if (watcher != nullptr) {
    // Compares by key so that folders present in both lists keep their watch: going from A, B to
    // B, C removes A and adds C.
    const std::set<std::string> oldKeys = pathSet(previous);
    const std::set<std::string> newKeys = pathSet(normalized);
    for (const std::string& folder : previous) {
      if (newKeys.count(normalizePathKey(folder)) == 0) watcher->remove(folder);
    }
    for (const std::string& folder : normalized) {
      if (oldKeys.count(normalizePathKey(folder)) != 0) continue;
      if (auto added = addWatchIfExists(*watcher, folder); !added) failures.push_back(added.error());
    }
  }
  // Runs even after a failed watch, so the snapshot reflects the new folders; the scan's own error
  // is placed last.
  SnapshotResult result = refresh("");
  if (result.error) failures.push_back(*result.error);
  if (!failures.empty()) result.error = joinErrors(failures);
  return result;
}

SnapshotResult Service::Start(ChangeCallback onChange) {
  if (onRefreshThread()) return {Snapshot(), base::Error("desktop service cannot start inside the change callback")};
  if (stopping_) return stoppedResult();
  // Held to the end, so SetCustomRoots cannot change the folders between copying customRoots_ and
  // publishing watcher_; it would find no watcher and the new folder would stay unwatched.
  std::lock_guard<std::mutex> rootsLock(rootsMu_);
  std::vector<std::string> custom;
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    if (started_) return {snapshot_, base::Error("desktop service is already started")};
    onChange_ = std::move(onChange);
    custom = customRoots_;
  }
  auto created = makeWatcher_(clock_);
  if (!created) return {Snapshot(), base::Error::wrap("create desktop watcher: %w", created.error())};
  std::unique_ptr<FolderWatcher> watcher = std::move(*created);

  std::vector<std::string> watchList = {folders_.userDesktop, folders_.publicDesktop, folders_.taskbarPinned,
                                        folders_.startMenuPinned};
  watchList.insert(watchList.end(), custom.begin(), custom.end());
  watchList.insert(watchList.end(), folders_.startStateDirs.begin(), folders_.startStateDirs.end());
  for (const std::string& folder : watchList) {
    // Here the first failure ends the start, unlike in SetCustomRoots. started_ is still false, so
    // Start can be called again.
    if (auto added = addWatchIfExists(*watcher, folder); !added) {
      (void)watcher->close();
      return {Snapshot(), added.error()};
    }
  }

  desktop::Snapshot copy;
  bool wasReady = false;
  FolderWatcher* watching = nullptr;
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    watcher_ = std::move(watcher);
    watching = watcher_.get();
    started_ = true;
    snapshot_.Watching = true;
    snapshot_.Error.clear();
    snapshot_.LastUpdatedLabel = nowLabel();
    snapshot_.CustomPaths = customRoots_;
    copy = snapshot_;
    wasReady = snapshot_.Ready;
  }
  // The watches already stand when the first scan begins, so a change made during that scan still
  // raises an event.
  tasks_.start([this, watching](base::StopSignal& stop) { watchLoop(stop, *watching); });
  tasks_.start([this, wasReady](base::StopSignal& stop) { startupTask(stop, wasReady); });
  return {copy, std::nullopt};
}

base::Status Service::Stop() {
  // A Stop from inside the callback must not wait for the rescan it is
  // part of, nor for a Stop on another thread that waits for that rescan.
  const bool insideRefresh = onRefreshThread();
  std::unique_lock<std::mutex> stopLock(stopMu_, std::defer_lock);
  if (!insideRefresh) stopLock.lock();
  // A second Stop waits on stopMu_ until the first has finished, then returns success; the status
  // of closing the watcher goes to the first caller alone.
  if (stopped_.exchange(true)) return base::okStatus();
  {
    // stopping_ is atomic, yet it is set under rescanMu_: otherwise a thread in acquireRescan
    // could test it just before the change, miss the notification and sleep on.
    std::lock_guard<std::mutex> lock(rescanMu_);
    stopping_ = true;
  }
  rescanCv_.notify_all();  // rescans waiting for the lock give up
  FolderWatcher* watcher = nullptr;
  {
    std::shared_lock<std::shared_mutex> lock(mu_);
    watcher = watcher_.get();
  }
  // The watch loop may be blocked in wait(); it has to wake and see stopping_ before stopAll can
  // join it.
  if (watcher != nullptr) watcher->wake();
  tasks_.stopAll();
  if (!insideRefresh) {
    // Wait for a rescan still running on a caller's thread; it sees
    // stopping_ and neither prunes nor calls back.
    std::unique_lock<std::mutex> lock(rescanMu_);
    rescanCv_.wait(lock, [&] { return !rescanning_; });
  }
  icons_->flush();
  return watcher != nullptr ? watcher->close() : base::okStatus();
}

bool Service::acquireRescan() {
  std::unique_lock<std::mutex> lock(rescanMu_);
  rescanCv_.wait(lock, [&] { return !rescanning_ || stopping_; });
  // Stopping wins even when the lock is free, so no new rescan begins once Stop has set the flag.
  if (stopping_) return false;
  rescanning_ = true;
  // Lets onRefreshThread recognise calls made from inside the callback.
  refreshThread_.store(std::this_thread::get_id());
  return true;
}

void Service::releaseRescan() {
  {
    std::lock_guard<std::mutex> lock(rescanMu_);
    rescanning_ = false;
    refreshThread_.store(std::thread::id());
  }
  // Stop and other rescans wait on the same condition, so waking just one could pick the wrong
  // waiter.
  rescanCv_.notify_all();
}

bool Service::startOwnedTask(std::function<void(base::StopSignal&)> body) {
  if (stopping_) return false;
  return tasks_.start(std::move(body));
}

bool Service::refreshInBackground() {
  return startOwnedTask([this](base::StopSignal&) { (void)refresh(""); });
}

SnapshotResult Service::refresh(const std::string& reason) {
  // Must precede the lock: this thread already holds it and would wait for itself.
  if (onRefreshThread()) return {Snapshot(), base::Error("desktop rescan cannot run inside the change callback")};
  if (stopping_) return stoppedResult();
  RescanHold hold(*this);
  if (!hold.held()) return stoppedResult();

  // Runs without mu_, so Snapshot() keeps answering with the previous list during a long scan.
  base::Result<std::vector<Item>> scanned = scanItems();
  if (stopping_) return stoppedResult();
  std::vector<Item> items = scanned ? std::move(scanned.value()) : std::vector<Item>{};
  // A given reason takes precedence over the scan's error in the snapshot. With a reason and a
  // good scan, Error is set while Ready is true and the returned result is ok.
  std::string errorText = reason;
  if (errorText.empty() && !scanned) errorText = scanned.error().text();
  // A scan that failed lists nothing because of the failure, not because
  // the folders are empty: the caches keep what they hold.
  if (scanned) {
    // Pruning needs the full list, so it comes before items is moved into the snapshot.
    icons_->prune(items);
    shortcuts_->prune(items);
    thumbnails_->prune(items);
  }

  desktop::Snapshot copy;
  ChangeCallback callback;
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    snapshot_.Items = std::move(items);
    listPublished_ = true;
    snapshot_.Ready = scanned.ok();
    snapshot_.Watching = watcher_ != nullptr;
    snapshot_.Error = errorText;
    snapshot_.LastUpdatedLabel = nowLabel();
    copy = snapshot_;
    callback = onChange_;
  }
  // Called after mu_ is released, so the callback may call Snapshot(). The rescan lock is still
  // held, which keeps callbacks one at a time and in the order of publication.
  if (callback && !stopping_) callback(copy);
  if (!scanned) return {std::move(copy), scanned.error()};
  return {std::move(copy), std::nullopt};
}

void Service::watchLoop(base::StopSignal& stop, FolderWatcher& watcher) {
  RescanDebounce debounce;
  for (;;) {
    // Sleeps until something changes or the pending rescan is due, whichever comes first.
    WatchBatch batch = watcher.wait(debounce.deadline());
    if (stop.closed() || stopping_ || batch.closed) return;
    if (!batch.paths.empty()) {
      for (const std::string& path : batch.paths) handleWatchEvent(path);
      // Marks one change for the whole batch, however many paths it holds; the rescan itself waits
      // until takeDue reports it due.
      debounce.onChange(clock_.now());
    }
    if (batch.error) (void)refresh(batch.error->text());
    if (debounce.takeDue(clock_.now())) (void)refresh("");
  }
}

void Service::startupTask(base::StopSignal& stop, bool wasReady) {
  if (!wasReady) (void)refresh("");
  // The delay counts from the end of the first scan. A stop during the sleep skips the request.
  if (clock_.sleepFor(kPinnedRefreshDelay, stop) && !stopping_) pinned_->requestPinnedShellRefresh(false);
}

// Covers the pinned folders and the start state folders that Start watches; a change on a desktop
// or in a custom folder outside them leads to a rescan alone.
bool Service::isPinnedShellWatchPath(const std::string& path) const {
  if (pathIsWithinRoot(path, folders_.taskbarPinned) || pathIsWithinRoot(path, folders_.startMenuPinned)) return true;
  for (const std::string& dir : folders_.startStateDirs) {
    if (pathIsWithinRoot(path, dir)) return true;
  }
  return false;
}

void Service::handleWatchEvent(const std::string& path) {
  if (isPinnedShellWatchPath(path)) pinned_->requestPinnedShellRefresh(true);
}

}  // namespace vellomar::desktop
