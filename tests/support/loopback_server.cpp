/*
 * Two kinds of loopback peer live here, each served by a background thread that its destructor
 * ends and joins, save that a raw peer in NeverAccept mode has no thread. HTTP requests of the
 * registered methods all reach dispatch(), which logs them and looks up the path under mu_, then
 * runs the handler outside the lock. The canned answers are closures stored through route(); those
 * that wait do so on stopping_. The raw peer handles one connection at a time in a poll loop and
 * learns of shutdown through a pipe.
 */
#include "tests/support/loopback_server.h"

#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <httplib.h>
#include <stdexcept>

#include "base/text.h"

namespace vellomar::testing_support {

namespace {

// A TCP socket bound to 127.0.0.1 with a port of the kernel's choosing.
int boundLoopbackSocket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // With port 0 the number exists only after bind, so getsockname reads it back. The socket is not
  // listening yet; that is left to the caller.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind 127.0.0.1:0 failed");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

std::string loopbackUrl(int port, std::string_view pathAndQuery) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(pathAndQuery);
}

}  // namespace

// An empty result can also mean a header sent with an empty value; hasHeader tells the two apart.
std::string LoggedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (base::equalFold(k, name)) return v;
  }
  return {};
}

bool LoggedRequest::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return base::equalFold(h.first, name); });
}

namespace {

// A self-signed certificate for 127.0.0.1 and its key in `dir`.
std::unique_ptr<httplib::Server> selfSignedServer(const std::string& dir) {
  // Both files stay in `dir`, because clients later load cert.pem as the authority to trust. The
  // key is written without a passphrase (-nodes), so the server can load it unattended.
  const std::string cert = dir + "/cert.pem";
  const std::string key = dir + "/key.pem";
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                              " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                              key + "' -out '" + cert + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("loopback server: openssl req failed");
  auto server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  // The SSLServer constructor does not throw on a certificate or key it cannot load; is_valid() is
  // how that shows.
  if (!server->is_valid()) throw std::runtime_error("loopback server: certificate not accepted");
  return server;
}

}  // namespace

// The empty caFile_ is also what marks the server as plain http for url().
LoopbackServer::LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>(), "") {}

LoopbackServer::LoopbackServer(const std::string& tlsDir)
    : LoopbackServer(selfSignedServer(tlsDir), tlsDir + "/cert.pem") {}

LoopbackServer::LoopbackServer(std::unique_ptr<httplib::Server> server, std::string caFile)
    : server_(std::move(server)), caFile_(std::move(caFile)) {
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  // The pattern matches every path, so the library does no routing of its own and routes can be
  // added or replaced while the server runs.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  // An idle kept-alive connection is dropped after a second rather than occupying a worker thread
  // for longer.
  server_->set_keep_alive_timeout(1);
  // A client on a loaded machine can leave a large body unread for seconds:
  // the server gives it a generous minute, not the library's five seconds.
  server_->set_write_timeout(60, 0);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("loopback server: bind failed");
  // bind_to_any_port returns with the socket already listening.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() that comes before the listener runs is lost, and the
  // destructor would then wait forever: wait until it accepts.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) {
    // The wait is bounded: 5000 rounds of 1 ms, so roughly five seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LoopbackServer::~LoopbackServer() {
  // This comes first so that handlers sleeping on stopping_ wake up; otherwise the join below
  // would have to sit out their delays, and a trickling answer would not end by itself.
  stopping_.close();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::url(std::string_view pathAndQuery) const {
  const std::string plain = loopbackUrl(port_, pathAndQuery);
  return caFile_.empty() ? plain : "https" + plain.substr(4);
}

void LoopbackServer::dispatch(const httplib::Request& req, httplib::Response& res) {
  LoggedRequest entry;
  entry.method = req.method;
  entry.target = req.target;
  entry.path = req.path;
  entry.params.insert(req.params.begin(), req.params.end());
  for (const auto& [k, v] : req.headers) entry.headers.emplace_back(k, v);
  // The handler is copied out under the lock and run without it, so a slow answer does not block
  // other requests or the log readers, and replacing its route meanwhile is harmless. The request
  // is logged before it is answered, even when its path is unknown.
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    log_.push_back(std::move(entry));
    if (auto it = routes_.find(req.path); it != routes_.end()) handler = it->second;
  }
  if (!handler) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  handler(req, res);
}

void LoopbackServer::route(const std::string& path, Answer answer) {
  route(path, [answer = std::move(answer)](const httplib::Request&, httplib::Response& res) {
    res.status = answer.status;
    for (const auto& [k, v] : answer.headers) res.set_header(k, v);
    res.set_content(answer.body, answer.contentType);
  });
}

void LoopbackServer::route(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_[path] = std::move(handler);
}

