/*
 * Checks version ordering, the choice of service address, and the path from a manifest to a
 * release. The version, service and manifest tests call the functions directly, two of them with
 * JSON tables read from the fixtures directory. The fetch test runs a real HTTP client against a
 * loopback server, which the access object reaches through the environment switch, and then looks
 * at both the derived release and the request the server recorded.
 */
#include "updates/release.h"

#include <gtest/gtest.h>

#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "tests/support/loopback_server.h"
#include "updates/service.h"
#include "updates/version.h"

namespace vellomar::updates {
namespace {

using testing_support::Answer;
using testing_support::LoopbackServer;

// Passes the server's address through the switch, in a fixed environment instead of the process's
// own. Without it the base address would stay the default one and plain http would not be allowed.
ServiceAccess loopback(const LoopbackServer& server) {
  return ServiceAccess::fromBuild(kDefaultServiceBaseURL, base::fixedEnv({{kServiceBaseURLEnv, server.url()}}));
}

std::shared_ptr<httpclient::Client> client() {
  return std::make_shared<httpclient::CurlClient>(httpclient::ClientOptions{std::chrono::seconds(5), 10, "127.0.0.1"});
}

// The table the settings pages' test reads too: [a, b, sign of a vs b].
TEST(UpdatesVersion, OrdersAsTheSharedTable) {
  auto text = base::readFile(std::string(VELLOMAR_TEST_FIXTURES) + "/updates/version-order.json", 1 << 20);
  ASSERT_TRUE(text.ok());
  auto root = base::json::parse(text.value());
  ASSERT_TRUE(root.ok());
  const base::json::Node* cases = root.value().find("cases");
  ASSERT_NE(cases, nullptr);
  // A minimum size keeps the loop below from passing on an empty or truncated table.
  ASSERT_GE(cases->items.size(), 10u);
  for (const base::json::Node& c : cases->items) {
    ASSERT_EQ(c.items.size(), 3u);
    const std::string& a = c.items[0].text;
    const std::string& b = c.items[1].text;
    const base::json::Node& sign = c.items[2];
    // The number sits in a different member depending on the node's kind; a sign of -1 cannot be
    // unsigned and is read from integer.
    const int want = sign.kind == base::json::Node::Kind::Uint ? static_cast<int>(sign.unsignedInteger)
                                                                 : static_cast<int>(sign.integer);
    EXPECT_EQ(compareAppVersions(a, b), want) << a << " vs " << b;
  }
}

TEST(UpdatesVersion, ComparesLikeTheFeed) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // The less obvious rows: in "1.2.0+build-5" the hyphen belongs to the build data, so it marks no
  // pre-release. "1.2.0-beta" and "1.2.0-rc" tie because both merely count as pre-releases. "vv1"
  // loses one "v", and the remaining "v1" does not parse and reads 0.
  for (const Case& c : std::initializer_list<Case>{
           {"1.2", "1.2.0", 0},
           {"v1.10.0", "1.9.9", 1},
           {"1.9.9", "V1.10.0", -1},
           {"1.2.0-beta.1", "1.2.0", -1},
           {"1.2.0", "1.2.0-beta.1", 1},
           {"1.2.0+build5", "1.2.0", 0},
           {"1.2.0+build-5", "1.2.0", 0},
           {"1.2.0-beta", "1.2.0-rc", 0},
           {"1.x", "1.0", 0},
           {"vv1", "0", 0},
           {"0.0.0-dev", "0.0.1", -1},
           {" 2.0 ", "1.99.99", 1},
           {"1.99999999999999999999", "1.0", 0},  // an overflowing part reads 0
       }) {
    EXPECT_EQ(compareAppVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
  }
  // Clean-up gives "1. 2 .x-rc.1", the cut at "-" leaves "1. 2 .x", and the pieces are trimmed one
  // by one: 1, 2, and 0 for the "x".
  EXPECT_EQ(parseAppVersionParts(" V1. 2 .x-rc.1"), (std::vector<std::int64_t>{1, 2, 0}));
  EXPECT_EQ(currentAppVersion("  "), "0.0.0-dev");
  EXPECT_EQ(currentAppVersion(" 1.4.0 "), "1.4.0");
}

TEST(UpdatesService, BaseAddressIsHttpsOnlyAndTheSwitchOnlyLoopback) {
  struct Case {
    const char* setting;
    const char* want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {" https://api.example.test// ", "https://api.example.test"},
           {"HTTPS://API.example.test/v1/", "HTTPS://API.example.test/v1"},
           {"http://api.example.test", kDefaultServiceBaseURL},
           {"ftp://api.example.test", kDefaultServiceBaseURL},
           {"https://", kDefaultServiceBaseURL},
           {"", kDefaultServiceBaseURL},
       }) {
    EXPECT_EQ(defaultBackendBaseURL(c.setting), c.want) << c.setting;
  }

