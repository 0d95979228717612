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

bool isSuccess(int code) { return code >= 200 && code <= 299; }

// What a receiver tells the transfer after the headers or a piece of body.
enum class Step { Go, Stop, Fail };

// The two ways a transfer's answer is taken: whole (get) or streamed
// (download). `error` holds the reason of a Fail.
class Receiver {
 public:
  virtual ~Receiver() = default;
  // The final answer's headers (redirects and interim answers are passed).
  virtual Step headers(int code, const std::string& status, std::int64_t contentLength) = 0;
  virtual Step body(std::string_view chunk) = 0;
  std::optional<base::Error> error;
};

// What one transfer learns from libcurl's callbacks.
struct Transfer {
  Receiver* receiver = nullptr;
  int code = 0;  // of the latest status line
  std::string reason;
  std::int64_t contentLength = -1;
  bool hasLocation = false;
  bool final = false;      // the final answer's headers were handed on
  bool bodyEarly = false;  // body without a final answer's headers (no status line)
  Step ended = Step::Go;   // a receiver's Stop or Fail
};

std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// "HTTP/1.1 503 Service Unavailable" or "HTTP/2 503 ".
void startAnswer(Transfer& t, std::string_view line) {
  t.code = 0;
  t.reason.clear();
  t.contentLength = -1;
  t.hasLocation = false;
  const auto sp = line.find(' ');
  if (sp == std::string_view::npos) return;
  const std::string_view rest = line.substr(sp + 1);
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
  if (base::equalFold(name, "content-length")) {
    if (auto v = base::parseInt64Strict(value); v && *v >= 0) t.contentLength = *v;
  }
}

// libcurl follows a 3xx answer that names a Location (304 aside); every
// other answer is the final one.
bool willBeFollowed(const Transfer& t) { return t.code >= 300 && t.code <= 399 && t.code != 304 && t.hasLocation; }

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  const std::string_view line = withoutLineEnd(std::string_view(data, len));
  if (base::startsWith(line, "HTTP/")) {
    startAnswer(t, line);
  } else if (!line.empty()) {
    headerField(t, line);
  } else if (t.code >= 200 && !willBeFollowed(t)) {
    // End of the final answer's headers; interim (1xx) answers and
    // redirects go on.
    t.final = true;
    t.ended = t.receiver->headers(t.code, statusText(t.code, t.reason), t.contentLength);
    if (t.ended != Step::Go) return 0;
  }
  return len;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * count;
  if (!t.final) {
    t.bodyEarly = true;
    return 0;
  }
  t.ended = t.receiver->body(std::string_view(data, len));
  // A short count makes libcurl stop reading (CURLE_WRITE_ERROR).
  return t.ended == Step::Go ? len : 0;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const base::StopSignal*>(user);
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
    if (curl != nullptr) curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
  }
};

base::Error curlError(CURLcode rc) { return base::Error(curl_easy_strerror(rc)); }

// A failure of an answer that is no valid HTTP: says what was wrong with
// it. libcurl's own detail only picks the wording (it may name the host,
// so it is never passed on); every other failure keeps libcurl's short
// text.
base::Error transferError(CURLcode rc, std::string_view detail, bool requestSent, bool bodyStarted) {
  if (rc == CURLE_UNSUPPORTED_PROTOCOL && requestSent) {
    if (base::startsWith(detail, "Received HTTP/0.9")) return base::Error("invalid answer: no HTTP status line");
    if (base::startsWith(detail, "Unsupported response code")) {
      return base::Error("invalid answer: status code out of range");
    }
    if (base::startsWith(detail, "Unsupported HTTP version")) {
      return base::Error("invalid answer: unsupported HTTP version");
    }
  }
  // libcurl caps the headers it holds and reports a longer one as being
  // out of memory.
  if (rc == CURLE_OUT_OF_MEMORY && requestSent && !bodyStarted) return base::Error("invalid answer: headers too large");
  return curlError(rc);
}

// An https request never follows a redirect to plain http.
std::string redirectProtocols(const std::string& url, const std::string& protocols) {
  if (base::asciiLower(url.substr(0, 6)) == "https:") return "https";
  return protocols;
}

struct Exchange {
  const std::string& url;
  const std::vector<Header>& headers;
  const base::StopSignal* cancel;
  const std::string& protocols;
  const std::string& extraCAFile;
  long bufferSize;  // 0: libcurl's default
};

// Runs one GET. A receiver's Fail comes back as its error, its Stop as
// success; otherwise a transport failure is libcurl's short text.
base::Status perform(const ClientOptions& options, const Exchange& x, Transfer& t, EasyHandle& h) {
  if (h.curl == nullptr) return curlError(CURLE_FAILED_INIT);
  for (const Header& header : x.headers) {
    curl_slist* next = curl_slist_append(h.headers, (header.name + ": " + header.value).c_str());
    if (next == nullptr) return curlError(CURLE_OUT_OF_MEMORY);
    h.headers = next;
  }
  const auto timeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(options.timeout).count();
  const std::string redirects = redirectProtocols(x.url, x.protocols);

  CURL* c = h.curl;
  curl_easy_setopt(c, CURLOPT_URL, x.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, x.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, redirects.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs > 0 ? timeoutMs : 1));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (!options.noProxy.empty()) curl_easy_setopt(c, CURLOPT_NOPROXY, options.noProxy.c_str());
  // TLS verification keeps libcurl's defaults (peer and host checked); there
  // is deliberately no switch to turn it off.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!x.extraCAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, x.extraCAFile.c_str());
  if (x.bufferSize > 0) curl_easy_setopt(c, CURLOPT_BUFFERSIZE, x.bufferSize);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  if (x.cancel != nullptr) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, x.cancel);
  }

  const CURLcode rc = curl_easy_perform(c);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  if (t.ended == Step::Fail && t.receiver->error) return *t.receiver->error;
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.ended == Step::Stop)) return base::okStatus();
  long requestSize = 0;
  curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &requestSize);
  return transferError(rc, detail, requestSize > 0, t.final);
}

