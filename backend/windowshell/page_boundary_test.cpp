// The boundary of the program's page, in the real window shell: only the top
// page of the program's own origin reaches the bridge, and pages connect
// only where the program lets them.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "base/folders.h"
#include "base/text.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tempdir.h"
#include "windowshell/gtk_window_shell.h"
#include "windowshell/page_storage.h"
#include "windowshell/shell_test_harness.h"

namespace vellomar::windowshell {
namespace {

using namespace std::chrono_literals;
using testing_harness::eventually;
using testing_harness::Inbox;
using testing_harness::runWithDriver;
using testing_harness::testOptions;
using testing_support::TempDir;

// Collects the calls that reach the bound handler. The mutex guards the list on both sides, and
// calls() hands out a copy, so the caller can compare it after the lock is released.
class Recorder {
 public:
  void add(std::string what) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(what));
  }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> calls_;
};

// Reads the file anew on each call, so it can be polled. A store that can't be loaded counts as
// empty, which lets a poll start before the page's first write has reached the disk.
StorageItems storedItems(const std::string& path) {
  auto state = StoreFile(path).load();
  return state ? state->items : StorageItems{};
}

// Loads the hostile fixture into the top page, then checks from three sides that it got nowhere:
// what the frames report, what the native handler recorded, and what ended up in the store file.
// The top page's own call and its own stored item are the control: they show that the bridge and
// the store were working all the while.
TEST(PageBoundary, FramesAndOtherDocumentsNeverReachTheBridge) {
  if (!testing_harness::haveDisplay()) GTEST_SKIP() << "no DISPLAY to run on";
  TempDir dir;
  GtkWindowShell shell;
  Inbox inbox;
  Recorder recorder;
  ShellOptions options = testOptions(dir.path());
  // Taken before the options are moved into runWithDriver below, since the path is worked out from
  // their environment.
  const std::string store = base::joinPath(*base::appConfigDir(options.storage.env), "page-storage.json");
  ASSERT_TRUE(options.bindings.add("Record", [&](const base::json::Node& args) -> base::Result<std::string> {
    // A call without arguments is recorded as an empty text, so it still shows up in the final
    // comparison.
    recorder.add(args.items.empty() ? "" : args.items[0].text);
    return std::string();
  }));
  // Subscribed at startup, ahead of the driver's first script, so that events the fixture causes
  // are there to be counted at the end.
  options.lifecycle.onStartup = [&](WindowShell& s) { inbox.subscribe(s, {"test:attack", "test:left"}); };

  const auto st = runWithDriver(shell, std::move(options), inbox, [&](GtkWindowShell& s) {
    // The boot event has to come before any script is evaluated, as every step below relies on the
    // page's __report. A failed ASSERT leaves only this lambda; the checks after runWithDriver
    // still run.
    ASSERT_TRUE(inbox.next("test:boot"));
    s.evaluate("__report('fixture', () => import('/hostile.js').then(() => 'loaded'))");
    ASSERT_EQ(testing_harness::text(inbox.report("fixture"), "value"), "loaded");

    // A frame of the program's own origin runs its script and finds no
    // handlers of its own (the frames of other origins run nothing, or
    // report nothing reached).
    s.evaluate(R"(__report('frames', () => new Promise((resolve) => {
      const done = () => __frameReports.some((r) => r.frame === 'program-frame');
      const check = () => (done() ? resolve(__frameReports) : setTimeout(check, 20));
      check();
    })))");
    auto frames = inbox.report("frames");
    // The report is tested before it is dereferenced, and "ok" before its value is read as a list
    // of frames.
    ASSERT_TRUE(frames && frames->find("ok")->boolean);
    for (const base::json::Node& r : frames->find("value")->items) {
      const std::string name = testing_harness::text(r, "frame");
      EXPECT_TRUE(r.find("reached")->items.empty()) << name << " reached a handler";
      if (name == "program-frame") {
        EXPECT_EQ(testing_harness::text(r, "handlers"), "undefined");
        EXPECT_EQ(testing_harness::text(r, "bridge"), "visible");
      }
    }

    // Top-level navigations away from the program's pages are refused.
    for (const char* kind : {"blob", "other"}) {
      // Both attempts are started without waiting for a result. Whether one worked shows below, in
      // the page's address and in the "test:left" event.
      s.evaluate(std::string("import('/hostile.js').then((m) => m.leave('") + kind + "'))");
    }
    // The top page's own calls still work, after everything above.
    s.evaluate(R"(__report('own', () => __vellomarBridge.invoke('Record', ['top']).then(() => {
      localStorage.setItem('own', 'yes');
      return location.href;
    })))");
    EXPECT_EQ(testing_harness::text(inbox.report("own"), "value"), "vellomar://app/index.html");
    // The page sets the item in its own localStorage and the file follows later, so the file is
    // polled for up to five seconds.
    EXPECT_TRUE(eventually([&] { return storedItems(store).count("own") == 1; }, 5000ms));
    // A passing run waits out the full 1.5 seconds here, because only the lack of the event proves
    // that the page stayed.
    EXPECT_FALSE(inbox.next("test:left", nullptr, 1500ms)) << "the top page was left";
    // Asked a second time, since a slow navigation could have finished after the first answer.
    s.evaluate("__report('where', location.href)");
    EXPECT_EQ(testing_harness::text(inbox.report("where"), "value"), "vellomar://app/index.html");
  });
  ASSERT_TRUE(st) << st.error().text();
  // Exactly one entry: a call from any frame would add another and break the equality.
  EXPECT_EQ(recorder.calls(), std::vector<std::string>{"top"});
  EXPECT_EQ(inbox.count("test:attack"), 0u);
  for (const auto& [key, value] : storedItems(store)) EXPECT_FALSE(base::startsWith(key, "attack")) << key;
}

