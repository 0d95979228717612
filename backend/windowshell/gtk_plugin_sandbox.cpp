#include "windowshell/gtk_plugin_sandbox.h"
#include "windowshell/page_rendering.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "base/clock.h"
#include "base/log.h"
#include "base/task.h"
#include "base/text.h"
#include "windowshell/gtk_scheme_response.h"
#include "windowshell/task_group.h"
#include "windowshell/web_process_memory.h"

namespace vellomar::windowshell {

namespace {

using base::Error;

constexpr int kViewWidth = 480;
constexpr int kViewHeight = 720;
constexpr std::string_view kTimedOut = "plugin sandbox: timed out";
constexpr std::string_view kTimedOutWidget = "plugin sandbox: the widget did not answer in time";
// A widget that causes this many restarts is no longer loaded.
constexpr int kStrikesBeforeStop = 2;
constexpr std::chrono::seconds kMemoryCheckPeriod{1};
// How long a call may wait for the sandbox to start before its own limit runs.
constexpr std::chrono::milliseconds kStartupLimit{15000};

// One call's answer, set once from the main thread, awaited by the caller.
struct Pending {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<base::Result<std::string>> answer;
  GCancellable* cancellable = g_cancellable_new();

  ~Pending() { g_object_unref(cancellable); }

  void settle(base::Result<std::string> result) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (answer) return;
      answer = std::move(result);
    }
    cv.notify_all();
  }

  // The widget's code has been called: its time runs from now.
  void markStarted() {
    {
      std::lock_guard<std::mutex> lock(mu);
      startedAt = std::chrono::steady_clock::now();
    }
    cv.notify_all();
  }

  // Waits for the answer: at most `startup` for the sandbox to be ready
  // (a cold start builds the view and loads its page), then at most
  // `limit` from the call into the widget's code.
  std::optional<base::Result<std::string>> waitFor(std::chrono::milliseconds startup,
                                                    std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, startup, [&] { return answer.has_value() || startedAt.has_value(); });
    if (!answer && startedAt) cv.wait_until(lock, *startedAt + limit, [&] { return answer.has_value(); });
    return answer;
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> startedAt;
};

struct Call {
  std::string id;
  std::string function;
  std::string entry;    // the module's path inside the package
  std::string address;  // the module's address at the widget's origin
  std::string body;
  std::vector<std::pair<std::string, std::string>> args;
  std::shared_ptr<Pending> pending;
};

// The JavaScript body of a call: every argument arrives as a text.
constexpr const char* kWaitForModule =
    "while (!window.__vellomarSandbox) await new Promise((resolve) => setTimeout(resolve, 10));\nreturn true;";

std::string callBody(const std::string& function, const std::vector<std::pair<std::string, std::string>>& args) {
  std::string body = "return await window.__vellomarSandbox." + function + "(";
  for (std::size_t i = 0; i < args.size(); ++i) body += (i ? ", " : "") + args[i].first;
  return body + ");";
}

}  // namespace

// One widget package's sandbox: a view (and so a web process) of its own,
// at an origin of its own.
struct Widget {
  GtkPluginSandbox::Impl* impl = nullptr;
  std::string id;
  std::string host;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  bool pageReady = false;
  unsigned pageLoads = 0;
  std::deque<Call> waiting;
  std::vector<std::shared_ptr<Pending>> inFlight;
  std::set<pid_t> before;   // the web processes that ran before its own started
  bool starting = false;    // its process is starting and not yet told apart
  int strikes = 0;          // restarts it caused (a hang, too much memory)
  std::string stopped;      // why it is no longer loaded; "" while it is
};

struct GtkPluginSandbox::Impl : std::enable_shared_from_this<GtkPluginSandbox::Impl> {
  explicit Impl(PluginSandboxOptions o) : options(std::move(o)) {}

  PluginSandboxOptions options;
  TaskGroup reads;
  std::atomic<bool> closed{false};

  // Main thread only.
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<Widget>> widgets;  // by package id
  unsigned hosts = 0;
  // Views start one at a time, so that each new web process is told apart.
  Widget* startingWidget = nullptr;
  std::deque<Widget*> startQueue;

  // The memory watch: the widgets' web processes, read by its task.
  std::mutex pidsMu;
  std::map<std::string, pid_t> pids;
  base::Task memoryWatch;

  // ---- building ------------------------------------------------------------

