// The folder watcher on Linux: one inotify instance watching each folder
// one level deep, and an eventfd that wakes a waiting reader.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/ports.h"

namespace vellomar::desktop {

class InotifyWatcher final : public FolderWatcher {
 public:
  static base::Result<std::unique_ptr<FolderWatcher>> create(base::Clock& clock);
  ~InotifyWatcher() override;

  // A folder that is not a folder fails with ENOTDIR.
  base::Status add(const std::string& folder) override;
  void remove(const std::string& folder) override;
  WatchBatch wait(std::optional<base::TimePoint> deadline) override;
  void wake() override;
  base::Status close() override;

 private:
  InotifyWatcher(base::Clock& clock, int inotifyFd, int wakeFd);
  void readEvents(WatchBatch& batch);

  base::Clock& clock_;
  int inotifyFd_;
  int wakeFd_;
  std::mutex mu_;
  // Two roots naming one folder (a link, a bind mount) share one watch.
  std::map<int, std::vector<std::string>> rootsOf_;
  std::map<std::string, int> watchOf_;
  bool closed_ = false;
};

WatcherFactory inotifyWatcherFactory();

}  // namespace vellomar::desktop
