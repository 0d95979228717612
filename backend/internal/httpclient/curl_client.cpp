/*
 * Performs blocking HTTP GET requests through libcurl, with one easy handle and one Transfer per
 * call. During the transfer libcurl calls back with headers first and then body pieces; the
 * callbacks record status, location and body in the Transfer and may end the transfer early by
 * returning a short count. The get method then uses the recorded flags to tell such deliberate
 * stops, which still give a Response, from real failures, which give an error. Process-wide setup
 * runs once, before the first client is usable.
 */
#include <curl/curl.h>
#include <signal.h>
#include <sys/socket.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "httpclient/client.h"

namespace vellomar::httpclient {

namespace {

// What one transfer learns from libcurl's callbacks.
struct Transfer {
  const Request* request = nullptr;
  int code = 0;            // of the latest status line
  std::string reason;
  bool hasLocation = false;
  bool stoppedAtHeaders = false;  // a non-2xx answer: its body is not read
  bool capped = false;            // the body reached maxBodyBytes
  // Bytes handed on to the sink or the body; it never exceeds a nonzero maxBodyBytes.
  std::size_t received = 0;
  std::string body;
  // The sink's own error, kept because libcurl reports only a generic write error.
  std::optional<base::Error> sinkError;
};

bool isSuccess(int code) { return code >= 200 && code <= 299; }

std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// "HTTP/1.1 503 Service Unavailable" or "HTTP/2 503 ".
void parseStatusLine(Transfer& t, std::string_view line) {
  // Each answer of a redirect chain starts here, so a Location seen in an earlier answer must not
  // carry over to this one.
  t.code = 0;
  t.reason.clear();
  t.hasLocation = false;
  const auto sp = line.find(' ');
  if (sp == std::string_view::npos) return;
  std::string_view rest = line.substr(sp + 1);
  const auto sp2 = rest.find(' ');
  // With no second space, as in "HTTP/2 503", sp2 is npos and the whole rest is the code. A code
  // that is no number from 100 to 999 leaves 0, and get() then asks libcurl for it.
  const std::string_view code = rest.substr(0, sp2);
  if (auto v = base::parseInt64Strict(code); v && *v >= 100 && *v <= 999) t.code = static_cast<int>(*v);
  if (sp2 != std::string_view::npos) t.reason = base::trim(rest.substr(sp2 + 1));
}

// libcurl follows a 3xx answer that names a Location (304 aside); every
// other answer is the final one.
bool willBeFollowed(const Transfer& t) {
  return t.code >= 300 && t.code <= 399 && t.code != 304 && t.hasLocation;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  const std::string_view line = withoutLineEnd(std::string_view(data, len));
  if (base::startsWith(line, "HTTP/")) {
    parseStatusLine(t, line);
    return len;
  }
  if (line.empty()) {
    // End of one answer's headers. Interim (1xx) answers and redirects go
    // on; any other answer outside 2xx ends here, before its body.
    if (t.code >= 200 && !isSuccess(t.code) && !willBeFollowed(t)) {
      // The flag must be set before returning 0: libcurl reports the short count as a write error,
      // and get() needs the flag to deliver the answer's status instead.
      t.stoppedAtHeaders = true;
      return 0;
    }
    return len;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos && base::equalFold(base::trimView(line.substr(0, colon)), "location") &&
      !base::trimView(line.substr(colon + 1)).empty()) {
    t.hasLocation = true;
  }
  return len;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  // Catches what onHeader lets through, such as a body after a status line whose code could not be
  // read (0).
  if (!isSuccess(t.code)) {
    t.stoppedAtHeaders = true;
    return 0;
  }
  size_t take = len;
  const size_t cap = t.request->maxBodyBytes;
  if (cap > 0) {
    // Cannot wrap, since received stays at or below cap. With a cap of 1000, 900 received and a
    // chunk of 200, room is 100: those 100 bytes are kept and the transfer is capped. A body of
    // exactly 1000 bytes is not capped. A cap of 0 means no limit.
    const size_t room = cap - t.received;
    if (take > room) {
      take = room;
      t.capped = true;
    }
  }
  if (take > 0) {
    const std::string_view chunk(data, take);
    if (t.request->sink) {
      if (auto st = t.request->sink(chunk); !st) {
        t.sinkError = st.error();
        return 0;
      }
    } else {
      t.body.append(chunk);
    }
    t.received += take;
  }
  // A short count makes libcurl stop reading (CURLE_WRITE_ERROR), which
  // the capped flag turns back into success.
  return t.capped ? 0 : len;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const base::StopSignal*>(user);
  // A nonzero result aborts the transfer, and get() returns that as an ordinary libcurl error.
  return cancel->closed() ? 1 : 0;
}

// libcurl's own sockets are not close-on-exec; children we start must not
// inherit them.
curl_socket_t openSocket(void*, curlsocktype, struct curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct EasyHandle {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    // The handle goes first because it still refers to the header list, which libcurl does not
    // copy.
    if (curl != nullptr) curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
  }
};

base::Error curlError(CURLcode rc) { return base::Error(curl_easy_strerror(rc)); }

}  // namespace

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    struct sigaction ignore{};
    // Writing to a connection the peer has closed would otherwise raise SIGPIPE and end the
    // process. This changes the disposition for the whole process, not just for transfers.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
  });
}

CurlClient::CurlClient(ClientOptions options) : options_(options) { globalInit(); }

base::Result<Response> CurlClient::get(const Request& request) {
  EasyHandle h;
  if (h.curl == nullptr) return curlError(CURLE_FAILED_INIT);
  Transfer t;
  t.request = &request;

  for (const Header& header : request.headers) {
    // On failure the append returns null and leaves the old list intact, so the result goes
    // through next; assigning it directly would lose the list that EasyHandle has to free.
    curl_slist* next = curl_slist_append(h.headers, (header.name + ": " + header.value).c_str());
    if (next == nullptr) return curlError(CURLE_OUT_OF_MEMORY);
    h.headers = next;
  }
  const auto timeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(options_.timeout).count();

  CURL* c = h.curl;
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(options_.maxRedirects));
  // libcurl reads 0 as no timeout at all, so a timeout that rounds down to 0 ms, such as 500
  // microseconds, becomes 1 ms.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs > 0 ? timeoutMs : 1));
  // Keeps libcurl from using signals for timeouts, which is unsafe with several threads; SIGPIPE
  // is then left to globalInit().
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (!options_.noProxy.empty()) curl_easy_setopt(c, CURLOPT_NOPROXY, options_.noProxy.c_str());
  // TLS verification keeps libcurl's defaults (peer and host checked); there
  // is deliberately no switch to turn it off.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (request.cancel != nullptr) {
    // libcurl leaves progress calls off by default, and without this line onProgress would never
    // run.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, request.cancel);
  }

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // The sink's error takes precedence over the flags; a write error with neither a sink error
    // nor a flag is a real failure.
    if (rc == CURLE_WRITE_ERROR && t.sinkError) return *t.sinkError;
    if (!(rc == CURLE_WRITE_ERROR && (t.stoppedAtHeaders || t.capped))) return curlError(rc);
  }
  if (t.code == 0) {
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    t.code = static_cast<int>(code);
  }
  Response response;
  response.code = t.code;
  response.status = statusText(t.code, t.reason);
  response.body = std::move(t.body);
  response.truncated = t.capped;
  return response;
}

std::shared_ptr<Client> newClient(ClientOptions options) { return std::make_shared<CurlClient>(options); }

}  // namespace vellomar::httpclient
