// A service over a temporary tree with fakes for every port (header only,
// for tests).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "desktop/service.h"
#include "desktop/test_fakes.h"
#include "platform/file_actions_fake.h"
#include "tests/support/tempdir.h"

namespace vellomar::desktop::testing {

// The "::{...}" form is a shell parsing name and no file path, so its display name comes from the
// shell port. ServiceRig registers "Recycle Bin" for it in FakeShell.
inline constexpr const char* kRecycleBin = "::{645FF040-5081-101B-9F08-00AA002F954E}";

// Writes a one-byte file and pins its times, so that tests can compare exact values: the defaults
// give 1'600'000'000'123'456'789 ns since the epoch. The odd nanoseconds reveal code that rounds
// to whole seconds. A failed ASSERT here ends the helper and marks the test failed, but the
// calling test runs on.
inline void touch(const std::string& path, std::int64_t sec = 1'600'000'000, long nsec = 123'456'789) {
  ASSERT_TRUE(base::writeFileAtomic(path, "x", 0644).ok()) << path;
  // The first entry is the access time, the second the modification time; both get the same value.
  const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

inline void makeDir(const std::string& path) { ASSERT_TRUE(base::mkdirAll(path).ok()) << path; }

// Tests adjust the fields, then call make(). The fakes are shared with the service, so a test can
// still read or change them afterwards. The clock and the watcher hub are lent by address instead,
// so the rig must outlive the services it makes.
struct ServiceRig {
  testing_support::TempDir tmp;
  base::FakeClock clock{1'700'000'000'000};
  std::shared_ptr<FakeAttributes> attributes = std::make_shared<FakeAttributes>();
  std::shared_ptr<FixtureRegistry> registry = std::make_shared<FixtureRegistry>();
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::shared_ptr<RecordingIcons> icons = std::make_shared<RecordingIcons>();
  std::shared_ptr<RecordingShortcuts> shortcuts = std::make_shared<RecordingShortcuts>();
  std::shared_ptr<RecordingThumbnails> thumbnails = std::make_shared<RecordingThumbnails>();
  std::shared_ptr<FakePinned> pinned = std::make_shared<FakePinned>();
  FakeWatcherHub watchers;
  std::shared_ptr<platform::RecordingFileActions> files = std::make_shared<platform::RecordingFileActions>();
  std::function<void(const std::string&)> beforeCreateItem;
  ServiceFolders folders;
  // For tests of the real watcher: the real clock and inotify.
  bool realWatcher = false;

  // Composes paths under the temporary folder but creates none of them. A test that needs a folder
  // to exist calls makeDir first; the others stay missing.
  ServiceRig() {
    folders.userDesktop = tmp.path() + "/Desktop";
    folders.publicDesktop = tmp.path() + "/Public";
    folders.taskbarPinned = tmp.path() + "/cfg/TaskBar";
    folders.startMenuPinned = tmp.path() + "/cfg/StartMenu";
    folders.startStateDirs = {tmp.path() + "/cache/LocalState", tmp.path() + "/cache/Shell"};
    shell->displayNames[kRecycleBin] = "Recycle Bin";
  }

  // Folders and beforeCreateItem are copied into the options here, so changing them in the rig
  // later does not reach a service already made.
  std::unique_ptr<Service> make() {
    ServiceOptions o;
    o.env = base::fixedEnv({{"HOME", tmp.path()}});
    o.clock = realWatcher ? &base::systemClock() : &clock;
    o.folders = folders;
    o.shell = shell;
    o.attributes = attributes;
    o.registry = registry;
    o.icons = icons;
    o.shortcuts = shortcuts;
    o.thumbnails = thumbnails;
    o.pinned = pinned;
    // The factory and the clock switch together: FakeWatcher sleeps on the fake clock, while
    // inotify events arrive in real time.
    o.makeWatcher = realWatcher ? WatcherFactory() : watchers.factory();
    o.fileActions = files;
    o.beforeCreateItem = beforeCreateItem;
    return NewService(std::move(o));
  }
};


// Records every snapshot the service publishes.
class Published {
 public:
  // The returned callback holds a plain pointer to this object, so the Published must outlive the
  // service that calls it.
  ChangeCallback callback() {
    return [this](desktop::Snapshot snapshot) {
      {
        // Snapshot and time are stored under one lock, which keeps times()[i] the arrival time of
        // all()[i].
        std::lock_guard<std::mutex> lock(mu_);
        snapshots_.push_back(std::move(snapshot));
        times_.push_back(std::chrono::steady_clock::now());
      }
      cv_.notify_all();
    };
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mu_);
    return snapshots_.size();
  }
  // Counts from the start, not from the call: with two snapshots stored, waitForCount(2) returns
  // at once. To wait for a new one, pass count() + 1. False means the limit passed first.
  bool waitForCount(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return snapshots_.size() >= n; });
  }
  desktop::Snapshot last() {
    std::lock_guard<std::mutex> lock(mu_);
    return snapshots_.empty() ? desktop::Snapshot{} : snapshots_.back();
  }
  std::vector<std::chrono::steady_clock::time_point> times() {
    std::lock_guard<std::mutex> lock(mu_);
    return times_;
  }
  std::vector<desktop::Snapshot> all() {
    std::lock_guard<std::mutex> lock(mu_);
    return snapshots_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<desktop::Snapshot> snapshots_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

// A one-shot gate between threads.
class Latch {
 public:
  // Once open, the latch stays open, so a wait that begins after open() returns true without
  // blocking.
  void open() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Polls the condition until it holds or the limit passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The condition is tried before the deadline is checked, so even a limit of zero tests it
    // once.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Compares paths as exact strings. A snapshot without an item list counts as not listing the path.
inline bool listsPath(const desktop::Snapshot& snapshot, const std::string& path) {
  if (!snapshot.Items) return false;
  for (const Item& item : *snapshot.Items) {
    if (item.Path == path) return true;
  }
  return false;
}

}  // namespace vellomar::desktop::testing
