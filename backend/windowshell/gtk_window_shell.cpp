/*
 * Runs one GTK window with a WebKit view on the thread that calls run(), and lets other threads
 * drive it. Their calls reach the window as closures through the dispatcher, while work that may
 * block goes to the task group and posts its result back. Page messages come through a port in a
 * separate script world and carry a key; they are answered as calls, queued as events or passed to
 * the storage sync. Scripts for the page are held until its runtime says hello, and page events
 * until the start-up callback has returned. Shutdown goes in the order loop, callbacks, tasks,
 * widgets, because each stage still uses what the later ones release.
 */
#include "windowshell/gtk_window_shell.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
// Xlib's macro would hide base::Status.
#undef Status

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/folders.h"
#include "base/log.h"
#include "base/task.h"
#include "base/text.h"
#include "windowshell/desktop_settings.h"
#include "windowshell/dispatcher.h"
#include "windowshell/gtk_dialogs.h"
#include "windowshell/gtk_scheme_response.h"
#include "windowshell/page_policy.h"
#include "windowshell/page_rendering.h"
#include "windowshell/page_scripts.h"
#include "windowshell/page_sync.h"
#include "windowshell/task_group.h"

namespace vellomar::windowshell {

using base::Error;

namespace {

// A reference to a GObject that may travel between threads; it is only
// ever released on the main thread (closures that hold one run there).
using ObjectRef = std::shared_ptr<void>;

// Takes a reference of its own, so the caller's reference is left as it was; the last copy of the
// pointer gives it back.
ObjectRef holdObject(gpointer object) { return ObjectRef(g_object_ref(object), g_object_unref); }

// Copies by length through GBytes, so text with a NUL inside arrives whole. A value that is not a
// JavaScript string gives empty text, which fromPort() then refuses because it cannot begin with
// the key.
std::string jsString(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_string(value)) return {};
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string out(data != nullptr ? data : "", size);
  g_bytes_unref(bytes);
  return out;
}

// The script world of the page's port: the message handlers exist only there.
constexpr const char* kPortWorld = "vellomar-port";

// Outlives a single run: a later run() in the same process leaves WebKit's network memory settings
// as the first run with a limit made them.
bool networkMemoryConfigured = false;

}  // namespace

// State shared by run(), the signal handlers and the public methods. Signal handlers and posted
// closures hold a raw pointer to it, so run() disconnects the signals and joins the tasks before
// it returns. Widget fields belong to the main thread, the event fields are guarded by eventsMu,
// and the atomics may be read from other threads.
struct GtkWindowShell::Impl {
  explicit Impl(GtkWindowShell& s) : self(s) {}

  GtkWindowShell& self;
  ShellOptions options;
  MainDispatcher dispatcher;
  TaskGroup tasks;
  SchemeRouter router;
  std::unique_ptr<PageStorageSync> pageSync;
  std::string runtimeSource;
  std::string portSource;
  // Read on the main thread before the first page's runtime is prepared.
  DesktopSettings desktopSettings;
  // Built once per run and sent with each scheme response, refusals included.
  std::string pagePolicy;
  // Prefixes every message of the page's port; new with each runtime.
  std::string portKey;
  std::atomic<bool> running{false};
  // Set as soon as the loop has returned and cleared by the next run(). Page-ready tasks read it
  // to skip a late callback, and the crash handler to stop reloading.
  std::atomic<bool> loopEnded{false};
  // Closed when the loop ends; replaced only by run(), while no call runs.
  std::shared_ptr<base::StopSignal> callStop = std::make_shared<base::StopSignal>();

  // Main thread only.
  GMainLoop* loop = nullptr;
  // Null before the window is built and after it is destroyed; onMain() takes null to mean that
  // there is nothing to act on.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  // True from the page's "hello" until the next load starts. While it is false, posted scripts
  // collect in heldScripts.
  bool pageUp = false;
  std::vector<std::string> heldScripts;
  GtkDialogs dialogs;
  int reloadsAfterCrash = 0;
  // The last size after clamping. size() and center() use it while the window is not mapped.
  Size requested;
  // Atomic so that x11WindowId() can answer from another thread without going through the
  // dispatcher; 0 while no X11 window exists.
  std::atomic<unsigned long> xid{0};
  DesktopColorScheme colorScheme;

  // Page events and the start-up latch.
  std::mutex eventsMu;
  // Signals two different conditions, the end of start-up and a page-ready callback that has
  // ended. Its waiters test different predicates, so it is notified with notify_all.
  std::condition_variable startupCv;
  int domReadyRunning = 0;  // page-ready callbacks under way (eventsMu)
  bool startupDone = false;
  // Events that came before start-up ended. They are matched with subscribers only when released,
  // so handlers registered during onStartup still get them.
  std::vector<std::pair<std::string, base::json::Node>> heldEvents;
  // Ordered by rising id, so the handlers of one event are queued in the order in which they
  // subscribed.
  std::map<SubscriptionId, std::pair<std::string, EventHandler>> subscribers;
  SubscriptionId nextSubscription = 1;
  // The handlers of delivered events, in the order the page sent them; one
  // task at a time runs them, so that they see the page's order.
  std::deque<std::pair<EventHandler, std::shared_ptr<const base::json::Node>>> eventQueue;
  // True while a drain task is claimed or running; read and written under eventsMu.
  bool eventsDraining = false;

  // ---- helpers -------------------------------------------------------------