// get(): the whole body of a 2xx answer; other answers end after their
// headers. An explicit cap truncates, the default cap fails.
class WholeBody final : public Receiver {
 public:
  explicit WholeBody(const Request& request)
      : request_(request),
        cap_(request.maxBodyBytes > 0 ? request.maxBodyBytes : kDefaultMaxBodyBytes),
        capIsDefault_(request.maxBodyBytes == 0) {}

  Step headers(int code, const std::string&, std::int64_t) override {
    if (isSuccess(code)) return Step::Go;
    stoppedAtHeaders = true;
    return Step::Stop;
  }

  Step body(std::string_view chunk) override {
    const std::size_t room = cap_ - received_;
    if (chunk.size() > room) {
      if (capIsDefault_) {
        error = bodyTooLarge(cap_);
        return Step::Fail;
      }
      chunk = chunk.substr(0, room);
      capped = true;
    }
    if (!chunk.empty()) {
      if (request_.sink) {
        if (auto st = request_.sink(chunk); !st) {
          error = st.error();
          return Step::Fail;
        }
      } else {
        text.append(chunk);
      }
      received_ += chunk.size();
    }
    return capped ? Step::Stop : Step::Go;
  }

  std::string text;
  bool capped = false;
  bool stoppedAtHeaders = false;

 private:
  const Request& request_;
  const std::size_t cap_;
  const bool capIsDefault_;
  std::size_t received_ = 0;
};

// download(): the handlers see the final answer's headers and every piece
// of its body, up to the cap.
class Streamed final : public Receiver {
 public:
  explicit Streamed(const DownloadRequest& request) : request_(request) {}

  Step headers(int code, const std::string& status, std::int64_t contentLength) override {
    total_ = contentLength > 0 ? contentLength : 0;
    if (!request_.handlers.onHeaders) return Step::Go;
    return take(request_.handlers.onHeaders(code, status, contentLength));
  }

  Step body(std::string_view chunk) override {
    if (chunk.size() > request_.maxBodyBytes - received_) {
      error = bodyTooLarge(request_.maxBodyBytes);
      return Step::Fail;
    }
    if (request_.handlers.onChunk) {
      if (take(request_.handlers.onChunk(chunk)) != Step::Go) return Step::Fail;
    }
    received_ += chunk.size();
    if (request_.handlers.onProgress) request_.handlers.onProgress(static_cast<std::int64_t>(received_), total_);
    return Step::Go;
  }

 private:
  Step take(base::Status st) {
    if (st) return Step::Go;
    error = st.error();
    return Step::Fail;
  }

  const DownloadRequest& request_;
  std::size_t received_ = 0;
  std::int64_t total_ = 0;
};

std::string mebibytes(std::size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

base::Error bodyTooLarge(std::size_t cap) { return base::Error("answer body exceeds " + mebibytes(cap)); }

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
  });
}

CurlClient::CurlClient(ClientOptions options, std::string extraCAFile)
    : options_(std::move(options)), extraCAFile_(std::move(extraCAFile)) {
  globalInit();
}

base::Result<Response> CurlClient::get(const Request& request) {
  WholeBody receiver(request);
  Transfer t;
  t.receiver = &receiver;
  EasyHandle h;
  if (auto st = perform(options_, Exchange{request.url, request.headers, request.cancel, request.protocols, extraCAFile_, 0}, t, h); !st) {
    // Body without a status line (HTTP/0.9 and the like) ends the answer
    // like any other non-2xx one.
    if (!(t.bodyEarly && !t.final)) return st.error();
  }
  if (t.code == 0) {
    long code = 0;
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &code);
    t.code = static_cast<int>(code);
  }
  Response response;
  response.code = t.code;
  response.status = statusText(t.code, t.reason);
  response.body = std::move(receiver.text);
  response.truncated = receiver.capped;
  return response;
}

base::Status CurlClient::download(const DownloadRequest& request) {
  Streamed receiver(request);
  Transfer t;
  t.receiver = &receiver;
  EasyHandle h;
  const Exchange x{request.url, request.headers, request.cancel, request.protocols, extraCAFile_, request.bufferSize};
  if (auto st = perform(options_, x, t, h); !st) return st;
  if (!t.final) return curlError(CURLE_GOT_NOTHING);
  return base::okStatus();
}

std::shared_ptr<Client> newClient(ClientOptions options) { return std::make_shared<CurlClient>(std::move(options)); }

}  // namespace vellomar::httpclient
