/*
 * Unpacks a ZIP archive held in memory into a staging folder, and separately moves a finished
 * folder over the live one. Extraction runs in two passes: the first checks the names and picks
 * the root, and only after it succeeds is staging cleared and written by the second. The swap is a
 * call of its own, to be made once extraction has succeeded. It prefers one atomic exchange and
 * falls back to two renames.
 */
#include "gallery/zip_extract.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/files.h"
#include "base/path_clean.h"
#include "base/text.h"
#include "gallery/fs_ops.h"

namespace vellomar::gallery {

namespace {

base::Error zipError(zip_error_t* err) { return base::Error(zip_error_strerror(err)); }

struct ArchiveCloser {
  // zip_discard closes the archive without writing anything back, which suits one opened
  // read-only.
  void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// Opens the bytes as an archive; they must outlive it.
base::Result<Archive> openArchive(std::string_view bytes, const ArchiveWording& wording) {
  auto fail = [&](base::Error cause) { return base::Error::wrap(wording.open + ": %w", cause); };
  zip_error_t err;
  zip_error_init(&err);
  if (bytes.empty()) {
    // libzip reads zero bytes as an empty archive; an empty body is no package.
    zip_error_set(&err, ZIP_ER_NOZIP, 0);
    // The message is built before zip_error_fini, which releases the text that err may hold.
    base::Error e = fail(zipError(&err));
    zip_error_fini(&err);
    return e;
  }
  // The 0 tells libzip not to free the buffer, which stays the caller's.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (src == nullptr) {
    base::Error e = fail(zipError(&err));
    zip_error_fini(&err);
    return e;
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (za == nullptr) {
    zip_source_free(src);  // still ours after a failed open
    base::Error e = fail(zipError(&err));
    zip_error_fini(&err);
    return e;
  }
  zip_error_fini(&err);
  return Archive(za);
}

bool isSymlinkEntry(zip_t* za, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
  // Archives made on Unix keep the file mode in the upper 16 bits. Attributes of 0xA1FF0000 shift
  // down to 0xA1FF, the mode of a symbolic link with permissions 0777.
  return opsys == ZIP_OPSYS_UNIX && S_ISLNK(static_cast<mode_t>(attributes >> 16));
}

base::Error renameError(const std::string& from, const std::string& to, int errnum) {
  return base::Error::wrap("rename " + from + " " + to + ": %w", base::Error::fromErrno(errnum));
}

// scan() has to succeed before run(), since it fills names_ and prefix_. It adds one name per
// entry in archive order, so names_[i] always describes entry i. The archive handle and the
// options are borrowed and must outlive the object.
class Extractor {
 public:
  Extractor(zip_t* za, std::string root, const ExtractOptions& options)
      : za_(za), root_(std::move(root)), options_(options) {}

  // Every stored name, checked before anything is written.
  base::Status scan() {
    const zip_int64_t count = zip_get_num_entries(za_, 0);
    if (count < 0) return base::Error(options_.wording.open + ": no entries");
    // The cast is sound because negative counts have returned already. A count equal to the limit
    // passes: with the default, 10000 entries are accepted and 10001 refused.
    if (static_cast<std::uint64_t>(count) > options_.limits.maxEntries) {
      return base::Error(options_.wording.package + " has more than " +
                         base::formatInt(static_cast<std::int64_t>(options_.limits.maxEntries)) + " entries");
    }
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
      const char* raw = zip_get_name(za_, i, ZIP_FL_ENC_RAW);
      if (raw == nullptr) return base::Error(zip_strerror(za_));
      const std::string stored = raw;
      const auto cleaned = cleanEntryName(stored);
      if (!cleaned || isSymlinkEntry(za_, i)) return base::Error(options_.wording.unsafeEntry + ": " + stored);
      std::string slashed = stored;
      // Whether an entry is a folder is read from the stored name: "a\b\" becomes "a/b/" here, and
      // the final slash marks it.
      std::replace(slashed.begin(), slashed.end(), '\\', '/');
      names_.push_back({*cleaned, base::endsWith(slashed, "/")});
    }
    // Runs after the loop because the choice needs the full list. Without a function the prefix
    // stays empty and matches every name.
    if (options_.selectRoot) prefix_ = options_.selectRoot(names_);
    return base::okStatus();
  }

  base::Status run() {
    for (zip_uint64_t i = 0; i < names_.size(); ++i) {
      const ArchiveName& name = names_[i];
      if (!base::startsWith(name.cleaned, prefix_)) continue;  // outside the chosen root, or the root itself
      // With the prefix "D/", the entry "D/wallpapers/noon.jpg" lands at "wallpapers/noon.jpg"
      // under the root.
      const std::string target = base::joinPath(root_, name.cleaned.substr(prefix_.size()));
      if (name.isFolder) {
        if (auto st = base::mkdirAll(target); !st) return st;
        continue;
      }
      // A ZIP need not list its folders, so a file's parent is made here even if no folder entry
      // came before it.
      if (auto st = base::mkdirAll(base::dirName(target)); !st) return st;
      if (auto st = writeEntry(i, target); !st) return st;
    }
    return base::okStatus();
  }

