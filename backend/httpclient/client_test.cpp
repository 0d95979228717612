/*
 * Runs CurlClient against servers on the loopback interface and checks what comes back from get()
 * and download(): status, body, truncation and exact error texts. Tests share no server or client,
 * so request counts start from zero in each. Well-formed answers come from LoopbackServer, which
 * also records what it was asked; broken or silent ones come from RawServer. Timing checks compare
 * the client's limit with a server delay that is clearly longer, so a pass shows that the client
 * ended the request by itself. The error texts are compared word for word, so a change of wording
 * in the client or in libcurl shows up here.
 */
#include "httpclient/client.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/text.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tempdir.h"

namespace vellomar::httpclient {
namespace {

using namespace std::chrono_literals;
using testing_support::Answer;
using testing_support::LoopbackServer;
using testing_support::RawServer;

// The other fields keep their defaults: no headers, the default body cap, no sink and no cancel.
Request at(std::string url) {
  Request req;
  req.url = std::move(url);
  return req;
}

// Ten redirects is the limit that the redirect loop test counts on. The last field keeps loopback
// requests away from a proxy named in the environment, which could not reach these servers.
ClientOptions options(base::Duration timeout) { return ClientOptions{timeout, 10, "127.0.0.1"}; }

// 300 ms keeps the time-out tests quick. Tests that move large bodies or hold a request open take
// a longer limit through options().
CurlClient fastClient() { return CurlClient(options(300ms)); }

// A transport error never names the address, host or port it failed on.
void expectNoAddress(const std::string& text, int port) {
  EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
  EXPECT_EQ(text.find(std::to_string(port)), std::string::npos) << text;
}

// The route is registered under the decoded path, while the request carries the escaped one.
// Comparing the raw target shows that the client sends the escapes as they are: %2F does not
// become a slash and the plus sign stays. Decoding to "a b" happens on the server's side.
TEST(HttpClient, SendsHeadersAsGivenAndReturnsBody) {
  LoopbackServer server;
  server.route("/New York/a", Answer{200, R"({"ok":true})"});
  CurlClient client = fastClient();
  Request req;
  req.url = server.url("/New%20York%2Fa?q=a+b&x=%26");
  req.headers = {{"User-Agent", "Vellomar/1.0 (+mailto:test@example.invalid)"}, {"Accept", "application/json"}};
  auto res = client.get(req);
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->code, 200);
  EXPECT_EQ(res->status, "200 OK");
  EXPECT_EQ(res->body, R"({"ok":true})");
  EXPECT_FALSE(res->truncated);

  const auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/New%20York%2Fa?q=a+b&x=%26");
  EXPECT_EQ(log[0].header("User-Agent"), "Vellomar/1.0 (+mailto:test@example.invalid)");
  EXPECT_EQ(log[0].header("Accept"), "application/json");
  EXPECT_EQ(log[0].params.find("q")->second, "a b");
}

// WholeBody stops the transfer at the headers of such an answer. libcurl sees that as a write
// error, which perform() turns back into success because the receiver asked for the stop.
TEST(HttpClient, NonSuccessStatusIsAnAnswerWithReasonAndNoBody) {
  LoopbackServer server;
  const struct {
    int code;
    const char* status;
  } cases[] = {{404, "404 Not Found"}, {500, "500 Internal Server Error"}, {503, "503 Service Unavailable"},
               {429, "429 Too Many Requests"}};
  CurlClient client = fastClient();
  for (const auto& c : cases) {
    const std::string path = "/s" + std::to_string(c.code);
    server.route(path, Answer{c.code, "body that is not read"});
    auto res = client.get(at(server.url(path)));
    ASSERT_TRUE(res.ok()) << c.code << ": " << res.error().text();
    EXPECT_EQ(res->code, c.code);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, "");
    EXPECT_FALSE(res->success());
  }
}

TEST(HttpClient, NonSuccessWithTricklingBodyEndsAtItsHeaders) {
  LoopbackServer server;
  // The delay of 1 s is longer than the client's 300 ms, so a client that waited for any of the
  // body would fail with a time-out instead of returning the 503.
  server.routeTrickle("/busy", 503, 1s);  // first body byte after the time-out
  CurlClient client = fastClient();
  auto res = client.get(at(server.url("/busy")));
  ASSERT_TRUE(res.ok()) << res.error().text();  // not "Timeout was reached"
  EXPECT_EQ(res->status, "503 Service Unavailable");
}

