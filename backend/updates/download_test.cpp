/*
 * Runs the updater against an HTTP server on the loopback interface, which plays both the release
 * feed and the installer's host. A download test builds its own kit, changes the server's answers
 * where needed, calls download() and then checks the result, the files in the cache folder, the
 * requests seen or the progress events. The hand-over check goes through the same updater, because
 * it relies on what an earlier download recorded. The updater's clock moves only when it is read,
 * so event throttling does not depend on the machine's speed.
 */
#include "updates/download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/files.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tempdir.h"
#include "updates/install.h"

namespace vellomar::updates {
namespace {

using testing_support::Answer;
using testing_support::LoopbackServer;
using testing_support::TempDir;
namespace fs = std::filesystem;

constexpr const char* kInstallerPath = "/app/releases/download";

// The result is n + 21 bytes long: 8 for the archive magic with its newline, 13 for
// "debian-binary", then n generated bytes. Equal arguments give equal bytes, so a body can be
// rebuilt, and another seed changes the content but not the length.
std::string bytesOf(std::size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return "!<arch>\ndebian-binary" + s;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Hashes through a scratch file, since digestFile takes a path. The file lies outside the cache
// folder and is removed again, so checks on that folder do not see it.
std::string sha256Of(const std::string& bytes, const TempDir& dir) {
  const std::string p = dir.path() + "/digest-input";
  EXPECT_TRUE(base::writeFileAtomic(p, bytes, 0600).ok());
  auto d = digestFile(p);
  fs::remove(p);
  return d->sha256;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A clock whose every reading is 50 ms after the one before.
class SteppingClock final : public base::Clock {
 public:
  // The first reading is 50 ms, the second 100 ms, whatever the real time. The counter is atomic
  // because one test calls download() from two threads on the same clock.
  base::TimePoint now() override { return base::TimePoint{} + std::chrono::milliseconds(50) * ++ticks_; }
  std::int64_t unixMillis() override { return 1'700'000'000'000; }
  bool sleepUntil(base::TimePoint, base::StopSignal& stop) override { return !stop.closed(); }

 private:
  std::atomic<int> ticks_{0};
};

// The feed and the installer on one loopback server, with the cache folder
// in a temporary folder.
struct Kit {
  // Members are destroyed in reverse order: the updater holds a pointer to clock and a callback
  // that locks mu and fills events, so it is declared last and goes first. The callback captures
  // this, so a kit must stay where it was built.
  LoopbackServer server;
  TempDir home;
  SteppingClock clock;
  std::mutex mu;
  std::vector<DownloadProgress> events;
  std::string installer = bytesOf(300'000);
  std::string sha;
  std::unique_ptr<Updater> updater;

  Kit() {
    sha = sha256Of(installer, home);
    serveFeed(sha, static_cast<std::int64_t>(installer.size()));
    server.route(kInstallerPath, Answer{200, installer, "application/octet-stream"});
    Updater::Deps deps;
    auto curl = std::make_shared<httpclient::CurlClient>(
        httpclient::ClientOptions{std::chrono::seconds(10), 10, "127.0.0.1"});
    deps.feedClient = curl;
    deps.downloadClient = curl;
    deps.access = ServiceAccess::fromBuild(kDefaultServiceBaseURL,
                                           base::fixedEnv({{kServiceBaseURLEnv, server.url()}}));
    deps.currentVersion = "1.0.0";
    deps.env = base::fixedEnv({{"XDG_CACHE_HOME", home.path() + "/cache"}, {"HOME", home.path()}});
    deps.clock = &clock;
    deps.emit = [this](const DownloadProgress& p) {
      std::lock_guard<std::mutex> lock(mu);
      events.push_back(p);
    };
    updater = std::make_unique<Updater>(std::move(deps));
  }

  // Can be called again to make the feed disagree with the request or the body. A size of 0 stands
  // for a feed that gives no size.
  void serveFeed(const std::string& digest, std::int64_t size) {
    server.route("/app/releases/latest",
                 Answer{200, R"({"latestVersion":"2.1.0","sha256":")" + digest + R"(","sizeBytes":)" +
                                 std::to_string(size) +
                                 R"(,"files":{"linux-x64":{"key":"app/releases/2.1.0/Vellomar-Setup-2.1.0.deb"}}})"});
  }
  std::string folder() const { return home.path() + "/cache/Vellomar/updates"; }
  AppUpdateDownloadRequest request() const {
    // The page's address is escaped its own way; the feed's is fetched.
    return {server.url("/app/releases/download?key=app/releases/2.1.0/Vellomar-Setup-2.1.0.deb"), "2.1.0", sha, ""};
  }
  std::vector<DownloadProgress> progress() {
    std::lock_guard<std::mutex> lock(mu);
    return events;
  }
};

TEST(UpdatesDownload, InstallerNames) {
  struct Case {
    const char* wished;
    const char* version;
    const char* want;
  };
  // Only the part after the last slash or backslash counts, and a run of unaccepted characters
  // becomes one dash: in "My Setup (1)" the first space, the pair " (" and the ")" give one dash
  // each, so the name is "My-Setup-1-" plus ".deb". A name with nothing before the extension falls
  // back to the default, with the version if there is one.
  for (const Case& c : std::initializer_list<Case>{
           {"", "2.1.0", "Vellomar-Setup-2.1.0.deb"},
           {"  ", " 2.1.0 ", "Vellomar-Setup-2.1.0.deb"},
           {"a/b\\c.deb", "", "c.deb"},
           {"My Setup (1)", "", "My-Setup-1-.deb"},
           {"()[].deb", "", "-.deb"},
           {".deb", "", "Vellomar-Setup.deb"},
           {"x.DEB", "", "x.DEB"},
           {"x.exe", "", "x.exe.deb"},
           {"更新包.deb", "", "-.deb"},
           {"../../x", "", "x.deb"},
           {"dir/", "", "Vellomar-Setup.deb"},
       }) {
    EXPECT_EQ(sanitizeUpdateInstallerName(c.wished, c.version), c.want) << c.wished;
  }
  // 1 of 3 gives 33, and more bytes than announced stop at 100. An unknown total of -1 stays at 0
  // until done, which gives 100 even with nothing received.
  EXPECT_EQ(progressPercent(1, 3, false), 33);
  EXPECT_EQ(progressPercent(5, 3, false), 100);
  EXPECT_EQ(progressPercent(5, -1, false), 0);
  EXPECT_EQ(progressPercent(0, -1, true), 100);
}

TEST(UpdatesDownload, RefusesBadRequestsBeforeAnyRequest) {
  Kit kit;
  struct Case {
    std::string url;
    std::string sha;
    const char* want;
  };
  const std::string good = kit.request().DownloadURL;
  // The example.test address is well formed but names a host other than the service's. The last
  // digest has the full 64 characters, 63 of a and one g, so it fails on a character and not on
  // its length.
  for (const Case& c : std::vector<Case>{
           {"  ", kit.sha, "download url is required"},
           {"no url", kit.sha, "invalid download url"},
           {"https:///x", kit.sha, "invalid download url"},
           {"ftp://127.0.0.1/x.deb", kit.sha, "unsupported download url"},
           {"http://example.test/x.deb", kit.sha, "unsupported download url"},
           {good, "", "installer sha256 is required"},
           {good, "abc", "installer sha256 must be 64 hexadecimal digits"},
           {good, std::string(63, 'a') + "g", "installer sha256 must be 64 hexadecimal digits"},
       }) {
    auto r = kit.updater->download({c.url, "2.1.0", c.sha, ""});
    ASSERT_FALSE(r.ok()) << c.url;
    EXPECT_EQ(r.error().text(), c.want) << c.url << " " << c.sha;
  }
  EXPECT_EQ(kit.server.requests().size(), 0u);
  EXPECT_FALSE(fs::exists(kit.folder()));
}

TEST(UpdatesDownload, VerifiedInstallerLandsPrivatelyWithProgress) {
  Kit kit;
  auto req = kit.request();
  req.SHA256 = "  " + upper(kit.sha) + " ";
  auto r = kit.updater->download(req);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->FileName, "Vellomar-Setup-2.1.0.deb");
  EXPECT_EQ(r->Path, kit.folder() + "/Vellomar-Setup-2.1.0.deb");
  EXPECT_EQ(r->SizeBytes, static_cast<std::int64_t>(kit.installer.size()));
  EXPECT_EQ(r->SHA256, kit.sha);
  EXPECT_EQ(readAll(r->Path), kit.installer);
  EXPECT_FALSE(fs::exists(r->Path + ".download"));
  struct stat st {};
  ASSERT_EQ(::stat(kit.folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(r->Path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The feed's own address was fetched, with the download's headers.
  const auto requests = kit.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/app/releases/download?key=app%2Freleases%2F2.1.0%2FVellomar-Setup-2.1.0.deb");
  EXPECT_EQ(requests[1].header("Accept"), "application/octet-stream");
  EXPECT_EQ(requests[1].header("User-Agent"), "Vellomar/1.0.0");

  const auto events = kit.progress();
  ASSERT_GE(events.size(), 2u);
  EXPECT_FALSE(events.front().done);
  EXPECT_EQ(events.front().total, static_cast<std::int64_t>(kit.installer.size()));
  EXPECT_TRUE(events.back().done);
  EXPECT_EQ(events.back().percent, 100);
  EXPECT_EQ(events.back().received, static_cast<std::int64_t>(kit.installer.size()));
  EXPECT_EQ(base::json::encode(toJson(events.back()), -1),
            R"({"version":"2.1.0","received":300021,"total":300021,"percent":100,"done":true})");
  // The loop looks at every event but the last, so done may be set only at the end.
  for (std::size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i - 1].done, false);

  // The record lets this very file through, and nothing else.
  auto ok = kit.updater->verifiedInstaller(r->Path);
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(ok.value(), r->Path);
}

TEST(UpdatesDownload, WithoutLengthPercentStaysZeroAndEventsAreThrottled) {
  Kit kit;
  // A chunked answer carries no Content-Length. The feed still gives the size, yet the events
  // report a total of -1, because they follow the response and not the feed.
  kit.server.route(kInstallerPath, [&kit](const httplib::Request&, httplib::Response& res) {
    const std::string body = kit.installer;
    res.set_chunked_content_provider("application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= body.size()) {
        sink.done();
        return true;
      }
      // 300021 bytes make 73 full pieces of 4096 and a last one of 1013; the call after that finds
      // offset at the end and closes the body.
      const std::size_t n = std::min<std::size_t>(4096, body.size() - offset);
      return sink.write(body.data() + offset, n);
    });
  });
  auto r = kit.updater->download(kit.request());
  ASSERT_TRUE(r.ok()) << r.error().text();
  const auto events = kit.progress();
  ASSERT_GE(events.size(), 2u);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].total, -1);
    EXPECT_EQ(events[i].percent, 0);
  }
  EXPECT_EQ(events.back().percent, 100);
  EXPECT_EQ(events.back().total, -1);
  // The stepping clock moves 50 ms a chunk: every third chunk at most.
  EXPECT_LT(events.size(), 300'021u / 4096u / 2u);
}

TEST(UpdatesDownload, MismatchesLeaveTheOldInstallerAndNoTemporaryFile) {
  Kit kit;
  ASSERT_TRUE(ensurePrivateDir(kit.folder()).ok());
  const std::string target = kit.folder() + "/Vellomar-Setup-2.1.0.deb";
  const std::string old = bytesOf(1000, 99);
  ASSERT_TRUE(base::writeFileAtomic(target, old, 0600).ok());

  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* want;
  };
  const std::int64_t size = static_cast<std::int64_t>(kit.installer.size());
  const std::string otherSha = sha256Of(bytesOf(10, 3), kit.home);
  // The cases run in order on one server, and a route stays until it is replaced: "body shorter"
  // relies on the true installer that "body longer" put back. In "body differs" the feed gives no
  // size and the body has the usual 300021 bytes, so the digest has to catch it. The next two
  // cases announce 300020 and 300022 bytes for a body of 300021.
  for (const Case& c : std::vector<Case>{
           {"feed digest differs", [&] { kit.serveFeed(otherSha, size); }, "update does not match the release feed"},
           {"body differs", [&] {
              kit.serveFeed(kit.sha, 0);
              kit.server.route(kInstallerPath, Answer{200, bytesOf(300'000, 8), "application/octet-stream"});
            }, "download checksum mismatch"},
           {"body longer", [&] {
              kit.serveFeed(kit.sha, size - 1);
              kit.server.route(kInstallerPath, Answer{200, kit.installer, "application/octet-stream"});
            }, "download size mismatch"},
           {"body shorter", [&] { kit.serveFeed(kit.sha, size + 1); }, "download size mismatch"},
           {"status", [&] {
              kit.serveFeed(kit.sha, size);
              kit.server.route(kInstallerPath, Answer{404, "gone"});
            }, "download failed with status 404"},
       }) {
    c.arrange();
    auto r = kit.updater->download(kit.request());
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().text(), c.want) << c.name;
    EXPECT_EQ(readAll(target), old) << c.name;
    EXPECT_FALSE(fs::exists(target + ".download")) << c.name;
  }
  // Nothing was verified, so nothing may be handed over.
  auto refused = kit.updater->verifiedInstaller(target);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "installer is not the verified download");
}

// A feed without a size still gets its installer, but a body that never
// ends is cut at the cap with a clear error and leaves nothing behind.
TEST(UpdatesDownload, WithoutSizeFromTheFeedTheBodyIsCapped) {
  Kit kit;
  ASSERT_TRUE(ensurePrivateDir(kit.folder()).ok());
  const std::string target = kit.folder() + "/Vellomar-Setup-2.1.0.deb";
  const std::string old = bytesOf(1000, 99);
  ASSERT_TRUE(base::writeFileAtomic(target, old, 0600).ok());
  // The copied settings keep the kit's clock and event callback, so this second updater must not
  // outlive the kit.
  Updater::Deps deps = kit.updater->deps();
  deps.unsizedLimit = 1024 * 1024;
  Updater capped(deps);
  kit.serveFeed(kit.sha, 0);

  auto fits = capped.download(kit.request());
  ASSERT_TRUE(fits.ok()) << fits.error().text();
  EXPECT_EQ(readAll(target), kit.installer);
  ASSERT_TRUE(base::writeFileAtomic(target, old, 0600).ok());

  std::atomic<std::size_t> sent{0};
  kit.server.route(kInstallerPath, [&sent](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&sent](std::size_t, httplib::DataSink& sink) {
      static const std::string piece(64 * 1024, 'x');
      sent += piece.size();
      // Returning false ends the answer. The bound of 64 MiB stops the server even if the client
      // kept reading; a client that hangs up makes write fail earlier.
      return sent < 64u * 1024 * 1024 && sink.write(piece.data(), piece.size());
    });
  });
  auto r = capped.download(kit.request());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "update download exceeds 1 MiB and the release feed gives no size");
  // The cap of 1 MiB is reached after 16 pieces. More may enter the socket buffers before the
  // server notices the closed connection, so the check leaves room up to 16 MiB, still far below
  // the 64 MiB of an uncut transfer.
  EXPECT_LT(sent.load(), 16u * 1024 * 1024);
  EXPECT_EQ(readAll(target), old);
  EXPECT_FALSE(fs::exists(target + ".download"));
}