  struct Switch {
    const char* value;
    const char* want;  // empty: ignored
  };
  // The ignored values each break one condition: no port, a host name instead of a literal
  // address, a host that is not loopback, a path, a query, or a scheme other than http and https.
  // A lone trailing slash is accepted and dropped.
  for (const Switch& c : std::initializer_list<Switch>{
           {"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
           {" http://127.0.0.1:8123/ ", "http://127.0.0.1:8123"},
           {"https://[::1]:9", "https://[::1]:9"},
           {"http://127.0.0.1", ""},
           {"http://localhost:8123", ""},
           {"http://10.1.2.3:8123", ""},
           {"http://127.0.0.1:8123/api", ""},
           {"http://127.0.0.1:8123/?x=1", ""},
           {"ftp://127.0.0.1:8123", ""},
       }) {
    auto access = ServiceAccess::fromBuild("https://api.example.test", base::fixedEnv({{kServiceBaseURLEnv, c.value}}));
    // An ignored switch must leave the build setting in force, not the built-in default.
    EXPECT_EQ(access.baseURL(), *c.want ? std::string(c.want) : "https://api.example.test") << c.value;
  }

  auto access = ServiceAccess::fromBuild("https://api.example.test",
                                         base::fixedEnv({{kServiceBaseURLEnv, "http://127.0.0.1:8123"}}));
  EXPECT_EQ(access.loopbackHost(), "127.0.0.1");
  EXPECT_EQ(access.protocolsFor("http://127.0.0.1:8123/app/x"), "http,https");
  // Another port on the same host is a different origin, so plain http is not extended to it.
  EXPECT_EQ(access.protocolsFor("http://127.0.0.1:8124/app/x"), "https");
  EXPECT_EQ(access.protocolsFor("http://evil.test/app/x"), "https");
  // With no switch in the environment even a loopback address gets https alone.
  EXPECT_EQ(ServiceAccess::fromBuild("https://api.example.test", base::fixedEnv({})).protocolsFor(
                "http://127.0.0.1:8123/"),
            "https");
}

// One table with the settings pages' test: a key's address, the
// candidates of a platform entry tried in turn, and whole manifests.
TEST(UpdatesRelease, KeyAddressesStayUnderReleases) {
  auto text = base::readFile(std::string(VELLOMAR_TEST_FIXTURES) + "/updates/release-addresses.json", 1 << 20);
  ASSERT_TRUE(text.ok());
  const base::json::Ordered table = base::json::Ordered::parse(text.value());
  const std::string base = table["base"];
  ASSERT_GE(table["keys"].size(), 10u);
  for (const auto& c : table["keys"]) {
    // Each row holds a key and the address expected for it.
    EXPECT_EQ(releaseDownloadURLFromKey(base, c[0].get<std::string>()), c[1].get<std::string>()) << c[0];
  }
  ASSERT_GE(table["entries"].size(), 5u);
  for (const auto& c : table["entries"]) {
    base::json::Ordered manifest;
    // The entry stands alone under the platform key with no top-level address, so the result can
    // come from nothing but the entry's own candidates.
    manifest["files"]["linux-x64"] = c[0];
    auto m = decodeReleaseManifest(manifest.dump());
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(deriveAppRelease(m.value(), base, "1.0.0").downloadURL, c[1].get<std::string>()) << manifest.dump();
  }
  ASSERT_GE(table["manifests"].size(), 5u);
  for (const auto& c : table["manifests"]) {
    // These rows are complete manifests, so top-level addresses and the choice among platforms
    // take part as well.
    auto m = decodeReleaseManifest(c[0].dump());
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(deriveAppRelease(m.value(), base, "1.0.0").downloadURL, c[1].get<std::string>()) << c[0].dump();
  }
}

TEST(UpdatesRelease, ManifestDecodesWithGoRules) {
  // Both spellings of latestVersion match the same field and the later one, "2.0", stays. The
  // windows-x64 entry decodes but is not among this build's platform keys, so its url must not
  // show up in the release.
  auto m = decodeReleaseManifest(R"({"LATESTVERSION":"1.0","latestversion":"2.0","Unknown":[1],
      "sizebytes":7,"files":{"linux-amd64":{"KEY":"app/releases/b.deb","sha256":"ab"},
      "windows-x64":{"url":"https://x.test/a.exe"}}})");
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->latestVersion, "2.0");
  EXPECT_EQ(m->sizeBytes, 7);
  const AppRelease r = deriveAppRelease(m.value(), "https://api.example.test", "1.0.0");
  EXPECT_EQ(r.latestVersion, "2.0");
  // The entry has no url, so the address is built from its key, with the slashes escaped as "%2F".
  EXPECT_EQ(r.downloadURL, "https://api.example.test/app/releases/download?key=app%2Freleases%2Fb.deb");
  EXPECT_EQ(r.sha256, "ab");
  // The linux-amd64 entry gives no size, and the 7 comes from the top level, while the hash above
  // comes from the entry.
  EXPECT_EQ(r.sizeBytes, 7);

