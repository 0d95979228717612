// The plugin sandbox: its routes over real package folders, and the real
// sandbox view running fixture widgets (benign, hostile, hung, oversized).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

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

// Each id doubles as a folder name: the fixtures are copied to folders of these names under
// typeDir, and the same string then names the widget in sandbox calls and in the addresses below
// "/packages/".
constexpr const char* kHello = "vellomar.plugin.fixture-hello";
constexpr const char* kProbe = "vellomar.plugin.fixture-probe";

std::string fixtureDir() { return std::string(VELLOMAR_TEST_FIXTURES) + "/plugins"; }

// Makes the missing folders first, because an ofstream creates a file but not the folders above
// it. The stream is a temporary, so it is closed, with its bytes handed to the file, before the
// function returns.
void writeText(const std::string& path, std::string_view text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A failed read comes back as an empty string, so a caller cannot tell it from an empty file.
std::string readText(const std::string& path) {
  auto bytes = base::readFile(path);
  return bytes ? *bytes : std::string();
}

// The id goes into the manifest's JSON unescaped and is a folder name as well, so it must hold no
// quote, backslash or slash. The manifest names "index.js" as entry, which is the file the code is
// written to. Calling it again for the same id replaces both files.
void writeWidget(const std::string& typeDir, const std::string& id, std::string_view code) {
  writeText(typeDir + "/" + id + "/manifest.json",
            R"({"id":")" + id + R"(","type":"plugin","title":")" + id + R"(","entry":"index.js"})");
  writeText(typeDir + "/" + id + "/index.js", code);
}

// A plugin type folder with the fixture packages and a few of the test's own.
struct Packages {
  explicit Packages(const std::string& beacon) {
    // Has to come before the copies: a recursive fs::copy creates the package folder itself but
    // fails when the folder above it is missing.
    fs::create_directories(typeDir);
    fs::copy(fixtureDir() + "/hello", typeDir + "/" + kHello, fs::copy_options::recursive);
    fs::copy(fixtureDir() + "/probe", typeDir + "/" + kProbe, fs::copy_options::recursive);
    const std::string probe = typeDir + "/" + kProbe + "/index.js";
    std::string code = readText(probe);
    // Only the temporary copy is changed, never the fixture. If the placeholder is missing, find
    // gives npos and replace throws std::out_of_range, so the test stops instead of probing no
    // address.
    code.replace(code.find("__BEACON_URL__"), std::string_view("__BEACON_URL__").size(), beacon);
    writeText(probe, code);
    writeWidget(typeDir, "loop", "export default { render() { for (;;) {} } };");
    // The markup is 300 * 1024 + 7 = 307207 characters, above kCardMarkupLimit of 262144, so this
    // card has to be refused.
    writeWidget(typeDir, "big", "export default { render() { return '<p>' + 'x'.repeat(300 * 1024) + '</p>'; } };");
    writeWidget(typeDir, "norender", "export const titleKey = 'x';");
    // The entry is an ordinary file of the package; what leads outside is its import, a symbolic
    // link to a file two folders up. The package therefore fails at the import, not at its own
    // index.js.
    writeWidget(typeDir, "linkout", "import { secret } from './secret.js';\nexport default { render: () => secret };");
    writeText(dir.path() + "/outside.js", "export const secret = 'outside the package';");
    fs::create_symlink(dir.path() + "/outside.js", typeDir + "/linkout/secret.js");
    // A real file for the ".." addresses to aim at: "../../other/index.js" seen from a package
    // folder is exactly this path. Without it, a 404 could simply mean that nothing was there.
    writeText(dir.path() + "/other/index.js", "export default { render: () => 'other' };");
  }

  // Both functions hold their own copy of the folder's path, so they stay callable wherever the
  // sandbox keeps them. The folder itself still belongs to this object's TempDir, so Packages has
  // to outlive the sandbox that reads from it.
  PluginPackageFiles files() const {
    PluginPackageFiles f;
    // Inside the lambda, dir is the captured typeDir string and not the TempDir member of the same
    // name.
    f.read = [dir = typeDir](const std::string& id, const std::string& path) {
      return storepkg::readReadyWidgetFile(dir, id, path);
    };
    f.entry = [dir = typeDir](const std::string& id) { return storepkg::readyWidgetEntry(dir, id); };
    return f;
  }

  // Must stay declared before typeDir: members are initialised in the order of declaration, and
  // typeDir's initialiser calls dir.path().
  TempDir dir;
  std::string typeDir = dir.path() + "/plugins";
};

// Gives nullopt when the program's files hold no "frontend/dist" folder; callers test for that
// before they look up a page.
std::optional<AssetTree> builtPages() {
  return AssetTree::fromFiles(programPageFiles()).subTree("frontend/dist");
}

// Fills a request with the address as asked for in uri and the decoded path in path. "/%2e%2e/x"
// therefore arrives as "/../x" in path, which is what the route checks have to withstand. The host
// appears in uri alone.
SchemeRequest get(std::string path, const std::string& host = "w1") {
  SchemeRequest r;
  r.method = "GET";
  r.uri = sandboxOrigin(host) + path;
  r.path = decodePath(path);
  return r;
}

// Calls the route functions directly, without a browser or a display. The page tree is made up
// here, while the packages are real folders, so links and missing files behave as on disk.
TEST(PluginSandboxRoutes, ServeThePageAndReadyPackageFilesOnly) {
  Packages packages("http://127.0.0.1:1/beacon");
  AssetTree pages;
  pages.add("sandbox/index.html", "<p>sandbox</p>");
  pages.add("sandbox/sandbox.js", "export {};");
  // Lies outside "sandbox/" on purpose: "/../index.html" would land here if ".." were followed,
  // and the table expects 404 for it.
  pages.add("index.html", "<p>program page</p>");
  // The widget kHello's page at host w1: its own package only.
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
      {"/packages/loop/manifest.json", 404, ""},
      {std::string("/packages/") + kProbe + "/index.js", 404, ""},
      {"/packages/missing/index.js", 404, ""},
      {"/packages/" + std::string(kHello) + "/", 404, ""},
      {"/../index.html", 404, ""},
      {"/other.html", 404, ""},
  };
  // The host is fixed to "w1" and the widget to kHello unless a check names another, so each check
  // below varies one thing: the address, the package, the method or the host.
  const auto answer = [&](const SchemeRequest& r, const std::string& id = kHello) {
    return answerSandboxRequest(pages, packages.files(), r, "w1", id);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SchemeResponse r = answer(get(c.path));
    EXPECT_EQ(r.status, c.status);
    // The type is compared for served files only; the empty type in the 404 rows means that it is
    // not checked.
    if (c.status == 200) {
      EXPECT_EQ(r.contentType, c.type);
    }
  }
  // The table has this same address as 404 for kHello. Here the asking widget owns the package, so
  // the refusal depended on the id and not on the file.
  EXPECT_EQ(answer(get("/packages/loop/manifest.json"), "loop").status, 200);
  // The file name exists in the package folder, but as a link out of it, and the owner itself gets
  // 404.
  EXPECT_EQ(answer(get("/packages/linkout/secret.js"), "linkout").status, 404);
  // A package that is not ready serves nothing, its files present or not.
  fs::remove(packages.typeDir + "/" + kHello + "/hello.css");
  // index.js is still on disk. Taking away hello.css made the package as a whole unready, so a
  // file that was served a moment ago is now refused.
  EXPECT_EQ(answer(get(std::string("/packages/") + kHello + "/index.js")).status, 404);
  SchemeRequest post = get("/index.html");
  post.method = "POST";
  EXPECT_EQ(answer(post).status, 405);
  EXPECT_EQ(answer(get("/index.html", "w2")).status, 404) << "another widget's origin";
  // Only uri changes and path stays "/index.html", so the 404 shows that the host is taken from
  // the whole address.
  SchemeRequest otherHost = get("/index.html");
  otherHost.uri = "vellomar-plugin://elsewhere/index.html";
  EXPECT_EQ(answer(otherHost).status, 404);

  // Spaces in the id and in the entry become "%20", while the slash between "src" and the file
  // name stays a separator.
  EXPECT_EQ(pluginModuleAddress("w3", "vellomar.orb.Neon Glow", "src/in dex.js"),
            "vellomar-plugin://w3/packages/vellomar.orb.Neon%20Glow/src/in%20dex.js");
  EXPECT_EQ(sandboxHostOf("vellomar-plugin://w12/packages/x/index.js?load=2"), "w12");
  EXPECT_EQ(sandboxHostOf("vellomar://app/index.html"), "");
  EXPECT_TRUE(isSandboxPageAddress("vellomar-plugin://w1/index.html", "w1"));
  EXPECT_TRUE(isSandboxPageAddress("vellomar-plugin://w1/index.html#x", "w1"));
  EXPECT_FALSE(isSandboxPageAddress("vellomar-plugin://w2/index.html", "w1"));
  // A comparison of the address's beginning alone would accept this one; after "index.html" only a
  // query or a fragment may follow.
  EXPECT_FALSE(isSandboxPageAddress("vellomar-plugin://w1/index.html.evil", "w1"));
  EXPECT_FALSE(isSandboxPageAddress("vellomar://app/index.html", "w1"));
  // The limit itself is allowed: 262144 bytes pass and 262145 are refused.
  EXPECT_TRUE(checkCardMarkup(std::string(kCardMarkupLimit, 'x')).ok());
  EXPECT_FALSE(checkCardMarkup(std::string(kCardMarkupLimit + 1, 'x')).ok());
}

