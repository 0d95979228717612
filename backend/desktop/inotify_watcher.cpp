/*
 * Watches a set of folders through one inotify descriptor and hands changed paths to a caller that
 * blocks in wait. Folder strings and kernel watch numbers are kept in two maps that must change
 * together, under the mutex that also covers the closed flag. wait polls the inotify descriptor
 * beside an eventfd, so wake can end a wait from another thread; it then drains the queued events
 * and turns each into full paths through the maps. A batch may come back empty, after a timeout, a
 * wake or a signal.
 */
#include "desktop/inotify_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/files.h"

namespace vellomar::desktop {

namespace {

// The SELF events concern the watched folder itself and carry no name, so they are reported as the
// bare root path. IN_ONLYDIR is no event but a condition on adding the watch.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Turns a deadline into poll's timeout: -1 blocks without limit, 0 returns at once for a deadline
// already passed. With 1.2 ms left the result is 2.
int pollTimeoutMs(base::Clock& clock, std::optional<base::TimePoint> deadline) {
  if (!deadline) return -1;
  const auto left = *deadline - clock.now();
  if (left <= base::Duration::zero()) return 0;
  // Round up so the wait never ends before the deadline.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // The cap of one day, 86,400,000 ms, keeps the value within an int; with a later deadline, wait
  // can return an empty batch early.
  return static_cast<int>(std::min<std::int64_t>(ms, 24 * 3600 * 1000));
}

}  // namespace

base::Result<std::unique_ptr<FolderWatcher>> InotifyWatcher::create(base::Clock& clock) {
  const int ifd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (ifd < 0) return base::Error::wrap("inotify_init1: %w", base::Error::fromErrno(errno));
  const int efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (efd < 0) {
    // Saved first because the close below may overwrite errno.
    const int e = errno;
    ::close(ifd);
    return base::Error::wrap("eventfd: %w", base::Error::fromErrno(e));
  }
  return std::unique_ptr<FolderWatcher>(new InotifyWatcher(clock, ifd, efd));
}

InotifyWatcher::InotifyWatcher(base::Clock& clock, int inotifyFd, int wakeFd)
    : clock_(clock), inotifyFd_(inotifyFd), wakeFd_(wakeFd) {}

InotifyWatcher::~InotifyWatcher() { (void)close(); }

base::Status InotifyWatcher::add(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return base::Error("watcher is closed");
  // The kernel returns the existing number when this folder is already watched, which makes a
  // repeated add harmless.
  const int wd = ::inotify_add_watch(inotifyFd_, folder.c_str(), kWatchMask);
  if (wd < 0) return base::Error::fromErrno(errno);
  if (auto it = watchOf_.find(folder); it != watchOf_.end()) {
    if (it->second == wd) return base::okStatus();
    // The old watch went away (its folder was deleted) and this is a new one.
    auto& roots = rootsOf_[it->second];
    roots.erase(std::remove(roots.begin(), roots.end(), folder), roots.end());
  }
  watchOf_[folder] = wd;
  // If /a and a link /b name one folder, both get, say, watch 3, and rootsOf_[3] holds both.
  rootsOf_[wd].push_back(folder);
  return base::okStatus();
}

void InotifyWatcher::remove(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = watchOf_.find(folder);
  if (it == watchOf_.end()) return;
  const int wd = it->second;
  watchOf_.erase(it);
  auto& roots = rootsOf_[wd];
  roots.erase(std::remove(roots.begin(), roots.end(), folder), roots.end());
  // The kernel watch is dropped only with its last root, since other names may still depend on it.
  if (roots.empty()) {
    rootsOf_.erase(wd);
    if (!closed_) ::inotify_rm_watch(inotifyFd_, wd);  // its IN_IGNORED is no change
  }
}

// Reads until the non-blocking descriptor reports EAGAIN, so one batch takes in everything queued.
// Paths already gathered stay in the batch when an error is set.
void InotifyWatcher::readEvents(WatchBatch& batch) {
  alignas(struct inotify_event) char buf[16384];
  for (;;) {
    const ssize_t n = ::read(inotifyFd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        batch.error = base::Error::wrap("read desktop watcher events: %w", base::Error::fromErrno(errno));
      }
      return;
    }
    if (n == 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
      struct inotify_event ev;
      std::memcpy(&ev, buf + off, sizeof ev);
      const char* namePtr = buf + off + sizeof ev;
      off += static_cast<ssize_t>(sizeof ev + ev.len);
      // Tested before the lookup because an overflow event belongs to no watch; its number is -1.
      if (ev.mask & IN_Q_OVERFLOW) {
        batch.error = base::Error("desktop watcher event queue overflowed");
        continue;
      }
      const auto roots = rootsOf_.find(ev.wd);
      if (ev.mask & IN_IGNORED) {
        // The watch is gone: removed by us, or its folder was deleted.
        if (roots != rootsOf_.end()) {
          for (const std::string& root : roots->second) watchOf_.erase(root);
          rootsOf_.erase(roots);
        }
        continue;
      }
      // Events queued before a remove can still arrive afterwards and are dropped here.
      if (roots == rootsOf_.end()) continue;
      // ev.len counts the padding NULs after the name, so the length is taken up to the first NUL.
      const std::string name = ev.len > 0 ? std::string(namePtr, ::strnlen(namePtr, ev.len)) : std::string();
      for (const std::string& root : roots->second) {
        batch.paths.push_back(name.empty() ? root : base::joinPath(root, name));
      }
    }
  }
}

WatchBatch InotifyWatcher::wait(std::optional<base::TimePoint> deadline) {
  WatchBatch batch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) {
      batch.closed = true;
      return batch;
    }
  }
  struct pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  const int rc = ::poll(fds, 2, pollTimeoutMs(clock_, deadline));
  if (rc < 0) {
    if (errno != EINTR) batch.error = base::Error::wrap("poll desktop watcher: %w", base::Error::fromErrno(errno));
    return batch;
  }
  if (fds[1].revents & POLLIN) {
    // Reading resets the eventfd counter, so several wakes merge into one; left unread, it would
    // make every later poll return immediately.
    std::uint64_t count = 0;
    (void)!::read(wakeFd_, &count, sizeof count);
  }
  if (fds[0].revents & POLLIN) readEvents(batch);
  return batch;
}

void InotifyWatcher::wake() {
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return;
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

base::Status InotifyWatcher::close() {
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return base::okStatus();
  closed_ = true;
  rootsOf_.clear();
  watchOf_.clear();
  base::Status status;
  if (::close(inotifyFd_) != 0) status = base::Error::wrap("close desktop watcher: %w", base::Error::fromErrno(errno));
  ::close(wakeFd_);
  return status;
}

WatcherFactory inotifyWatcherFactory() {
  return [](base::Clock& clock) { return InotifyWatcher::create(clock); };
}

}  // namespace vellomar::desktop
