// The bound surface, the page hooks and the frame-ready handshake.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/bridge.h"
#include "app/bridge_hooks.h"
#include "app/frame_ready.h"
#include "app/process_wiring.h"
#include "tests/support/tempdir.h"

namespace vellomar {
namespace {

using namespace std::chrono_literals;
using app_testing::Rig;

// Drives the App from the page's side: bound calls with JSON argument text go in through
// rig.shell, and results, hook scripts and emitted state are read back. BoundRig builds an App in
// shell mode and loads its bindings and lifecycle without firing startup, so a test that needs a
// started App raises that itself. The hook tests check how values become script arguments. The
// frame-ready tests put a waiting thread on a fake clock, first against the gate alone and then
// through the page event.
struct BoundRig {
  BoundRig() : rig("shell") {
    App& app = rig.build();
    windowshell::ShellOptions options;
    options.bindings = app.bindings();
    options.lifecycle = app.lifecycle();
    rig.shell.load(std::move(options));
  }
  base::Result<std::string> call(std::string_view name, std::string_view args = "[]") {
    return rig.shell.callBound(name, args);
  }
  Rig rig;
};

TEST(AppBridge, BindsTheTableWithoutTheShellCallbacks) {
  BoundRig b;
  const std::vector<std::string> names = b.rig.shell.boundNames();
  // The exact count catches an operation added to or dropped from the table even if it is not
  // among the names sampled below. A deliberate change to the table has to change this number too.
  EXPECT_EQ(names.size(), 71u);
  // These belong to the shell's lifecycle and not to the page, so a call by name must fail like
  // that of any unknown operation.
  for (const char* absent : {"Startup", "DomReady", "BeforeClose", "Shutdown", "SetActivationEvents"}) {
    EXPECT_FALSE(b.rig.shell.hasBound(absent)) << absent;
    auto r = b.call(absent);
    ASSERT_FALSE(r.ok()) << absent;
  }
  for (const char* present : {"CloseDesktopHotkeySearch", "CloseDesktopPanelSearch", "CollapsePanel", "ExpandOrb",
                              "GetAppFoldersModifiedUnixMilli", "SetCustomDesktopPaths", "SetPanelPinned", "String"}) {
    EXPECT_TRUE(b.rig.shell.hasBound(present)) << present;
  }
  auto unknown = b.call("NoSuchOperation");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().text(), "unknown bound operation \"NoSuchOperation\"");
}

// The operations that still answer "… is not available in this build", in
// table order. Whoever binds one removes its line.
const std::vector<std::string> kStillUnbound = {};

TEST(AppBridge, OnlyTheListedOperationsAreStillUnbound) {
  for (const char* mode : {"shell", "panel", "settings"}) {
    SCOPED_TRACE(mode);
    Rig rig(mode);
    // The running program's wiring, which adds its own handlers.
    rig.wiringOverride = std::make_shared<ProcessWiring>(ProcessWiring::Options{});
    // The override must be in place before build(), because the handlers checked here include
    // those the wiring adds.
    App& app = rig.build();
    EXPECT_EQ(app.unboundOperationNames(), kStillUnbound);
    windowshell::ShellOptions options;
    options.bindings = app.bindings();
    rig.shell.load(std::move(options));
    // The last operation to be bound answers with its own checks now.
    auto answer = rig.shell.callBound("InstallAppUpdate", R"(["1.2.3"])");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text(), "installer path is outside update directory");
    app.stopTasks();
  }
}

// The rows cover a wrong type and a wrong number of arguments. 1.5 is refused for an int and not
// rounded. The message names the JSON kind that was given, with the value as well for a number,
// and then the type that was expected.
TEST(AppBridge, ArgumentsAreDecodedWithGoRules) {
  BoundRig b;
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  } cases[] = {
      {"SetUISizePercent", "[1.5]", "json: cannot unmarshal number 1.5 into Go value of type int"},
      {"SetThemeMode", "[3]", "json: cannot unmarshal number 3 into Go value of type string"},
      {"SetPanelPinned", "[\"yes\"]", "json: cannot unmarshal string into Go value of type bool"},
      {"SetSidebarNewsCategories", "[\"tech\"]", "json: cannot unmarshal string into Go value of type slice"},
      {"SetThemeMode", "[]", "SetThemeMode: expected 1 arguments, got 0"},
      {"GetState", "[1]", "GetState: expected 0 arguments, got 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + c.args);
    auto r = b.call(c.name, c.args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error);
  }
  // A lone surrogate decodes to U+FFFD rather than failing the call.
  auto r = b.call("SetThemeMode", "[\"\\udc00\"]");
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The replacement character matches no theme mode, so the mode becomes "system" and the call
  // answers with the whole state.
  EXPECT_NE(r.value().find("\"themeMode\":\"system\""), std::string::npos);
}

