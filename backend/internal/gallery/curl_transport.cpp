// The libcurl transport of package downloads. It streams the body and
// reports the final answer's headers first, which the program's general
// HTTP client does not expose.
#include <curl/curl.h>
#include <sys/socket.h>

#include <optional>

#include "base/text.h"
#include "gallery/download.h"
#include "httpclient/client.h"

namespace vellomar::gallery {

namespace {

// State shared by the libcurl callbacks during one get() call. The status fields describe the
// answer being read and are reset for each new one, while final and handlerError hold for the
// whole transfer.
struct Transfer {
  const PackageTransport::Handlers* handlers = nullptr;
  int code = 0;
  std::string reason;
  std::int64_t contentLength = -1;
  bool hasLocation = false;
  bool final = false;  // the final answer's headers were handed on
  std::optional<base::Error> handlerError;
};

std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Clears what an earlier answer left behind, or a redirect's Location would still count for the
// answer after it. "HTTP/1.1 404 Not Found" gives code 404 and reason "Not Found"; a line without
// a reason leaves it empty, and an unreadable code stays 0.
void startAnswer(Transfer& t, std::string_view statusLine) {
  t.code = 0;
  t.reason.clear();
  t.contentLength = -1;
  t.hasLocation = false;
  const auto sp = statusLine.find(' ');
  if (sp == std::string_view::npos) return;
  const std::string_view rest = statusLine.substr(sp + 1);
  const auto sp2 = rest.find(' ');
  if (auto v = base::parseInt64Strict(rest.substr(0, sp2)); v && *v >= 100 && *v <= 999) t.code = static_cast<int>(*v);
  if (sp2 != std::string_view::npos) t.reason = base::trim(rest.substr(sp2 + 1));
}

void headerField(Transfer& t, std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = base::trimView(line.substr(0, colon));
  const std::string_view value = base::trimView(line.substr(colon + 1));
  if (base::equalFold(name, "location") && !value.empty()) t.hasLocation = true;
  // A missing, malformed or negative length leaves -1, meaning unknown.
  if (base::equalFold(name, "content-length")) {
    if (auto v = base::parseInt64Strict(value); v && *v >= 0) t.contentLength = *v;
  }
}

// libcurl follows a 3xx answer that names a Location (304 aside).
bool isFollowedRedirect(const Transfer& t) { return t.code >= 300 && t.code <= 399 && t.code != 304 && t.hasLocation; }

// libcurl passes one header line per call, for interim and redirect answers too. The blank line
// closes a header block, and only then are code and Location both known. With a 302 and a Location
// followed by a 200, the first blank line is passed over and the second calls onHeaders.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  const std::string_view line = withoutLineEnd(std::string_view(data, len));
  if (base::startsWith(line, "HTTP/")) {
    startAnswer(t, line);
  } else if (!line.empty()) {
    headerField(t, line);
  } else if (t.code >= 200 && !isFollowedRedirect(t)) {
    t.final = true;
    if (auto st = t.handlers->onHeaders(t.code, httpclient::statusText(t.code, t.reason), t.contentLength); !st) {
      t.handlerError = st.error();
      // A count other than len makes libcurl abort the transfer; get() then returns the stored
      // error.
      return 0;
    }
  }
  return len;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  if (!t.final) return 0;  // never body before the final headers
  if (auto st = t.handlers->onChunk(std::string_view(data, len)); !st) {
    t.handlerError = st.error();
    return 0;
  }
  return len;
}

// A nonzero result makes libcurl abort.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const base::StopSignal*>(user);
  return cancel->closed() ? 1 : 0;
}

// Close-on-exec is set as the socket is created, so a child process started by another thread
// cannot inherit it.
curl_socket_t openSocket(void*, curlsocktype, struct curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

class CurlPackageTransport final : public PackageTransport {
 public:
  explicit CurlPackageTransport(TransportOptions options) : options_(std::move(options)) { httpclient::globalInit(); }

  // Blocks until the transfer ends, calling the handlers on this thread. An HTTP error such as 404
  // is no failure here: it reaches onHeaders like any other final answer.
  base::Status get(const std::string& url, const Handlers& handlers) override {
    CURL* c = curl_easy_init();
    if (c == nullptr) return base::Error(curl_easy_strerror(CURLE_FAILED_INIT));
    Transfer t;
    t.handlers = &handlers;
    const auto timeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(options_.timeout).count();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, options_.protocols.c_str());
    // Redirect targets are held to the same protocols as the first URL.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, options_.protocols.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(options_.maxRedirects));
    // Zero would mean no time limit to libcurl, so a timeout under one millisecond is raised to 1.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs > 0 ? timeoutMs : 1));
    // Keeps libcurl from using signals for timeouts, which matters in a program with threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (!options_.noProxy.empty()) curl_easy_setopt(c, CURLOPT_NOPROXY, options_.noProxy.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (options_.cancel != nullptr) {
      // Without this libcurl never calls the progress function, and a cancel would go unseen.
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, options_.cancel);
    }
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    // Checked before rc, because a handler's refusal appears there only as a generic write error.
    if (t.handlerError) return *t.handlerError;
    if (rc != CURLE_OK) return base::Error(curl_easy_strerror(rc));
    if (!t.final) return base::Error(curl_easy_strerror(CURLE_GOT_NOTHING));
    return base::okStatus();
  }

 private:
  TransportOptions options_;
};

}  // namespace

std::shared_ptr<PackageTransport> newCurlPackageTransport(TransportOptions options) {
  return std::make_shared<CurlPackageTransport>(std::move(options));
}

}  // namespace vellomar::gallery
