// A window shell for tests: records every call that acts (the getters
// isVisible, size and position answer from the state the calls left and are
// not recorded), and lets a test fire the lifecycle callbacks, page events
// and bound calls as the real shell and the page would. Unlike the real
// shell, fired page events run on the calling thread, so tests stay
// deterministic.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "windowshell/window_shell.h"

namespace vellomar::windowshell {

class FakeWindowShell final : public WindowShell {
 public:
  struct Call {
    std::string name;  // the method: "show", "setSize", "emit", ...
    std::string args;  // its arguments as text: "860,720", "true", the event name, ...
    // Its place in the order shared with the other fakes
    // (tests/support/call_order.h); not compared.
    std::uint64_t stamp = 0;
    bool operator==(const Call& o) const { return name == o.name && args == o.args; }
  };
  struct Emitted {
    std::string event;
    std::optional<std::string> payloadJson;
  };

  FakeWindowShell() = default;

  // Records the options, runs the start-up callback on a thread of its own
  // and waits for it, then the page-ready callback likewise (unless turned
  // off), blocks until quit() is let through, runs the shutdown callback and
  // returns (or returns the error set with failRun at once).
  base::Status run(ShellOptions options) override;

  void show() override;
  void showWithoutActivating() override;
  void hide() override;
  bool isVisible() override;
  void setSize(int width, int height) override;
  Size size() override;
  void setPosition(int x, int y) override;
  Point position() override;
  void center() override;
  void setAlwaysOnTop(bool onTop) override;

  void evaluate(std::string script) override;
  void emit(std::string event, std::optional<std::string> payloadJson = std::nullopt) override;
  SubscriptionId on(std::string event, EventHandler handler) override;
  void off(SubscriptionId id) override;
  void offAll(std::string_view event) override;

  // Answers with what setFolderAnswer gave ("" by default, a cancel).
  base::Result<std::string> chooseFolder(FolderDialogOptions options) override;
  // Recorded with the content type; answers with what setApplicationAnswer
  // gave ("" by default, a cancel).
  base::Result<std::string> chooseApplication(ApplicationChooserOptions options) override;
  // Recorded as "<title>|<text>|<detail>".
  void showMessage(MessageWindowOptions options) override;
  // Runs the before-close callback; when it lets the window go, run() ends.
  void quit() override;
  void logError(std::string_view message) override;
  // Closed by fireShutdown (and so by run() once quit), before the callback;
  // open again after load.
  const base::StopSignal& boundCallStop() override;

  // ---- set-up --------------------------------------------------------------
  // Takes the options without running (for tests that fire callbacks
  // themselves).
  void load(ShellOptions options);
  void failRun(base::Error error);
  void setAutoDomReady(bool on);
  void setFolderAnswer(base::Result<std::string> answer);
  void setApplicationAnswer(base::Result<std::string> answer);
  // Runs f with every evaluated script, on the evaluating thread, after it
  // is recorded (a test's way into the middle of a shape change).
  void onEvaluate(std::function<void(const std::string& script)> f);

  // ---- firing --------------------------------------------------------------
  void fireStartup();
  void fireDomReady();
  // The before-close callback's answer (true: the window stays).
  bool fireBeforeClose();
  void fireShutdown();
  // Delivers a page event to its subscribers on the calling thread; returns
  // how many ran. `payloadJson` empty: no payload.
  int firePageEvent(std::string_view event, std::string_view payloadJson = "");
  // Calls a bound operation as the page does; `argsJson` is the JSON array.
  base::Result<std::string> callBound(std::string_view name, std::string_view argsJson = "[]");
  // True when the bound list holds the name (the page's has()).
  bool hasBound(std::string_view name);
  std::vector<std::string> boundNames();

  // ---- records ---------------------------------------------------------------
  std::vector<Call> calls();
  std::vector<std::string> callNames();
  std::size_t callCount(std::string_view name);
  void clearCalls();
  std::vector<Emitted> emitted();
  std::vector<std::string> scripts();
  std::vector<std::string> errors();
  std::size_t subscriberCount(std::string_view event);
  bool quitDone();
  bool alwaysOnTop();
  // Waits (real time) until a call of that name was recorded.
  bool waitForCall(std::string_view name, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

 private:
  void record(std::string name, std::string args = {});

  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<ShellOptions> options_;
  std::optional<base::Error> runError_;
  std::function<void(const std::string&)> onEvaluate_;
  bool autoDomReady_ = true;
  base::Result<std::string> folderAnswer_ = std::string();
  base::Result<std::string> applicationAnswer_ = std::string();
  std::vector<Call> calls_;
  std::vector<Emitted> emitted_;
  std::vector<std::string> scripts_;
  std::vector<std::string> errors_;
  std::map<SubscriptionId, std::pair<std::string, EventHandler>> subscribers_;
  SubscriptionId nextSubscription_ = 1;
  bool visible_ = false;
  bool onTop_ = false;
  Size size_;
  Point position_;
  bool quitDone_ = false;
  std::shared_ptr<base::StopSignal> callStop_ = std::make_shared<base::StopSignal>();
};

}  // namespace vellomar::windowshell
