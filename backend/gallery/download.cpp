/*
 * Collects an HTTP answer in memory under a byte limit, with progress reports. downloadPackage
 * gives the transport two handlers that share its local state: one checks the status and notes the
 * announced length, the other enforces the limit, appends and reports. The transport over the HTTP
 * client maps options and forwards the handlers, so the limit and the error wording stay in
 * downloadPackage.
 */
#include "gallery/download.h"

#include <algorithm>
#include <optional>

#include "httpclient/client.h"

namespace vellomar::gallery {

namespace json = base::json;

json::Ordered toJson(const DownloadProgress& p) {
  json::Ordered out = json::Ordered::object();
  out["received"] = p.Received;
  if (p.Total != 0) out["total"] = p.Total;
  if (p.Percent != 0) out["percent"] = p.Percent;
  return out;
}

namespace {

base::Error tooLarge(const DownloadLimits& limits) {
  return base::Error(limits.noun + " exceeds " + std::to_string(limits.maxMB) + " MB");
}

// An unknown total gives 0, the division rounds down (2 of 3 is 66), and a body longer than
// announced stays at 100 (10 of 5 would be 200).
int percentOf(std::int64_t received, std::int64_t total) {
  if (total <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>(100, received * 100 / total));
}

httpclient::ClientOptions clientOptions(const TransportOptions& options) {
  httpclient::ClientOptions o;
  o.timeout = options.timeout;
  o.maxRedirects = options.maxRedirects;
  o.noProxy = options.noProxy;
  return o;
}

class HttpPackageTransport final : public PackageTransport {
 public:
  explicit HttpPackageTransport(const TransportOptions& options)
      : client_(clientOptions(options)), cancel_(options.cancel), protocols_(options.protocols) {}

  base::Status get(const std::string& url, const Handlers& handlers) override {
    httpclient::DownloadRequest request;
    request.url = url;
    request.cancel = cancel_;
    request.cancelToo = handlers.cancel;
    request.protocols = protocols_;
    // downloadPackage counts the bytes against its own limit and words the
    // error itself.
    request.maxBodyBytes = httpclient::kNoBodyCap;
    request.handlers.onHeaders = handlers.onHeaders;
    request.handlers.onChunk = handlers.onChunk;
    return client_.download(request);
  }

 private:
  httpclient::CurlClient client_;
  // Not owned: a signal given here must stay alive while transfers run.
  const base::StopSignal* cancel_;
  std::string protocols_;
};

}  // namespace

std::shared_ptr<PackageTransport> newCurlPackageTransport(TransportOptions options) {
  return std::make_shared<HttpPackageTransport>(options);
}

base::Result<std::string> downloadPackage(PackageTransport& transport, const std::string& url,
                                          const ProgressFunc& progress, const DownloadLimits& limits,
                                          const base::StopSignal* cancel) {
  std::string body;
  std::int64_t total = 0;
  bool headersSeen = false;
  // Errors of our own end the transfer and are returned without context.
  std::optional<base::Error> own;
  // `progress` may be empty, and calling an empty std::function throws.
  auto report = [&](const DownloadProgress& p) {
    if (progress) progress(p);
  };

  PackageTransport::Handlers handlers;
  handlers.cancel = cancel;
  handlers.onHeaders = [&](int code, const std::string& status, std::int64_t contentLength) -> base::Status {
    if (code < 200 || code > 299) {
      own = base::Error("download " + limits.noun + ": " + status);
      return *own;
    }
    headersSeen = true;
    // Both -1 (no length announced) and 0 become 0, which the reports use for an unknown total.
    total = contentLength > 0 ? contentLength : 0;
    report({0, total, 0});
    return base::okStatus();
  };
  handlers.onChunk = [&](std::string_view chunk) -> base::Status {
    if (chunk.empty()) return base::okStatus();
    // Tested with the size the body would reach, before the append and the report, so a refused
    // piece is neither kept nor reported. Exactly maxBytes still passes.
    const std::int64_t count = static_cast<std::int64_t>(body.size() + chunk.size());
    if (count > limits.maxBytes) {
      own = tooLarge(limits);
      return *own;
    }
    body.append(chunk);
    report({count, total, percentOf(count, total)});
    return base::okStatus();
  };

  if (auto st = transport.get(url, handlers); !st) {
    // Checked first because the transport returns our own refusals as failures too; wrapping them
    // would turn a 404 into "download gallery resource: download gallery resource: 404 Not Found".
    if (own) return *own;
    return base::Error::wrap((headersSeen ? "read " : "download ") + limits.noun + ": %w", st.error());
  }
  // Reached when a transport reports success without ever calling onHeaders; an empty body after
  // good headers is a valid result.
  if (!headersSeen) return base::Error("download " + limits.noun + ": no answer");
  if (static_cast<std::int64_t>(body.size()) > limits.maxBytes) return tooLarge(limits);
  return body;
}

}  // namespace vellomar::gallery