// Covers a late answer and a server that does not answer at all; both must end with the same text.
TEST(HttpClient, WholeRequestTimeOut) {
  LoopbackServer server;
  server.routeSlow("/slow", 3s, Answer{200, "late"});
  RawServer silent(RawServer::Mode::NeverAccept);
  CurlClient client = fastClient();
  for (const std::string& url : {server.url("/slow"), silent.url("/")}) {
    const auto start = std::chrono::steady_clock::now();
    auto res = client.get(at(url));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(res.ok()) << url;
    EXPECT_EQ(res.error().text(), "Timeout was reached");
    // The lower bound leaves 50 ms of slack below the 300 ms limit. The upper one stays under the
    // server's 3 s delay, so the late answer cannot be what ended the request.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
  }
}

// Data keeps arriving here, so a limit on idle time that started again with each piece would not
// fire. The limit covers the request from start to end.
TEST(HttpClient, TrickleOf2xxCountsAgainstTheWholeRequestLimit) {
  LoopbackServer server;
  server.routeTrickle("/drip", 200, 50ms);
  CurlClient client = fastClient();
  auto res = client.get(at(server.url("/drip")));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().text(), "Timeout was reached");
}

// Covers three outcomes of the cap: a longer body is cut and marked, a body of just that length is
// complete, and a request without its own cap falls back to the default.
TEST(HttpClient, CapKeepsTheFirstBytesWithoutError) {
  LoopbackServer server;
  constexpr std::size_t kCap = 2 * 1024 * 1024;
  server.routeOversize("/big", 3 * 1024 * 1024);
  server.routeOversize("/exact", kCap);
  CurlClient client(options(5s));

  Request req = at(server.url("/big"));
  req.maxBodyBytes = kCap;
  auto res = client.get(req);
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->body.size(), kCap);
  EXPECT_TRUE(res->truncated);

  // The request still carries the 2 MiB cap. WholeBody cuts only when a piece is larger than the
  // room left, so a last piece that fills the room exactly does not set the truncated mark.
  req.url = server.url("/exact");
  res = client.get(req);
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->body.size(), kCap);
  EXPECT_FALSE(res->truncated);

  req.url = server.url("/big");
  // Zero selects the default cap of 16 MiB, not an empty body, so all 3 MiB arrive.
  req.maxBodyBytes = 0;
  res = client.get(req);
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->body.size(), 3u * 1024 * 1024);
}

TEST(HttpClient, TransportFailuresUseLibcurlTextsOnly) {
  LoopbackServer server;
  // The answer announces 1000 bytes and the connection closes after 100, which libcurl reports as
  // a partial file.
  server.routeClosedMidBody("/cut", 1000, 100);
  RawServer garbage(RawServer::Mode::Garbage);
  RawServer hangUp(RawServer::Mode::CloseAfterRead);
  const int closed = testing_support::closedPort();
  // The port is kept beside the address so that the error text can be searched for it. The garbage
  // case gets its wording from transferError(); the others keep libcurl's short description.
  const struct {
    std::string url;
    int port;
    const char* text;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed) + "/", closed, "Couldn't connect to server"},
      {garbage.url("/"), garbage.port(), "invalid answer: no HTTP status line"},
      {hangUp.url("/"), hangUp.port(), "Server returned nothing (no headers, no data)"},
      {server.url("/cut"), server.port(), "Transferred a partial file"},
  };
  CurlClient client = fastClient();
  for (const auto& c : cases) {
    auto res = client.get(at(c.url));
    ASSERT_FALSE(res.ok()) << c.url;
    EXPECT_EQ(res.error().text(), c.text) << c.url;
    expectNoAddress(res.error().text(), c.port);
  }
}

