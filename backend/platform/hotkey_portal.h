// The global hot key through the desktop's shortcuts portal
// (org.freedesktop.portal.GlobalShortcuts), for a Wayland session, where
// no client can grab a key for the whole session. A registration opens a
// portal session, binds the one shortcut with the user's binding as its
// preferred trigger and reports each activation; closing the session
// releases it. Each registration runs on a thread of its own with its own
// bus connection and main context. Folder-only.
#pragma once

#include <glib.h>

#include <future>
#include <string>

#include "base/env.h"
#include "base/queue.h"
#include "base/result.h"
#include "platform/hotkey_binding.h"
#include "platform/hotkey_manager.h"

namespace vellomar::platform::hotkey_portal {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
// The id of our one shortcut in the portal session.
inline constexpr const char* kShortcutId = "open-panel";

// The binding in the shortcuts specification's form: the modifiers CTRL,
// ALT, SHIFT, then the key's xkb keysym name ("CTRL+ALT+space",
// "SHIFT+Page_Up", "ALT+a", "CTRL+F12").
std::string portalTrigger(const HotkeySpec& spec);

// Reads the answer to BindShortcuts (its response code and results): the
// in-use error when the portal refused it (a non-zero code, or our shortcut
// missing from the results) or bound it to another combination than the one
// asked for; otherwise the trigger the desktop reports (its own text, empty
// when it says none).
base::Result<std::string> bindAnswer(guint32 response, GVariant* results, const HotkeySpec& asked);

// Whether the session is a Wayland one (XDG_SESSION_TYPE).
bool waylandSession(const base::EnvLookup& env);
// Whether the session bus has a portal that offers global shortcuts.
bool portalOffersShortcuts();

// The registration thread: binds the spec and reports on registered, then
// puts each activation into events until the stop descriptor becomes
// readable, and closes the portal session.
void runRegistration(HotkeySpec spec, int stopFd, std::promise<base::Status> registered,
                     base::BoundedQueue<GlobalHotkeyEvent>& events);

}  // namespace vellomar::platform::hotkey_portal