// Results are JSON text, which is why plain strings come back with their quotes and are compared
// that way.
TEST(AppBridge, GettersAnswerAsJson) {
  BoundRig b;
  EXPECT_EQ(b.call("GetLaunchMode").value(), "\"shell\"");
  EXPECT_EQ(b.call("GetAppVersion").value(), "\"0.1.0\"");
  EXPECT_EQ(b.call("String").value(), "\"Vellomar(Desktop Orb Surface, hidden=false, tray=false)\"");
  auto state = base::json::parse(b.call("GetState").value());
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state->find("stage")->text, "Desktop Orb Surface");
  auto monitor = base::json::parse(b.call("GetSystemMonitorSnapshot").value());
  ASSERT_TRUE(monitor.ok());
  // A missing monitor is reported inside the snapshot, so the call itself succeeds and the page
  // reads the error field.
  EXPECT_EQ(monitor->find("error")->text, "system monitor unavailable");
  EXPECT_EQ(b.call("GetAppFoldersModifiedUnixMilli").value(), "0");
  // The outer array is the argument list and the inner one the folder list. An operation without a
  // result answers with empty text, not with a JSON null.
  EXPECT_EQ(b.call("SaveAppFolders", R"([[{"id":"f1","name":"Tools","items":[]}]])").value(), "");
  auto loaded = base::json::parse(b.call("LoadAppFolders").value());
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded->items.size(), 1u);
  EXPECT_EQ(loaded->items[0].find("name")->text, "Tools");
  // Here the first argument is a string where a folder list is expected, so the save has to fail.
  auto badFolders = b.call("SaveAppFolders", R"(["not a folder"])");
  EXPECT_FALSE(badFolders.ok());
}

TEST(AppBridge, QuitSetsAllowCloseBeforeAskingTheShell) {
  BoundRig b;
  App& app = *b.rig.app;
  // BoundRig only loads the shell; the App is handed its window shell at startup, so that has to
  // fire before the quit.
  b.rig.shell.fireStartup();
  ASSERT_TRUE(b.call("QuitApp").ok());
  EXPECT_TRUE(app.allowClose().load());
  EXPECT_TRUE(b.rig.shell.quitDone());
  app.stopTasks();
}

// ---- hooks -------------------------------------------------------------------

TEST(BridgeHooks, FormsMatchTheFixedTexts) {
  // The leading test of the window property makes the script do nothing on a page that has not
  // defined the hook.
  EXPECT_EQ(hookScript("VellomarFinishPanelReveal"),
            "window.VellomarFinishPanelReveal && window.VellomarFinishPanelReveal();");
  // Texts are written as quoted literals, while numbers and flags go in bare, so the page receives
  // them with their own types.
  EXPECT_EQ(hookScript("VellomarPrepareDetachedPanel",
                       {hookText("left"), hookInt(1318), hookInt(761), hookInt(1318), hookInt(761), hookInt(0)}),
            "window.VellomarPrepareDetachedPanel && window.VellomarPrepareDetachedPanel(\"left\", 1318, 761, 1318, "
            "761, 0);");
  EXPECT_EQ(hookScript("VellomarPrepareSpotlightPanel", {hookFlag(true), hookInt(-3)}),
            "window.VellomarPrepareSpotlightPanel && window.VellomarPrepareSpotlightPanel(true, -3);");
}

// Runs every generated script under node with a stub window that records
// its arguments; the texts must arrive unchanged and nothing else may run.
TEST(BridgeHooks, HostileTextsStayArguments) {
  // Quotes, backslashes, line ends, U+2028, a closing script tag and a text that tries to end the
  // call each need escaping of their own. The text with the invalid byte must stay last, because
  // the comparison below finds it by position.
  const std::vector<std::string> names = {
      "a\"b", "it's", "back\\slash", "new\nline", "sep\u2028arator", "</script><script>alert(1)</script>",
      "x\");alert(1);//", "emoji \U0001F600", "bad\xff" "byte"};
  testing_support::TempDir dir;
  const std::string script = dir.path() + "/hooks.js";
  {
    // The enclosing block closes the stream, and so writes the file out, before node reads it.
    std::ofstream js(script);
    js << "const vm = require('vm');\nconst results = [];\n";
    // Each hook call adds one array to the results. If part of a text ran as code and reached
    // alert, it would add the string 'ALERT', which changes the count and is no array.
    js << "const ctx = { window: { VellomarPrepareOrbTucked: (...a) => results.push(a) }, alert: () => "
          "results.push('ALERT') };\n";
    for (const std::string& name : names) {
      // The hook script is encoded once more as a JSON string, so that node hands exactly the
      // generated text to runInNewContext. Its own escapes are then read only by that inner run.
      base::json::Ordered scriptText(hookScript("VellomarPrepareOrbTucked", {hookText(name)}));
      js << "vm.runInNewContext(" << base::json::encode(scriptText, -1) << ", ctx);\n";
    }
    js << "process.stdout.write(JSON.stringify(results));\n";
  }
  // Joining the error output to the normal output puts node's own message into the failed
  // assertion.
  const std::string cmd = "node " + script + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << out;
  auto parsed = base::json::parse(out);
  ASSERT_TRUE(parsed.ok()) << out;
  ASSERT_EQ(parsed->items.size(), names.size()) << out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(parsed->items[i].isArray()) << out;
    // Invalid UTF-8 cannot pass through JSON unchanged, so the 0xff byte arrives as U+FFFD, bytes
    // ef bf bd. The other texts must come back as they went in.
    const std::string want = i + 1 == names.size() ? std::string("bad\xef\xbf\xbd" "byte") : names[i];
    EXPECT_EQ(parsed->items[i].items.at(0).text, want) << i;
  }
}