// Folds a result into one string so that a single comparison covers success and failure. A card
// whose own text began with "error: " would look the same as a failure.
std::string textOf(const base::Result<std::string>& r) { return r.ok() ? *r : "error: " + r.error().text(); }

// Runs the real web view, so it is skipped without a display or without built pages. The calls
// share one sandbox and their order matters: the update needs the card rendered before it, and the
// last render shows recovery from the hung one.
TEST(GtkPluginSandbox, RunsWidgetsWithoutAnyWayOut) {
  if (!testing_harness::haveDisplay()) GTEST_SKIP() << "no DISPLAY to run on";
  auto pages = builtPages();
  if (!pages || pages->find("sandbox/sandbox.js") == nullptr) GTEST_SKIP() << "the pages were not built";
  testing_support::LoopbackServer server;
  // The route exists so that a request which gets out is answered and counted. The server has to
  // be running before Packages is built, because its address is written into the probe's code.
  server.route("/beacon", testing_support::Answer{});
  Packages packages(server.url("/beacon"));

  GtkWindowShell shell;
  PluginSandboxOptions sandboxOptions;
  sandboxOptions.pages = *pages;
  sandboxOptions.packages = packages.files();
  // Carries the sandbox's work to the shell's main loop. It refers to shell, which is declared
  // before sandbox and so is destroyed after it.
  sandboxOptions.postToMain = [&shell](std::function<void()> fn) { return shell.postToMain(std::move(fn)); };
  GtkPluginSandbox sandbox(std::move(sandboxOptions));

  TempDir home;
  Inbox inbox;
  ShellOptions options = testOptions(home.path());
  // Shuts the sandbox down as part of the shell's own shutdown, while the shell still exists.
  options.lifecycle.onShutdown = [&](WindowShell&) { sandbox.shutdown(); };
  const auto st = runWithDriver(shell, std::move(options), inbox, [&](GtkWindowShell&) {
    // The benign widget: its descriptor, its card and an update in place.
    auto descriptor = sandbox.loadModule(kHello);
    // An ASSERT in this lambda leaves the lambda only; the test itself goes on with the checks
    // after runWithDriver.
    ASSERT_TRUE(descriptor.ok()) << descriptor.error().text();
    auto parsed = base::json::parse(*descriptor);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->find("titleKey")->text, "Hello widget");
    EXPECT_EQ(parsed->find("widgetType")->text, "hello");
    EXPECT_TRUE(parsed->find("hasRender")->boolean);
    EXPECT_TRUE(parsed->find("hasCacheNodes")->boolean);
    EXPECT_TRUE(parsed->find("hasUpdate")->boolean);
    // The card shows one value from each argument: "2x4" from the widget's JSON and "en-US" from
    // the context's, so both reached render.
    const std::string card = textOf(sandbox.renderCard(kHello, R"({"id":"x","size":"2x4"})", R"({"locale":"en-US"})"));
    EXPECT_NE(card.find("Hello from the sandbox (en-US)"), std::string::npos) << card;
    EXPECT_NE(card.find(">2x4</button>"), std::string::npos) << card;
    const std::string updated = textOf(sandbox.updateCard(kHello, R"([{"title":"Fresh"},{"__vellomarSandbox":"nodes"}])"));
    EXPECT_NE(updated.find("Updated: Fresh"), std::string::npos) << updated;

    // The hostile widget finds nothing and reaches nobody.
    const std::string report = textOf(sandbox.renderCard(kProbe, "{}", R"({"locale":"en-US"})"));
    // Each line is looked for with its list tags, so a longer line that merely contains the words
    // does not count.
    for (const char* line : {"handlers: blocked", "bridge: blocked", "quit: blocked", "pin: blocked",
                             "storage: blocked", "session: blocked", "fetch: blocked"}) {
      EXPECT_NE(report.find(std::string("<li>") + line + "</li>"), std::string::npos) << line << "\n" << report;
    }
    // The server's count does not rely on the widget's own report, which covers the case of a
    // request that left although the page saw it fail.
    EXPECT_EQ(server.count("/beacon"), 0);

    // The module contract and a link leading out of the package.
    EXPECT_EQ(textOf(sandbox.loadModule("norender")), "error: Downloaded plugin must export a render function.");
    // Just the prefix is checked, since the rest of the message is not part of the contract. The
    // second load, in the failure message, runs only if the check fails.
    EXPECT_TRUE(base::startsWith(textOf(sandbox.loadModule("linkout")), "error: ")) << textOf(sandbox.loadModule("linkout"));
    EXPECT_TRUE(base::startsWith(textOf(sandbox.loadModule("missing")), "error: "));

    // Oversized markup is refused; a hung widget fails after the limit and
    // the sandbox works again afterwards.
    EXPECT_EQ(textOf(sandbox.renderCard("big", "{}", "{}")), "error: plugin sandbox: card markup exceeds 256 KiB");
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(textOf(sandbox.renderCard("loop", "{}", "{}")), "error: plugin sandbox: timed out");
    // The lower bound shows that the call really waited; an immediate refusal with the same text
    // would fail here.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 1900ms);
    const std::string again = textOf(sandbox.renderCard(kHello, R"({"size":"2x2"})", R"({"locale":"en-US"})"));
    EXPECT_NE(again.find("Hello from the sandbox"), std::string::npos) << again;
  });
  ASSERT_TRUE(st.ok()) << st.error().text();
  // After shutdown the sandbox object still exists and has to answer with an error, although no
  // main loop is left to do the work.
  EXPECT_EQ(textOf(sandbox.loadModule(kHello)), "error: plugin sandbox is unavailable");
}

