/*
 * Opens a private session bus connection and asks the bus about name owners. The connection
 * travels in a SessionBus, whose deleter closes it, and GLib errors become text through
 * takeGError, which consumes them.
 */
#include "platform/session_bus.h"

namespace vellomar::platform {

void SessionBusCloser::operator()(GDBusConnection* c) const {
  if (c == nullptr) return;
  // Flushing first lets queued messages leave before the close; errors are ignored, as a deleter
  // cannot report them.
  g_dbus_connection_flush_sync(c, nullptr, nullptr);
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
}

std::string takeGError(GError* err) {
  if (err == nullptr) return "unknown error";
  if (g_dbus_error_is_remote_error(err)) g_dbus_error_strip_remote_error(err);
  // The text is copied before the error holding it is freed.
  std::string text = err->message != nullptr ? err->message : "unknown error";
  g_error_free(err);
  return text;
}

base::Result<SessionBus> openSessionBus() {
  GError* err = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (address == nullptr) return base::Error("no session bus: " + takeGError(err));
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  // Freed before the check, so both outcomes release the address.
  g_free(address);
  if (c == nullptr) return base::Error("connect to the session bus: " + takeGError(err));
  g_dbus_connection_set_exit_on_close(c, FALSE);
  return SessionBus(c);
}

bool busNameHasOwner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // A failed call or a 5000 ms timeout also reads as no owner.
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace vellomar::platform