void LoopbackServer::routeSlow(const std::string& path, std::chrono::milliseconds delay, Answer answer) {
  route(path, [this, delay, answer = std::move(answer)](const httplib::Request&, httplib::Response& res) {
    // The result of the sleep is ignored: an interrupted wait still goes on to send the answer.
    base::systemClock().sleepFor(delay, stopping_);
    res.status = answer.status;
    for (const auto& [k, v] : answer.headers) res.set_header(k, v);
    res.set_content(answer.body, answer.contentType);
  });
}

void LoopbackServer::routeTrickle(const std::string& path, int status, std::chrono::milliseconds interval) {
  route(path, [this, status, interval](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_chunked_content_provider("text/plain", [this, interval](size_t, httplib::DataSink& sink) {
      // Returning false ends the body by dropping the connection. The sink is never told it is
      // done, so the chunked body has no regular end.
      if (!base::systemClock().sleepFor(interval, stopping_)) return false;
      return sink.write("x", 1);
    });
  });
}

void LoopbackServer::routeClosedMidBody(const std::string& path, std::size_t announced, std::size_t sent) {
  route(path, [announced, sent](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(announced, "application/octet-stream",
                             [sent](size_t offset, size_t length, httplib::DataSink& sink) {
                               // With announced 100 and sent 40, the first call has offset 0 and
                               // writes min(100, 40) = 40 bytes; the next has offset 40 and hangs
                               // up, leaving the client 60 bytes short of the Content-Length.
                               if (offset >= sent) return false;  // hang up
                               const std::string chunk(std::min(length, sent - offset), 'x');
                               return sink.write(chunk.data(), chunk.size());
                             });
  });
}

void LoopbackServer::routeOversize(const std::string& path, std::size_t bytes) {
  route(path, Answer(200, std::string(bytes, 'x'), "application/octet-stream"));
}

void LoopbackServer::routeRedirect(const std::string& path, const std::string& location, int status) {
  // Resolved once at registration, which works because the port is fixed from construction on.
  const std::string target = base::startsWith(location, "/") ? url(location) : location;
  route(path, [target, status](const httplib::Request&, httplib::Response& res) { res.set_redirect(target, status); });
}

std::vector<LoggedRequest> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

int LoopbackServer::count(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  // The path holds no query, so a request for "/a?q=1" counts under "/a".
  return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const auto& r) { return r.path == path; }));
}

void LoopbackServer::clearLog() {
  std::lock_guard<std::mutex> lock(mu_);
  log_.clear();
}

RawServer::RawServer(Mode mode, std::string reply) : mode_(mode), reply_(std::move(reply)) {
  listenFd_ = boundLoopbackSocket(port_);
  // The kernel completes handshakes for the backlog by itself, so a client of a NeverAccept peer
  // connects and then waits for an answer.
  if (::listen(listenFd_, 16) != 0 || ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("raw server: listen failed");
  }
  // Started last, since serve() needs both the listening socket and the pipe.
  if (mode_ != Mode::NeverAccept) thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
  // The byte wakes the poll in serve(), which has no time-out. The descriptors are closed only
  // after the join, so the thread never polls a closed or reused one.
  if (wakeFds_[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFds_[1], &b, 1);
  }
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
}

std::string RawServer::url(std::string_view pathAndQuery) const { return loopbackUrl(port_, pathAndQuery); }

void RawServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listener, so a stop wins over a connection that is already waiting.
    if (fds[1].revents != 0) return;
    const int conn = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    // Read the whole request first: closing with unread bytes would reset
    // the connection instead of ending it.
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{conn, POLLIN, 0};
      // A client silent for 1000 ms ends the reading, as does a close or an error; the mode's
      // answer is still attempted.
      if (::poll(&p, 1, 1000) <= 0) break;
      const ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    if (mode_ == Mode::Garbage) {
      static const char garbage[] = "\x01\x02 this is not an HTTP answer \xff\xfe\r\n\r\n";
      // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that would
      // end the test process. The -1 leaves out the literal's terminating zero.
      [[maybe_unused]] ssize_t n = ::send(conn, garbage, sizeof garbage - 1, MSG_NOSIGNAL);
    }
    if (mode_ == Mode::Reply) {
      std::string_view rest = reply_;
      while (!rest.empty()) {
        // One send may take only part of the reply, so the loop continues with what is left.
        const ssize_t n = ::send(conn, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    ::shutdown(conn, SHUT_WR);
    ::close(conn);
  }
}

int closedPort() {
  // The socket is closed without ever listening, so connecting to the port is refused unless
  // something else has taken it since.
  int port = 0;
  ::close(boundLoopbackSocket(port));
  return port;
}

}  // namespace vellomar::testing_support
