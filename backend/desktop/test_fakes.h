// Fakes of the desktop-items ports for tests (header only; not part of the
// package library).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/text.h"
#include "desktop/ports.h"

namespace vellomar::desktop::testing {

// Hidden: a leading "."; "system" and unreadable entries by name.
class FakeAttributes final : public FileAttributeReader {
 public:
  std::set<std::string> system;
  std::set<std::string> unreadable;
  base::Result<FileAttributes> read(const std::string& /*path*/, const std::string& name) override {
    if (unreadable.count(name) != 0) return base::Error("attributes unreadable");
    FileAttributes attrs;
    attrs.hidden = !name.empty() && name[0] == '.';
    attrs.system = system.count(name) != 0;
    return attrs;
  }
};

// Registry values by key; value names match without regard to case, as
// Windows matches them. A text value is no integer.
class FixtureRegistry final : public RegistryReader {
 public:
  using Value = std::variant<std::int64_t, std::string>;
  std::map<std::string, std::vector<std::pair<std::string, Value>>> keys;

  void set(const std::string& key, const std::string& name, Value value) {
    keys[key].emplace_back(name, std::move(value));
  }
  std::optional<std::int64_t> readInteger(const std::string& key, const std::string& valueName) override {
    const auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    for (const auto& [name, value] : it->second) {
      if (!base::equalFold(name, valueName)) continue;
      if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
      return std::nullopt;
    }
    return std::nullopt;
  }
};

class FakeShell final : public ShellItems {
 public:
  std::map<std::string, std::string> displayNames;
  std::map<std::string, ShortcutMetadata> shortcuts;
  base::Result<std::string> ExtractShellItemDisplayName(const std::string& parsingName) override {
    const auto it = displayNames.find(parsingName);
    if (it == displayNames.end()) return base::Error("no display name");
    return it->second;
  }
  base::Result<std::string> ExtractFileIconDataURI(const std::string& path) override {
    return "data:image/png;base64,icon:" + path;
  }
  base::Result<ShortcutMetadata> ResolveShortcutMetadata(const std::string& path) override {
    const auto it = shortcuts.find(path);
    if (it == shortcuts.end()) return base::Error("unreadable shortcut");
    return it->second;
  }
};

// Records what the service asks of the icon cache. An optional hook runs
// inside iconFor (a test can block a scan there).
class RecordingIcons final : public IconCache {
 public:
  std::function<void(const std::string&)> onIconFor;
  std::string iconFor(const std::string& path, bool /*isDirectory*/,
                      std::optional<std::int64_t> mtimeUnixNano) override {
    {
      std::lock_guard<std::mutex> lock(mu);
      requests.emplace_back(path, mtimeUnixNano);
    }
    if (onIconFor) onIconFor(path);
    return "data:image/png;base64,x";
  }
  std::string cachedIconFor(const std::string&, bool, std::optional<std::int64_t>) override { return ""; }
  void prune(const std::vector<Item>& items) override {
    std::lock_guard<std::mutex> lock(mu);
    prunes.push_back(items.size());
  }
  void flush() override { flushes.fetch_add(1); }

  std::vector<std::size_t> pruneCalls() {
    std::lock_guard<std::mutex> lock(mu);
    return prunes;
  }
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> iconRequests() {
    std::lock_guard<std::mutex> lock(mu);
    return requests;
  }

  std::atomic<int> flushes{0};

 private:
  std::mutex mu;
  std::vector<std::size_t> prunes;
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> requests;
};

class RecordingShortcuts final : public ShortcutCache {
 public:
  std::map<std::string, ShortcutMetadata> metadata;
  std::atomic<int> prunes{0};
  ShortcutMetadata shortcutMetadataFor(const std::string& path, std::int64_t /*mtimeUnixNano*/) override {
    const auto it = metadata.find(path);
    return it == metadata.end() ? ShortcutMetadata{} : it->second;
  }
  void prune(const std::vector<Item>&) override { prunes.fetch_add(1); }
};

class RecordingThumbnails final : public Thumbnails {
 public:
  std::atomic<int> prunes{0};
  std::string thumbnailFor(const std::string& path, const FileInfo&) override {
    return "/vellomar-thumbnails/" + base::formatInt(static_cast<std::int64_t>(path.size())) + ".png";
  }
  void prune(const std::vector<Item>&) override { prunes.fetch_add(1); }
};

class FakePinned final : public PinnedSources {
 public:
  std::map<std::string, base::Error> failingFolders;
  std::vector<Item> startMenuItems;
  std::atomic<int> forcedRefreshes{0};
  std::atomic<int> unforcedRefreshes{0};

