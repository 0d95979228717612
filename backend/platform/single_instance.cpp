/*
 * Turns a named mutex into an exclusive flock on a file derived from the name.
 * AcquireSingleInstance opens that file, tries the lock without waiting and hands the descriptor
 * to a SingleInstanceGuard, whose life is then the life of the lock.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/kernel_names.h"

namespace vellomar::platform {

SingleInstanceGuard::~SingleInstanceGuard() {
  if (fd_ >= 0) ::close(fd_);
}

base::Status SingleInstanceGuard::Release() {
  if (fd_ < 0) return base::okStatus();
  // Linux frees the descriptor even when close reports an error, so the
  // guard never tries again.
  const int rc = ::close(fd_);
  const int err = errno;
  fd_ = -1;
  if (rc != 0) return base::Error::wrap("CloseHandle failed: %w", base::Error::fromErrno(err));
  return base::okStatus();
}

base::Result<SingleInstanceAcquisition> AcquireSingleInstance(const base::EnvLookup& env, std::string_view name) {
  // A bad name is reported without the CreateMutexW prefix.
  if (auto stem = kernelObjectStem(name); !stem) return stem.error();
  auto path = kernelObjectPath(env, name, kLockSuffix);
  if (!path) return base::Error::wrap("CreateMutexW failed: %w", path.error());

  // Without O_CLOEXEC a program started from here would inherit the descriptor and keep the lock
  // after the guard closes it.
  const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::Error::wrap("CreateMutexW failed: %w", base::Error::fromErrno(errno));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first, since close may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return SingleInstanceAcquisition{};
    return base::Error::wrap("CreateMutexW failed: %w", base::Error::fromErrno(err));
  }
  return SingleInstanceAcquisition{std::make_unique<SingleInstanceGuard>(fd), true};
}

base::Result<SingleInstanceAcquisition> AcquireSingleInstance(std::string_view name) {
  return AcquireSingleInstance(base::processEnv(), name);
}

}  // namespace vellomar::platform