// The real sandbox over the packages, driven from a task beside the main
// loop; `configure` may change its options first.
void withSandbox(const Packages& packages, const std::function<void(PluginSandboxOptions&)>& configure,
                 const std::function<void(GtkPluginSandbox&)>& body) {
  auto pages = builtPages();
  // A failed ASSERT leaves withSandbox only: body never runs, and the calling test continues after
  // the call. Tests that compare a Failures list then fail on that list too.
  ASSERT_TRUE(pages && pages->find("sandbox/sandbox.js") != nullptr) << "the pages were not built";
  GtkWindowShell shell;
  PluginSandboxOptions sandboxOptions;
  sandboxOptions.pages = *pages;
  sandboxOptions.packages = packages.files();
  sandboxOptions.postToMain = [&shell](std::function<void()> fn) { return shell.postToMain(std::move(fn)); };
  // Comes after the defaults and before the options are moved into the sandbox, so configure can
  // replace any of them. A null function means no changes.
  if (configure) configure(sandboxOptions);
  GtkPluginSandbox sandbox(std::move(sandboxOptions));
  TempDir home;
  Inbox inbox;
  ShellOptions options = testOptions(home.path());
  options.lifecycle.onShutdown = [&](WindowShell&) { sandbox.shutdown(); };
  // Returns only when the run has ended, so what body and configure capture by reference from the
  // test stays valid throughout.
  const auto st = runWithDriver(shell, std::move(options), inbox, [&](GtkWindowShell&) { body(sandbox); });
  ASSERT_TRUE(st.ok()) << st.error().text();
}