  // linux-x64 before linux-amd64; the top level before the file.
  auto both = decodeReleaseManifest(R"({"version":" 3.1 ","sha256":" top ","files":{
      "linux-amd64":{"url":"https://x.test/amd.deb","sizeBytes":9},
      "linux-x64":{"url":" https://x.test/x64.deb ","objectKey":"app/releases/o.deb","sizeBytes":5}}})");
  ASSERT_TRUE(both.ok());
  const AppRelease rb = deriveAppRelease(both.value(), "https://b.test", "1.0");
  EXPECT_EQ(rb.latestVersion, "3.1");
  // The url is trimmed and comes before objectKey, which would otherwise have given an address on
  // b.test.
  EXPECT_EQ(rb.downloadURL, "https://x.test/x64.deb");
  EXPECT_EQ(rb.sha256, "top");
  // No top-level size is given, so the x64 entry's 5 is used and not the 9 of linux-amd64.
  EXPECT_EQ(rb.sizeBytes, 5);

  // 5.0 is refused although its value is whole, because a size must be written as an integer. The
  // 1.5 inside a file entry shows that a nested error fails the whole manifest.
  for (const char* bad : {R"({"sizeBytes":5.0})", R"({"sizeBytes":"5"})", R"([{"version":"1"}])",
                          R"({"files":{"linux-x64":{"sizeBytes":1.5}}})", R"({"files":[]})", R"({"version":)"}) {
    EXPECT_FALSE(decodeReleaseManifest(bad).ok()) << bad;
  }
}

TEST(UpdatesRelease, FetchAsksTheFeedAndReportsItsFailures) {
  LoopbackServer server;
  server.route("/app/releases/latest",
               Answer{200, R"({"latestVersion":"9.9.9","files":{"linux-x64":{"key":"app/releases/9.9.9/v.deb",
                   "sha256":"AA","sizeBytes":12}}})"});
  const ServiceAccess access = loopback(server);
  auto r = fetchLatestAppRelease(*client(), access, "1.2.3");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->currentVersion, "1.2.3");
  EXPECT_EQ(r->latestVersion, "9.9.9");
  EXPECT_EQ(r->downloadURL, server.url("/app/releases/download?key=app%2Freleases%2F9.9.9%2Fv.deb"));
  EXPECT_EQ(r->sizeBytes, 12);
  // Taken before the second fetch, so exactly one request is expected.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/app/releases/latest?platform=linux-x64");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "Vellomar/1.2.3");

  // Replaces the earlier answer on the same path; the access object still points at the same
  // server.
  server.route("/app/releases/latest", Answer{503, "busy"});
  auto unavailable = fetchLatestAppRelease(*client(), access, "1.2.3");
  ASSERT_FALSE(unavailable.ok());
  EXPECT_EQ(unavailable.error().text(), "release check returned HTTP 503");

  // A manifest that does not end within 1 MiB does not decode.
  server.route("/app/releases/latest",
               Answer{200, R"({"latestVersion":"9.9.9","pad":")" + std::string(kManifestMaxBytes, 'x') + "\"}"});
  // The padding alone is as long as the cap, so the closing quote and brace lie beyond it.
  EXPECT_FALSE(fetchLatestAppRelease(*client(), access, "1.2.3").ok());

}

}  // namespace
}  // namespace vellomar::updates
