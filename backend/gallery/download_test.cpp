/*
 * Tests the package download in two settings. A scripted transport fixes the pieces of the body,
 * so the exact sequence of reports and the error texts can be compared. The real HTTP client then
 * runs against a loopback server, where the size of the pieces is not known beforehand, so those
 * tests check the first and last reports, their growth and their bounds instead.
 */
#include "gallery/download.h"

#include <httplib.h>

#include <atomic>
#include <deque>

#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/support/loopback_server.h"

namespace vellomar::gallery {
namespace {

using testing_support::Answer;
using testing_support::LoopbackServer;

// A transport that plays a scripted answer.
class ScriptedTransport final : public PackageTransport {
 public:
  int code = 200;
  std::string status = "200 OK";
  std::int64_t contentLength = -1;
  std::vector<std::string> chunks;
  // These two make get fail before onHeaders or after the last piece, the two points at which
  // downloadPackage words a transport failure differently ("download" and "read").
  std::optional<base::Error> failBeforeHeaders;
  std::optional<base::Error> failAfterChunks;

  // Keeps the transport's contract: headers once, then the pieces in order, and an error from a
  // handler stops the play and is returned unchanged.
  base::Status get(const std::string&, const Handlers& h) override {
    if (failBeforeHeaders) return *failBeforeHeaders;
    if (auto st = h.onHeaders(code, status, contentLength); !st) return st;
    for (const std::string& c : chunks) {
      if (auto st = h.onChunk(c); !st) return st;
    }
    if (failAfterChunks) return *failAfterChunks;
    return base::okStatus();
  }
};

struct Recorder {
  std::vector<DownloadProgress> reports;
  // The returned function points back to this recorder, which must therefore stay alive and in
  // place while the download runs.
  ProgressFunc func() {
    return [this](const DownloadProgress& p) { reports.push_back(p); };
  }
};

TEST(GalleryDownload, ProgressAndLimitWithAScriptedAnswer) {
  struct Case {
    const char* name;
    std::int64_t contentLength;
    std::vector<std::size_t> chunkSizes;
    std::vector<DownloadProgress> want;
    bool ok = true;
  };
  const std::int64_t limit = kDownloadLimitBytes;
  // The limit is even, so two halves of 41,943,040 bytes meet it exactly, and a single extra byte
  // in the second piece goes past it.
  const std::size_t half = static_cast<std::size_t>(limit / 2);
  const Case cases[] = {
      {"announced length", 10, {4, 6}, {{0, 10, 0}, {4, 10, 40}, {10, 10, 100}}},
      {"no announced length", -1, {4, 6}, {{0, 0, 0}, {4, 0, 0}, {10, 0, 0}}},
      {"more than announced stays at 100", 5, {4, 6}, {{0, 5, 0}, {4, 5, 80}, {10, 5, 100}}},
      {"an empty body still reports once", 0, {}, {{0, 0, 0}}},
      {"empty pieces are not reported", 3, {0, 3, 0}, {{0, 3, 0}, {3, 3, 100}}},
      {"exactly the limit passes", limit, {half, half}, {{0, limit, 0}, {limit / 2, limit, 50}, {limit, limit, 100}}},
      {"one byte more fails before it is reported", -1, {half, half + 1}, {{0, 0, 0}, {limit / 2, 0, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTransport t;
    t.contentLength = c.contentLength;
    for (std::size_t n : c.chunkSizes) t.chunks.emplace_back(n, 'x');
    Recorder r;
    auto body = downloadPackage(t, "https://example.invalid/p.zip", r.func());
    // Compared for the failing row as well: the refused second piece must leave no report, so the
    // list ends at limit / 2.
    EXPECT_EQ(r.reports, c.want);
    ASSERT_EQ(body.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(body.error().text(), "gallery resource exceeds 80 MB");
    }
  }
}

TEST(GalleryDownload, ErrorsBeforeAndAfterTheHeaders) {
  ScriptedTransport before;
  before.failBeforeHeaders = base::Error("Couldn't connect to server");
  // A null callback is allowed; the download then runs without reports.
  auto r = downloadPackage(before, "https://h/x", nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "download gallery resource: Couldn't connect to server");

  ScriptedTransport after;
  after.chunks = {"ab"};
  after.failAfterChunks = base::Error("Transferred a partial file");
  r = downloadPackage(after, "https://h/x", nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "read gallery resource: Transferred a partial file");

  ScriptedTransport missing;
  missing.code = 404;
  missing.status = "404 Not Found";
  // This body must go unread: the 404 makes onHeaders fail, so no piece is played and no report is
  // made.
  missing.chunks = {"error page"};
  Recorder rec;
  r = downloadPackage(missing, "https://h/x", rec.func());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "download gallery resource: 404 Not Found");
  EXPECT_TRUE(rec.reports.empty());

  EXPECT_EQ(base::json::encode(toJson(DownloadProgress{5, 0, 0}), -1), R"({"received":5})");
  EXPECT_EQ(base::json::encode(toJson(DownloadProgress{5, 10, 50}), -1), R"({"received":5,"total":10,"percent":50})");
}

class GalleryDownloadLoopback : public ::testing::Test {
 protected:
  // The kit's server ignores a stop that comes before its listener runs;
  // one answered request makes sure it runs.
  void SetUp() override { (void)downloadPackage(*transport(), server.url("/ready"), nullptr); }
  std::shared_ptr<PackageTransport> transport(base::Duration timeout = std::chrono::seconds(10)) {
    TransportOptions o;
    o.timeout = timeout;
    o.protocols = "http,https";
    // Keeps proxy settings in the environment from catching requests to the loopback server.
    o.noProxy = "127.0.0.1";
    return newCurlPackageTransport(o);
  }
  LoopbackServer server;
};

TEST_F(GalleryDownloadLoopback, KnownLengthAndRedirect) {
  const std::string body(300'000, 'z');
  server.route("/p.zip", Answer(200, body, "application/zip"));
  server.routeRedirect("/moved", "/p.zip");
  Recorder r;
  auto got = downloadPackage(*transport(), server.url("/moved"), r.func());
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*got, body);
  ASSERT_GE(r.reports.size(), 2u);
  // The redirect brings no report of its own: onHeaders runs for the final answer, so the first
  // report already has the length of /p.zip.
  EXPECT_EQ(r.reports.front(), (DownloadProgress{0, 300'000, 0}));
  EXPECT_EQ(r.reports.back(), (DownloadProgress{300'000, 300'000, 100}));
  // Growth is strict because empty pieces are not reported and each later report follows an
  // append.
  for (std::size_t i = 1; i < r.reports.size(); ++i) EXPECT_GT(r.reports[i].Received, r.reports[i - 1].Received);
  // No headers of the program's own.
  for (const auto& req : server.requests()) EXPECT_FALSE(req.hasHeader("User-Agent"));
}

TEST_F(GalleryDownloadLoopback, ChunkedAnswerHasNoTotal) {
  server.route("/p.zip", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink& sink) {
      // The provider is called again with the offset reached so far: calls at 0, 1000 and 2000
      // each send a piece, and the one at 3000 ends the stream.
      if (offset >= 3000) {
        sink.done();
        return true;
      }
      const std::string piece(1000, 'c');
      return sink.write(piece.data(), piece.size());
    });
  });
  Recorder r;
  auto got = downloadPackage(*transport(), server.url("/p.zip"), r.func());
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->size(), 3000u);
  ASSERT_GE(r.reports.size(), 2u);
  for (const auto& p : r.reports) {
    EXPECT_EQ(p.Total, 0);
    EXPECT_EQ(p.Percent, 0);
  }
  EXPECT_EQ(r.reports.back().Received, 3000);
}

TEST_F(GalleryDownloadLoopback, StopsReadingSoonAfterTheLimit) {
  // Atomic because the server's thread writes it while the test reads it.
  std::atomic<std::size_t> sent{0};
  // 10 MiB more than the limit, which leaves room for data already buffered on the way when the
  // client stops reading.
  const std::size_t size = 90u * 1024 * 1024;
  server.route("/big.zip", [&sent, size](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/zip", [&sent](size_t offset, size_t length, httplib::DataSink& sink) {
      static const std::string block(65536, 'b');
      const std::size_t n = std::min(length, block.size());
      // Once the client has dropped the connection the write fails, and returning false ends the
      // answer, so `sent` keeps the last offset that was written.
      if (!sink.write(block.data(), n)) return false;
      sent = offset + n;
      return true;
    });
  });
  Recorder r;
  // 80 MiB through the loopback takes seconds on a loaded machine: the
  // program's own minute, not the other tests' ten seconds.
  auto got = downloadPackage(*transport(std::chrono::seconds(60)), server.url("/big.zip"), r.func());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "gallery resource exceeds 80 MB");
  ASSERT_FALSE(r.reports.empty());
  // The last report can be at most the limit, since the piece that would pass it is refused before
  // it is reported.
  EXPECT_LE(r.reports.back().Received, kDownloadLimitBytes);
  EXPECT_LT(sent.load(), size);
}