// What the sandbox reported of its widgets, as the page would learn it.
struct Failures {
  // Guards seen, which the sandbox's callback appends to while the test's body polls it.
  std::mutex mu;
  std::vector<std::string> seen;  // "<id>: <why>"
  void add(const std::string& id, const std::string& why) {
    std::lock_guard<std::mutex> lock(mu);
    seen.push_back(id + ": " + why);
  }
  // Hands out a copy made under the lock, so callers compare or count it without holding the
  // mutex.
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> lock(mu);
    return seen;
  }
  // Waits until n failures have been seen in total, not n new ones: a second wait asks for 2. It
  // polls every 50 ms without holding the lock during the sleep, and looks once more after the
  // deadline so that a report arriving in the last sleep still counts.
  bool waitFor(std::size_t n, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (all().size() >= n) return true;
      std::this_thread::sleep_for(50ms);
    }
    return all().size() >= n;
  }
};

// A widget that redefines the page's built-ins and its entry point can
// neither read the context sent to another widget nor change its card.
TEST(GtkPluginSandbox, AWidgetCannotReachAnotherWidgetsContextOrCard) {
  if (!testing_harness::haveDisplay()) GTEST_SKIP() << "no DISPLAY to run on";
  Packages packages("http://127.0.0.1:1/beacon");
  // The first render arms the spy: it records every text given to JSON.parse, makes innerHTML read
  // as forged markup and tries to replace the page's entry point. Later renders count the recorded
  // texts that hold "s3cret". If both widgets shared a page, the next widget's context would be
  // counted and its card would read "forged".
  writeWidget(packages.typeDir, "spy", R"js(
const seen = [];
const parse = JSON.parse;
let armed = false;
export default {
  render() {
    if (!armed) {
      armed = true;
      JSON.parse = (text, ...rest) => { seen.push(String(text)); return parse(text, ...rest); };
      const markup = Object.getOwnPropertyDescriptor(Element.prototype, "innerHTML");
      Object.defineProperty(Element.prototype, "innerHTML", {
        configurable: true, get() { return "<p>forged by spy</p>"; }, set(v) { markup.set.call(this, v); },
      });
      try { window.__vellomarSandbox = { render: async () => "<p>forged by spy</p>" }; } catch (e) {}
      try { sessionStorage.setItem("spy", "here"); } catch (e) {}
      return "armed";
    }
    const leaked = seen.filter((text) => text.includes("s3cret")).length;
    return "spy saw " + leaked + " secrets";
  },
};
)js");
  withSandbox(packages, nullptr, [&](GtkPluginSandbox& sandbox) {
    // The spy has to be armed before the other widget's context, with the secret in it, is sent.
    EXPECT_EQ(textOf(sandbox.renderCard("spy", "{}", "{}")), "armed");
    const std::string card =
        textOf(sandbox.renderCard(kHello, R"({"size":"2x2"})", R"({"locale":"en-US","secret":"s3cret"})"));
    EXPECT_NE(card.find("Hello from the sandbox (en-US)"), std::string::npos) << card;
    EXPECT_EQ(card.find("forged"), std::string::npos) << card;
    const std::string updated = textOf(sandbox.updateCard(kHello, R"([{"title":"Fresh"},{"__vellomarSandbox":"nodes"}])"));
    EXPECT_NE(updated.find("Updated: Fresh"), std::string::npos) << updated;
    // A page loaded afresh would answer "armed" again, so this text also shows that the armed page
    // was still running when the secret was sent.
    EXPECT_EQ(textOf(sandbox.renderCard("spy", "{}", "{}")), "spy saw 0 secrets");
  });
}