// Runs two local servers that give the same kinds of answers but lists only one of them in the
// options. A difference in what the page can load then comes from the page's policy and not from
// the servers.
TEST(PageBoundary, PagesConnectOnlyToTheListedService) {
  if (!testing_harness::haveDisplay()) GTEST_SKIP() << "no DISPLAY to run on";
  TempDir dir;
  GtkWindowShell shell;
  Inbox inbox;
  testing_support::LoopbackServer listed;
  testing_support::Answer ok(200, R"({"ok":true})");
  // The page's origin differs from the server's, so fetch needs this header to read the answer.
  // The unlisted server sends it too, which rules out a missing header as the reason for a blocked
  // request.
  ok.headers.emplace_back("Access-Control-Allow-Origin", "vellomar://app");
  listed.route("/ok", ok);
  // A 1 x 1 PNG: the web service's avatars and previews.
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
      0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xfc, 0xff, 0x9f, 0xa1, 0x1e, 0x00, 0x07, 0x82, 0x02, 0x7f,
      0x3d, 0xc8, 0x48, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // The length is given explicitly because the bytes contain zeros: built as a C string, the body
  // would end after the first eight.
  const testing_support::Answer png(200, std::string(reinterpret_cast<const char*>(kPng), sizeof kPng), "image/png");
  listed.route("/avatar.png", png);
  testing_support::LoopbackServer unlisted;
  unlisted.route("/leak", ok);
  unlisted.route("/avatar.png", png);
  ShellOptions options = testOptions(dir.path());
  // Only the origin of an address goes into the policy, so the root address covers both /ok and
  // /avatar.png.
  options.connectAddresses = {listed.url("/")};
  options.imageAddresses = {listed.url("/")};

  const auto st = runWithDriver(shell, std::move(options), inbox, [&](GtkWindowShell& s) {
    ASSERT_TRUE(inbox.next("test:boot"));
    const std::string u = unlisted.url("/leak?secret=1");
    // The same host and port as the unlisted server, under the ws scheme, so a connection attempt
    // would show up in that server's request list.
    const std::string ws = "ws://127.0.0.1:" + std::to_string(unlisted.port()) + "/leak?secret=1";
    s.evaluate("__report('leaks', async () => {\n"
               "  const U = '" + u + "';\n"
               "  const out = {};\n"
               "  out.fetch = await fetch(U).then(() => 'sent', () => 'blocked');\n"
               "  out.noCors = await fetch(U, { mode: 'no-cors' }).then(() => 'sent', () => 'blocked');\n"
               "  out.img = await new Promise((res) => { const i = new Image(); i.onload = () => res('sent');\n"
               "    i.onerror = () => res('blocked'); i.src = U; });\n"
               "  try { navigator.sendBeacon(U, 'x'); } catch (e) { }\n"
               "  out.ws = await new Promise((res) => { try { const w = new WebSocket('" + ws + "');\n"
               "    w.onopen = () => res('sent'); w.onerror = () => res('blocked'); } catch (e) { res('blocked'); } });\n"
               "  out.listed = await fetch('" + listed.url("/ok") + "').then((r) => r.json()).then((j) => j.ok);\n"
               "  const image = (u) => new Promise((res) => { const i = new Image(); i.onload = () => res(i.naturalWidth);\n"
               "    i.onerror = () => res(0); i.src = u; });\n"
               "  out.listedImage = await image('" + listed.url("/avatar.png") + "');\n"
               "  out.unlistedImage = await image('" + unlisted.url("/avatar.png") + "');\n"
               "  return out;\n"
               "})");
    auto leaks = inbox.report("leaks");
    ASSERT_TRUE(leaks && leaks->find("ok")->boolean) << testing_harness::text(leaks, "value");
    const base::json::Node& out = *leaks->find("value");
    // "img" and "ws" would also read "blocked" if the request went out and the answer was no image
    // or no WebSocket handshake. The empty request list checked below is what shows that nothing
    // was sent.
    for (const char* kind : {"fetch", "noCors", "img", "ws"}) EXPECT_EQ(testing_harness::text(out, kind), "blocked") << kind;
    EXPECT_TRUE(out.find("listed")->boolean);
    EXPECT_EQ(listed.count("/ok"), 1);
    // Images: from the listed web service only.
    EXPECT_EQ(out.find("listedImage")->number, 1);
    EXPECT_EQ(out.find("unlistedImage")->number, 0);
    EXPECT_EQ(unlisted.count("/avatar.png"), 0);
    // A beacon goes out after the page went on: give it time to arrive.
    EXPECT_FALSE(eventually([&] { return !unlisted.requests().empty(); }, 1000ms));
  });
  ASSERT_TRUE(st) << st.error().text();
  // Checked once more after the shell has ended, to include anything that was sent while it
  // closed.
  EXPECT_TRUE(unlisted.requests().empty()) << unlisted.requests().size() << " requests reached the unlisted server";
}

