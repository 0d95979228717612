// File helpers: whole-file reads, atomic replacement, advisory lock files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vellomar::base {

// Creates the folder and its parents with the given bits (umask applies).
Status mkdirAll(const std::string& dir, mode_t mode = 0755);

// Caps for readFile: small records (settings, app folders) and larger
// stores (page storage, caches).
inline constexpr std::size_t kSmallFileLimit = std::size_t{1} << 20;
inline constexpr std::size_t kLargeFileLimit = std::size_t{16} << 20;

// Reads the whole file, which must be a regular file of at most maxBytes.
// The path is opened without blocking, so a FIFO or device in its place is
// refused at once instead of waiting or reading without end. A missing file
// gives an error whose errnum() is ENOENT, a folder one with EISDIR; a
// refused one, an error for which isRefusedFile() holds and whose text
// names the path.
Result<std::string> readFile(const std::string& path, std::size_t maxBytes = kLargeFileLimit);

// True for readFile's error about a path that is not a regular file or is
// over the cap: its content counts as unparseable.
bool isRefusedFile(const Error& error);

// Removes the temporary siblings ("<base>.tmp-XXXXXX") that a replacement
// killed midway left behind. Call it holding the file's lock, which every
// writer of the file holds while its temporary file exists.
void removeStaleTempFiles(const std::string& path);

// Replaces the file whole: writes a uniquely named temporary sibling
// ("<base>.tmp-XXXXXX"), sets the permission bits, flushes it to disk and
// renames it onto the target. On any failure the temporary file is removed
// and the target is left as it was.
Status writeFileAtomic(const std::string& path, std::string_view bytes, mode_t mode);

// Keeps a file that does not parse under the name kept before a save
// replaces it: a hard link keeps the very file; where links are refused the
// bytes read under the file's lock (raw) are copied; a file refused unread
// (no regular file, or over its cap: raw absent) is moved aside whole.
Status keepUnreadableFile(const std::string& path, const std::string& kept, const std::optional<std::string>& raw);

// Holds flock(LOCK_EX) on "<target>.lock" for the object's lifetime. The
// lock file is never deleted, so every process locks the same inode. flock
// belongs to the open file description, so it also serialises threads.
class FileLock {
 public:
  static Result<FileLock> acquire(const std::string& target);
  // Takes the lock only when no one holds it: nothing (and no error) when
  // it is busy.
  static Result<std::optional<FileLock>> tryAcquire(const std::string& target);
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