TEST_F(GalleryDownloadLoopback, FailuresNameNoAddress) {
  server.routeClosedMidBody("/cut.zip", 100'000, 1000);
  server.routeTrickle("/stall.zip", 200, std::chrono::milliseconds(50));
  // The delay of 5 seconds is far beyond the 400 ms timeout used below, so the time runs out
  // before any headers and the error says "download"; /stall.zip runs out of time during its body
  // and says "read".
  server.routeSlow("/slow.zip", std::chrono::seconds(5), Answer(200, "late", "application/zip"));
  server.route("/missing.zip", Answer(404, "no such package", "text/plain"));
  struct Case {
    std::string path;
    std::string want;
    // True where the cause after the prefix is left open and only the start of the text is
    // compared.
    bool prefixOnly;
  } cases[] = {
      {"/cut.zip", "read gallery resource: ", true},
      {"/stall.zip", "read gallery resource: Timeout was reached", false},
      {"/slow.zip", "download gallery resource: Timeout was reached", false},
      {"/missing.zip", "download gallery resource: 404 Not Found", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Recorder r;
    // The query adds a marker that is searched for below, so an error text quoting the address
    // would be noticed by its host or by this word.
    auto got = downloadPackage(*transport(std::chrono::milliseconds(400)), server.url(c.path + "?token=secret"),
                               r.func());
    ASSERT_FALSE(got.ok());
    const std::string& text = got.error().text();
    if (c.prefixOnly) {
      EXPECT_TRUE(base::startsWith(text, c.want)) << text;
    } else {
      EXPECT_EQ(text, c.want);
    }
    EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
}

TEST_F(GalleryDownloadLoopback, PlainHttpIsRefusedByDefault) {
  server.route("/p.zip", Answer(200, "zip", "application/zip"));
  // `protocols` keeps its default of https here, unlike in the fixture's transport(), which also
  // allows http.
  TransportOptions o;
  o.noProxy = "127.0.0.1";
  auto got = downloadPackage(*newCurlPackageTransport(o), server.url("/p.zip"), nullptr);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "download gallery resource: Unsupported protocol");
  // A count of 0 shows that the refusal came before any request was sent. The single /ready
  // request is the one from SetUp, which proves that the server was running and counting.
  EXPECT_EQ(server.count("/p.zip"), 0);
  EXPECT_EQ(server.count("/ready"), 1);
}

}  // namespace
}  // namespace vellomar::gallery
