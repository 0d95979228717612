#include "windowshell/gtk_plugin_sandbox.h"
#include "windowshell/page_rendering.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "windowshell/gtk_scheme_response.h"
#include "windowshell/task_group.h"

namespace vellomar::windowshell {

namespace {

using base::Error;

constexpr int kViewWidth = 480;
constexpr int kViewHeight = 720;
constexpr std::string_view kTimedOut = "plugin sandbox: timed out";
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

struct GtkPluginSandbox::Impl : std::enable_shared_from_this<GtkPluginSandbox::Impl> {
  explicit Impl(PluginSandboxOptions o) : options(std::move(o)) {}

  PluginSandboxOptions options;
  TaskGroup reads;
  std::atomic<bool> closed{false};

  // Main thread only.
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  bool pageReady = false;
  unsigned pageLoads = 0;
  std::deque<Call> waiting;
  std::vector<std::shared_ptr<Pending>> inFlight;

  // ---- building ------------------------------------------------------------

  void build() {
    context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(kSandboxScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &Impl::onSchemeRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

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
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::onDecidePolicy), this);
    g_signal_connect(view, "create", G_CALLBACK(&Impl::onCreate), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::onLoadChanged), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Impl::onTerminated), this);
    window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), kViewWidth, kViewHeight);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    loadPage();
  }

  void loadPage() {
    pageReady = false;
    webkit_web_view_load_uri(view, std::string(kSandboxPage).c_str());
  }

  void tearDown() {
    closed = true;
    failAll("plugin sandbox is unavailable");
    if (view != nullptr) g_signal_handlers_disconnect_by_data(view, this);
    if (window != nullptr) gtk_widget_destroy(window);  // takes the view
    window = nullptr;
    view = nullptr;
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
    if (view == nullptr) build();
    if (!pageReady) {
      waiting.push_back(std::move(call));
      return;
    }
    run(std::move(call));
  }

  void run(Call call) {
    if (g_cancellable_is_cancelled(call.pending->cancellable)) return;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : call.args) {
      g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
    }
    inFlight.push_back(call.pending);
    call.pending->markStarted();
    auto* held = new std::shared_ptr<Pending>(call.pending);
    webkit_web_view_call_async_javascript_function(view, call.body.c_str(), -1, g_variant_builder_end(&builder),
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

  void failAll(const std::string& why) {
    std::deque<Call> queued;
    queued.swap(waiting);
    for (Call& c : queued) c.pending->settle(Error(why));
    std::vector<std::shared_ptr<Pending>> running;
    running.swap(inFlight);
    for (auto& p : running) {
      p->settle(Error(why));
      g_cancellable_cancel(p->cancellable);
    }
  }

  // The caller gave up on this call: end the hung web process.
  void timedOut(const std::shared_ptr<Pending>& pending) {
    g_cancellable_cancel(pending->cancellable);
    if (view == nullptr || closed) return;
    const bool running = std::erase(inFlight, pending) > 0;
    if (!running) {
      // Still waiting for the page: one that never got ready is loaded again.
      std::erase_if(waiting, [&](const Call& c) { return c.pending == pending; });
      if (!pageReady) loadPage();
      return;
    }
    base::log::warn("failed to get a widget's answer in time; restarting the plugin sandbox");
    webkit_web_view_terminate_web_process(view);
  }

  // ---- signals (main thread) -----------------------------------------------

  // The page has loaded; its module may still be starting. The sandbox
  // counts as ready once the module's object exists, so the sandbox's own
  // start never counts against a widget's time.
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      impl->pageReady = false;
      impl->pageLoads += 1;
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* probe = new ReadyProbe{impl->weak_from_this(), impl->pageLoads};
    webkit_web_view_call_async_javascript_function(view, kWaitForModule, -1, nullptr, nullptr, nullptr, nullptr,
                                                   &Impl::onModuleReady, probe);
  }

  struct ReadyProbe {
    std::weak_ptr<Impl> impl;
    unsigned load;
  };

  static void onModuleReady(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ReadyProbe> probe(static_cast<ReadyProbe*>(data));
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    if (value != nullptr) g_object_unref(value);
    std::shared_ptr<Impl> impl = probe->impl.lock();
    // A later load (a restart) has its own probe.
    if (!impl || impl->closed || value == nullptr || probe->load != impl->pageLoads) return;
    impl->pageReady = true;
    std::deque<Call> queued;
    queued.swap(impl->waiting);
    for (Call& c : queued) impl->run(std::move(c));
  }

  static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    std::vector<std::shared_ptr<Pending>> running;
    running.swap(impl->inFlight);
    for (auto& p : running) p->settle(Error("plugin sandbox: web process ended"));
    if (impl->closed) return;
    impl->loadPage();
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
      if (uri != nullptr && isSandboxPageAddress(uri)) return FALSE;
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
    // Package files are read beside the main thread; the task holds copies
    // of what it needs, never the sandbox itself.
    g_object_ref(request);
    const bool started = impl->reads.spawn([pages = impl->options.pages, packages = impl->options.packages,
                                            post = impl->options.postToMain, req = std::move(req), request, policy] {
      SchemeResponse response = answerSandboxRequest(pages, packages, req);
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
  auto address = impl_->options.packages.entry ? impl_->options.packages.entry(id)
                                               : base::Result<std::string>(Error("plugin sandbox is unavailable"));
  if (!address) return address.error();
  Call c;
  c.args.emplace_back("id", id);
  c.args.emplace_back("address", pluginModuleAddress(id, *address));
  for (std::size_t i = 0; i < extra.size(); ++i) c.args.emplace_back("arg" + std::to_string(i), std::move(extra[i]));
  c.body = callBody(function, c.args);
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
    impl->options.postToMain([impl, pending] { impl->timedOut(pending); });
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
