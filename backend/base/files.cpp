/*
 * Reads whole files under a size cap, replaces files atomically and serialises writers with lock
 * files. A replacement goes through a temporary sibling and a rename, so a reader that opens the
 * path gets either the old content or the new. The lock isn't taken by the read and write
 * functions: callers hold a FileLock around a read, change and write, and around removal of stale
 * temporaries. Failures carry the operation, the path and the errno as the wrapped cause.
 */
#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "base/log.h"

namespace vellomar::base {

namespace {

// The "%w" is added after the path, so one inside the path is left alone by wrap, which replaces
// the last.
Error sysError(std::string_view op, const std::string& path, int errnum) {
  return Error::wrap(std::string(op) + " " + path + ": %w", Error::fromErrno(errnum));
}

}  // namespace

// "a" gives ".", "/a" gives "/" and "/x/y" gives "/x"; a trailing slash counts, so "/x/" gives
// "/x".
std::string dirName(std::string_view path) {
  const auto pos = path.find_last_of('/');
  if (pos == std::string_view::npos) return ".";
  if (pos == 0) return "/";
  return std::string(path.substr(0, pos));
}

std::string baseName(std::string_view path) {
  const auto pos = path.find_last_of('/');
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

Status mkdirAll(const std::string& dir, mode_t mode) {
  if (dir.empty()) return okStatus();
  struct stat st{};
  // stat follows symbolic links, so a link to a folder counts as the folder.
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return okStatus();
    return sysError("mkdir", dir, ENOTDIR);
  }
  const std::string parent = dirName(dir);
  if (parent != dir && parent != "." && parent != "/") {
    if (auto st2 = mkdirAll(parent, mode); !st2) return st2;
  }
  // EEXIST is accepted because another process or thread may create the folder between the stat
  // and this call.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return sysError("mkdir", dir, errno);
  return okStatus();
}

namespace {

// These texts also identify the error: isRefusedFile compares them with the root cause, so a
// refusal must keep one of them as its innermost text.
constexpr std::string_view kNotRegular = "not a regular file";
constexpr std::string_view kTooLarge = "file is larger than the limit";

Error refused(const std::string& path, std::string_view why) {
  return Error::wrap("read " + path + ": %w", Error(std::string(why)));
}

}  // namespace

bool isRefusedFile(const Error& error) {
  const std::string& root = error.root().text();
  return root == kNotRegular || root == kTooLarge;
}

Result<std::string> readFile(const std::string& path, std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return sysError("open", path, errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    // Saved before close, which may overwrite errno.
    const int e = errno;
    ::close(fd);
    return sysError("stat", path, e);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return sysError("read", path, EISDIR);  // as read(2) says; a save fails on it too
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refused(path, kNotRegular);
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return refused(path, kTooLarge);
  }
  std::string data;
  // Only a hint; kernel files may report 0 and still deliver data, so the loop relies on what read
  // returns.
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return sysError("read", path, e);
    }
    if (n == 0) break;
    // A file that grows while it is read (or a kernel file whose size
    // says 0) still ends at the cap.
    if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
      ::close(fd);
      return refused(path, kTooLarge);
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

void removeStaleTempFiles(const std::string& path) {
  const std::string dir = dirName(path);
  // For "/c/s.json" the prefix is "s.json.tmp-", matching the template in writeFileAtomic; the two
  // must change together.
  const std::string prefix = baseName(path) + ".tmp-";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    // mkostemp's suffix has six characters.
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    // ENOENT means the file is already gone, which is the wanted result. Other failures are logged
    // and the scan goes on.
    if (::unlinkat(::dirfd(d), e->d_name, 0) != 0 && errno != ENOENT) {
      log::warn("failed to remove stale temporary file " + joinPath(dir, name) + ": " + errnoText(errno));
    }
  }
  ::closedir(d);
}

Status writeFileAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  const std::string dir = dirName(path);
  if (auto st = mkdirAll(dir, 0755); !st) return st;
  // Placed in the target's folder because rename can't cross file systems.
  std::string tmpl = joinPath(dir, baseName(path) + ".tmp-XXXXXX");
  // mkostemp replaces the X's in tmpl itself, so the later unlink and rename use the real name.
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return sysError("create temporary file in", dir, errno);
  // The errno is passed in by value, so close and unlink can't change what is reported. "open"
  // says whether the descriptor still has to be closed.
  auto fail = [&](std::string_view op, int errnum, bool open) -> Status {
    if (open) ::close(fd);
    ::unlink(tmpl.c_str());
    return sysError(op, op == "rename" ? path : tmpl, errnum);
  };
  std::size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno, true);
    }
    // write may take only part of the data; the loop continues from the new offset.
    off += static_cast<std::size_t>(n);
  }
  // mkostemp creates the file with 0600. fchmod sets the requested bits exactly, without the
  // umask.
  if (::fchmod(fd, mode) != 0) return fail("chmod", errno, true);
  // The data is flushed before the rename, so after a crash the target name shouldn't point to
  // content that never reached the disk.
  if (::fsync(fd) != 0) return fail("sync", errno, true);
  // Passes false because the descriptor must not be closed a second time, even after a failed
  // close.
  if (::close(fd) != 0) return fail("close", errno, false);
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail("rename", errno, false);
  return okStatus();
}

Status keepUnreadableFile(const std::string& path, const std::string& kept, const std::optional<std::string>& raw) {
  // With no bytes to copy, the rename takes the original away, so path no longer exists
  // afterwards.
  if (!raw) {
    if (::rename(path.c_str(), kept.c_str()) != 0) return Error::fromErrno(errno);
    return okStatus();
  }
  // After a successful link both names share one inode. A later writeFileAtomic renames a new file
  // over path and leaves the kept content untouched.
  if (::link(path.c_str(), kept.c_str()) == 0) return okStatus();
  return writeFileAtomic(kept, *raw, 0644);
}

namespace {

// Opens "<target>.lock" and takes flock(LOCK_EX), waiting or not. -1 with
// errno EWOULDBLOCK when it is busy and wait is false.
Result<int> lockFile(const std::string& target, bool wait) {
  // The lock sits beside the target because writeFileAtomic gives the target a new inode each
  // time; a lock on the target itself would stay with the replaced file.
  const std::string lockPath = target + ".lock";
  if (auto st = mkdirAll(dirName(lockPath), 0755); !st) return st.error();
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return sysError("open", lockPath, errno);
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    // A signal can interrupt a blocking flock; the wait simply starts again.
    if (errno == EINTR) continue;
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK && !wait) return -1;
    return sysError("lock", lockPath, e);
  }
  return fd;
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::string& target) {
  auto fd = lockFile(target, true);
  if (!fd) return fd.error();
  return FileLock(*fd);
}

Result<std::optional<FileLock>> FileLock::tryAcquire(const std::string& target) {
  auto fd = lockFile(target, false);
  if (!fd) return fd.error();
  // The -1 of a busy lock becomes an empty optional, so callers can tell busy from failed.
  if (*fd < 0) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(*fd));
}

// The source gives up its descriptor, so its destructor doesn't release the lock now held here.
FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // Releases the lock this object held before it takes over the other.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the description releases the lock
}

}  // namespace vellomar::base