  // Shows the dialog that `make` builds (main thread) and waits on the
  // calling task for its answer.
  base::Result<std::string> waitForDialog(const std::function<GtkWidget*()>& make, DialogAnswer answerOf);

  // Runs fn on the main thread if the window exists. The result is the dispatcher's own: an fn
  // skipped for want of a window does not show in it, so callers that need to know must look at
  // what fn set, as waitForDialog() does. Callers capture locals by reference, so fn must not run
  // after this returns.
  bool onMain(const std::function<void()>& fn) {
    return dispatcher.invoke([&] {
      if (window != nullptr) fn();
    });
  }

  // Whether the script runs or is held is decided on the main thread when the closure runs, not
  // when this is called. That is why pageUp and heldScripts need no lock.
  void postScript(std::string script) {
    dispatcher.post([this, script = std::move(script)]() mutable {
      if (view == nullptr) return;
      if (!pageUp) {
        heldScripts.push_back(std::move(script));
        return;
      }
      runScript(script);
    });
  }

  // No callback is given, so the script's value and its errors are dropped.
  void runScript(const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // Opens the gate first and then runs the held scripts in the order they were posted. The list is
  // swapped out, so heldScripts is already empty for the next load.
  void pageRuntimeStarted() {
    pageUp = true;
    std::vector<std::string> held;
    held.swap(heldScripts);
    for (const std::string& s : held) runScript(s);
  }

  // The runtime of a page that loads now, with the store as it is now.
  std::string runtimeScript() {
    std::string script;
    // The script is built inside the callback, while the view of the store is at hand, and leaves
    // it as a string of its own.
    pageSync->snapshotForNewPage([&](const StoreView& start) {
      script = runtimeBootstrap(runtimeSource, options.bindings.names(), start, pageSync->channels(), desktopSettings);
    });
    return script;
  }

  void installRuntime() { installRuntime(runtimeScript()); }
  // Removing the scripts takes the old port away together with the old runtime, so the port has to
  // be installed again each time. The new scripts act on documents loaded afterwards; a page
  // already shown keeps what it was started with.
  void installRuntime(const std::string& script) {
    webkit_user_content_manager_remove_all_scripts(content);
    WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user);
    webkit_user_script_unref(user);
    installPort();
  }

  // The port to the message handlers, in their world, in the top frame of
  // the program's own page only.
  void installPort() {
    // The key kept here and the one written into the script must be the same. A fresh key per
    // installation means that a message carrying the key of an earlier page no longer passes
    // fromPort().
    gchar* key = g_uuid_string_random();
    portKey = key;
    g_free(key);
    const std::string script = portBootstrap(portSource, portKey);
    const std::string pages = std::string(kOrigin) + "/*";
    // WebKit expects the list of address patterns to end with a null pointer.
    const gchar* const allow[] = {pages.c_str(), nullptr};
    WebKitUserScript* port = webkit_user_script_new_for_world(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPortWorld,
        allow, nullptr);
    webkit_user_content_manager_add_script(content, port);
    webkit_user_script_unref(port);
  }

  // The message without the port's key; nullopt (and a warning) for a
  // message that did not come from the port of the program's own page.
  std::optional<std::string> fromPort(JSCValue* value) {
    std::string message = jsString(value);
    const char* shown = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    const bool fromProgram = shown != nullptr && isProgramPageAddress(shown);
    // Both tests must hold: the view shows a program page, and the message begins with the key. An
    // empty key is refused explicitly, since every string begins with an empty prefix.
    if (!fromProgram || portKey.empty() || !base::startsWith(message, portKey)) {
      // Logs the address but not the message, so the key does not end up in the log.
      base::log::warn(std::string("refused a page message from ") + base::quote(shown != nullptr ? shown : ""));
      return std::nullopt;
    }
    message.erase(0, portKey.size());
    return message;
  }

  // Sets the flag and queues the held events under one lock. An event arriving at the same moment
  // is therefore either among the held ones or queued behind them, and the page's order is kept.
  void markStartupDone() {
    bool drain = false;
    {
      std::lock_guard<std::mutex> lock(eventsMu);
      startupDone = true;
      for (auto& [event, payload] : heldEvents) queueEventLocked(event, std::move(payload));
      heldEvents.clear();
      drain = claimDrainLocked();
    }
    startupCv.notify_all();
    // Called after the lock is released, because startDrain() locks eventsMu itself when the task
    // group refuses, and std::mutex cannot be locked twice by one thread.
    if (drain) startDrain();
  }

  // Called on the main thread from onEmit(). It only stores the event; handlers run later on a
  // drain task, so a slow handler does not stall the window.
  void deliverPageEvent(const std::string& event, base::json::Node payload) {
    bool drain = false;
    {
      std::lock_guard<std::mutex> lock(eventsMu);
      if (!startupDone) {
        heldEvents.emplace_back(event, std::move(payload));
        return;
      }
      queueEventLocked(event, std::move(payload));
      drain = claimDrainLocked();
    }
    if (drain) startDrain();
  }

  // The caller must hold eventsMu. Handlers are copied into the queue and share one constant
  // payload: an event with two subscribers makes two entries that point to the same node, and one
  // with no subscriber makes none.
  void queueEventLocked(const std::string& event, base::json::Node payload) {
    auto shared = std::make_shared<const base::json::Node>(std::move(payload));
    for (const auto& [id, sub] : subscribers) {
      if (sub.first == event) eventQueue.emplace_back(sub.second, shared);
    }
  }