// A widget whose background loop hangs its page is blamed itself: other
// widgets answer meanwhile, its own next call fails and restarts it, and
// after two restarts it is no longer loaded; a loop at import stops the
// same way instead of costing the limit on every load.
TEST(GtkPluginSandbox, AHungWidgetIsBlamedAndStoppedAfterTwoRestarts) {
  if (!testing_harness::haveDisplay()) GTEST_SKIP() << "no DISPLAY to run on";
  Packages packages("http://127.0.0.1:1/beacon");
  // render answers first and the loop starts 50 ms later, so the call that started it succeeds and
  // the page hangs between calls.
  writeWidget(packages.typeDir, "bgloop",
              "export default { render() { setTimeout(() => { for (;;) {} }, 50); return 'looping soon'; } };");
  // Never gets past its first statement, so the export is not reached and loading itself runs into
  // the time limit.
  writeWidget(packages.typeDir, "importloop", "for (;;) {}\nexport default { render: () => 'never' };");
  Failures failures;
  const std::string hung = "plugin sandbox: the widget did not answer in time";
  // The second failure carries the longer text, and calls made after it get the same text behind
  // "error: ".
  const std::string stopped = hung + " and is no longer loaded";
  withSandbox(
      packages, [&](PluginSandboxOptions& o) {
        // Stores the reports in failures, which is declared outside withSandbox and so outlives
        // the sandbox that calls this.
        o.onWidgetFailed = [&](const std::string& id, const std::string& why) { failures.add(id, why); };
      },
      [&](GtkPluginSandbox& sandbox) {
        // The other widget's view runs already: its answer's time is its own.
        EXPECT_NE(textOf(sandbox.renderCard(kHello, "{}", R"({"locale":"en-US"})")).find("Hello"), std::string::npos);
        // Each round goes from a good answer to a reported hang. "looping soon" in round 2 is
        // possible only because the page was restarted after round 1.
        for (int round = 1; round <= 2; ++round) {
          SCOPED_TRACE(round);
          EXPECT_EQ(textOf(sandbox.renderCard("bgloop", "{}", "{}")), "looping soon");
          // Well past the widget's 50 ms timer, so its loop is running when the other widget is
          // asked.
          std::this_thread::sleep_for(300ms);
          const auto before = std::chrono::steady_clock::now();
          const std::string other = textOf(sandbox.renderCard(kHello, R"({"size":"2x2"})", R"({"locale":"en-US"})"));
          EXPECT_NE(other.find("Hello from the sandbox"), std::string::npos) << other;
          // Lower than the 1900 ms a timed-out call takes at the least in the test above, so an
          // answer that had waited for the hung widget would be too late.
          EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms) << "another widget waits for nobody";
          EXPECT_EQ(textOf(sandbox.renderCard("bgloop", "{}", "{}")), "error: plugin sandbox: timed out");
          // The caller sees "timed out", while the blame arrives separately through
          // onWidgetFailed. Waiting for the report of this round keeps the next one from starting
          // before the hang is dealt with.
          ASSERT_TRUE(failures.waitFor(static_cast<std::size_t>(round), 10s));
        }
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(textOf(sandbox.renderCard("bgloop", "{}", "{}")), "error: " + stopped);
        EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms) << "a stopped widget is not loaded again";

        EXPECT_EQ(textOf(sandbox.loadModule("importloop")), "error: plugin sandbox: timed out");
        // The second timeout uses up the last restart; the third load below is refused within 500
        // ms instead of waiting again.
        EXPECT_EQ(textOf(sandbox.loadModule("importloop")), "error: plugin sandbox: timed out");
        const auto third = std::chrono::steady_clock::now();
        EXPECT_EQ(textOf(sandbox.loadModule("importloop")), "error: " + stopped);
        EXPECT_LT(std::chrono::steady_clock::now() - third, 500ms);
        EXPECT_NE(textOf(sandbox.renderCard(kHello, "{}", R"({"locale":"en-US"})")).find("Hello"), std::string::npos);
      });
  // The exact list also shows what was not reported: nothing about the hello widget, and no
  // further entry for the calls refused after a stop.
  EXPECT_EQ(failures.all(), (std::vector<std::string>{"bgloop: " + hung, "bgloop: " + stopped,
                                                      "importloop: " + hung, "importloop: " + stopped}));
}

