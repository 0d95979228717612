/*
 * Connects folder scans with the page's requests for thumbnails. thumbnailFor records a name with
 * its source, fileToServe later makes the file for a recorded name, and prune drops records and
 * files that the given items no longer use. mu_ guards the two name collections and the folder
 * flag; it is held only for those and not during file work, while turns_ orders the slow
 * generation.
 */
#include "thumbnails/thumbnail_store.h"

#include <sys/stat.h>

#include <set>

#include "base/files.h"
#include "thumbnails/thumbnail_files.h"

namespace vellomar::thumbnails {

namespace {

std::string extensionOf(const std::string& path) {
  const std::string base = base::baseName(path);
  const std::size_t dot = base.rfind('.');
  return dot == std::string::npos ? "" : base.substr(dot);
}

bool isRegularFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// The clock is kept by reference and must outlive the store. clock_ is declared before turns_,
// which is constructed from it.
ThumbnailStore::ThumbnailStore(ThumbnailStoreOptions options)
    : env_(options.env ? std::move(options.env) : base::processEnv()),
      fixedDir_(std::move(options.cacheDir)),
      clock_(options.clock != nullptr ? *options.clock : base::systemClock()),
      turns_(clock_) {}

base::Result<std::string> ThumbnailStore::dir() {
  if (fixedDir_.empty()) return thumbnailCacheDir(env_);
  if (auto made = ensurePrivateDir(fixedDir_); !made) return made.error();
  return fixedDir_;
}

// The folder is checked outside the lock, so two threads may both do it; the second finds the
// folder already there. A failure is not remembered and the next call tries again.
bool ThumbnailStore::dirReady() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (dirReady_) return true;
  }
  const bool ready = dir().ok();
  std::lock_guard<std::mutex> lock(mu_);
  dirReady_ = ready;
  return ready;
}

std::string ThumbnailStore::thumbnailFor(const std::string& path, const desktop::FileInfo& info) {
  if (info.isDirectory || !isThumbnailSourceExtension(extensionOf(path))) return "";
  if (!dirReady()) return "";
  // Only listed here; the file is made when the page first asks for it.
  const std::string name = thumbnailCacheFileName(path, info.mtimeUnixNano(), info.size);
  std::lock_guard<std::mutex> lock(mu_);
  listed_[name] = Source{path, info.mtimeUnixNano(), info.size};
  return std::string(kThumbnailURIPrefix) + name;
}

void ThumbnailStore::prune(const std::vector<desktop::Item>& items) {
  std::set<std::string> keep;
  for (const desktop::Item& item : items) {
    const std::string name = thumbnailFileNameFromURI(item.ThumbnailURI);
    if (!name.empty()) keep.insert(name);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    dirReady_ = false;  // made sure of again by the next scan
    // erase returns the following element, so the loop goes on without touching a removed
    // iterator.
    for (auto it = listed_.begin(); it != listed_.end();) {
      it = keep.count(it->first) != 0 ? std::next(it) : listed_.erase(it);
    }
    for (auto it = failed_.begin(); it != failed_.end();) {
      it = keep.count(*it) != 0 ? std::next(it) : failed_.erase(it);
    }
  }
  auto folder = dir();
  if (folder) pruneThumbnailDir(*folder, keep, clock_.unixMillis() / 1000);
}

std::optional<std::string> ThumbnailStore::fileToServe(const std::string& name) {
  if (!isThumbnailCacheFileName(name)) return std::nullopt;
  auto folder = dir();
  if (!folder) return std::nullopt;
  const std::string file = base::joinPath(*folder, name);
  // A file already on disk is served even if this process has not listed its name.
  if (isRegularFile(file)) return file;
  Source source;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = listed_.find(name);
    if (it == listed_.end() || failed_.count(name) != 0) return std::nullopt;
    // Copied while locked, because a prune may erase the entry once the lock is gone.
    source = it->second;
  }
  struct stat st{};
  if (::stat(source.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  // The name stands for one version of the source. Making it from a changed file would store the
  // new picture under the old version's name.
  if (mtime != source.mtimeUnixNano || st.st_size != source.size) return std::nullopt;
  // Held until the function returns, so it covers the generation and the recording of a failure.
  GenerationTurns::Turn generating = turns_.take();
  // Checked again because another request or process may have made the file while this one waited
  // for its turn.
  if (isRegularFile(file)) return file;
  if (!generateThumbnail(source.path, file)) {
    // The same source fails the same way: not tried again until it changes
    // (and so gets a new name).
    std::lock_guard<std::mutex> lock(mu_);
    failed_.insert(name);
    return std::nullopt;
  }
  return file;
}

}  // namespace vellomar::thumbnails