// Store packages' sheets go in as constructed sheets: the page's policy
// admits no <style> element, and the wrapper of a widget's rules holds.
TEST(PageBoundary, ConstructedSheetsApplyWhereStyleElementsAreBlocked) {
  if (!testing_harness::haveDisplay()) GTEST_SKIP() << "no DISPLAY to run on";
  TempDir dir;
  GtkWindowShell shell;
  Inbox inbox;
  const auto st = runWithDriver(shell, testOptions(dir.path()), inbox, [&](GtkWindowShell& s) {
    ASSERT_TRUE(inbox.next("test:boot"));
    // The style element is removed before the constructed sheet is adopted, so the last colour can
    // come only from that sheet. The @scope block is created empty and filled through insertRule,
    // which parses its text as a single rule: text that starts with a closing brace throws instead
    // of ending the block.
    s.evaluate(R"(__report('sheets', async () => {
      const box = document.getElementById('box');
      const color = () => getComputedStyle(box).color;
      const out = { before: color() };
      const element = document.createElement('style');
      element.textContent = '#box { color: rgb(1, 2, 3) }';
      document.head.append(element);
      out.styleElement = color();
      element.remove();
      const sheet = new CSSStyleSheet();
      sheet.replaceSync('@scope (#box) {}');
      sheet.cssRules[0].insertRule(':scope { color: rgb(4, 5, 6) }', 0);
      try { sheet.cssRules[0].insertRule('} #box { color: red', 1); out.escaped = 'inserted'; }
      catch (e) { out.escaped = 'refused'; }
      document.adoptedStyleSheets = [sheet];
      out.constructed = color();
      return out;
    }))");
    auto sheets = inbox.report("sheets");
    ASSERT_TRUE(sheets && sheets->find("ok")->boolean) << testing_harness::text(sheets, "value");
    const base::json::Node& out = *sheets->find("value");
    // Compared with the colour read at the start, not with a fixed one, so the fixture's own
    // styles may change.
    EXPECT_EQ(testing_harness::text(out, "styleElement"), testing_harness::text(out, "before"));
    // The :scope rule matches the scope's root, which is #box itself.
    EXPECT_EQ(testing_harness::text(out, "constructed"), "rgb(4, 5, 6)");
    EXPECT_EQ(testing_harness::text(out, "escaped"), "refused");
  });
  ASSERT_TRUE(st) << st.error().text();
}

}  // namespace
}  // namespace vellomar::windowshell
