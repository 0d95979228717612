// The release feed of the maker's web service: the manifest of the latest
// release, the release derived from it, and the download address of a
// storage key.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "httpclient/client.h"
#include "updates/service.h"

namespace vellomar::updates {

// The platform keys of this build's installer, tried in order.
inline constexpr const char* kPlatformKeys[] = {"linux-x64", "linux-amd64"};
inline constexpr const char* kReleaseCheckPath = "/app/releases/latest?platform=linux-x64";
inline constexpr std::size_t kManifestMaxBytes = 1'048'576;
inline constexpr base::Duration kReleaseCheckTimeout = std::chrono::seconds(12);

struct ReleaseFile {
  std::string url;
  std::string key;
  std::string objectKey;
  std::string sha256;
  std::int64_t sizeBytes = 0;
};

struct ReleaseManifest {
  std::string latestVersion;
  std::string version;
  std::string downloadUrl;
  std::string sha256;
  std::int64_t sizeBytes = 0;
  std::map<std::string, ReleaseFile> files;
};

// Keys in any case (the later one wins), unknown keys ignored; a value of
// the wrong type (a float or a text for a size) fails the whole decode.
base::Result<ReleaseManifest> decodeReleaseManifest(std::string_view body);

// The first release file of this platform; an empty one when none.
ReleaseFile selectAppReleaseFile(const ReleaseManifest& m);

// base + "/app/releases/download?key=" + the key escaped as a query value,
// for a key under "app/releases/"; empty for any other key.
std::string releaseDownloadURLFromKey(std::string_view baseURL, std::string_view key);

struct AppRelease {
  std::string currentVersion;
  std::string latestVersion;
  std::string downloadURL;
  std::string sha256;
  std::int64_t sizeBytes = 0;
};

AppRelease deriveAppRelease(const ReleaseManifest& m, std::string_view baseURL, std::string_view currentVersion);

// GET <base>/app/releases/latest?platform=linux-x64 (https only, except to
// the test switch's origin). Failures: the client's transport text, "release
// check returned HTTP %d", or the manifest's decoding error.
base::Result<AppRelease> fetchLatestAppRelease(httpclient::Client& client, const ServiceAccess& access,
                                               std::string_view currentVersion,
                                               const base::StopSignal* cancel = nullptr);

}  // namespace vellomar::updates
