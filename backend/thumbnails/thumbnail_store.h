// The thumbnails of one process: listed by its scans, made when the page
// first asks for a listed name, pruned after every rescan, and served by its
// request handler. It keeps the names its current list uses with their
// sources, so the handler can make a file that does not exist yet, or again
// when the other process's prune removed it while this process still shows
// it.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/env.h"
#include "desktop/ports.h"
#include "thumbnails/generation_turns.h"

namespace vellomar::thumbnails {

struct ThumbnailStoreOptions {
  base::EnvLookup env;    // default: the process environment
  std::string cacheDir;   // default: thumbnailCacheDir(env)
  base::Clock* clock = nullptr;
};

class ThumbnailStore final : public desktop::Thumbnails {
 public:
  explicit ThumbnailStore(ThumbnailStoreOptions options = {});

  std::string thumbnailFor(const std::string& path, const desktop::FileInfo& info) override;
  void prune(const std::vector<desktop::Item>& items) override;

  // The cache file of a valid name, made when the current list holds the
  // name, its file is missing and its source is unchanged; nullopt when
  // there is nothing to serve (also for a source that could not be made).
  std::optional<std::string> fileToServe(const std::string& name);

 private:
  struct Source {
    std::string path;
    std::int64_t mtimeUnixNano = 0;
    std::int64_t size = 0;
  };
  base::Result<std::string> dir();
  // The folder was made sure of since the last prune (a scan asks once).
  bool dirReady();

  base::EnvLookup env_;
  std::string fixedDir_;
  base::Clock& clock_;
  std::mutex mu_;          // the name map
  GenerationTurns turns_;  // one generation at a time (one temporary name per process), the newest asked first
  std::map<std::string, Source> listed_;
  std::set<std::string> failed_;
  bool dirReady_ = false;  // listed names whose source could not be made into a thumbnail
};

}  // namespace vellomar::thumbnails
