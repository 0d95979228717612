/*
 * Plays the window shell in memory: calls change plain fields and are added to a list, while the
 * test takes the part of the user and the page. State, settings and records share one mutex, which
 * is not recursive, so methods let go of it before they call record. Callbacks are copied out
 * under the lock and run without it, which lets them call the shell again. run() goes through
 * load, start-up and page-ready, sleeps until quit() sets quitDone_, and ends with shutdown.
 */
#include "windowshell/fake_window_shell.h"

#include <algorithm>
#include <thread>

#include "base/text.h"
#include "tests/support/call_order.h"

namespace vellomar::windowshell {

namespace {

std::string pair(int a, int b) { return base::formatInt(a) + "," + base::formatInt(b); }

}  // namespace

// Must be called without mu_ held. Setters such as show change their field first and record
// afterwards, so a test that has waited for the call finds the new state in place.
void FakeWindowShell::record(std::string name, std::string args) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The stamp is taken under the lock, so no other call on this shell can get between the stamp
    // and its place in the list.
    calls_.push_back(Call{std::move(name), std::move(args), testing_support::nextCallStamp()});
  }
  cv_.notify_all();
}

void FakeWindowShell::load(ShellOptions options) {
  std::lock_guard<std::mutex> lock(mu_);
  // Both values are read before options is moved from.
  size_ = Size{options.window.width, options.window.height};
  onTop_ = options.window.alwaysOnTop;
  options_ = std::move(options);
  // An open signal is kept, so a reference obtained from boundCallStop() before load stays good.
  // Only one closed by fireShutdown is replaced.
  if (callStop_->closed()) callStop_ = std::make_shared<base::StopSignal>();
}

void FakeWindowShell::failRun(base::Error error) {
  std::lock_guard<std::mutex> lock(mu_);
  runError_ = std::move(error);
}

void FakeWindowShell::setAutoDomReady(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  autoDomReady_ = on;
}

void FakeWindowShell::setFolderAnswer(base::Result<std::string> answer) {
  std::lock_guard<std::mutex> lock(mu_);
  folderAnswer_ = std::move(answer);
}

void FakeWindowShell::setApplicationAnswer(base::Result<std::string> answer) {
  std::lock_guard<std::mutex> lock(mu_);
  applicationAnswer_ = std::move(answer);
}

base::Status FakeWindowShell::run(ShellOptions options) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Leaves before load and record, so a failed run adds no "run" entry. The error stays set and
    // fails later runs as well.
    if (runError_) return *runError_;
    // Reset before any callback runs, so that a quit() made during start-up still counts: the wait
    // below then ends at once.
    quitDone_ = false;
  }
  load(std::move(options));
  record("run");
  std::thread([this] { fireStartup(); }).join();
  bool domReady = false;
  {
    // Read only now, so the start-up callback can still switch page-ready off.
    std::lock_guard<std::mutex> lock(mu_);
    domReady = autoDomReady_;
  }
  if (domReady) std::thread([this] { fireDomReady(); }).join();
  {
    std::unique_lock<std::mutex> lock(mu_);
    // record() notifies the same condition variable, so this wakes for unrelated calls too; the
    // predicate sends it back to sleep.
    cv_.wait(lock, [&] { return quitDone_; });
  }
  fireShutdown();
  return base::okStatus();
}

void FakeWindowShell::show() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    visible_ = true;
  }
  record("show");
}

void FakeWindowShell::showWithoutActivating() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    visible_ = true;
  }
  record("showWithoutActivating");
}

void FakeWindowShell::hide() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    visible_ = false;
  }
  record("hide");
}

bool FakeWindowShell::isVisible() {
  std::lock_guard<std::mutex> lock(mu_);
  return visible_;
}

void FakeWindowShell::setSize(int width, int height) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    size_ = Size{width, height};
  }
  record("setSize", pair(width, height));
}

Size FakeWindowShell::size() {
  std::lock_guard<std::mutex> lock(mu_);
  return size_;
}

