// The installer download: the page's request, checked against the release
// feed, streamed into the update folder with a SHA-256 and progress events,
// and renamed into place only once its size and digest match the feed's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/env.h"
#include "base/json.h"
#include "base/result.h"
#include "httpclient/client.h"
#include "updates/service.h"

namespace vellomar::updates {

inline constexpr base::Duration kDownloadTimeout = std::chrono::minutes(30);
inline constexpr long kDownloadChunkBytes = 131'072;
inline constexpr base::Duration kProgressInterval = std::chrono::milliseconds(120);
// The most an installer download may bring when the release feed names no
// size (the feed's size, when it names one, is the cap).
inline constexpr std::int64_t kUnsizedDownloadLimit = 512LL * 1024 * 1024;

struct AppUpdateDownloadRequest {
  std::string DownloadURL;  // "downloadUrl"
  std::string Version;      // "version"
  std::string SHA256;       // "sha256"
  std::string FileName;     // "fileName"
};
// Keys in any case; a value of the wrong type is an error.
base::Result<AppUpdateDownloadRequest> decodeDownloadRequest(const base::json::Node& n);

struct AppUpdateDownloadResult {
  std::string Path;
  std::string FileName;
  std::int64_t SizeBytes = 0;
  std::string SHA256;  // lower case
};
base::json::Ordered toJson(const AppUpdateDownloadResult& r);

struct DownloadProgress {
  std::string version;
  std::int64_t received = 0;
  std::int64_t total = -1;  // -1: no length announced
  int percent = 0;
  bool done = false;
};
base::json::Ordered toJson(const DownloadProgress& p);
// trunc(received / total × 100) within 0..100; 0 when total ≤ 0; 100 when done.
int progressPercent(std::int64_t received, std::int64_t total, bool done);

// "Vellomar-Setup-<version>.deb" for a blank wish; otherwise the wish's last
// path element with every run of bytes outside [A-Za-z0-9._-] made one "-",
// and ".deb" appended when it does not end so (any case).
std::string sanitizeUpdateInstallerName(std::string_view wished, std::string_view version);

// <cache>/Vellomar/updates, else <config>/Vellomar/updates; not created.
base::Result<std::string> appUpdateDownloadDir(const base::EnvLookup& env);
// Creates the folder (and its parents) and makes it 0700.
base::Status ensurePrivateDir(const std::string& dir);

// "download url is required", "invalid download url", "unsupported download
// url" (plain http only to the test switch's origin).
base::Status checkDownloadURL(std::string_view url, const ServiceAccess& access);
// The digest trimmed and lower-cased: "installer sha256 is required",
// "installer sha256 must be 64 hexadecimal digits".
base::Result<std::string> checkSHA256(std::string_view sha256);

// The lower-case SHA-256 of a file's bytes and its size.
struct FileDigest {
  std::int64_t size = 0;
  std::string sha256;
};
base::Result<FileDigest> digestFile(const std::string& path);

// What the release feed promises about the installer.
struct InstallerSource {
  std::string url;
  std::string sha256;         // lower case, 64 digits
  std::int64_t sizeBytes = 0;  // 0: not announced
};

struct DownloadContext {
  httpclient::Client* client = nullptr;
  std::string folder;          // exists
  std::string protocols = "https";
  std::string userAgent;       // "Vellomar/<version>"
  base::Clock* clock = nullptr;
  const base::StopSignal* cancel = nullptr;
  std::function<void(const DownloadProgress&)> emit;  // optional
  std::int64_t unsizedLimit = kUnsizedDownloadLimit;  // without a size from the feed
};

// Streams the installer into <folder>/<name>.download and renames it to
// <folder>/<name> once its size and digest match; on any failure nothing of
// it is left and an older file of that name stays as it was. Without a size
// from the feed, a body past ctx.unsizedLimit ends the download with
// "update download exceeds <n> MiB and the release feed gives no size".
base::Result<AppUpdateDownloadResult> downloadInstaller(const DownloadContext& ctx, const InstallerSource& source,
                                                        const std::string& fileName, const std::string& version);

// One process's downloads: at most one at a time, each checked against the
// feed, and the record of the last verified one that the hand-over insists on.
class Updater {
 public:
  struct Deps {
    std::shared_ptr<httpclient::Client> feedClient;      // the release check's (12 s)
    std::shared_ptr<httpclient::Client> downloadClient;  // the installer's (30 min)
    ServiceAccess access;
    std::string currentVersion;  // trimmed, never blank
    base::EnvLookup env;
    base::Clock* clock = nullptr;
    std::function<void(const DownloadProgress&)> emit;
    std::int64_t unsizedLimit = kUnsizedDownloadLimit;
  };
  explicit Updater(Deps deps) : deps_(std::move(deps)) {}

  const Deps& deps() const { return deps_; }
  base::Result<AppUpdateDownloadResult> download(const AppUpdateDownloadRequest& request,
                                                 const base::StopSignal* cancel = nullptr);
  // The installer at the path when it is this process's last verified
  // download, unchanged: its canonical path.
  base::Result<std::string> verifiedInstaller(std::string_view path);

 private:
  base::Result<AppUpdateDownloadResult> downloadChecked(const AppUpdateDownloadRequest& request,
                                                        const std::string& sha256, const base::StopSignal* cancel);

  Deps deps_;
  std::mutex mu_;
  bool running_ = false;
  std::optional<AppUpdateDownloadResult> verified_;
};

}  // namespace vellomar::updates