 private:
  base::Status writeEntry(zip_uint64_t index, const std::string& target) {
    zip_file_t* zf = zip_fopen_index(za_, index, 0);
    if (zf == nullptr) return base::Error(zip_strerror(za_));
    auto fd = createRegularFile(target);
    if (!fd) {
      zip_fclose(zf);
      return fd.error();
    }
    base::Status result;
    char buf[65536];
    for (;;) {
      const zip_int64_t n = zip_fread(zf, buf, sizeof buf);
      if (n < 0) {
        result = base::Error(zip_file_strerror(zf));
        break;
      }
      if (n == 0) break;
      // Counts bytes really unpacked, over all entries together, and not the sizes the archive
      // declares. The check comes before the write, so the chunk that crosses the limit never
      // reaches the disk.
      written_ += static_cast<std::uint64_t>(n);
      if (written_ > options_.limits.maxBytes) {
        result = base::Error(options_.wording.package + " expands beyond " +
                             base::formatInt(static_cast<std::int64_t>(options_.limits.maxBytes / (1024 * 1024))) +
                             " MB");
        break;
      }
      if (auto st = writeAll(*fd, target, std::string_view(buf, static_cast<std::size_t>(n))); !st) {
        result = st;
        break;
      }
    }
    zip_fclose(zf);
    // close may report a write error that was held back. It stands first in the condition so that
    // the descriptor is closed in any case, and its error is kept only when no earlier one exists.
    if (::close(*fd) != 0 && result.ok()) result = fsError("close", target, errno);
    return result;
  }

  zip_t* za_;
  std::string root_;
  const ExtractOptions& options_;
  std::vector<ArchiveName> names_;
  std::string prefix_;
  std::uint64_t written_ = 0;
};

}  // namespace

// A destructor cannot return a failure, so the result is dropped.
RemoveOnExit::~RemoveOnExit() { (void)removeAll(path_); }

std::optional<std::string> cleanEntryName(std::string_view stored) {
  std::string name(stored);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (base::windowsVolumeNameLength(name) > 0) return std::nullopt;  // "C:x", "C:/x"
  std::string cleaned = base::cleanPosixPath(name);
  // Steps inside the name are resolved first: "a/../b" becomes "b" and passes, while "a/../../b"
  // becomes "../b" and is refused. The test is by prefix, so a name such as "..x" is refused too.
  if (cleaned == "." || base::startsWith(cleaned, "..") || base::startsWith(cleaned, "/")) return std::nullopt;
  return cleaned;
}

base::Status extractArchive(std::string_view bytes, const std::string& staging, const ExtractOptions& options) {
  auto archive = openArchive(bytes, options.wording);
  if (!archive) return archive.error();
  Extractor extractor(archive->get(), staging, options);
  if (auto st = extractor.scan(); !st) return st;
  // Clears what an earlier run may have left, so that old files do not mix with the new ones.
  if (auto st = removeAll(staging); !st) return st;
  if (auto st = base::mkdirAll(staging); !st) return st;
  if (auto st = extractor.run(); !st) {
    (void)removeAll(staging);
    return st;
  }
  return base::okStatus();
}

base::Status swapFolderIntoPlace(const std::string& staging, const std::string& live) {
  // With nothing live there is nothing to exchange, and a plain rename is enough.
  if (!pathExists(live)) {
    if (::rename(staging.c_str(), live.c_str()) != 0) return renameError(staging, live, errno);
    return base::okStatus();
  }
  // Exchange the two in one step: the previous folder stays whole until the
  // new one is in place, and ends up at the staging path.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) == 0) return base::okStatus();
  const int err = errno;
  // These two codes mean that the file system or the kernel cannot exchange; other errors would
  // hit the fallback as well and are reported at once.
  if (err != EINVAL && err != ENOSYS) return renameError(staging, live, err);
  return swapFolderByRenames(staging, live);
}

base::Status swapFolderByRenames(const std::string& staging, const std::string& live) {
  // No package's staging folder has this name (ids ending ".tmp" are refused).
  const std::string aside = live + ".tmp.tmp";
  // A leftover folder with content at this path would make the first rename fail.
  if (auto st = removeAll(aside); !st) return st;
  if (::rename(live.c_str(), aside.c_str()) != 0) return renameError(live, aside, errno);
  // Between the two renames nothing stands at the live path, which is the price of doing without
  // the exchange.
  if (::rename(staging.c_str(), live.c_str()) != 0) {
    // Saved first, because the rename back may overwrite errno and the caller needs the original
    // cause.
    const int e = errno;
    (void)::rename(aside.c_str(), live.c_str());
    return renameError(staging, live, e);
  }
  (void)removeAll(aside);
  return base::okStatus();
}

}  // namespace vellomar::gallery
