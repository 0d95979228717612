// Single-instance mutexes of the launch modes ("Local\Vellomar.Shell.Singleton").
//
// On this platform the mutex is flock(LOCK_EX|LOCK_NB) on "<stem>.lock" in
// the runtime folder. The kernel frees it when the holder's descriptor is
// closed or its process ends, however it ends. The lock file is never
// deleted, so every process locks the same inode.
#pragma once

#include <memory>
#include <string_view>

#include "base/env.h"
#include "base/result.h"

namespace vellomar::platform {

class SingleInstanceGuard {
 public:
  explicit SingleInstanceGuard(int fd) : fd_(fd) {}
  // Releases the mutex when still held.
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // Frees the name. "CloseHandle failed: %w" on failure; a second call does
  // nothing and returns no error.
  base::Status Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct SingleInstanceAcquisition {
  std::unique_ptr<SingleInstanceGuard> guard;  // null when not acquired
  bool acquired = false;
};

// Takes the named mutex. Held by any other holder (another process, or
// another acquisition in this one): not acquired and no error. Other
// failures: "CreateMutexW failed: %w"; a name with NUL fails with EINVAL.
base::Result<SingleInstanceAcquisition> AcquireSingleInstance(const base::EnvLookup& env, std::string_view name);
// The same in the process's runtime folder.
base::Result<SingleInstanceAcquisition> AcquireSingleInstance(std::string_view name);

}  // namespace vellomar::platform