  // True when the caller is to start the task that runs the queue.
  bool claimDrainLocked() {
    // The flag is set under the same lock that guards the queue, so two callers cannot both start
    // a task. The first event claims the drain; a second one that arrives while it runs is only
    // queued, and the running task picks it up.
    if (eventsDraining || eventQueue.empty()) return false;
    eventsDraining = true;
    return true;
  }

  // To be called only after a successful claim. If the task cannot be started the claim is given
  // back, as a flag left true would keep later callers from starting a drain.
  void startDrain() {
    if (tasks.spawn([this] { drainEvents(); })) return;
    std::lock_guard<std::mutex> lock(eventsMu);  // closed: the events go with the shell
    eventQueue.clear();
    eventsDraining = false;
  }

  // Holds the lock only to take the next entry. Handlers run without it, so they may call on() or
  // off(), which lock the same mutex.
  void drainEvents() {
    for (;;) {
      std::pair<EventHandler, std::shared_ptr<const base::json::Node>> next;
      {
        std::lock_guard<std::mutex> lock(eventsMu);
        if (eventQueue.empty()) {
          // Cleared under the lock that found the queue empty. Were the lock released in between,
          // an event queued there would see a drain running and lie unhandled until another one
          // came.
          eventsDraining = false;
          return;
        }
        next = std::move(eventQueue.front());
        eventQueue.pop_front();
      }
      // A handler that throws a standard exception is logged, and the entries behind it still run.
      try {
        next.first(*next.second);
      } catch (const std::exception& e) {
        base::log::error(std::string("page event handler failed: ") + e.what());
      }
    }
  }

  // True: the close goes ahead.
  bool closeAllowed() {
    // onBeforeClose returns true to keep the window open, hence the negation; without a callback
    // the close goes ahead.
    if (!options.lifecycle.onBeforeClose) return true;
    return !options.lifecycle.onBeforeClose(self);
  }

  // Only makes g_main_loop_run() return. The widgets stay until run() reaches tearDown().
  void endLoop() {
    if (loop != nullptr && g_main_loop_is_running(loop)) g_main_loop_quit(loop);
  }

  void applySize(int width, int height) {
    const WindowOptions& w = options.window;
    // A bound of 0 or less means no limit. The maximum is applied after the minimum and so wins a
    // conflict: with minWidth 400 and maxWidth 300, a request for 200 becomes 400 and then 300.
    if (w.minWidth > 0 && width < w.minWidth) width = w.minWidth;
    if (w.minHeight > 0 && height < w.minHeight) height = w.minHeight;
    if (w.maxWidth > 0 && width > w.maxWidth) width = w.maxWidth;
    if (w.maxHeight > 0 && height > w.maxHeight) height = w.maxHeight;
    // gtk_window_resize() accepts positive sizes only, so 0 and negative requests end at 1.
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    requested = Size{width, height};
    // GTK's non-resizable window takes its size from its content and, under
    // a window manager, ignores gtk_window_resize (and a smaller size
    // request of the view does not shrink it). So the window is resizable
    // for GTK, and minimum = maximum = the size keeps the user from
    // resizing it.
    GdkGeometry geometry{};
    geometry.min_width = geometry.max_width = width;
    geometry.min_height = geometry.max_height = height;
    // The new hints go in before the resize: under the old ones, minimum and maximum still equal
    // the old size and would hold the window there.
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_resize(GTK_WINDOW(window), width, height);
  }