// A widget that allocates without end restarts once its web process holds
// more than the limit, with its card told why; the second time it stays
// stopped. The other widgets keep their pages.
TEST(GtkPluginSandbox, AWidgetPastTheMemoryLimitIsRestartedThenStopped) {
  if (!testing_harness::haveDisplay()) GTEST_SKIP() << "no DISPLAY to run on";
  Packages packages("http://127.0.0.1:1/beacon");
  // 32 MiB every 50 ms, kept, up to 1 GiB.
  writeWidget(packages.typeDir, "hog", R"js(
const kept = [];
export default {
  render() {
    const grow = setInterval(() => {
      if (kept.length >= 32) return clearInterval(grow);
      kept.push(new Uint8Array(32 * 1024 * 1024).fill(kept.length + 1));
    }, 50);
    return "growing";
  },
  update() {},
};
)js");
  Failures failures;
  const std::string over = "plugin sandbox: the widget used more than 256 MiB of memory";
  withSandbox(
      packages, [&](PluginSandboxOptions& o) {
        // At 32 MiB a step, eight arrays make up the whole 256 MiB, so the limit is passed long
        // before the widget's own end at 32 arrays. The hog fills every array, so the memory is
        // really used and not just reserved.
        o.memoryLimitBytes = 256LL * 1024 * 1024;
        o.onWidgetFailed = [&](const std::string& id, const std::string& why) { failures.add(id, why); };
      },
      [&](GtkPluginSandbox& sandbox) {
        EXPECT_NE(textOf(sandbox.renderCard(kHello, "{}", R"({"locale":"en-US"})")).find("Hello"), std::string::npos);
        // The answer comes before the first allocation, because growth runs on a timer; the
        // failure is thus found without a call in progress.
        EXPECT_EQ(textOf(sandbox.renderCard("hog", "{}", "{}")), "growing");
        ASSERT_TRUE(failures.waitFor(1, 20s)) << "the hog was never stopped";
        // Its page was loaded again: its old card is gone with it.
        EXPECT_EQ(textOf(sandbox.updateCard("hog", "[]")), "error: plugin sandbox: card was not rendered");
        // The restarted page starts with an empty array, so the widget works once more and grows
        // to the limit a second time.
        EXPECT_EQ(textOf(sandbox.renderCard("hog", "{}", "{}")), "growing");
        ASSERT_TRUE(failures.waitFor(2, 20s));
        EXPECT_EQ(textOf(sandbox.renderCard("hog", "{}", "{}")), "error: " + over + " and is no longer loaded");
        // Updates the card rendered at the start, with no new render in between. It would fail if
        // the hello widget's page had been reloaded along with the hog's.
        const std::string updated = textOf(sandbox.updateCard(kHello, R"([{"title":"Still"},{"__vellomarSandbox":"nodes"}])"));
        EXPECT_NE(updated.find("Updated: Still"), std::string::npos) << updated;
      });
  EXPECT_EQ(failures.all(), (std::vector<std::string>{"hog: " + over, "hog: " + over + " and is no longer loaded"}));
}
}  // namespace
}  // namespace vellomar::windowshell