void FakeWindowShell::setPosition(int x, int y) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    position_ = Point{x, y};
  }
  record("setPosition", pair(x, y));
}

Point FakeWindowShell::position() {
  std::lock_guard<std::mutex> lock(mu_);
  return position_;
}

void FakeWindowShell::center() { record("center"); }

void FakeWindowShell::setAlwaysOnTop(bool onTop) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    onTop_ = onTop;
  }
  record("setAlwaysOnTop", onTop ? "true" : "false");
}

void FakeWindowShell::evaluate(std::string script) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> lock(mu_);
    scripts_.push_back(script);
    // A copy, so the hook runs without the lock and may call the shell or even replace itself.
    hook = onEvaluate_;
  }
  record("evaluate", script);
  if (hook) hook(script);
}

void FakeWindowShell::onEvaluate(std::function<void(const std::string& script)> f) {
  std::lock_guard<std::mutex> lock(mu_);
  onEvaluate_ = std::move(f);
}

void FakeWindowShell::emit(std::string event, std::optional<std::string> payloadJson) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The name is copied here because record needs it afterwards.
    emitted_.push_back(Emitted{event, std::move(payloadJson)});
  }
  record("emit", std::move(event));
}

SubscriptionId FakeWindowShell::on(std::string event, EventHandler handler) {
  SubscriptionId id = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Ids count up from 1 and are not used again after off. The map is sorted by id, so handlers
    // run in the order they subscribed.
    id = nextSubscription_++;
    subscribers_.emplace(id, std::make_pair(event, std::move(handler)));
  }
  record("on", std::move(event));
  return id;
}

void FakeWindowShell::off(SubscriptionId id) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // An unknown id removes nothing, but the call is recorded all the same.
    subscribers_.erase(id);
  }
  record("off", base::formatInt(static_cast<std::int64_t>(id)));
}

void FakeWindowShell::offAll(std::string_view event) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase_if(subscribers_, [&](const auto& entry) { return entry.second.first == event; });
  }
  record("offAll", std::string(event));
}

base::Result<std::string> FakeWindowShell::chooseFolder(FolderDialogOptions options) {
  // Recorded before the lock is taken, as record locks mu_ itself. The answer is copied, not used
  // up, so it serves repeated calls.
  record("chooseFolder", options.title);
  std::lock_guard<std::mutex> lock(mu_);
  return folderAnswer_;
}

base::Result<std::string> FakeWindowShell::chooseApplication(ApplicationChooserOptions options) {
  record("chooseApplication", options.contentType);
  std::lock_guard<std::mutex> lock(mu_);
  return applicationAnswer_;
}

void FakeWindowShell::showMessage(MessageWindowOptions options) {
  record("showMessage", options.title + "|" + options.text + "|" + options.detail);
}

void FakeWindowShell::quit() {
  record("quit");
  // Runs on the caller's thread after "quit" was recorded, so calls made by the callback follow it
  // in the list. On true, quitDone_ is left alone and run() goes on waiting.
  const bool keep = fireBeforeClose();
  if (keep) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    quitDone_ = true;
  }
  cv_.notify_all();
}

void FakeWindowShell::logError(std::string_view message) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    errors_.emplace_back(message);
  }
  record("logError", std::string(message));
}

// Does nothing before load or when no callback is set; the same holds for fireDomReady.
void FakeWindowShell::fireStartup() {
  ShellCallback cb;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (options_) cb = options_->lifecycle.onStartup;
  }
  if (cb) cb(*this);
}

void FakeWindowShell::fireDomReady() {
  ShellCallback cb;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (options_) cb = options_->lifecycle.onDomReady;
  }
  if (cb) cb(*this);
}

bool FakeWindowShell::fireBeforeClose() {
  std::function<bool(WindowShell&)> cb;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (options_) cb = options_->lifecycle.onBeforeClose;
  }
  // Without options or a callback nobody objects, so the window may close.
  return cb ? cb(*this) : false;
}