TEST(UpdatesDownload, SecondDownloadIsRefusedWhileOneRuns) {
  Kit kit;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The handler holds the first download until the release. It runs again for the last download,
  // where the wait returns at once, so it keeps its own shared_future.
  kit.server.route(kInstallerPath, [&kit, released](const httplib::Request&, httplib::Response& res) {
    released.wait();
    res.set_content(kit.installer, "application/octet-stream");
  });
  auto first = std::async(std::launch::async, [&] { return kit.updater->download(kit.request()); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A request for the installer proves that the first download is under way; before that the
  // second call could win the race.
  while (kit.server.count(kInstallerPath) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto second = kit.updater->download(kit.request());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().text(), "update download already in progress");
  // This must come before first.get(), which would otherwise wait for an answer that the server
  // holds back.
  release.set_value();
  auto r = first.get();
  EXPECT_TRUE(r.ok()) << r.error().text();
  EXPECT_TRUE(kit.updater->download(kit.request()).ok());
}

TEST(UpdatesDownload, HandOverTakesOnlyTheVerifiedFileInsideTheFolder) {
  Kit kit;
  auto r = kit.updater->download(kit.request());
  ASSERT_TRUE(r.ok()) << r.error().text();
  const std::string folder = kit.folder();
  const std::string outside = kit.home.path() + "/elsewhere.deb";
  ASSERT_TRUE(base::writeFileAtomic(outside, kit.installer, 0600).ok());
  ASSERT_TRUE(base::writeFileAtomic(folder + "/notes.txt", "x", 0600).ok());
  // The name starts with two dots but is no parent reference, and the bytes equal the verified
  // installer's. The path check accepts it, so the refusal below comes from the record.
  ASSERT_TRUE(base::writeFileAtomic(folder + "/..x.deb", kit.installer, 0600).ok());
  fs::create_symlink(outside, folder + "/link.deb");

  struct Case {
    std::string path;
    const char* want;
  };
  // The path with two ".." parts leaves the folder, enters it again and leaves it once more, so it
  // names a file beside the folder. The extension is checked before the status: notes.txt exists
  // and fails on its name, missing.deb fails on its status.
  for (const Case& c : std::vector<Case>{
           {" ", "installer path is required"},
           {outside, "installer path is outside update directory"},
           {folder, "installer path is outside update directory"},
           {folder + "/", "installer path is outside update directory"},
           {folder + "/../updates/../elsewhere.deb", "installer path is outside update directory"},
           {folder + "/link.deb", "installer path is outside update directory"},
           {folder + "/notes.txt", "installer must be a deb package"},
           {folder + "/missing.deb", "no such file or directory"},
           {folder + "/..x.deb", "installer is not the verified download"},
       }) {
    auto v = kit.updater->verifiedInstaller(c.path);
    ASSERT_FALSE(v.ok()) << c.path;
    EXPECT_EQ(v.error().text(), c.want) << c.path;
  }
  EXPECT_TRUE(validateAppUpdateInstallerPath(folder + "/..x.deb", folder).ok());
  EXPECT_TRUE(kit.updater->verifiedInstaller(folder + "/./Vellomar-Setup-2.1.0.deb").ok());

  // A file changed after its verification is refused.
  std::string changed = kit.installer;
  // One flipped bit keeps the length, so a comparison of sizes would not notice the change.
  changed[100] ^= 1;
  ASSERT_TRUE(base::writeFileAtomic(r->Path, changed, 0600).ok());
  auto v = kit.updater->verifiedInstaller(r->Path);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().text(), "installer is not the verified download");
}

}  // namespace
}  // namespace vellomar::updates
