/*
 * Asks the desktop portal over D-Bus for the colour scheme and copies the answer into GTK's
 * dark-theme property. start() requests the session bus; onBus then subscribes to changes and
 * sends the first read, and both replies and signals end in applyValue. All of it is asynchronous,
 * with State passed to the callbacks as a plain pointer. stop() therefore cancels what is pending,
 * and the callbacks leave State alone when the error says cancelled.
 */
#include "windowshell/desktop_color_scheme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

#include "base/log.h"

namespace vellomar::windowshell {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// A missing portal answers at once; a hanging one must not hold the page.
constexpr int kCallTimeoutMs = 1000;

// The number inside however many variants wrap it ("Read" adds one).
bool portalNumber(GVariant* value, std::uint32_t& out) {
  // Takes a reference of its own, so that the loop can release each layer in the same way and the
  // caller's `value` stays untouched.
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  // A value of another type leaves `out` as it was and returns false, so applyValue changes
  // nothing.
  const bool ok = g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32);
  if (ok) out = g_variant_get_uint32(v);
  g_variant_unref(v);
  return ok;
}

bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

ColorSchemePreference colorSchemeFromPortal(std::uint32_t value) {
  if (value == 1) return ColorSchemePreference::Dark;
  if (value == 2) return ColorSchemePreference::Light;
  return ColorSchemePreference::None;
}

void applyColorSchemePreference(ColorSchemePreference preference) {
  if (preference == ColorSchemePreference::None) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  g_object_set(settings, "gtk-application-prefer-dark-theme",
               preference == ColorSchemePreference::Dark ? TRUE : FALSE, nullptr);
}

struct DesktopColorScheme::State {
  GCancellable* cancel = nullptr;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;

  void applyValue(GVariant* value) {
    std::uint32_t n = 0;
    if (portalNumber(value, n)) applyColorSchemePreference(colorSchemeFromPortal(n));
  }

  // The method name also picks the callback: a failed "ReadOne" is tried again as "Read", while a
  // failed "Read" is only logged, so there is one fallback at most. A reply that is not of type
  // (v) counts as an error.
  void read(const char* method) {
    g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettings, method, g_variant_new("(ss)", kNamespace, kKey),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel,
                           std::string(method) == "ReadOne" ? onReadOne : onRead, this);
  }

  static void onReply(GObject* source, GAsyncResult* res, gpointer data, bool fallBack) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
    if (reply == nullptr) {
      // A cancelled call comes from stop(), after which the State may be destroyed, so `data` must
      // not be used here.
      if (!cancelled(error)) {
        auto* self = static_cast<State*>(data);
        // Older portals know only "Read".
        if (fallBack) self->read("Read");
        else base::log::debug(std::string("desktop colour scheme: ") + error->message);
      }
      g_error_free(error);
      return;
    }
    // The reply is a tuple with one variant. "ReadOne" puts the number straight into it, "Read"
    // wraps it once more; portalNumber takes both.
    GVariant* value = g_variant_get_child_value(reply, 0);
    static_cast<State*>(data)->applyValue(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  static void onReadOne(GObject* source, GAsyncResult* res, gpointer data) { onReply(source, res, data, true); }
  static void onRead(GObject* source, GAsyncResult* res, gpointer data) { onReply(source, res, data, false); }

  static void onChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                        gpointer data) {
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
    // "&s" lends strings that belong to `params` and must not be freed, while "v" gives a new
    // reference that is released below.
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    // The subscription filters on the namespace only, so other keys of the same namespace arrive
    // here too.
    if (std::string(ns) == kNamespace && std::string(key) == kKey) static_cast<State*>(data)->applyValue(value);
    g_variant_unref(value);
  }

  static void onBus(GObject*, GAsyncResult* res, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(res, &error);
    if (bus == nullptr) {
      if (!cancelled(error)) base::log::debug(std::string("desktop colour scheme: no session bus: ") + error->message);
      g_error_free(error);
      return;
    }
    auto* self = static_cast<State*>(data);
    // g_bus_get_finish hands over a reference, which stop() gives back.
    self->bus = bus;
    // Subscribed before the first read, so that a change made in between is not missed.
    self->subscription = g_dbus_connection_signal_subscribe(bus, kPortalName, kSettings, "SettingChanged", kPortalPath,
                                                            kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, onChanged, self, nullptr);
    self->read("ReadOne");
  }
};

DesktopColorScheme::DesktopColorScheme() : state_(std::make_unique<State>()) {}

DesktopColorScheme::~DesktopColorScheme() { stop(); }

void DesktopColorScheme::start() {
  State& s = *state_;
  // A set `cancel` marks a started object, so a second start() does nothing. It stays null when no
  // bus address is found, and a later start() then tries again.
  if (s.cancel != nullptr) return;
  // Without an address GIO would try to start a bus of its own: a bare X
  // session keeps GTK's setting instead.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return;
  s.cancel = g_cancellable_new();
  g_bus_get(G_BUS_TYPE_SESSION, s.cancel, State::onBus, &s);
}

void DesktopColorScheme::stop() {
  State& s = *state_;
  if (s.cancel != nullptr) {
    // Pending calls hold their own reference to the cancellable, so it can be released at once;
    // their callbacks still arrive later, with the cancelled error.
    g_cancellable_cancel(s.cancel);
    g_object_unref(s.cancel);
    s.cancel = nullptr;
  }
  if (s.bus != nullptr) {
    // Ends the signal while the connection is still held, as onChanged would otherwise go on using
    // this State.
    if (s.subscription != 0) g_dbus_connection_signal_unsubscribe(s.bus, s.subscription);
    g_object_unref(s.bus);
  }
  // Cleared so that the destructor's stop() has nothing left to do after an explicit one.
  s.bus = nullptr;
  s.subscription = 0;
}

}  // namespace vellomar::windowshell