  // Hands the move to the window manager. The request comes as a page message with no GDK event at
  // hand, so the pointer's present position and GDK_CURRENT_TIME stand in for the event's.
  void beginMoveDrag(int button) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window), button, x, y, GDK_CURRENT_TIME);
  }

  // ---- signal handlers (main thread) ---------------------------------------

  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    SchemeRequest req = schemeRequestOf(request);
    // There are three ways out: an address outside the program's pages gets a not-found answer, a
    // path in the router's tree is answered here at once, and the rest goes to a task whose
    // response is finished back on the main thread.
    if (!isProgramPageAddress(req.uri)) {
      finishSchemeRequest(request, notFound(), impl->pagePolicy);
      return;
    }
    if (auto fromTree = impl->router.answerFromTree(req)) {
      finishSchemeRequest(request, *fromTree, impl->pagePolicy);
      return;
    }
    // The program's handler may read files: never on the main thread.
    ObjectRef held = holdObject(request);
    const bool started = impl->tasks.spawn([impl, req = std::move(req), held]() mutable {
      SchemeResponse response = impl->router.answerFromHandler(req);
      // The reference is moved into the posted closure, not copied; otherwise the task's copy
      // could be the last one and release the request off the main thread.
      impl->dispatcher.post([impl, held = std::move(held), response = std::move(response)] {
        finishSchemeRequest(static_cast<WebKitURISchemeRequest*>(held.get()), response, impl->pagePolicy);
      });
    });
    // Answered on the spot, since no task will do it and the page would otherwise wait for a
    // response that does not come.
    if (!started) finishSchemeRequest(request, SchemeResponse::text(503, "window shell is stopping"), impl->pagePolicy);
  }

  // Runs a bound call for the page: the message is checked here, the call runs on a task, and the
  // reply is given on the main thread. Returning TRUE tells WebKit that the reply is taken care
  // of, now or later.
  static gboolean onInvoke(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    std::optional<std::string> fromPort = impl->fromPort(value);
    if (!fromPort) {
      webkit_script_message_reply_return_error_message(reply, "refused");
      return TRUE;
    }
    std::string message = std::move(*fromPort);
    // WebKit's own reference may end when this handler returns; this one keeps the reply alive
    // until the task's answer has been delivered.
    webkit_script_message_reply_ref(reply);
    auto replyRef = std::shared_ptr<WebKitScriptMessageReply>(reply, webkit_script_message_reply_unref);
    // jsc_value_get_context() lends its result without a reference, and the reply value has to be
    // made in this context later, so it is held too.
    ObjectRef contextRef = holdObject(jsc_value_get_context(value));
    const bool started = impl->tasks.spawn([impl, message = std::move(message), replyRef, contextRef]() mutable {
      // Off the main thread because a bound call may block. One that waits for a dialog needs the
      // main loop to go on, and waitForDialog() refuses on the main thread.
      base::Result<std::string> result = impl->options.bindings.callFromMessage(message);
      impl->dispatcher.post([result = std::move(result), replyRef = std::move(replyRef),
                             contextRef = std::move(contextRef)] {
        if (result.ok()) {
          // Passed by length, so a result with a NUL inside reaches the page whole.
          GBytes* bytes = g_bytes_new(result->data(), result->size());
          JSCValue* out = jsc_value_new_string_from_bytes(static_cast<JSCContext*>(contextRef.get()), bytes);
          g_bytes_unref(bytes);
          webkit_script_message_reply_return_value(replyRef.get(), out);
          g_object_unref(out);
        } else {
          // The error goes out as a C string that must be UTF-8, so invalid bytes are replaced
          // first.
          const std::string text = base::replaceInvalidUtf8(result.error().text());
          webkit_script_message_reply_return_error_message(replyRef.get(), text.c_str());
        }
      });
    });
    if (!started) webkit_script_message_reply_return_error_message(reply, "window shell is stopping");
    return TRUE;
  }

  // Handlers without reply get the message wrapped in a WebKitJavascriptResult.
  static void onEmit(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    // Expects an object with a string "event" and drops anything else without a log line.
    // {"event":"saved","payload":{"id":3}} delivers the node with id 3, while {"event":"saved"}
    // delivers a default-constructed node.
    auto* impl = static_cast<Impl*>(data);
    const std::optional<std::string> message = impl->fromPort(webkit_javascript_result_get_js_value(result));
    if (!message) return;
    auto parsed = base::json::parse(*message);
    if (!parsed || !parsed->isObject()) return;
    const base::json::Node* event = parsed->find("event");
    if (event == nullptr || !event->isString()) return;
    const base::json::Node* payload = parsed->find("payload");
    impl->deliverPageEvent(event->text, payload != nullptr ? *payload : base::json::Node{});
  }

  static void onShellMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    // "hello" releases the held scripts and must come anew after each load, because
    // onLoadChanged() closes the gate again. "drag" starts a window move with button 1. Any other
    // op is left to the storage sync.
    auto* impl = static_cast<Impl*>(data);
    const std::optional<std::string> message = impl->fromPort(webkit_javascript_result_get_js_value(result));
    if (!message) return;
    auto parsed = base::json::parse(*message);
    if (!parsed || !parsed->isObject()) return;
    const base::json::Node* op = parsed->find("op");
    if (op == nullptr || !op->isString()) return;
    if (op->text == "hello") {
      impl->pageRuntimeStarted();
    } else if (op->text == "drag") {
      if (impl->window != nullptr) impl->beginMoveDrag(1);
    } else {
      impl->pageSync->handlePageMessage(*parsed);
    }
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A load that starts closes the gate for scripts until the new page's "hello". A finished load
    // runs onDomReady, so a reload runs it again.
    auto* impl = static_cast<Impl*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      impl->pageUp = false;
      return;
    }
    if (event != WEBKIT_LOAD_FINISHED || !impl->options.lifecycle.onDomReady) return;
    // The wait for start-up is done on a task. On the main thread it would block the loop on which
    // onStartup's own window calls depend, and neither side could go on.
    impl->tasks.spawn([impl] {
      {
        std::unique_lock<std::mutex> lock(impl->eventsMu);
        impl->startupCv.wait(lock, [&] { return impl->startupDone; });
        impl->domReadyRunning += 1;
      }
      // Tested after the count was raised, while run() sets loopEnded before it waits for the
      // count to reach 0. So either run() sees this callback and waits for it, or the callback
      // sees the end of the loop and is skipped.
      if (!impl->loopEnded) impl->options.lifecycle.onDomReady(impl->self);
      {
        std::lock_guard<std::mutex> lock(impl->eventsMu);
        impl->domReadyRunning -= 1;
      }
      // Wakes run(), which may be waiting for the last page-ready callback.
      impl->startupCv.notify_all();
    });
  }

  // TRUE after an ignore means the decision is made; FALSE leaves it to WebKit's default. Requests
  // for new windows are refused whatever their address, a navigation without an address is refused
  // as well, and other decisions, such as those on responses, keep the default.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    // The top frame shows only the program's own pages, and the pages make
    // no frames of other addresses (blob:, data:, srcdoc, other hosts):
    // outside addresses are opened through the program.
    if (uri != nullptr && isProgramPageAddress(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // TRUE suppresses WebKit's context menu, so it appears only with developer extras on.
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    return static_cast<Impl*>(data)->options.developerExtras ? FALSE : TRUE;
  }

  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED              ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                           : "was terminated";
    // At most three reloads per run, so a page that crashes on each load does not loop for good.
    // The counter goes 0, 1, 2, 3, and the fourth crash is only logged. A successful reload does
    // not reset it.
    if (impl->loopEnded || impl->reloadsAfterCrash >= 3) {
      impl->self.logError(std::string("web process ") + why);
      return;
    }
    impl->reloadsAfterCrash += 1;
    impl->self.logError(std::string("web process ") + why + "; reloading the page");
    // Installed before the reload, so that the page starts from the present store and a new key
    // instead of the snapshot made for the first load.
    impl->installRuntime();
    webkit_web_view_reload(view);
  }

  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // With hideOnClose the window is only hidden; onBeforeClose is not asked and the loop goes on.
    // TRUE keeps GTK from destroying the window by default.
    if (impl->options.window.hideOnClose) {
      gtk_widget_hide(impl->window);
      return TRUE;
    }
    if (impl->closeAllowed()) impl->endLoop();
    return TRUE;  // the window is destroyed when run() ends
  }

  // Covers a window destroyed by something other than tearDown(), which disconnects this handler
  // first. Clearing the pointers makes onMain() and postScript() skip their work instead of using
  // dead widgets.
  static void onDestroy(GtkWidget*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    impl->window = nullptr;
    impl->view = nullptr;
    impl->endLoop();
  }

  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer) {
    // The window's own background stays transparent; the view paints.
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    // SOURCE replaces the pixels with transparent ones; under the default OVER operator, painting
    // with alpha 0 would change nothing.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
  }

  // ---- building and tearing down ---------------------------------------------

  void buildContext() {
    WebKitMemoryPressureSettings* memory = nullptr;
    if (options.webMemoryLimitMB > 0) {
      memory = webkit_memory_pressure_settings_new();
      webkit_memory_pressure_settings_set_memory_limit(memory, static_cast<guint>(options.webMemoryLimitMB));
      webkit_memory_pressure_settings_set_kill_threshold(memory, 0);
      // Has to come before the data manager is made: WebKit applies these settings to network
      // processes started afterwards.
      if (!networkMemoryConfigured) webkit_website_data_manager_set_memory_pressure_settings(memory);
      networkMemoryConfigured = true;
    }
    // An ephemeral data manager: WebKit keeps no storage of its own on disk
    // (its localStorage files would be a second copy of the page's secrets,
    // readable by others); the shared store is the one copy.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    // Both properties can be set only at construction, hence g_object_new() in place of a plain
    // constructor function. The context keeps what it needs, so the local reference and the
    // settings are released right after.
    context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                              "memory-pressure-settings", memory, nullptr));
    g_object_unref(data);
    if (memory != nullptr) webkit_memory_pressure_settings_free(memory);
    // The memory cache on: without it every <img> fetched and decoded its
    // icon again (a list of 90 rows: 90 requests through the scheme handler,
    // each a task of its own, and 90 decodes), and a list drawn again after a
    // keystroke did it all over. With it, rows that show one icon share it.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    const std::string scheme(kScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &Impl::onSchemeRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Treated as secure, the program's pages get the features browsers reserve for secure origins;
    // the CORS registration lets cross-origin requests address this scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  void buildContentManager() {
    content = webkit_user_content_manager_new();
    // Signals are connected before the handlers are registered, so a message cannot arrive without
    // a receiver. The detail after "::" must match the registered handler name exactly.
    g_signal_connect(content, "script-message-with-reply-received::vellomarInvoke", G_CALLBACK(&Impl::onInvoke),
                     this);
    g_signal_connect(content, "script-message-received::vellomarEmit", G_CALLBACK(&Impl::onEmit), this);
    g_signal_connect(content, "script-message-received::vellomarShell", G_CALLBACK(&Impl::onShellMessage), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vellomarInvoke", kPortWorld);
    webkit_user_content_manager_register_script_message_handler_in_world(content, "vellomarEmit", kPortWorld);
    webkit_user_content_manager_register_script_message_handler_in_world(content, "vellomarShell", kPortWorld);
  }

  void buildWindow() {
    const WindowOptions& w = options.window;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);  // fixed by its size hints, see applySize
    gtk_window_set_keep_above(GTK_WINDOW(window), w.alwaysOnTop ? TRUE : FALSE);
    // Must be set before the window is realised. On a screen without an alpha visual the default
    // one stays.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, rgba);
    }
    // Stops GTK from drawing the theme's background, so that onDraw() decides what lies beneath
    // the view.
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(&Impl::onDraw), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::onDeleteEvent), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&Impl::onDestroy), this);

    WebKitSettings* settings = webkit_settings_new();
    applyPageRenderingSettings(settings, options.paintWithoutCompositor);
    webkit_settings_set_enable_developer_extras(settings, options.developerExtras ? TRUE : FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.pageConsoleToStdout ? TRUE : FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The new view has a floating reference that the window takes over when the view is added, so
    // no unref is needed here and the view goes with the window.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                        content, "settings", settings, nullptr));
    g_object_unref(settings);
    // Scales channels of 0 to 255 to the range 0 to 1, so 51 gives 0.2. The divisor is a
    // floating-point number because integer division would turn every value below 255 into 0.
    const GdkRGBA background{w.background.red / 255.0, w.background.green / 255.0, w.background.blue / 255.0,
                             w.background.alpha / 255.0};
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::onLoadChanged), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::onDecidePolicy), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(&Impl::onContextMenu), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Impl::onWebProcessTerminated), this);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_set_size_request(GTK_WIDGET(view), 1, 1);
    // Only the view is shown here; the window itself stays hidden until show() or
    // showWithoutActivating().
    gtk_widget_show(GTK_WIDGET(view));
    applySize(w.width, w.height);
    // Realised at once although hidden: other processes look the window up
    // by its class, visible or not, and only a realised window exists on
    // the X server.
    gtk_widget_realize(window);
    // The properties need a realised X11 window. On another backend this block is skipped and xid
    // stays 0.
    if (GdkWindow* gdkWindow = gtk_widget_get_window(window); gdkWindow != nullptr && GDK_IS_X11_WINDOW(gdkWindow)) {
      xid = gdk_x11_window_get_xid(gdkWindow);
      for (const auto& [name, value] : w.textProperties) {
        gdk_property_change(gdkWindow, gdk_atom_intern(name.c_str(), FALSE), gdk_atom_intern("UTF8_STRING", FALSE), 8,
                            GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(value.data()),
                            static_cast<gint>(value.size()));
      }
    }
  }

  bool quitAsked() const { return options.quitRequested && options.quitRequested(); }

  // The web context, the content manager and the window, in turn; false
  // when a quit was asked before they were all built.
  bool buildUnlessQuit() {
    // Asked again between the steps, so an early quit need not wait for all of them. False after
    // the last step also skips the page load and the loop, but run() still goes through its whole
    // shutdown.
    if (quitAsked()) return false;
    buildContext();
    if (quitAsked()) return false;
    buildContentManager();
    buildWindow();
    return !quitAsked();
  }

  void buildPageSync() {
    // A folder that cannot be determined is logged and its file name left unset; the sync is made
    // and started all the same. Its scripts go through postScript(), so they too wait for the
    // page's "hello".
    PageSyncOptions sync;
    if (options.storage.shared) {
      const base::EnvLookup& env = options.storage.env;
      if (auto dir = base::appConfigDir(env)) {
        sync.storeFile = base::joinPath(*dir, "page-storage.json");
      } else {
        self.logError("failed to open page storage: " + dir.error().text());
      }
      if (auto dir = base::runtimeDir(env)) {
        sync.relayFile = base::joinPath(*dir, "page-channels.json");
      } else {
        self.logError("failed to open page channel relay: " + dir.error().text());
      }
      sync.channels = options.storage.relayedChannels;
    }
    pageSync = std::make_unique<PageStorageSync>(std::move(sync), [this](std::string s) { postScript(std::move(s)); });
    pageSync->start();
  }

  void tearDown() {
    // Each part is tested for null, since an early quit may leave some unbuilt. Signals are
    // disconnected before the window is destroyed, so that onDestroy() and the page handlers do
    // not run in the middle of it.
    if (content != nullptr) {
      g_signal_handlers_disconnect_by_data(content, this);
      webkit_user_content_manager_unregister_script_message_handler_in_world(content, "vellomarEmit", kPortWorld);
      webkit_user_content_manager_unregister_script_message_handler_in_world(content, "vellomarShell", kPortWorld);
    }
    if (view != nullptr) g_signal_handlers_disconnect_by_data(view, this);
    if (window != nullptr) {
      g_signal_handlers_disconnect_by_data(window, this);
      // Destroys the view as well, being the window's child; the content manager and the context
      // it used are released after it.
      gtk_widget_destroy(window);
    }
    window = nullptr;
    view = nullptr;
    xid = 0;
    if (content != nullptr) g_object_unref(content);
    content = nullptr;
    if (context != nullptr) g_object_unref(context);
    context = nullptr;
    if (loop != nullptr) g_main_loop_unref(loop);
    loop = nullptr;
    heldScripts.clear();
    pageUp = false;
  }
};