// Walks through the three stages: built, started, page ready. Scripts run only in the last, since
// before that the page may not have defined its hooks.
TEST(BridgeHooks, ApplyStateRunsOnlyWhenThePageIsReady) {
  Rig rig("shell");
  App& app = rig.build();
  app.applyStateToFrontend();
  app.emitState();
  EXPECT_TRUE(rig.shell.scripts().empty());
  EXPECT_TRUE(rig.shell.emitted().empty());
  rig.shell.load({});
  app.Startup(rig.shell);
  app.applyStateToFrontend();
  EXPECT_TRUE(rig.shell.scripts().empty());  // started, page not ready
  app.DomReady(rig.shell);
  app.applyStateToFrontend();
  const std::vector<std::string> scripts = rig.shell.scripts();
  ASSERT_FALSE(scripts.empty());
  // rfind with position 0 is a prefix test: the state must follow as an object literal that starts
  // with its stage field.
  EXPECT_EQ(scripts.back().rfind("window.VellomarApplyState && window.VellomarApplyState({\"stage\":", 0), 0u);
  app.stopTasks();
}

// ---- frame-ready -------------------------------------------------------------

TEST(FrameReady, HandshakeOnAFakeClock) {
  base::FakeClock clock;
  FrameReadyGate gate(clock);
  // Never armed: returns at once.
  EXPECT_TRUE(gate.waitFrameReady(1500ms));
  // An answer before the wait begins still counts.
  gate.startFrameWait(1);
  gate.signalFrameReady(1);
  EXPECT_TRUE(gate.waitFrameReady(1500ms));
  // A new transition is not released by the old answer, nor by the boot's 0.
  gate.startFrameWait(2);
  gate.signalFrameReady(1);
  gate.signalFrameReady(0);
  bool released = false;
  std::thread waiter([&] { released = gate.waitFrameReady(1500ms); });
  // The waiter must be asleep before the clock moves. An advance made earlier would not count
  // towards its time-out, and the last part of this test would then wait for good.
  ASSERT_TRUE(clock.waitForSleepers(1));
  // One millisecond is left of the 1500, so the true result comes from the answer with number 2
  // and not from a wait that ran out.
  clock.advance(1499ms);
  gate.signalFrameReady(2);
  waiter.join();
  EXPECT_TRUE(released);
  // Nobody answers: the full time-out, then false.
  gate.startFrameWait(3);
  std::thread late([&] { released = gate.waitFrameReady(1500ms); });
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(1500ms);
  late.join();
  // The plain bool may be read here because join() has ended the writing thread.
  EXPECT_FALSE(released);
}

TEST(FrameReady, PageEventCarriesTheNumber) {
  Rig rig("panel");
  App& app = rig.build();
  rig.shell.load({});
  app.Startup(rig.shell);
  // The gate waits for 5, so the 4, the missing payload and the odd numbers that follow must all
  // leave it closed.
  app.frameReady().startFrameWait(5);
  EXPECT_EQ(rig.shell.firePageEvent("vellomar:frame-ready", "4"), 1);
  EXPECT_EQ(rig.shell.firePageEvent("vellomar:frame-ready"), 1);  // no payload: 0
  // Numbers no transition has count as 0 (and are no undefined conversion).
  for (const char* odd : {"1e300", "-7.5", "18446744073709551616.0"}) {
    EXPECT_EQ(rig.shell.firePageEvent("vellomar:frame-ready", odd), 1) << odd;
  }
  // Atomic, unlike the flag in the test above, because it is read while the waiter is still
  // running.
  std::atomic<bool> done{false};
  std::thread waiter([&] { done = app.frameReady().waitFrameReady(1500ms); });
  ASSERT_TRUE(rig.folder.clock().waitForSleepers(1));
  EXPECT_FALSE(done.load());
  rig.shell.firePageEvent("vellomar:frame-ready", "5");
  waiter.join();
  EXPECT_TRUE(done.load());
  app.stopTasks();
}

}  // namespace
}  // namespace vellomar