void FakeWindowShell::fireShutdown() {
  ShellCallback cb;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (options_) cb = options_->lifecycle.onShutdown;
    // Closed before the callback runs, so bound calls that watch the signal can already be ending
    // while shutdown does its work.
    callStop_->close();
  }
  if (cb) cb(*this);
}

const base::StopSignal& FakeWindowShell::boundCallStop() {
  std::lock_guard<std::mutex> lock(mu_);
  return *callStop_;
}

int FakeWindowShell::firePageEvent(std::string_view event, std::string_view payloadJson) {
  base::json::Node payload;
  if (!payloadJson.empty()) {
    auto parsed = base::json::parse(payloadJson);
    // Text that does not parse leaves the default node, the same as an empty payload.
    if (parsed) payload = std::move(*parsed);
  }
  std::vector<EventHandler> handlers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Handlers are collected first and run without the lock, so one may subscribe or unsubscribe.
    // Such a change counts from the next event: a handler removed by an earlier one still runs
    // this time.
    for (const auto& [id, sub] : subscribers_) {
      if (sub.first == event) handlers.push_back(sub.second);
    }
  }
  for (EventHandler& h : handlers) h(payload);
  return static_cast<int>(handlers.size());
}

base::Result<std::string> FakeWindowShell::callBound(std::string_view name, std::string_view argsJson) {
  // The pointer is used after the lock is released, which lets the operation call the shell. The
  // options must therefore stay loaded and unreplaced until the call returns.
  BoundOperations* ops = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (options_) ops = &options_->bindings;
  }
  if (ops == nullptr) return base::Error("no bound operations");
  auto args = base::json::parse(argsJson);
  if (!args) return base::Error::wrap("invalid bound call: %w", args.error());
  return ops->call(name, *args);
}

bool FakeWindowShell::hasBound(std::string_view name) {
  std::lock_guard<std::mutex> lock(mu_);
  return options_ && options_->bindings.has(name);
}

std::vector<std::string> FakeWindowShell::boundNames() {
  std::lock_guard<std::mutex> lock(mu_);
  return options_ ? options_->bindings.names() : std::vector<std::string>{};
}

// Returns a copy, which the test can read while other threads go on recording.
std::vector<FakeWindowShell::Call> FakeWindowShell::calls() {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

std::vector<std::string> FakeWindowShell::callNames() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> names;
  names.reserve(calls_.size());
  for (const Call& c : calls_) names.push_back(c.name);
  return names;
}

std::size_t FakeWindowShell::callCount(std::string_view name) {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.name == name; }));
}

// Errors, subscribers and window state are kept; only these three records start again.
void FakeWindowShell::clearCalls() {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.clear();
  emitted_.clear();
  scripts_.clear();
}

std::vector<FakeWindowShell::Emitted> FakeWindowShell::emitted() {
  std::lock_guard<std::mutex> lock(mu_);
  return emitted_;
}

std::vector<std::string> FakeWindowShell::scripts() {
  std::lock_guard<std::mutex> lock(mu_);
  return scripts_;
}

std::vector<std::string> FakeWindowShell::errors() {
  std::lock_guard<std::mutex> lock(mu_);
  return errors_;
}

std::size_t FakeWindowShell::subscriberCount(std::string_view event) {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<std::size_t>(std::count_if(subscribers_.begin(), subscribers_.end(),
                                                [&](const auto& entry) { return entry.second.first == event; }));
}

bool FakeWindowShell::quitDone() {
  std::lock_guard<std::mutex> lock(mu_);
  return quitDone_;
}

bool FakeWindowShell::alwaysOnTop() {
  std::lock_guard<std::mutex> lock(mu_);
  return onTop_;
}

// Looks through the whole list, so a call made before the wait counts as well. To wait for a fresh
// one, use clearCalls first.
bool FakeWindowShell::waitForCall(std::string_view name, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] {
    return std::any_of(calls_.begin(), calls_.end(), [&](const Call& c) { return c.name == name; });
  });
}

}  // namespace vellomar::windowshell
