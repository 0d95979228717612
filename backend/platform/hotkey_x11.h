// The global hot key on the X server: the binding's key and modifiers as
// the server knows them, and the passive grabs on the root window that
// make the combination system-wide.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "platform/hotkey_binding.h"
#include "platform/x11_connection.h"

namespace vellomar::platform::hotkey_x11 {

// The keysym of a binding's virtual key; none for a key outside the table.
std::optional<xcb_keysym_t> keysymOf(std::uint32_t vk);

// "global hotkey is already in use by another application"
base::Error inUseError();

// The binding's grab on one connection: the keycode and the modifier mask,
// and every variant of the mask with the lock modifiers (Caps Lock, Num Lock,
// Scroll Lock when mapped) added, since the server matches modifiers exactly.
struct KeyGrab {
  xcb_keycode_t keycode = 0;
  std::uint16_t modifiers = 0;
  std::vector<std::uint16_t> variants;
};

// Resolves the hot-key binding against the connection's keyboard and modifier maps:
// "no key for F13 on this keyboard" when the key has no keycode.
base::Result<KeyGrab> resolveGrab(x11::Connection& x, const HotkeySpec& spec);

// Grabs every variant on the root window; when one is refused, the grabs
// already made are released again. A refused grab (BadAccess) is the in-use
// error, any other failure "register global hotkey: %w".
base::Status grabAll(x11::Connection& x, const KeyGrab& grab);
void ungrabAll(x11::Connection& x, const KeyGrab& grab);

// Turns on detectable auto-repeat for the connection: a held key then
// repeats its presses without the releases in between. False when the
// server has no XKB.
bool useDetectableAutoRepeat(x11::Connection& x);

}  // namespace vellomar::platform::hotkey_x11
