/*
 * Registers one global shortcut with the desktop portal over D-Bus and turns its activations into
 * queue events. The registration thread makes a main context of its own the default, subscribes to
 * the portal's signals and only then sends requests, because the real answer to a request arrives
 * later as a Response signal. Handlers and request code share one Conversation without a lock,
 * since the handlers run only while that thread iterates the context. A session is opened first,
 * as binding needs its path; the thread then loops until told to stop, closes the session and
 * takes the rest down.
 */
#include "platform/hotkey_portal.h"

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <glib-unix.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>

#include "base/log.h"
#include "base/text.h"
#include "platform/hotkey_x11.h"
#include "platform/session_bus.h"

namespace vellomar::platform::hotkey_portal {
namespace {

using base::Error;

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// How long the desktop may take to answer, a dialog the user answers included.
constexpr auto kAnswerPatience = std::chrono::minutes(5);

struct Answer {
  // Zero is the portal's success code, so an Answer that was never filled in reads as a refusal.
  guint32 code = 2;
  GVariant* results = nullptr;  // owned
};

// One registration's conversation with the portal, on its thread.
struct Conversation {
  // Borrowed from the connection runRegistration holds; not to be used once that is reset.
  GDBusConnection* bus = nullptr;
  GMainContext* context = nullptr;
  int stopFd = -1;
  bool stopped = false;
  // Filled by onResponse and emptied by request(); the destructor releases whatever was not
  // claimed.
  std::map<std::string, Answer> answers;  // by request path
  std::string session;                    // the portal session's path
  std::string requestPrefix;              // where the portal puts our requests
  HotkeySpec spec;
  // Not owned: the queue must outlive the registration thread.
  base::BoundedQueue<GlobalHotkeyEvent>* events = nullptr;

  ~Conversation() {
    for (auto& [path, answer] : answers) {
      if (answer.results != nullptr) g_variant_unref(answer.results);
    }
  }
};

void onResponse(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* params,
                gpointer data) {
  auto* talk = static_cast<Conversation*>(data);
  if (!g_str_has_prefix(path, talk->requestPrefix.c_str())) return;  // another program's request
  Answer answer;
  g_variant_get(params, "(u@a{sv})", &answer.code, &answer.results);
  auto [at, fresh] = talk->answers.emplace(path, answer);
  // A second Response for the same path leaves the first in place, so the new reference has no
  // owner and is dropped here.
  if (!fresh && answer.results != nullptr) g_variant_unref(answer.results);
}

// Until openSession has stored a path, talk->session is empty, which no object path equals, so
// earlier activations are ignored.
void onActivated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                 gpointer data) {
  auto* talk = static_cast<Conversation*>(data);
  const gchar* session = nullptr;
  const gchar* id = nullptr;
  // The & formats borrow strings from params, so neither pointer may be kept or freed; the two
  // nulls skip the timestamp and the options.
  g_variant_get(params, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
  if (talk->session == session && g_strcmp0(id, kShortcutId) == 0) {
    talk->events->tryPush(GlobalHotkeyEvent{kGlobalHotkeyTriggered, talk->spec.display});
  }
}

// The folder of our request objects: the unique name without its colon,
// dots as underscores.
std::string requestPrefix(GDBusConnection* bus) {
  // The unique name ":1.42" gives "/org/freedesktop/portal/desktop/request/1_42/".
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/";
}

gboolean onStop(gint, GIOCondition, gpointer data) {
  static_cast<Conversation*>(data)->stopped = true;
  // The descriptor is not read and so stays readable; a source left in place would fire on every
  // turn of the context.
  return G_SOURCE_REMOVE;
}

std::string nextToken() {
  // Atomic because registrations run on threads of their own. A lone first one draws vellomar1 for
  // its CreateSession request, vellomar2 for the session and vellomar3 for BindShortcuts.
  static std::atomic<int> serial{0};
  return "vellomar" + std::to_string(++serial);
}

// Calls a portal method that answers through a request object and waits
// for its Response: the code and results, or why there is none.
base::Result<Answer> request(Conversation& talk, const char* method, GVariant* params) {
  GError* err = nullptr;
  // This reply carries only the request object's path; the outcome follows as a signal. The
  // Response subscription must already exist here, or a quick answer would be lost.
  GVariant* reply = g_dbus_connection_call_sync(talk.bus, kPortalName, kPortalPath, kShortcutsInterface, method, params,
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &err);
  if (reply == nullptr) return Error(std::string(method) + ": " + takeGError(err));
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  const std::string path = handle;
  g_variant_unref(reply);
  const auto until = std::chrono::steady_clock::now() + kAnswerPatience;
  // Only the iteration in this loop lets onResponse run. It blocks until a source is ready, which
  // the one-second tick bounds, so the deadline is noticed soon after it passes.
  while (!talk.stopped && talk.answers.count(path) == 0) {
    if (std::chrono::steady_clock::now() > until) return Error(std::string(method) + ": the desktop did not answer");
    g_main_context_iteration(talk.context, TRUE);
  }
  // An answer that arrived in the same turn as the stop is still used; the error is for a stop
  // with no answer.
  auto found = talk.answers.find(path);
  if (found == talk.answers.end()) return Error("global hotkey manager is stopped");
  // Answer has no destructor, so copying it and erasing the entry hands the results reference to
  // the caller, who must unref it.
  Answer answer = found->second;
  talk.answers.erase(found);
  return answer;
}

// Returns a floating variant, which the g_variant_new call it is passed to takes over through its
// @ format.
GVariant* tokenOptions(const std::string& token, const char* sessionTokenKey) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  if (sessionTokenKey != nullptr) {
    g_variant_builder_add(&options, "{sv}", sessionTokenKey, g_variant_new_string(nextToken().c_str()));
  }
  return g_variant_builder_end(&options);
}

// The session's path from CreateSession's results (a string in the
// portal's documents, an object path in some versions).
std::string sessionHandle(GVariant* results) {
  // Looked up without a type so that either form is found; a value of another type yields the
  // empty string, which openSession treats as a refusal.
  GVariant* value = g_variant_lookup_value(results, "session_handle", nullptr);
  if (value == nullptr) return {};
  std::string handle;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    handle = g_variant_get_string(value, nullptr);
  }
  g_variant_unref(value);
  return handle;
}