// GDK reads this when it opens the display, so it must be called before run() initialises GTK.
void useX11Toolkit() { gdk_set_allowed_backends("x11"); }

GtkWindowShell::GtkWindowShell() : impl_(std::make_unique<Impl>(*this)) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
GtkWindowShell::~GtkWindowShell() = default;

// Blocks the calling thread, which serves as the main thread, until the loop has ended and
// everything is torn down. It fails if a run is under way or no display opens, and may be called
// again after it has returned.
base::Status GtkWindowShell::run(ShellOptions options) {
  Impl& m = *impl_;
  if (m.running.exchange(true)) return Error("window shell is running already");
  // Clears the flag on each way out, including the early return when GTK cannot start.
  struct Running {
    Impl& m;
    ~Running() { m.running = false; }
  } runningGuard{m};

  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return Error("cannot open display " + base::quote(display != nullptr ? display : ""));
  }
  // Set after GTK's start-up (which sets its own) and before the first
  // toplevel is realised.
  if (!options.window.windowClass.empty()) gdk_set_program_class(options.window.windowClass.c_str());
  m.colorScheme.start();
  m.desktopSettings = readDesktopSettings();

  // From here on the parameter is moved from; the lines below must read m.options.
  m.options = std::move(options);
  m.router = SchemeRouter(m.options.pages, m.options.requestHandler);
  m.runtimeSource = pageRuntimeSource("page_runtime.js");
  m.portSource = pageRuntimeSource("page_port.js");
  m.pagePolicy = contentSecurityPolicy(m.options.connectAddresses, m.options.imageAddresses);
  m.loopEnded = false;
  m.reloadsAfterCrash = 0;
  {
    // Clears what an earlier run left behind. Subscribers are kept, so handlers registered before
    // run() receive events.
    std::lock_guard<std::mutex> lock(m.eventsMu);
    m.startupDone = false;
    m.heldEvents.clear();
    m.eventQueue.clear();
    m.eventsDraining = false;
  }
  // Replaced only when closed, so a reference taken through boundCallStop() before the first run
  // stays valid during it.
  if (m.callStop->closed()) m.callStop = std::make_shared<base::StopSignal>();
  // Both must be open before the start-up task is spawned, as it may post to the dispatcher at
  // once.
  m.tasks.reopen();
  m.dispatcher.open(nullptr);
  m.loop = g_main_loop_new(nullptr, FALSE);

  // Start-up runs beside the window's construction; calls it makes on the
  // window wait until the loop runs.
  if (!m.tasks.spawn([&m] {
        if (m.options.lifecycle.onStartup) m.options.lifecycle.onStartup(m.self);
        // Comes after onStartup has returned; it releases the held page events and the waiting
        // page-ready tasks.
        m.markStartupDone();
      })) {
    // Without this, the shutdown below would wait for startupDone without end.
    m.markStartupDone();
  }

  m.buildPageSync();
  // A large store takes a while to read and to write into the runtime:
  // done beside the window's construction.
  std::string firstRuntime;
  base::Task prepareRuntime([&m, &firstRuntime](base::StopSignal&) { firstRuntime = m.runtimeScript(); });
  const bool built = m.buildUnlessQuit();
  // The task writes firstRuntime, so it is stopped before the string is read or goes out of scope,
  // also when the build was given up.
  prepareRuntime.stop();
  if (built) {
    // Must precede the load, because the scripts are injected when a document starts.
    m.installRuntime(firstRuntime);
    webkit_web_view_load_uri(m.view, std::string(kStartPage).c_str());
    g_main_loop_run(m.loop);
  }

  // The loop has ended: no thread may wait for it any more.
  m.loopEnded = true;
  m.callStop->close();  // bound calls that wait (downloads) give up
  m.dispatcher.beginShutdown();
  m.dialogs.closeAll();
  m.pageSync->stop();
  if (m.options.lifecycle.onLoopEnded) m.options.lifecycle.onLoopEnded();
  base::log::debug("shutdown: loop ended");
  // The start-up and page-ready callbacks may still be starting services;
  // the shutdown stops them once those callbacks have ended (their window
  // calls are refused now, so they end soon).
  {
    std::unique_lock<std::mutex> lock(m.eventsMu);
    m.startupCv.wait(lock, [&m] { return m.startupDone && m.domReadyRunning == 0; });
  }
  base::log::debug("shutdown: start-up callbacks ended");
  if (m.options.lifecycle.onShutdown) m.options.lifecycle.onShutdown(*this);
  base::log::debug("shutdown: services stopped");
  m.tasks.closeAndJoin();
  m.dispatcher.drainNow();  // answers the tasks posted before they ended
  m.colorScheme.stop();
  // Only now, because the closures drained above still finish scheme requests and create reply
  // values in the page's context.
  m.tearDown();
  base::log::debug("shutdown: window torn down");
  m.dispatcher.close();
  // Handles the events still pending after the teardown, without blocking for new ones.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  m.pageSync.reset();
  {
    std::lock_guard<std::mutex> lock(m.eventsMu);
    // Subscriptions last until the end of a run. The id counter is not reset, so an id from an
    // earlier run does not match a later handler.
    m.subscribers.clear();
  }
  return base::okStatus();
}

