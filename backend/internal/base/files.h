// File helpers: whole-file reads, atomic replacement, advisory lock files.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace vellomar::base {

// Creates the folder and its parents with the given bits (umask applies).
Status mkdirAll(const std::string& dir, mode_t mode = 0755);

// Reads the whole file. A missing file gives an error whose errnum() is ENOENT.
Result<std::string> readFile(const std::string& path);

// Replaces the file whole: writes a uniquely named temporary sibling
// ("<base>.tmp-XXXXXX"), sets the permission bits, flushes it to disk and
// renames it onto the target. On any failure the temporary file is removed
// and the target is left as it was.
Status writeFileAtomic(const std::string& path, std::string_view bytes, mode_t mode);

// Holds flock(LOCK_EX) on "<target>.lock" for the object's lifetime. The
// lock file is never deleted, so every process locks the same inode. flock
// belongs to the open file description, so it also serialises threads.
class FileLock {
 public:
  static Result<FileLock> acquire(const std::string& target);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

std::string dirName(std::string_view path);
std::string baseName(std::string_view path);
std::string joinPath(std::string_view dir, std::string_view name);

}  // namespace vellomar::base
