/*
 * Names, writes and prunes the files of the thumbnail cache. The name is derived from the source's
 * path, time and size, so a changed source gets a new file instead of an update to the old one.
 * generateThumbnail reads, decodes, crops and encodes the source, then renames a finished
 * temporary file into place; the folder must exist by then, which ensurePrivateDir sees to. The
 * same name test decides what an address may refer to and what pruning may delete. The only state
 * is the folder itself.
 */
#include "thumbnails/thumbnail_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/files.h"
#include "base/folders.h"
#include "base/path_clean.h"
#include "base/text.h"
#include "desktop/content_hash.h"
#include "shellitems/png_codec.h"
#include "thumbnails/resize.h"

namespace vellomar::thumbnails {

namespace {

// 256 MiB, passed to base::readFile as the limit for a source.
constexpr std::size_t kMaxSourceBytes = std::size_t{256} << 20;
constexpr int kJpegQuality = 82;
constexpr std::int64_t kStaleTempSeconds = 3600;

// Looks only at the last path component, so a dot in a folder name does not count: "/a.b/photo"
// has no extension. The result includes the dot.
std::string lowerExtension(std::string_view path) {
  const std::string base = base::baseName(path);
  const std::size_t dot = base.rfind('.');
  return dot == std::string::npos ? "" : base::asciiLower(std::string_view(base).substr(dot));
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// write may take only part of the data: if 4 of 10 bytes go out, the loop continues with the other
// 6. An interrupted call is repeated.
base::Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error::fromErrno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return base::okStatus();
}

bool pathExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string thumbnailOutputExtension(std::string_view sourcePath) {
  const std::string ext = lowerExtension(sourcePath);
  return ext == ".gif" || ext == ".png" ? ".png" : ".jpg";
}

bool isThumbnailSourceExtension(std::string_view extension) {
  const std::string ext = base::asciiLower(extension);
  return ext == ".gif" || ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

std::string thumbnailCacheFileName(std::string_view path, std::int64_t mtimeUnixNano, std::int64_t size,
                                   KeyStyle style) {
  std::string key = style == KeyStyle::Windows ? base::toLower(base::cleanWindowsPath(path))
                                               : base::cleanPosixPath(path);
  // A path cannot contain NUL, so the separators keep different inputs apart: path "a1" with time
  // 2 and path "a" with time 12 would otherwise join to the same text.
  key += '\0';
  key += std::to_string(mtimeUnixNano);
  key += '\0';
  key += std::to_string(size);
  key += '\0';
  // With the side length in the key, a change of thumbnail size leads to new names and old files
  // are not reused.
  key += std::to_string(kThumbnailSize);
  return desktop::sha256Hex(key).substr(0, 32) + thumbnailOutputExtension(path);
}

// 36 is 32 digits plus a four-character extension. Upper-case digits are refused, as is any name
// with a path separator among its digits.
bool isThumbnailCacheFileName(std::string_view name) {
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < 32; ++i) {
    if (!isHexDigit(name[i])) return false;
  }
  const std::string ext = base::asciiLower(name.substr(32));
  return ext == ".jpg" || ext == ".png";
}

// The prefix is optional, so a bare file name is accepted too.
std::string thumbnailFileNameFromURI(std::string_view uri) {
  std::string_view rest = base::trimView(uri);
  if (base::startsWith(rest, kThumbnailURIPrefix)) rest.remove_prefix(kThumbnailURIPrefix.size());
  if (rest.empty() || rest.find('/') != std::string_view::npos || rest.find('\\') != std::string_view::npos) {
    return "";
  }
  return isThumbnailCacheFileName(rest) ? std::string(rest) : "";
}

base::Status ensurePrivateDir(const std::string& dir) {
  // Makes one level only, so the parent must exist. A folder that is already there, perhaps made
  // by the other process, goes on to the checks below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Error::wrap("create thumbnail folder: %w", base::Error::fromErrno(errno));
  }
  struct stat st{};
  // lstat looks at the entry itself, so a symbolic link is refused even when it leads to a folder.
  if (::lstat(dir.c_str(), &st) != 0) return base::Error::wrap("stat thumbnail folder: %w", base::Error::fromErrno(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return base::Error("thumbnail folder is not a folder of this user: " + dir);
  }
  // The mask includes the set-id and sticky bits, so a mode such as 02700 is reset as well.
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    return base::Error::wrap("narrow thumbnail folder: %w", base::Error::fromErrno(errno));
  }
  return base::okStatus();
}

base::Result<std::string> thumbnailCacheDir(const base::EnvLookup& env) {
  auto app = base::appCacheDir(env);
  if (!app) return app.error();
  const std::string dir = base::joinPath(*app, "thumbnails");
  if (auto made = ensurePrivateDir(dir); !made) return made.error();
  return dir;
}

base::Status writeThumbnail(const std::string& temporaryPath, const std::string& destination, const Image& image) {
  // The format follows the destination because the temporary path ends in ".tmp".
  base::Result<std::string> bytes = lowerExtension(destination) == ".png"
                                        ? shellitems::encodePNG(image)
                                        : encodeJPEG(flattenThumbnail(image), kJpegQuality);
  if (!bytes) return bytes.error();
  // O_TRUNC discards what an earlier process with the same id may have left, and O_NOFOLLOW makes
  // the open fail on a symbolic link. The mode applies only when the file is created.
  const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::Error::wrap("open thumbnail: %w", base::Error::fromErrno(errno));
  base::Status wrote = writeAll(fd, *bytes);
  // A failed close counts as a failed write, but an earlier write error is kept. The temporary
  // file is left for the caller to remove.
  if (::close(fd) != 0 && wrote) wrote = base::Error::wrap("close thumbnail: %w", base::Error::fromErrno(errno));
  return wrote;
}

base::Status generateThumbnail(const std::string& sourcePath, const std::string& destination) {
  auto bytes = base::readFile(sourcePath, kMaxSourceBytes);
  if (!bytes) return bytes.error();
  auto decoded = decodeThumbnailSource(*bytes);
  if (!decoded) return decoded.error();
  const Image thumbnail = resizeCoverNRGBA(*decoded, kThumbnailSize);
  // Being in the destination's folder, the temporary file can be renamed atomically, so a reader
  // never finds a half-written thumbnail. Two threads of one process must not make the same
  // destination at once, since they would share this name.
  const std::string temporary = destination + "." + std::to_string(::getpid()) + ".tmp";
  if (auto wrote = writeThumbnail(temporary, destination, thumbnail); !wrote) {
    ::unlink(temporary.c_str());
    return wrote;
  }
  if (::rename(temporary.c_str(), destination.c_str()) != 0) {
    // Saved first because unlink may change errno.
    const int err = errno;
    ::unlink(temporary.c_str());
    if (pathExists(destination)) return base::okStatus();
    return base::Error::wrap("move thumbnail: %w", base::Error::fromErrno(err));
  }
  return base::okStatus();
}

void pruneThumbnailDir(const std::string& dir, const std::set<std::string>& keep, std::int64_t nowUnixSec) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    const std::string path = base::joinPath(dir, name);
    struct stat st{};
    // An entry that vanished since it was listed, for instance through the other process's prune,
    // is skipped.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (isThumbnailCacheFileName(name)) {
      if (keep.count(name) == 0) ::unlink(path.c_str());
      continue;
    }
    // Matches a cache name followed by more text and ".tmp", as generateThumbnail builds it.
    const bool leftTemporary = base::endsWith(name, ".tmp") && name.size() > 36 &&
                               isThumbnailCacheFileName(std::string_view(name).substr(0, 36));
    // A younger temporary file may still be in use by another process, so it stays; one of exactly
    // 3600 seconds stays too.
    if (leftTemporary && nowUnixSec - st.st_mtime > kStaleTempSeconds) ::unlink(path.c_str());
  }
}

}  // namespace vellomar::thumbnails