void GtkWindowShell::show() {
  impl_->onMain([this] {
    gtk_widget_show(impl_->window);
    gtk_window_present(GTK_WINDOW(impl_->window));
  });
}

void GtkWindowShell::showWithoutActivating() {
  impl_->onMain([this] {
    GtkWindow* w = GTK_WINDOW(impl_->window);
    // Switched off for this one mapping and back on afterwards, so that a later show() can take
    // the focus.
    gtk_window_set_focus_on_map(w, FALSE);
    gtk_widget_show(impl_->window);
    gtk_window_set_focus_on_map(w, TRUE);
  });
}

void GtkWindowShell::hide() {
  impl_->onMain([this] { gtk_widget_hide(impl_->window); });
}

bool GtkWindowShell::isVisible() {
  // Stays false when there is no window or the call is not carried out.
  bool visible = false;
  impl_->onMain([&] { visible = gtk_widget_get_visible(impl_->window) != FALSE; });
  return visible;
}

void GtkWindowShell::setSize(int width, int height) {
  impl_->onMain([&] { impl_->applySize(width, height); });
}

Size GtkWindowShell::size() {
  Size s;
  impl_->onMain([&] {
    if (gtk_widget_get_mapped(impl_->window)) {
      gtk_window_get_size(GTK_WINDOW(impl_->window), &s.width, &s.height);
    } else {
      // A hidden window takes its new size when it is shown next.
      s = impl_->requested;
    }
  });
  return s;
}