base::Status openSession(Conversation& talk) {
  auto created = request(talk, "CreateSession", g_variant_new("(@a{sv})", tokenOptions(nextToken(), "session_handle_token")));
  if (!created.ok()) return Error::wrap("register global hotkey: %w", created.error());
  const guint32 code = created->code;
  talk.session = created->results != nullptr ? sessionHandle(created->results) : std::string();
  if (created->results != nullptr) g_variant_unref(created->results);
  if (code != 0 || talk.session.empty()) {
    return Error("register global hotkey: the desktop refused a shortcuts session");
  }
  return {};
}

base::Status bind(Conversation& talk) {
  GVariantBuilder shortcut;
  g_variant_builder_init(&shortcut, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&shortcut, "{sv}", "description", g_variant_new_string("Open the Vellomar panel"));
  g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger", g_variant_new_string(portalTrigger(talk.spec).c_str()));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(s@a{sv})", kShortcutId, g_variant_builder_end(&shortcut));
  // g_variant_new consumes the shortcuts builder it is given for a(sa{sv}), so that builder needs
  // no g_variant_builder_end.
  auto bound = request(talk, "BindShortcuts",
                       g_variant_new("(oa(sa{sv})s@a{sv})", talk.session.c_str(), &shortcuts, "",
                                     tokenOptions(nextToken(), nullptr)));
  if (!bound.ok()) return Error::wrap("register global hotkey: %w", bound.error());
  auto granted = bindAnswer(bound->code, bound->results, talk.spec);
  if (bound->results != nullptr) g_variant_unref(bound->results);
  // Passed on without the prefix, so the in-use text reaches the caller as it stands.
  if (!granted.ok()) return granted.error();
  if (!granted->empty()) base::log::info("global hotkey " + base::quote(talk.spec.display) + " bound as " + *granted);
  return {};
}

void closeSession(Conversation& talk) {
  if (talk.session.empty()) return;
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(talk.bus, kPortalName, talk.session.c_str(), kSessionInterface, "Close",
                                                nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  if (reply == nullptr) {
    base::log::warn("failed to close the shortcuts session: " + takeGError(err));
    return;
  }
  g_variant_unref(reply);
}

// The trigger's text for the shortcut in BindShortcuts' results; none when
// the shortcut is missing.
std::optional<std::string> grantedTrigger(GVariant* results) {
  if (results == nullptr) return std::nullopt;
  GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
  if (list == nullptr) return std::nullopt;
  std::optional<std::string> trigger;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const gchar* id = nullptr;
  GVariant* props = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
    // The first matching entry wins. A missing description gives an empty string, which is not the
    // same as no value: the shortcut is bound but its trigger is not named.
    if (g_strcmp0(id, kShortcutId) == 0 && !trigger) {
      const gchar* text = nullptr;
      trigger = g_variant_lookup(props, "trigger_description", "&s", &text) ? std::string(text) : std::string();
    }
    g_variant_unref(props);
  }
  g_variant_unref(list);
  return trigger;
}

}  // namespace

