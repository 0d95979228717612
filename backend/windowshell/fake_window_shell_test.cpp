/*
 * Takes the fake shell through one whole life on a second thread, while the test thread acts as
 * page and user. Start-up subscribes, page-ready resizes, shows and emits; then come a page event,
 * two bound calls, a refused quit and an accepted one.
 */
#include "windowshell/fake_window_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vellomar::windowshell {
namespace {

TEST(FakeWindowShell, RunsTheLifecycleAndRecordsCalls) {
  FakeWindowShell shell;
  std::atomic<bool> allowClose{false};
  // Has no lock because its writers take turns: run() joins the start-up and page-ready threads,
  // the wait for "emit" follows the last push of page-ready, and shutdown comes after the accepted
  // quit.
  std::vector<std::string> order;
  ShellOptions options;
  options.window.width = 75;
  options.window.height = 75;
  options.lifecycle.onStartup = [&](WindowShell& s) {
    order.push_back("startup");
    s.on("vellomar:frame-ready", [&](const base::json::Node& payload) {
      order.push_back("frame-ready " + std::to_string(payload.find("transitionID")->integer));
    });
  };
  options.lifecycle.onDomReady = [&](WindowShell& s) {
    order.push_back("domReady");
    s.setSize(63, 63);
    s.showWithoutActivating();
    s.emit("vellomar:state", R"({"viewMode":"orb"})");
  };
  options.lifecycle.onBeforeClose = [&](WindowShell& s) {
    order.push_back("beforeClose");
    if (allowClose) return false;
    s.hide();
    return true;
  };
  options.lifecycle.onShutdown = [&](WindowShell&) { order.push_back("shutdown"); };
  ASSERT_TRUE(options.bindings.add("GetState", [](const base::json::Node&) -> base::Result<std::string> {
    return std::string("{}");
  }));

  // run() blocks until a quit is let through, so it needs a thread of its own.
  std::thread runner([&] { EXPECT_TRUE(shell.run(std::move(options))); });
  // The emit is the last step of page-ready, so the subscription and the new size are in place
  // from here on.
  ASSERT_TRUE(shell.waitForCall("emit"));
  EXPECT_EQ(shell.firePageEvent("vellomar:frame-ready", R"({"transitionID":4})"), 1);
  EXPECT_EQ(*shell.callBound("GetState"), "{}");
  EXPECT_EQ(shell.callBound("Startup").error().text(), "unknown bound operation \"Startup\"");

  shell.quit();  // vetoed: hides
  EXPECT_FALSE(shell.quitDone());
  EXPECT_FALSE(shell.isVisible());
  allowClose = true;
  shell.quit();
  runner.join();

  EXPECT_EQ(order, (std::vector<std::string>{"startup", "domReady", "frame-ready 4", "beforeClose", "beforeClose",
                                             "shutdown"}));
  EXPECT_EQ(shell.size(), (Size{63, 63}));
  // The "hide" comes from the refusing callback and so follows the first "quit". Fired events,
  // bound calls and getters leave no entry.
  const std::vector<FakeWindowShell::Call> expected{{"run", ""},
                                                    {"on", "vellomar:frame-ready"},
                                                    {"setSize", "63,63"},
                                                    {"showWithoutActivating", ""},
                                                    {"emit", "vellomar:state"},
                                                    {"quit", ""},
                                                    {"hide", ""},
                                                    {"quit", ""}};
  EXPECT_EQ(shell.calls(), expected);
  ASSERT_EQ(shell.emitted().size(), 1u);
  EXPECT_EQ(shell.emitted()[0].payloadJson, R"({"viewMode":"orb"})");
}

}  // namespace
}  // namespace vellomar::windowshell