  void buildContext() {
    context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(kSandboxScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &Impl::onSchemeRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    std::weak_ptr<Impl> weak = weak_from_this();
    memoryWatch = base::startTicker(base::systemClock(), kMemoryCheckPeriod, [weak] {
      if (auto impl = weak.lock()) impl->checkMemory();
    });
  }

  Widget& widgetFor(const std::string& id) {
    auto& slot = widgets[id];
    if (!slot) {
      slot = std::make_unique<Widget>();
      slot->impl = this;
      slot->id = id;
      slot->host = "w" + std::to_string(++hosts);
    }
    return *slot;
  }

  Widget* widgetAtHost(const std::string& host) {
    for (auto& [id, w] : widgets) {
      if (w->host == host) return w.get();
    }
    return nullptr;
  }

  void buildView(Widget& w) {
    if (context == nullptr) buildContext();
    // No message handler and no script of the program's: nothing in this
    // view reaches the program.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_html5_local_storage(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The view is never on screen: it paints without the GPU compositor,
    // whose GL context and buffers would only cost memory.
    applyPageRenderingSettings(settings, true);
    w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                          content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_signal_connect(w.view, "decide-policy", G_CALLBACK(&Impl::onDecidePolicy), &w);
    g_signal_connect(w.view, "create", G_CALLBACK(&Impl::onCreate), &w);
    g_signal_connect(w.view, "load-changed", G_CALLBACK(&Impl::onLoadChanged), &w);
    g_signal_connect(w.view, "load-failed", G_CALLBACK(&Impl::onLoadFailed), &w);
    g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(&Impl::onTerminated), &w);
    w.window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(w.window), kViewWidth, kViewHeight);
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    gtk_widget_show_all(w.window);
  }

  void destroyView(Widget& w) {
    if (w.view != nullptr) g_signal_handlers_disconnect_by_data(w.view, &w);
    if (w.window != nullptr) gtk_widget_destroy(w.window);  // takes the view
    w.window = nullptr;
    w.view = nullptr;
    w.pageReady = false;
    forgetProcess(w);
  }

  // Loads the widget's page, which starts its web process when it has none:
  // one widget at a time, so that the process that appears is its own.
  void loadPage(Widget& w) {
    w.pageReady = false;
    if (startingWidget != nullptr && startingWidget != &w) {
      if (std::find(startQueue.begin(), startQueue.end(), &w) == startQueue.end()) startQueue.push_back(&w);
      return;
    }
    startingWidget = &w;
    w.starting = true;
    w.before = webProcessChildren();
    if (w.view == nullptr) buildView(w);
    webkit_web_view_load_uri(w.view, sandboxPageAddress(w.host).c_str());
  }

  // The widget's process runs (its page committed) or its start failed:
  // the next waiting widget may start.
  void started(Widget& w) {
    if (w.starting && w.view != nullptr) {
      std::set<pid_t> fresh = webProcessChildren();
      for (pid_t p : w.before) fresh.erase(p);
      {
        std::lock_guard<std::mutex> lock(pidsMu);
        for (const auto& [id, pid] : pids) fresh.erase(pid);
        if (fresh.size() == 1) pids[w.id] = *fresh.begin();
      }
      if (fresh.size() != 1) base::log::debug("plugin sandbox: the web process of " + w.id + " is not known");
    }
    w.starting = false;
    if (startingWidget != &w) return;
    startingWidget = nullptr;
    while (!startQueue.empty() && startingWidget == nullptr) {
      Widget* next = startQueue.front();
      startQueue.pop_front();
      if (next->stopped.empty() && !closed) loadPage(*next);
    }
  }

  void forgetProcess(Widget& w) {
    std::lock_guard<std::mutex> lock(pidsMu);
    pids.erase(w.id);
  }

  void tearDown() {
    closed = true;
    memoryWatch.stop();
    startQueue.clear();
    startingWidget = nullptr;
    for (auto& [id, w] : widgets) {
      failAll(*w, "plugin sandbox is unavailable");
      destroyView(*w);
    }
    if (context != nullptr) g_object_unref(context);
    context = nullptr;
    reads.closeAndJoin();
  }

  // ---- calls (main thread) -------------------------------------------------

  void start(Call call) {
    if (closed) {
      call.pending->settle(Error("plugin sandbox is unavailable"));
      return;
    }
    Widget& w = widgetFor(call.id);
    if (!w.stopped.empty()) {
      call.pending->settle(Error(w.stopped));
      return;
    }
    call.address = pluginModuleAddress(w.host, w.id, call.entry);
    call.args.emplace(call.args.begin() + 1, "address", call.address);
    call.body = callBody(call.function, call.args);
    if (!w.pageReady) {
      w.waiting.push_back(std::move(call));
      if (w.view == nullptr && !w.starting) loadPage(w);
      return;
    }
    run(w, std::move(call));
  }

  void run(Widget& w, Call call) {
    if (g_cancellable_is_cancelled(call.pending->cancellable)) return;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : call.args) {
      g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
    }
    w.inFlight.push_back(call.pending);
    call.pending->markStarted();
    auto* held = new std::shared_ptr<Pending>(call.pending);
    webkit_web_view_call_async_javascript_function(w.view, call.body.c_str(), -1, g_variant_builder_end(&builder),
                                                   nullptr, nullptr, call.pending->cancellable, &Impl::onAnswer,
                                                   held);
  }

  static void onAnswer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Pending>> held(static_cast<std::shared_ptr<Pending>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
      std::string text = error != nullptr && error->message != nullptr ? error->message : "plugin sandbox: call failed";
      if (error != nullptr) g_error_free(error);
      // A widget's thrown Error arrives as "Error: <its message>".
      if (base::startsWith(text, "Error: ")) text.erase(0, 7);
      (*held)->settle(Error(text));
      return;
    }
    if (!jsc_value_is_string(value)) {
      g_object_unref(value);
      (*held)->settle(Error("plugin sandbox: bad answer"));
      return;
    }
    gchar* text = jsc_value_to_string(value);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    g_object_unref(value);
    (*held)->settle(std::move(out));
  }

  static void failAll(Widget& w, const std::string& why) {
    std::deque<Call> queued;
    queued.swap(w.waiting);
    for (Call& c : queued) c.pending->settle(Error(why));
    std::vector<std::shared_ptr<Pending>> running;
    running.swap(w.inFlight);
    for (auto& p : running) {
      p->settle(Error(why));
      g_cancellable_cancel(p->cancellable);
    }
  }

  // The widget hung or outgrew its memory: its web process ends and its
  // page loads again; the second time it stays stopped. Its card is told.
  void strike(Widget& w, const std::string& what) {
    w.strikes += 1;
    const bool stop = w.strikes >= kStrikesBeforeStop;
    const std::string why = stop ? what + " and is no longer loaded" : what;
    base::log::warn("failed to keep the widget " + w.id + " running: " + why);
    if (stop) w.stopped = why;
    failAll(w, why);
    if (options.onWidgetFailed) options.onWidgetFailed(w.id, why);
    if (w.view == nullptr) return;
    if (stop) {
      destroyView(w);
      if (startingWidget == &w) started(w);
      return;
    }
    forgetProcess(w);
    webkit_web_view_terminate_web_process(w.view);  // its page loads again (onTerminated)
  }

  // The caller gave up on this call.
  void timedOut(const std::shared_ptr<Pending>& pending, const std::string& id) {
    g_cancellable_cancel(pending->cancellable);
    if (closed) return;
    auto found = widgets.find(id);
    if (found == widgets.end() || found->second->view == nullptr) return;
    Widget& w = *found->second;
    const bool running = std::erase(w.inFlight, pending) > 0;
    if (!running) {
      // Still waiting for the page: one that never got ready is loaded again.
      std::erase_if(w.waiting, [&](const Call& c) { return c.pending == pending; });
      if (!w.pageReady && !w.starting) loadPage(w);
      return;
    }
    // The widget's own code was running: it is to blame.
    strike(w, std::string(kTimedOutWidget));
  }

  // ---- memory (the watch's task, then the main thread) ----------------------

  void checkMemory() {
    std::map<std::string, pid_t> watched;
    {
      std::lock_guard<std::mutex> lock(pidsMu);
      watched = pids;
    }
    for (const auto& [id, pid] : watched) {
      const auto bytes = residentBytes(pid);
      if (!bytes || *bytes <= options.memoryLimitBytes) continue;
      std::weak_ptr<Impl> weak = weak_from_this();
      options.postToMain([weak, id = id, pid = pid] {
        auto impl = weak.lock();
        if (!impl || impl->closed) return;
        {
          std::lock_guard<std::mutex> lock(impl->pidsMu);
          auto known = impl->pids.find(id);
          if (known == impl->pids.end() || known->second != pid) return;  // already restarted
        }
        impl->strike(*impl->widgets.at(id), impl->memoryText());
      });
    }
  }

  std::string memoryText() const {
    return "plugin sandbox: the widget used more than " +
           std::to_string(options.memoryLimitBytes / (1024 * 1024)) + " MiB of memory";
  }

  // ---- signals (main thread) -----------------------------------------------

  // The page has loaded; its module may still be starting. The sandbox
  // counts as ready once the module's object exists, so the sandbox's own
  // start never counts against a widget's time.
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Widget*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      w->pageReady = false;
      w->pageLoads += 1;
    }
    if (event == WEBKIT_LOAD_COMMITTED) w->impl->started(*w);
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* probe = new ReadyProbe{w->impl->weak_from_this(), w->id, w->pageLoads};
    webkit_web_view_call_async_javascript_function(view, kWaitForModule, -1, nullptr, nullptr, nullptr, nullptr,
                                                   &Impl::onModuleReady, probe);
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    auto* w = static_cast<Widget*>(data);
    w->impl->started(*w);
    return FALSE;
  }

  struct ReadyProbe {
    std::weak_ptr<Impl> impl;
    std::string id;
    unsigned load;
  };

  static void onModuleReady(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ReadyProbe> probe(static_cast<ReadyProbe*>(data));
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    if (value != nullptr) g_object_unref(value);
    std::shared_ptr<Impl> impl = probe->impl.lock();
    if (!impl || impl->closed || value == nullptr) return;
    auto found = impl->widgets.find(probe->id);
    // A later load (a restart) has its own probe.
    if (found == impl->widgets.end() || probe->load != found->second->pageLoads) return;
    Widget& w = *found->second;
    w.pageReady = true;
    std::deque<Call> queued;
    queued.swap(w.waiting);
    for (Call& c : queued) impl->run(w, std::move(c));
  }

  static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* w = static_cast<Widget*>(data);
    Impl* impl = w->impl;
    std::vector<std::shared_ptr<Pending>> running;
    running.swap(w->inFlight);
    for (auto& p : running) p->settle(Error("plugin sandbox: web process ended"));
    impl->forgetProcess(*w);
    if (impl->startingWidget == w) impl->started(*w);
    if (impl->closed || !w->stopped.empty()) return;
    impl->loadPage(*w);
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* w = static_cast<Widget*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
      if (uri != nullptr && isSandboxPageAddress(uri, w->host)) return FALSE;
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    SchemeRequest req = schemeRequestOf(request);
    const std::string policy(kSandboxPolicy);
    const std::string host = sandboxHostOf(req.uri);
    Widget* w = impl->widgetAtHost(host);
    if (w == nullptr) {
      finishSchemeRequest(request, notFound(), policy);
      return;
    }
    // Package files are read beside the main thread; the task holds copies
    // of what it needs, never the sandbox itself.
    g_object_ref(request);
    const bool started = impl->reads.spawn([pages = impl->options.pages, packages = impl->options.packages,
                                            post = impl->options.postToMain, req = std::move(req), request, policy,
                                            host, id = w->id] {
      SchemeResponse response = answerSandboxRequest(pages, packages, req, host, id);
      // Refused only once the main loop has ended; the request then goes with the view.
      post([request, response = std::move(response), policy] {
        finishSchemeRequest(request, response, policy);
        g_object_unref(request);
      });
    });
    if (!started) {
      finishSchemeRequest(request, SchemeResponse::text(503, "plugin sandbox is stopping"), policy);
      g_object_unref(request);
    }
  }
};

