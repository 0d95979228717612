// A connection of our own to the session bus, for the services that live on
// it (the tray's item, the shortcuts portal). Unlike GIO's shared one, it
// does not end the process when the bus goes away. Folder-only.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "base/result.h"

namespace vellomar::platform {

struct SessionBusCloser {
  void operator()(GDBusConnection* c) const;
};
using SessionBus = std::unique_ptr<GDBusConnection, SessionBusCloser>;

// Connects; the error says why ("no session bus", the bus's refusal).
base::Result<SessionBus> openSessionBus();

// Whether a peer holds the name on the bus now.
bool busNameHasOwner(GDBusConnection* bus, const char* name);

// The text of a GLib error without the remote error's prefix; frees it.
std::string takeGError(GError* err);

}  // namespace vellomar::platform
