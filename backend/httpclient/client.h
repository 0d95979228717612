// The HTTP client behind every outside request of the program.
//
// Client is an interface so that services can be handed fakes; CurlClient is
// the real one. Every request is a GET with a whole-request time-out fixed
// when the client is built, and a body cap (kDefaultMaxBodyBytes unless the
// request names its own). Any HTTP status is an answer (callers word their
// own status errors from Response::status); only transport failures are
// errors, and their texts are libcurl's own short descriptions ("Timeout was
// reached", "Couldn't connect to server"), which never name the address or
// the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace vellomar::httpclient {

struct Header {
  std::string name;
  std::string value;
};

// Receives the body of a 2xx answer piece by piece instead of
// Response::body. An error ends the transfer, and get() returns it as is.
using BodySink = std::function<base::Status(std::string_view chunk)>;

// The body a request reads when it names no cap of its own. An answer
// that runs past it is an error (bodyTooLarge), never a body cut short.
inline constexpr std::size_t kDefaultMaxBodyBytes = 16 * 1024 * 1024;
// A cap that reads any length (for a caller that counts the bytes itself).
inline constexpr std::size_t kNoBodyCap = static_cast<std::size_t>(-1);

struct Request {
  std::string url;               // http or https only
  std::vector<Header> headers;   // sent as given (User-Agent, Accept, ...)
  // 0 reads up to kDefaultMaxBodyBytes, and more fails. Otherwise at most
  // this many bytes are read; the rest is not fetched and the answer is
  // marked truncated (not an error).
  std::size_t maxBodyBytes = 0;
  BodySink sink;                              // optional streaming body
  const base::StopSignal* cancel = nullptr;   // closing it aborts the transfer
  // The schemes the request may use ("http,https" or "https"). Redirects
  // keep to them, and an https request follows https redirects only.
  std::string protocols = "http,https";
};

// A streamed GET for downloads: the final answer's headers first, then its
// body piece by piece, with progress reports, a size cap and a cancel.
struct DownloadHandlers {
  // Once, for the final answer (any status), before any of its body: the
  // status code, the status text ("404 Not Found") and the announced length
  // (-1 when none). An error ends the transfer.
  std::function<base::Status(int code, const std::string& status, std::int64_t contentLength)> onHeaders;
  // Each piece of that answer's body. An error ends the transfer.
  std::function<base::Status(std::string_view chunk)> onChunk;
  // Optional: after each piece, the bytes so far and the announced length
  // (0 when unknown).
  std::function<void(std::int64_t received, std::int64_t total)> onProgress;
};

struct DownloadRequest {
  std::string url;
  std::vector<Header> headers;
  // A body longer than this ends the transfer with bodyTooLarge before the
  // piece that passes it is handed on.
  std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
  const base::StopSignal* cancel = nullptr;  // closing it aborts the transfer
  const base::StopSignal* cancelToo = nullptr;  // a second one that does the same
  std::string protocols = "http,https";      // as Request::protocols
  DownloadHandlers handlers;
  long bufferSize = 65536;                   // libcurl's receive buffer (the largest piece)
};

// The error of an answer whose body passed its cap ("answer body exceeds
// 16 MiB").
base::Error bodyTooLarge(std::size_t cap);

struct Response {
  int code = 0;
  // The status line's code and reason ("503 Service Unavailable"); the
  // standard reason fills in when the server sent none (HTTP/2).
  std::string status;
  // Only the body of a 2xx answer is read; other answers end after their
  // headers with an empty body.
  std::string body;
  bool truncated = false;

  bool success() const { return code >= 200 && code <= 299; }
};

class Client {
 public:
  virtual ~Client() = default;
  virtual base::Result<Response> get(const Request& request) = 0;
  // A handler's error comes back as it is; transport failures carry only
  // libcurl's short text.
  virtual base::Status download(const DownloadRequest& request) = 0;
};

struct ClientOptions {
  base::Duration timeout = std::chrono::seconds(12);  // whole request, redirects included
  int maxRedirects = 10;
  // Hosts that never go through a proxy (libcurl's CURLOPT_NOPROXY form);
  // empty leaves it to the no_proxy environment variable. Loopback tests
  // set "127.0.0.1".
  std::string noProxy;
};

// Sets up libcurl's global state and ignores SIGPIPE (libcurl no longer
// does so itself once signals are off). Runs once per process; call it
// before starting threads. CurlClient calls it too.
void globalInit();

class CurlClient final : public Client {
 public:
  // extraCAFile: certificates trusted besides the system's (a PEM file, for
  // loopback TLS tests); verification itself cannot be turned off.
  explicit CurlClient(ClientOptions options = {}, std::string extraCAFile = {});
  base::Result<Response> get(const Request& request) override;
  base::Status download(const DownloadRequest& request) override;

 private:
  ClientOptions options_;
  std::string extraCAFile_;
};

std::shared_ptr<Client> newClient(ClientOptions options = {});

// The standard reason phrase of a status code ("Service Unavailable"); empty
// for an unknown code.
std::string_view reasonPhrase(int code);
// "<code> <reason>", or the code alone when no reason is known.
std::string statusText(int code, std::string_view reason);

}  // namespace vellomar::httpclient