std::string portalTrigger(const HotkeySpec& spec) {
  std::string out;
  if ((spec.modifiers & kModControl) != 0) out += "CTRL+";
  if ((spec.modifiers & kModAlt) != 0) out += "ALT+";
  if ((spec.modifiers & kModShift) != 0) out += "SHIFT+";
  const auto keysym = hotkey_x11::keysymOf(spec.virtualKey);
  const gchar* name = keysym ? gdk_keyval_name(*keysym) : nullptr;
  return out + (name != nullptr ? name : "");
}

base::Result<std::string> bindAnswer(guint32 response, GVariant* results, const HotkeySpec& asked) {
  if (response != 0) return hotkey_x11::inUseError();
  auto trigger = grantedTrigger(results);
  if (!trigger) return hotkey_x11::inUseError();
  // A desktop that names the trigger in a form of its own ("Strg+Leertaste")
  // cannot be compared; one that names another combination has changed it.
  auto named = parseGlobalHotkeyBinding(*trigger);
  // Comparing displays makes spelling irrelevant: when "Ctrl+Alt+Space" was asked for, a reported
  // "CTRL+ALT+space" passes and "Ctrl+Alt+K" is refused.
  if (named.ok() && named->display != asked.display) return hotkey_x11::inUseError();
  return *trigger;
}

bool waylandSession(const base::EnvLookup& env) {
  auto type = base::nonEmptyEnv(env, "XDG_SESSION_TYPE");
  return type && base::toLower(*type) == "wayland";
}

bool portalOffersShortcuts() {
  auto bus = openSessionBus();
  if (!bus.ok()) return false;
  // A reply of any version is enough, and every failure counts as no portal. The call flags let
  // the bus start the portal's service if it is not running yet.
  GVariant* reply = g_dbus_connection_call_sync(bus->get(), kPortalName, kPortalPath, "org.freedesktop.DBus.Properties",
                                                "Get", g_variant_new("(ss)", kShortcutsInterface, "version"),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

void runRegistration(HotkeySpec spec, int stopFd, std::promise<base::Status> registered,
                     base::BoundedQueue<GlobalHotkeyEvent>& events) {
  auto opened = openSessionBus();
  if (!opened.ok()) {
    registered.set_value(Error::wrap("register global hotkey: %w", opened.error()));
    return;
  }
  Conversation talk;
  talk.bus = opened->get();
  talk.context = g_main_context_new();
  talk.stopFd = stopFd;
  talk.spec = std::move(spec);
  talk.events = &events;
  talk.requestPrefix = requestPrefix(talk.bus);
  // A subscription delivers to the context that is the thread's default when it is made, so this
  // must come before both of them.
  g_main_context_push_thread_default(talk.context);
  // No object path is given because request paths are learned only from each method's reply;
  // onResponse filters by prefix instead.
  const guint responses = g_dbus_connection_signal_subscribe(talk.bus, kPortalName, kRequestInterface, "Response",
                                                             nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &onResponse,
                                                             &talk, nullptr);
  const guint activations = g_dbus_connection_signal_subscribe(talk.bus, kPortalName, kShortcutsInterface, "Activated",
                                                               kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                               &onActivated, &talk, nullptr);
  GSource* stop = g_unix_fd_source_new(stopFd, G_IO_IN);
  g_source_set_callback(stop, G_SOURCE_FUNC(&onStop), &talk, nullptr);
  g_source_attach(stop, talk.context);
  // Wakes the waits for an answer to look at their deadline.
  GSource* tick = g_timeout_source_new_seconds(1);
  g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick, talk.context);

  base::Status bound = openSession(talk);
  if (bound.ok()) bound = bind(talk);
  const bool ok = bound.ok();
  // Reported before the loop, so the caller learns the outcome while this thread lives on. After a
  // failed bind the loop is skipped, but an opened session is still closed below.
  registered.set_value(std::move(bound));
  while (ok && !talk.stopped) g_main_context_iteration(talk.context, TRUE);

  closeSession(talk);
  for (GSource* source : {stop, tick}) {
    // The stop source may have removed itself already; destroying it again does nothing, and the
    // reference from its creation still has to be dropped.
    g_source_destroy(source);
    g_source_unref(source);
  }
  g_dbus_connection_signal_unsubscribe(talk.bus, activations);
  g_dbus_connection_signal_unsubscribe(talk.bus, responses);
  opened->reset();
  // Unsubscribing can leave deliveries queued in the context. They carry the address of talk, so
  // they are worked off while it still exists.
  while (g_main_context_iteration(talk.context, FALSE)) {
  }
  g_main_context_pop_thread_default(talk.context);
  g_main_context_unref(talk.context);
}

}  // namespace vellomar::platform::hotkey_portal
