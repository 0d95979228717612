// Loopback stand-ins for outside web services.
//
// LoopbackServer is an HTTP server on 127.0.0.1 with a port of the kernel's
// choosing. Tests give it a route table (path -> answer), read back the log
// of the requests it saw, and use the canned failure answers (slow, closed
// mid-body, trickling, oversize, redirects). RawServer stands in for peers
// that do not speak HTTP at all (never answer, garbage, hang up), and
// closedPort() gives a port nobody listens on.
//
// Clients must not go through a proxy for 127.0.0.1: test groups set
// no_proxy=127.0.0.1.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vellomar::testing_support {

struct LoggedRequest {
  std::string method;
  std::string target;  // as sent, still escaped ("/a%20b?q=1")
  std::string path;    // decoded
  std::multimap<std::string, std::string> params;  // decoded ("+" becomes a blank)
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header of that name (any case); empty when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

struct Answer {
  Answer() = default;
  Answer(int status_, std::string body_, std::string contentType_ = "application/json")
      : status(status_), body(std::move(body_)), contentType(std::move(contentType_)) {}

  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  LoopbackServer();   // listening when the constructor returns
  // An https server with a self-signed certificate for 127.0.0.1, written
  // with its key into `tlsDir` by openssl's command line; caFile() names it.
  explicit LoopbackServer(const std::string& tlsDir);
  ~LoopbackServer();  // stops, ends every slow answer, joins
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for a TLS server) followed by the path
  // (and query) given.
  std::string url(std::string_view pathAndQuery = "") const;
  // The certificate a client must trust (empty for plain http).
  const std::string& caFile() const { return caFile_; }

  // Routes match the decoded path exactly, for any method. A later route
  // for the same path replaces the earlier one. Unknown paths get 404.
  void route(const std::string& path, Answer answer);
  void route(const std::string& path, Handler handler);
  // The answer after a wait (ends early when the server stops).
  void routeSlow(const std::string& path, std::chrono::milliseconds delay, Answer answer);
  // Status and headers at once, then one byte of body every interval until
  // the server stops.
  void routeTrickle(const std::string& path, int status, std::chrono::milliseconds interval);
  // Announces `announced` bytes, sends `sent` of them, then drops the connection.
  void routeClosedMidBody(const std::string& path, std::size_t announced, std::size_t sent);
  // A 200 answer of `bytes` bytes of 'x'.
  void routeOversize(const std::string& path, std::size_t bytes);
  // A redirect to the location (absolute, or a path on this server).
  void routeRedirect(const std::string& path, const std::string& location, int status = 302);

  std::vector<LoggedRequest> requests() const;
  // Requests seen for the decoded path.
  int count(const std::string& path) const;
  void clearLog();

 private:
  explicit LoopbackServer(std::unique_ptr<httplib::Server> server, std::string caFile);
  void dispatch(const httplib::Request& req, httplib::Response& res);

  std::unique_ptr<httplib::Server> server_;
  std::string caFile_;
  std::thread thread_;
  int port_ = 0;
  base::StopSignal stopping_;
  mutable std::mutex mu_;
  std::map<std::string, Handler> routes_;
  std::vector<LoggedRequest> log_;
};

// A TCP peer on 127.0.0.1 that is not an HTTP server.
class RawServer {
 public:
  enum class Mode {
    NeverAccept,     // listens but never accepts: the client's time-out ends the request
    Garbage,         // accepts, reads the request, writes bytes that are no HTTP answer
    CloseAfterRead,  // accepts, reads the request, closes without a reply
    Reply,           // accepts, reads the request, writes the given bytes and closes
  };
  explicit RawServer(Mode mode, std::string reply = "");
  // Mode::Reply with these bytes.
  explicit RawServer(std::string reply) : RawServer(Mode::Reply, std::move(reply)) {}
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view pathAndQuery = "/") const;

 private:
  void serve();

  Mode mode_;
  std::string reply_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 that was free a moment ago and has no listener.
int closedPort();

}  // namespace vellomar::testing_support
