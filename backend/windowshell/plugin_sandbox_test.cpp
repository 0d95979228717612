// The plugin sandbox: its routes over real package folders, and the real
// sandbox view running fixture widgets (benign, hostile, hung, oversized).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "storepkg/ready_widgets.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tempdir.h"
#include "windowshell/gtk_plugin_sandbox.h"
#include "windowshell/gtk_window_shell.h"
#include "windowshell/shell_test_harness.h"

namespace vellomar::windowshell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_harness::Inbox;
using testing_harness::runWithDriver;
using testing_harness::testOptions;
using testing_support::TempDir;

constexpr const char* kHello = "vellomar.plugin.fixture-hello";
constexpr const char* kProbe = "vellomar.plugin.fixture-probe";

std::string fixtureDir() { return std::string(VELLOMAR_TEST_FIXTURES) + "/plugins"; }

void writeText(const std::string& path, std::string_view text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path) {
  auto bytes = base::readFile(path);
  return bytes ? *bytes : std::string();
}

void writeWidget(const std::string& typeDir, const std::string& id, std::string_view code) {
  writeText(typeDir + "/" + id + "/manifest.json",
            R"({"id":")" + id + R"(","type":"plugin","title":")" + id + R"(","entry":"index.js"})");
  writeText(typeDir + "/" + id + "/index.js", code);
}

// A plugin type folder with the fixture packages and a few of the test's own.
struct Packages {
  explicit Packages(const std::string& beacon) {
    fs::create_directories(typeDir);
    fs::copy(fixtureDir() + "/hello", typeDir + "/" + kHello, fs::copy_options::recursive);
    fs::copy(fixtureDir() + "/probe", typeDir + "/" + kProbe, fs::copy_options::recursive);
    const std::string probe = typeDir + "/" + kProbe + "/index.js";
    std::string code = readText(probe);
    code.replace(code.find("__BEACON_URL__"), std::string_view("__BEACON_URL__").size(), beacon);
    writeText(probe, code);
    writeWidget(typeDir, "loop", "export default { render() { for (;;) {} } };");
    writeWidget(typeDir, "big", "export default { render() { return '<p>' + 'x'.repeat(300 * 1024) + '</p>'; } };");
    writeWidget(typeDir, "norender", "export const titleKey = 'x';");
    writeWidget(typeDir, "linkout", "import { secret } from './secret.js';\nexport default { render: () => secret };");
    writeText(dir.path() + "/outside.js", "export const secret = 'outside the package';");
    fs::create_symlink(dir.path() + "/outside.js", typeDir + "/linkout/secret.js");
    writeText(dir.path() + "/other/index.js", "export default { render: () => 'other' };");
  }

  PluginPackageFiles files() const {
    PluginPackageFiles f;
    f.read = [dir = typeDir](const std::string& id, const std::string& path) {
      return storepkg::readReadyWidgetFile(dir, id, path);
    };
    f.entry = [dir = typeDir](const std::string& id) { return storepkg::readyWidgetEntry(dir, id); };
    return f;
  }

  TempDir dir;
  std::string typeDir = dir.path() + "/plugins";
};

std::optional<AssetTree> builtPages() {
  return AssetTree::fromFiles(programPageFiles()).subTree("frontend/dist");
}

SchemeRequest get(std::string path) {
  SchemeRequest r;
  r.method = "GET";
  r.uri = std::string(kSandboxOrigin) + path;
  r.path = decodePath(path);
  return r;
}