  base::Result<std::vector<Item>> scanPinnedApplicationDir(const std::string& folder, const std::string&) override {
    const auto it = failingFolders.find(folder);
    if (it != failingFolders.end()) return it->second;
    return std::vector<Item>{};
  }
  PinnedShellState pinnedShellSnapshot() override { return {}; }
  std::vector<Item> scanTaskbarPinnedAppIDItems(const PinnedShellState&) override { return {}; }
  std::vector<Item> scanStartMenuPinnedItems(const PinnedShellState&) override { return startMenuItems; }
  void requestPinnedShellRefresh(bool forced) override { (forced ? forcedRefreshes : unforcedRefreshes).fetch_add(1); }
};

// A folder watcher driven by the test. Its waits sleep on the given clock,
// so a FakeClock decides when a debounce deadline passes.
class FakeWatcher final : public FolderWatcher {
 public:
  explicit FakeWatcher(base::Clock& clock, std::shared_ptr<std::atomic<int>> closeCount = nullptr)
      : clock_(clock), closeCount_(std::move(closeCount)) {}

  std::set<std::string> refuse;  // folders whose add fails

  base::Status add(const std::string& folder) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (refuse.count(folder) != 0) return base::Error("no space left on device");
    watched_.insert(folder);
    return base::okStatus();
  }
  void remove(const std::string& folder) override {
    std::lock_guard<std::mutex> lock(mu_);
    watched_.erase(folder);
  }
  WatchBatch wait(std::optional<base::TimePoint> deadline) override {
    std::shared_ptr<base::StopSignal> wake;
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++waits_;
      cv_.notify_all();
      if (WatchBatch ready = takeLocked(); ready.closed || ready.error || !ready.paths.empty() || woken_) {
        woken_ = false;
        return ready;
      }
      wake = std::make_shared<base::StopSignal>();
      wake_ = wake;
      // FakeClock::advance may still notify a signal whose sleeper woke, so
      // every signal lives as long as the watcher.
      signals_.push_back(wake);
    }
    const base::TimePoint until = deadline ? *deadline : clock_.now() + std::chrono::hours(24);
    clock_.sleepUntil(until, *wake);
    std::lock_guard<std::mutex> lock(mu_);
    wake_.reset();
    woken_ = false;
    return takeLocked();
  }
  void wake() override {
    std::lock_guard<std::mutex> lock(mu_);
    woken_ = true;
    if (wake_) wake_->close();
  }
  base::Status close() override {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    closes_++;
    if (closeCount_) closeCount_->fetch_add(1);
    if (wake_) wake_->close();
    return base::okStatus();
  }

  // Delivers a change of the path to the waiting task.
  void emit(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    paths_.push_back(path);
    if (wake_) wake_->close();
  }
  void fail(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    error_ = base::Error(text);
    if (wake_) wake_->close();
  }
  // The number of waits begun so far.
  int waits() {
    std::lock_guard<std::mutex> lock(mu_);
    return waits_;
  }
  // Blocks until more than n waits have begun (the task took what was
  // delivered, did its work and waits again).
  bool waitForWaitsAbove(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return waits_ > n; });
  }
  std::set<std::string> watched() {
    std::lock_guard<std::mutex> lock(mu_);
    return watched_;
  }
  int closes() {
    std::lock_guard<std::mutex> lock(mu_);
    return closes_;
  }

 private:
  WatchBatch takeLocked() {
    WatchBatch batch;
    batch.paths.swap(paths_);
    batch.error = std::move(error_);
    error_.reset();
    batch.closed = closed_;
    return batch;
  }

  base::Clock& clock_;
  std::shared_ptr<std::atomic<int>> closeCount_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> paths_;
  std::optional<base::Error> error_;
  std::shared_ptr<base::StopSignal> wake_;
  std::vector<std::shared_ptr<base::StopSignal>> signals_;
  bool woken_ = false;
  bool closed_ = false;
  int closes_ = 0;
  int waits_ = 0;
  std::set<std::string> watched_;
};

// Builds FakeWatchers and keeps a pointer to the last one (owned by the
// service that asked for it).
struct FakeWatcherHub {
  FakeWatcher* last = nullptr;  // valid while its service holds it
  std::shared_ptr<std::atomic<int>> closes = std::make_shared<std::atomic<int>>(0);
  std::set<std::string> refuse;
  std::optional<base::Error> createError;

  WatcherFactory factory() {
    return [this](base::Clock& clock) -> base::Result<std::unique_ptr<FolderWatcher>> {
      if (createError) return *createError;
      auto watcher = std::make_unique<FakeWatcher>(clock, closes);
      watcher->refuse = refuse;
      last = watcher.get();
      return std::unique_ptr<FolderWatcher>(std::move(watcher));
    };
  }
};

}  // namespace vellomar::desktop::testing