void GtkWindowShell::setPosition(int x, int y) {
  impl_->onMain([&] { gtk_window_move(GTK_WINDOW(impl_->window), x, y); });
}

Point GtkWindowShell::position() {
  Point p;
  impl_->onMain([&] { gtk_window_get_position(GTK_WINDOW(impl_->window), &p.x, &p.y); });
  return p;
}

void GtkWindowShell::center() {
  impl_->onMain([this] {
    GtkWindow* w = GTK_WINDOW(impl_->window);
    GdkDisplay* display = gtk_widget_get_display(impl_->window);
    GdkMonitor* monitor = nullptr;
    // Picks the monitor under the mapped window, then the primary one, then the first; with none
    // at all the window stays where it is.
    if (GdkWindow* gdkWindow = gtk_widget_get_window(impl_->window); gdkWindow != nullptr &&
                                                                     gtk_widget_get_mapped(impl_->window)) {
      monitor = gdk_display_get_monitor_at_window(display, gdkWindow);
    }
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    int width = impl_->requested.width;
    int height = impl_->requested.height;
    if (gtk_widget_get_mapped(impl_->window)) gtk_window_get_size(w, &width, &height);
    // Centres in the work area, which leaves out panels. An area starting at x 1920 and 1920 wide
    // puts an 800 wide window at 1920 + (1920 - 800) / 2 = 2480. A window larger than the area
    // sticks out on both sides: 1000 in 800 starts 100 to the left.
    gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  });
}