// Answers that are no valid HTTP say what was wrong with them (libcurl
// calls most of them "Unsupported protocol" and an oversized header "Out
// of memory"), through both ways of taking an answer.
TEST(HttpClient, InvalidAnswersSayWhatWasWrong) {
  // The rewording depends on a request having been sent. The same libcurl code before that point
  // keeps the text "Unsupported protocol", as the test of refused addresses shows.
  const struct {
    const char* name;
    std::string reply;
    const char* text;
  } cases[] = {
      {"garbage status line", "GARBAGE LINE\r\n\r\nbody", "invalid answer: no HTTP status line"},
      {"HTTP/0.9", "a body without any status line", "invalid answer: no HTTP status line"},
      {"status 99999", "HTTP/1.1 99999 Odd\r\nContent-Length: 2\r\n\r\nok", "invalid answer: status code out of range"},
      {"status 099", "HTTP/1.1 099 Odd\r\nContent-Length: 2\r\n\r\nok", "invalid answer: status code out of range"},
      {"version 7.2", "HTTP/7.2 200 OK\r\nContent-Length: 2\r\n\r\nok", "invalid answer: unsupported HTTP version"},
      {"1 MiB header", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(1024 * 1024, 'a') + "\r\nContent-Length: 2\r\n\r\nok",
       "invalid answer: headers too large"},
  };
  CurlClient client = fastClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.reply);
    auto got = client.get(at(server.url("/")));
    ASSERT_FALSE(got.ok()) << got->status;
    EXPECT_EQ(got.error().text(), c.text);
    // No handlers are set, and Streamed skips those that are empty, so the error can only come
    // from the transfer itself.
    DownloadRequest req;
    req.url = server.url("/");
    auto streamed = client.download(req);
    ASSERT_FALSE(streamed.ok());
    EXPECT_EQ(streamed.error().text(), c.text);
  }
}

// No server is needed, since these fail before a request goes out. That is also why libcurl's own
// text is kept and not replaced by an "invalid answer" one.
TEST(HttpClient, OnlyHttpAndHttpsAddresses) {
  CurlClient client = fastClient();
  const struct {
    const char* url;
    const char* text;
  } cases[] = {
      {"ftp://127.0.0.1/x", "Unsupported protocol"},
      {"file:///etc/passwd", "Unsupported protocol"},
      {"http://[::1", "URL using bad/illegal format or missing URL"},
      {"", "URL using bad/illegal format or missing URL"},
  };
  for (const auto& c : cases) {
    auto res = client.get(at(c.url));
    ASSERT_FALSE(res.ok()) << c.url;
    EXPECT_EQ(res.error().text(), c.text) << c.url;
  }
}

// Headers of a redirect that will be followed are not handed to the receiver, so the caller sees
// the status and body of the last answer alone.
TEST(HttpClient, FollowsRedirectsUpToTheLimit) {
  LoopbackServer server;
  server.routeRedirect("/old", "/new", 301);
  server.route("/new", Answer{200, "moved here"});
  server.routeRedirect("/to-error", "/down", 302);
  server.route("/down", Answer{503, "x"});
  server.routeRedirect("/loop", "/loop", 302);
  server.routeRedirect("/to-file", "file:///etc/passwd", 302);
  CurlClient client = fastClient();

  auto res = client.get(at(server.url("/old")));
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->status, "200 OK");
  EXPECT_EQ(res->body, "moved here");

  // An error status behind a redirect is still an answer, not a failure.
  res = client.get(at(server.url("/to-error")));
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->status, "503 Service Unavailable");

  res = client.get(at(server.url("/loop")));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().text(), "Number of redirects hit maximum amount");
  EXPECT_EQ(server.count("/loop"), 11);  // the first request and ten redirects

  // The first request was sent here, but libcurl's detail matches none of the prefixes in
  // transferError(), so the short text stays.
  res = client.get(at(server.url("/to-file")));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().text(), "Unsupported protocol");
}

TEST(HttpClient, StreamingSinkAndItsError) {
  LoopbackServer server;
  server.routeOversize("/stream", 300000);
  CurlClient client(options(5s));
  std::string got;
  Request req = at(server.url("/stream"));
  // With a sink set the pieces go there alone, which is why the response body is checked to be
  // empty below.
  req.sink = [&](std::string_view chunk) {
    got.append(chunk);
    return base::okStatus();
  };
  auto res = client.get(req);
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(got, std::string(300000, 'x'));
  EXPECT_EQ(res->body, "");

  // The sink's failure makes libcurl report a write error; perform() prefers the receiver's stored
  // error, so the caller gets this text unchanged.
  req.sink = [](std::string_view) -> base::Status { return base::Error("write download: disk full"); };
  res = client.get(req);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().text(), "write download: disk full");
}