GtkPluginSandbox::GtkPluginSandbox(PluginSandboxOptions options)
    : impl_(std::make_shared<Impl>(std::move(options))) {}

GtkPluginSandbox::~GtkPluginSandbox() { impl_->closed = true; }

void GtkPluginSandbox::shutdown() { impl_->tearDown(); }

base::Result<std::string> GtkPluginSandbox::call(const std::string& function, const std::string& id,
                                                 std::vector<std::string> extra) {
  if (impl_->closed || !impl_->options.postToMain) return Error("plugin sandbox is unavailable");
  auto entry = impl_->options.packages.entry ? impl_->options.packages.entry(id)
                                             : base::Result<std::string>(Error("plugin sandbox is unavailable"));
  if (!entry) return entry.error();
  Call c;
  c.id = id;
  c.function = function;
  c.entry = *entry;
  c.args.emplace_back("id", id);
  for (std::size_t i = 0; i < extra.size(); ++i) c.args.emplace_back("arg" + std::to_string(i), std::move(extra[i]));
  c.pending = std::make_shared<Pending>();
  auto pending = c.pending;
  std::shared_ptr<Impl> impl = impl_;
  if (!impl->options.postToMain([impl, c = std::move(c)]() mutable { impl->start(std::move(c)); })) {
    return Error("plugin sandbox is unavailable");
  }
  if (auto answer = pending->waitFor(kStartupLimit, impl->options.callLimit)) return std::move(*answer);
  // The first answer wins: one that came just now is still taken.
  pending->settle(Error(std::string(kTimedOut)));
  base::Result<std::string> answer = std::move(*pending->waitFor(std::chrono::milliseconds(0), {}));
  if (!answer && answer.error().text() == kTimedOut) {
    impl->options.postToMain([impl, pending, id] { impl->timedOut(pending, id); });
  }
  return answer;
}

base::Result<std::string> GtkPluginSandbox::loadModule(const std::string& id) { return call("load", id, {}); }

base::Result<std::string> GtkPluginSandbox::renderCard(const std::string& id, const std::string& entryJson,
                                                       const std::string& contextJson) {
  auto markup = call("render", id, {entryJson, contextJson});
  if (!markup) return markup.error();
  return checkCardMarkup(std::move(markup).value());
}

base::Result<std::string> GtkPluginSandbox::updateCard(const std::string& id, const std::string& argsJson) {
  auto markup = call("update", id, {argsJson});
  if (!markup) return markup.error();
  return checkCardMarkup(std::move(markup).value());
}

}  // namespace vellomar::windowshell
