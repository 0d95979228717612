// Downloading a theme package into memory with progress reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"

namespace vellomar::gallery {

inline constexpr std::int64_t kDownloadLimitBytes = 83'886'080;  // 80 MiB
inline constexpr std::int64_t kDownloadLimitMB = 80;
inline constexpr auto kDownloadTimeout = std::chrono::seconds(60);

struct DownloadProgress {
  std::int64_t Received = 0;
  std::int64_t Total = 0;  // the announced length, 0 when unknown
  int Percent = 0;         // 0 to 100
  bool operator==(const DownloadProgress&) const = default;
};
// "received" always; "total" and "percent" only when not 0.
base::json::Ordered toJson(const DownloadProgress& progress);

using ProgressFunc = std::function<void(const DownloadProgress&)>;

// One streamed GET of a download address.
class PackageTransport {
 public:
  struct Handlers {
    // Once, for the final answer, before any of its body: the status code,
    // the status text ("404 Not Found") and the announced length (-1 when
    // none). An error ends the transfer.
    std::function<base::Status(int code, const std::string& status, std::int64_t contentLength)> onHeaders;
    // Each piece of the body of that answer. An error ends the transfer.
    std::function<base::Status(std::string_view chunk)> onChunk;
    // Closing it aborts this transfer too, besides the transport's own signal.
    const base::StopSignal* cancel = nullptr;
  };
  virtual ~PackageTransport() = default;
  // A handler's error comes back as it is; transport failures carry only
  // libcurl's short text, never the address.
  virtual base::Status get(const std::string& url, const Handlers& handlers) = 0;
};

struct TransportOptions {
  base::Duration timeout = kDownloadTimeout;  // the whole exchange, body included
  int maxRedirects = 10;
  // Downloads are https only; loopback tests widen this to "http,https".
  std::string protocols = "https";
  std::string noProxy;  // CURLOPT_NOPROXY; empty leaves it to the environment
  const base::StopSignal* cancel = nullptr;  // closing it aborts a transfer
};

// The program's HTTP client as the transport (its streamed download): TLS
// verification on, close-on-exec sockets. The size limit is downloadPackage's.
std::shared_ptr<PackageTransport> newCurlPackageTransport(TransportOptions options = {});

// What a download may bring and how its failures are worded: "download
// <noun>: <cause>" before the answer, "read <noun>: <cause>" during its body,
// "<noun> exceeds <maxMB> MB" past the cap.
struct DownloadLimits {
  std::int64_t maxBytes = kDownloadLimitBytes;
  std::int64_t maxMB = kDownloadLimitMB;
  std::string noun = "gallery resource";
};

// GETs the address as given (no headers of our own) and returns the body.
// Reports (0, total, 0) once the answer's headers arrived, then after every
// piece of body; refuses more than the cap (80 MiB for themes). Closing
// `cancel` aborts the transfer.
base::Result<std::string> downloadPackage(PackageTransport& transport, const std::string& url,
                                          const ProgressFunc& progress, const DownloadLimits& limits = {},
                                          const base::StopSignal* cancel = nullptr);

}  // namespace vellomar::gallery