TEST(PluginSandboxRoutes, ServeThePageAndReadyPackageFilesOnly) {
  Packages packages("http://127.0.0.1:1/beacon");
  AssetTree pages;
  pages.add("sandbox/index.html", "<p>sandbox</p>");
  pages.add("sandbox/sandbox.js", "export {};");
  pages.add("index.html", "<p>program page</p>");
  struct Case {
    std::string path;
    int status;
    std::string type;
  } cases[] = {
      {"/index.html", 200, "text/html; charset=utf-8"},
      {"/sandbox.js", 200, "text/javascript; charset=utf-8"},
      {std::string("/packages/") + kHello + "/index.js", 200, "text/javascript; charset=utf-8"},
      {std::string("/packages/") + kHello + "/hello.css", 200, "text/css; charset=utf-8"},
      {std::string("/packages/") + kHello + "/../../other/index.js", 404, ""},
      {std::string("/packages/") + kHello + "/%2e%2e/%2e%2e/other/index.js", 404, ""},
      {"/packages/../other/index.js", 404, ""},
      {"/packages/linkout/secret.js", 404, ""},
      {"/packages/loop/manifest.json", 200, "application/json"},
      {"/packages/missing/index.js", 404, ""},
      {"/packages/" + std::string(kHello) + "/", 404, ""},
      {"/../index.html", 404, ""},
      {"/other.html", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SchemeResponse r = answerSandboxRequest(pages, packages.files(), get(c.path));
    EXPECT_EQ(r.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(r.contentType, c.type);
    }
  }
  // A package that is not ready serves nothing, its files present or not.
  fs::remove(packages.typeDir + "/" + kHello + "/hello.css");
  EXPECT_EQ(answerSandboxRequest(pages, packages.files(), get(std::string("/packages/") + kHello + "/index.js")).status,
            404);
  SchemeRequest post = get("/index.html");
  post.method = "POST";
  EXPECT_EQ(answerSandboxRequest(pages, packages.files(), post).status, 405);
  SchemeRequest otherHost = get("/index.html");
  otherHost.uri = "vellomar-plugin://elsewhere/index.html";
  EXPECT_EQ(answerSandboxRequest(pages, packages.files(), otherHost).status, 404);

  EXPECT_EQ(pluginModuleAddress("vellomar.orb.Neon Glow", "src/in dex.js"),
            "vellomar-plugin://sandbox/packages/vellomar.orb.Neon%20Glow/src/in%20dex.js");
  EXPECT_TRUE(isSandboxPageAddress("vellomar-plugin://sandbox/index.html"));
  EXPECT_TRUE(isSandboxPageAddress("vellomar-plugin://sandbox/index.html#x"));
  EXPECT_FALSE(isSandboxPageAddress("vellomar-plugin://sandbox/index.html.evil"));
  EXPECT_FALSE(isSandboxPageAddress("vellomar://app/index.html"));
  EXPECT_TRUE(checkCardMarkup(std::string(kCardMarkupLimit, 'x')).ok());
  EXPECT_FALSE(checkCardMarkup(std::string(kCardMarkupLimit + 1, 'x')).ok());
}

std::string textOf(const base::Result<std::string>& r) { return r.ok() ? *r : "error: " + r.error().text(); }

TEST(GtkPluginSandbox, RunsWidgetsWithoutAnyWayOut) {
  if (!testing_harness::haveDisplay()) GTEST_SKIP() << "no DISPLAY to run on";
  auto pages = builtPages();
  if (!pages || pages->find("sandbox/sandbox.js") == nullptr) GTEST_SKIP() << "the pages were not built";
  testing_support::LoopbackServer server;
  server.route("/beacon", testing_support::Answer{});
  Packages packages(server.url("/beacon"));

  GtkWindowShell shell;
  PluginSandboxOptions sandboxOptions;
  sandboxOptions.pages = *pages;
  sandboxOptions.packages = packages.files();
  sandboxOptions.postToMain = [&shell](std::function<void()> fn) { return shell.postToMain(std::move(fn)); };
  GtkPluginSandbox sandbox(std::move(sandboxOptions));

  TempDir home;
  Inbox inbox;
  ShellOptions options = testOptions(home.path());
  options.lifecycle.onShutdown = [&](WindowShell&) { sandbox.shutdown(); };
  const auto st = runWithDriver(shell, std::move(options), inbox, [&](GtkWindowShell&) {
    // The benign widget: its descriptor, its card and an update in place.
    auto descriptor = sandbox.loadModule(kHello);
    ASSERT_TRUE(descriptor.ok()) << descriptor.error().text();
    auto parsed = base::json::parse(*descriptor);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->find("titleKey")->text, "Hello widget");
    EXPECT_EQ(parsed->find("widgetType")->text, "hello");
    EXPECT_TRUE(parsed->find("hasRender")->boolean);
    EXPECT_TRUE(parsed->find("hasCacheNodes")->boolean);
    EXPECT_TRUE(parsed->find("hasUpdate")->boolean);
    const std::string card = textOf(sandbox.renderCard(kHello, R"({"id":"x","size":"2x4"})", R"({"locale":"en-US"})"));
    EXPECT_NE(card.find("Hello from the sandbox (en-US)"), std::string::npos) << card;
    EXPECT_NE(card.find(">2x4</button>"), std::string::npos) << card;
    const std::string updated = textOf(sandbox.updateCard(kHello, R"([{"title":"Fresh"},{"__vellomarSandbox":"nodes"}])"));
    EXPECT_NE(updated.find("Updated: Fresh"), std::string::npos) << updated;

    // The hostile widget finds nothing and reaches nobody.
    const std::string report = textOf(sandbox.renderCard(kProbe, "{}", R"({"locale":"en-US"})"));
    for (const char* line : {"handlers: blocked", "bridge: blocked", "quit: blocked", "pin: blocked",
                             "storage: blocked", "session: blocked", "fetch: blocked"}) {
      EXPECT_NE(report.find(std::string("<li>") + line + "</li>"), std::string::npos) << line << "\n" << report;
    }
    EXPECT_EQ(server.count("/beacon"), 0);

    // The module contract and a link leading out of the package.
    EXPECT_EQ(textOf(sandbox.loadModule("norender")), "error: Downloaded plugin must export a render function.");
    EXPECT_TRUE(base::startsWith(textOf(sandbox.loadModule("linkout")), "error: ")) << textOf(sandbox.loadModule("linkout"));
    EXPECT_TRUE(base::startsWith(textOf(sandbox.loadModule("missing")), "error: "));

    // Oversized markup is refused; a hung widget fails after the limit and
    // the sandbox works again afterwards.
    EXPECT_EQ(textOf(sandbox.renderCard("big", "{}", "{}")), "error: plugin sandbox: card markup exceeds 256 KiB");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(textOf(sandbox.renderCard("loop", "{}", "{}")), "error: plugin sandbox: timed out");
    EXPECT_GE(std::chrono::steady_clock::now() - before, 1900ms);
    const std::string again = textOf(sandbox.renderCard(kHello, R"({"size":"2x2"})", R"({"locale":"en-US"})"));
    EXPECT_NE(again.find("Hello from the sandbox"), std::string::npos) << again;
  });
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(textOf(sandbox.loadModule(kHello)), "error: plugin sandbox is unavailable");
}

}  // namespace
}  // namespace vellomar::windowshell