// Both the server's 5 s and the client's 10 s lie beyond the 2 s bound, so only the cancel can end
// the request in time.
TEST(HttpClient, CancelEndsTheRequestBeforeItsLimit) {
  LoopbackServer server;
  server.routeSlow("/slow", 5s, Answer{200, "late"});
  CurlClient client(options(10s));
  base::StopSignal cancel;
  Request req = at(server.url("/slow"));
  req.cancel = &cancel;
  // The request runs on another thread and uses req and cancel by reference, so both must live
  // until pending is done. Waiting for the server to count the request makes sure that the cancel
  // meets a transfer under way.
  auto pending = std::async(std::launch::async, [&] { return client.get(req); });
  while (server.count("/slow") == 0) std::this_thread::sleep_for(5ms);
  const auto start = std::chrono::steady_clock::now();
  cancel.close();
  auto res = pending.get();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().text(), "Operation was aborted by an application callback");
}

// The client's socket must not leak into child processes.
TEST(HttpClient, SocketsAreCloseOnExec) {
  LoopbackServer server;
  server.routeSlow("/slow", 5s, Answer{200, "late"});
  CurlClient client(options(10s));
  base::StopSignal cancel;
  Request req = at(server.url("/slow"));
  req.cancel = &cancel;
  auto pending = std::async(std::launch::async, [&] { return client.get(req); });
  while (server.count("/slow") == 0) std::this_thread::sleep_for(5ms);

  // The count keeps the test from passing without having looked at a socket. The scan must run
  // while the request is still open, because the handle's cleanup closes the connection.
  int clientSockets = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  ASSERT_NE(dir, nullptr);
  while (dirent* e = ::readdir(dir)) {
    // The entries "." and ".." turn into 0 and are skipped together with the standard streams; the
    // descriptor of the listing itself is left out too.
    const int fd = std::atoi(e->d_name);
    if (fd <= 2 || fd == ::dirfd(dir)) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // getpeername fails for files and for listening sockets, which leaves connected ones.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) continue;
    if (ntohs(peer.sin_port) != server.port()) continue;  // the client's end connects to the server's port
    ++clientSockets;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "fd " << fd;
  }
  ::closedir(dir);
  // Ends the request now, so that get() below need not wait for the server's 5 s answer.
  cancel.close();
  (void)pending.get();
  EXPECT_EQ(clientSockets, 1);
}

// An answer that never ends: 64 KiB pieces until the client hangs up.
void routeEndless(LoopbackServer& server, const std::string& path, std::atomic<std::size_t>& sent) {
  server.route(path, [&sent](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&sent](size_t, httplib::DataSink& sink) {
      static const std::string block(65536, '[');
      // A failed write means that the client has gone; returning false ends the answer.
      if (!sink.write(block.data(), block.size())) return false;
      // Counts bytes the server has written, which can run ahead of what the client has read.
      sent += block.size();
      return true;
    });
  });
}

// Without its own cap a request must fail at 16 MiB, and not return a cut body. The limit of 20 s
// leaves room to reach the cap before the time-out.
TEST(HttpClient, AnEndlessAnswerEndsAtTheDefaultCap) {
  LoopbackServer server;
  std::atomic<std::size_t> sent{0};
  routeEndless(server, "/endless", sent);
  CurlClient client(options(20s));

  auto res = client.get(at(server.url("/endless")));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().text(), "answer body exceeds 16 MiB");
  // Allows for data still held in socket buffers, yet shows that the client stopped reading soon
  // after the cap. It is checked before the download below adds to the same counter.
  EXPECT_LT(sent.load(), 2 * kDefaultMaxBodyBytes);

  DownloadRequest d;
  d.url = server.url("/endless");
  std::size_t handed = 0;
  d.handlers.onChunk = [&](std::string_view chunk) {
    handed += chunk.size();
    return base::okStatus();
  };
  auto st = client.download(d);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "answer body exceeds 16 MiB");
  EXPECT_LE(handed, kDefaultMaxBodyBytes);
}

