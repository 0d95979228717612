/*
 * Wraps POSIX file and folder calls for the gallery, reporting failures through fsError as
 * operation, path and errno text. The yes-or-no helpers instead fold a failed lstat or listing
 * into false. Emptiness checks reuse the sorted listing, and copying reuses the create and write
 * helpers, so descriptors opened here carry the same no-follow and close-on-exec flags. The caller
 * owns a descriptor returned by createRegularFile and must close it.
 */
#include "gallery/fs_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/files.h"

namespace vellomar::gallery {

base::Error fsError(std::string_view op, const std::string& path, int errnum) {
  return base::Error::wrap(std::string(op) + " " + path + ": %w", base::Error::fromErrno(errnum));
}

base::Result<std::vector<DirEntry>> listDirSorted(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());  // glibc opens it close-on-exec
  if (d == nullptr) return fsError("open", dir, errno);
  std::vector<DirEntry> entries;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry{std::string(name), false};
    if (e->d_type == DT_DIR) {
      entry.isDir = true;
    } else if (e->d_type == DT_UNKNOWN) {
      // Some file systems leave d_type unset, so lstat decides; a link to a folder still counts as
      // a non-folder.
      entry.isDir = isRealDir(base::joinPath(dir, name));
    }
    entries.push_back(std::move(entry));
    // readdir returns null both at the end and on failure, and only errno tells them apart. Work
    // done in the loop body may have set it, so it is cleared before the next call.
    errno = 0;
  }
  // Saved now because closedir may overwrite errno.
  const int readErr = errno;
  ::closedir(d);
  if (readErr != 0) return fsError("readdirent", dir, readErr);
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

bool isRealDir(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

base::Status removeAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fsError("unlinkat", path, ec.value());
  return base::okStatus();
}

bool isDirEmpty(const std::string& dir) {
  auto entries = listDirSorted(dir);
  // An unreadable folder counts as not empty, which keeps normalization from trying to rmdir it.
  return entries.ok() && entries->empty();
}

base::Result<int> createRegularFile(const std::string& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fsError("open", path, errno);
  return fd;
}

base::Status writeAll(int fd, const std::string& path, std::string_view bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fsError("write", path, errno);
    }
    // write may accept fewer bytes than offered: if 4096 of 65536 go out, the next call starts at
    // offset 4096 with 61440 left.
    off += static_cast<std::size_t>(n);
  }
  return base::okStatus();
}

base::Status copyFile(const std::string& source, const std::string& dest) {
  const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return fsError("open", source, errno);
  auto out = createRegularFile(dest);
  if (!out) {
    ::close(in);
    return out.error();
  }
  base::Status result;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = fsError("read", source, errno);
      break;
    }
    if (n == 0) break;
    if (auto st = writeAll(*out, dest, std::string_view(buf, static_cast<std::size_t>(n))); !st) {
      result = st;
      break;
    }
  }
  ::close(in);
  // Some file systems report a failed write only at close, so its result counts too, but it must
  // not replace an earlier read or write error.
  if (::close(*out) != 0 && result.ok()) result = fsError("close", dest, errno);
  return result;
}

}  // namespace vellomar::gallery