void GtkWindowShell::setAlwaysOnTop(bool onTop) {
  impl_->onMain([&] { gtk_window_set_keep_above(GTK_WINDOW(impl_->window), onTop ? TRUE : FALSE); });
}

void GtkWindowShell::evaluate(std::string script) { impl_->postScript(std::move(script)); }

// Goes to the page only. Handlers added with on() hear events sent by the page, not these.
void GtkWindowShell::emit(std::string event, std::optional<std::string> payloadJson) {
  impl_->postScript(eventScript(event, payloadJson));
}

SubscriptionId GtkWindowShell::on(std::string event, EventHandler handler) {
  std::lock_guard<std::mutex> lock(impl_->eventsMu);
  const SubscriptionId id = impl_->nextSubscription++;
  impl_->subscribers.emplace(id, std::make_pair(std::move(event), std::move(handler)));
  return id;
}

// Calls already queued still run, since the queue holds copies of the handlers; a handler may
// therefore be called shortly after off() has returned.
void GtkWindowShell::off(SubscriptionId id) {
  std::lock_guard<std::mutex> lock(impl_->eventsMu);
  impl_->subscribers.erase(id);
}

void GtkWindowShell::offAll(std::string_view event) {
  std::lock_guard<std::mutex> lock(impl_->eventsMu);
  std::erase_if(impl_->subscribers, [&](const auto& entry) { return entry.second.first == event; });
}

// Opens the dialog on the main thread and blocks the calling task until there is an answer.
base::Result<std::string> GtkWindowShell::Impl::waitForDialog(const std::function<GtkWidget*()>& make,
                                                              DialogAnswer answerOf) {
  Impl& m = *this;
  // Waiting there would stop the loop that has to deliver the user's answer.
  if (m.dispatcher.onMainThread()) return Error("a dialog cannot wait on the main thread");
  std::shared_ptr<DialogWait> wait;
  m.onMain([&] { wait = m.dialogs.open(make(), std::move(answerOf)); });
  // Still null when the closure did not run or the window is gone.
  if (!wait) return Error("window shell is not running");
  std::string answer = GtkDialogs::waitFor(*wait);
  // Goes to the dispatcher directly, not through onMain(), so that the dialog is forgotten even if
  // the window has been destroyed meanwhile.
  m.dispatcher.invoke([&] { m.dialogs.forget(wait); });
  return answer;
}

base::Result<std::string> GtkWindowShell::chooseFolder(FolderDialogOptions options) {
  // Capturing options by reference works because waitForDialog() returns only after the dialog is
  // done; the window pointer is read inside the closure, on the main thread.
  return impl_->waitForDialog([&] { return newFolderChooser(GTK_WINDOW(impl_->window), options); }, chosenFolder);
}

base::Result<std::string> GtkWindowShell::chooseApplication(ApplicationChooserOptions options) {
  return impl_->waitForDialog([&] { return newApplicationChooser(options); }, chosenApplication);
}

void GtkWindowShell::showMessage(MessageWindowOptions options) {
  impl_->onMain([&] { impl_->dialogs.show(newMessageWindow(options)); });
}

// Asks onBeforeClose as the window's close request does, but ends the loop even with hideOnClose
// set. Without a window or after the loop has ended it does nothing.
void GtkWindowShell::quit() {
  impl_->dispatcher.invoke([this] {
    if (impl_->window == nullptr || impl_->loopEnded) return;
    if (impl_->closeAllowed()) impl_->endLoop();
  });
}

void GtkWindowShell::logError(std::string_view message) { base::log::error(message); }

// The reference is good until a later run() replaces a closed signal, so callers should not keep
// it from one run to the next.
const base::StopSignal& GtkWindowShell::boundCallStop() { return *impl_->callStop; }

void GtkWindowShell::setColorSchemePreference(ColorSchemePreference preference) {
  impl_->onMain([preference] { applyColorSchemePreference(preference); });
}

unsigned long GtkWindowShell::x11WindowId() { return impl_->xid.load(); }

// Unlike onMain() this does not test for a window, so fn must cope with its absence.
bool GtkWindowShell::postToMain(std::function<void()> fn) { return impl_->dispatcher.post(std::move(fn)); }

}  // namespace vellomar::windowshell