TEST(HttpClient, DownloadHandsOnTheFinalHeadersThenEveryPieceWithProgress) {
  LoopbackServer server;
  server.routeRedirect("/old.zip", "/p.zip", 302);
  server.routeOversize("/p.zip", 300000);
  server.routeRedirect("/gone.zip", "/missing.zip", 302);
  CurlClient client(options(5s));

  // Collects what the three handlers receive, in order, so that repeated or missing calls can be
  // seen.
  struct Seen {
    std::vector<std::string> headers;
    std::string body;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  };
  auto run = [&](const std::string& path, std::size_t cap, Seen& seen) {
    DownloadRequest d;
    d.url = server.url(path);
    d.maxBodyBytes = cap;
    d.handlers.onHeaders = [&](int code, const std::string& status, std::int64_t length) {
      // The status text already begins with the code, so a plain success is recorded as "200 200
      // OK 300000".
      seen.headers.push_back(std::to_string(code) + " " + status + " " + std::to_string(length));
      return base::okStatus();
    };
    d.handlers.onChunk = [&](std::string_view chunk) {
      seen.body.append(chunk);
      return base::okStatus();
    };
    d.handlers.onProgress = [&](std::int64_t received, std::int64_t total) {
      seen.progress.emplace_back(received, total);
    };
    return client.download(d);
  };

  Seen whole;
  ASSERT_TRUE(run("/old.zip", kDefaultMaxBodyBytes, whole).ok());
  EXPECT_EQ(whole.headers, std::vector<std::string>{"200 200 OK 300000"});
  EXPECT_EQ(whole.body, std::string(300000, 'x'));
  ASSERT_FALSE(whole.progress.empty());
  EXPECT_EQ(whole.progress.back(), std::make_pair(std::int64_t{300000}, std::int64_t{300000}));
  // The byte count must rise with each report, as progress is reported after a piece has been
  // added to the total.
  for (std::size_t i = 1; i < whole.progress.size(); ++i) EXPECT_LT(whole.progress[i - 1].first, whole.progress[i].first);

  // The piece that passes the cap is not handed on.
  Seen capped;
  auto st = run("/p.zip", 100000, capped);
  ASSERT_FALSE(st.ok());
  // The cap is written in MiB only when it is a whole number of them; 100000 is not, so the text
  // gives bytes.
  EXPECT_EQ(st.error().text(), "answer body exceeds 100000 bytes");
  EXPECT_LE(capped.body.size(), 100000u);

  // Any final status reaches the headers handler, once, after the redirect.
  Seen missing;
  ASSERT_TRUE(run("/gone.zip", kDefaultMaxBodyBytes, missing).ok());
  ASSERT_EQ(missing.headers.size(), 1u);
  // Only the beginning is compared, because the recorded line ends with the length of the server's
  // 404 body.
  EXPECT_TRUE(base::startsWith(missing.headers[0], "404 404 Not Found")) << missing.headers[0];

  // A handler's error ends the transfer and comes back as it is.
  DownloadRequest d;
  d.url = server.url("/p.zip");
  d.handlers.onChunk = [](std::string_view) -> base::Status { return base::Error("write package: disk full"); };
  st = client.download(d);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "write package: disk full");
}

// The secure server redirects once to itself and once to plain http. The client is given that
// server's CA file, as verification stays on and would otherwise refuse the connection.
TEST(HttpClient, AnHttpsRequestFollowsHttpsRedirectsOnly) {
  testing_support::TempDir dir;
  LoopbackServer secure(dir.path());
  LoopbackServer plain;
  plain.route("/target", Answer{200, "plain"});
  secure.route("/target", Answer{200, "secure"});
  secure.routeRedirect("/to-https", "/target", 302);
  secure.routeRedirect("/to-http", plain.url("/target"), 302);
  plain.routeRedirect("/to-http", "/target", 302);
  CurlClient client(options(5s), secure.caFile());

  auto res = client.get(at(secure.url("/to-https")));
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->body, "secure");

  res = client.get(at(secure.url("/to-http")));
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().text(), "Unsupported protocol");
  DownloadRequest d;
  d.url = secure.url("/to-http");
  auto st = client.download(d);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "Unsupported protocol");
  // Shows that the redirect was refused before a request left for the plain server. This must come
  // before the plain redirect below, which does reach the same target.
  EXPECT_EQ(plain.count("/target"), 0);

  // Plain http keeps following plain http.
  res = client.get(at(plain.url("/to-http")));
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->body, "plain");
}

// A reason sent by the server wins over the standard one. A blank reason counts as none, and 599
// has no standard phrase, so the code stands alone.
TEST(HttpClient, StatusTextFillsStandardReasons) {
  EXPECT_EQ(statusText(503, ""), "503 Service Unavailable");  // HTTP/2 sends no reason
  EXPECT_EQ(statusText(503, "Busy Right Now"), "503 Busy Right Now");
  EXPECT_EQ(statusText(599, " "), "599");
}

}  // namespace
}  // namespace vellomar::httpclient
