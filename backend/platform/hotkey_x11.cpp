/*
 * Turns a hot-key binding into passive key grabs on the X root window and releases them again.
 * resolveGrab reads the keyboard and modifier maps from the server, finds a keycode for the
 * binding's keysym and works out the modifier masks to grab. grabAll and ungrabAll take the
 * resulting KeyGrab, so it has to be resolved first and kept for the release. The maps are read
 * afresh on a resolveGrab call and not stored, so a KeyGrab reflects the keyboard layout of that
 * moment.
 */
#include "platform/hotkey_x11.h"

#include <X11/keysym.h>
// The XKB header names a field "explicit", a keyword of C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <memory>
#include <optional>

#include "base/text.h"

namespace vellomar::platform::hotkey_x11 {
namespace {

using base::Error;

// xcb hands out replies allocated with malloc, which the caller must release with free, not
// delete.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* p) {
  return Reply<T>(p, &std::free);
}

}  // namespace

// Letters map to the lower-case keysyms, which stand in a key's unshifted column. Function keys
// are consecutive: 124 gives XK_F1 + 12, which is XK_F13.
std::optional<xcb_keysym_t> keysymOf(std::uint32_t vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 112 && vk <= 135) return XK_F1 + (vk - 112);
  switch (vk) {
    case 37: return XK_Left;
    case 38: return XK_Up;
    case 39: return XK_Right;
    case 40: return XK_Down;
    case 45: return XK_Insert;
    case 46: return XK_Delete;
    case 36: return XK_Home;
    case 35: return XK_End;
    case 33: return XK_Prior;
    case 34: return XK_Next;
    case 13: return XK_Return;
    case 32: return XK_space;
    case 9: return XK_Tab;
    case 8: return XK_BackSpace;
    default: return std::nullopt;
  }
}

namespace {

// The key's name for messages ("F13", "Space").
std::string keyName(const HotkeySpec& spec) {
  // "Ctrl+F13" gives "F13"; a display text without a plus is the key's name already.
  const auto plus = spec.display.rfind('+');
  return plus == std::string::npos ? spec.display : spec.display.substr(plus + 1);
}

// The server's table, flattened: perKeycode keysyms for minKeycode, then as many for the next
// keycode, and so on.
struct KeyboardMap {
  xcb_keycode_t minKeycode = 0;
  int perKeycode = 0;
  std::vector<xcb_keysym_t> syms;

  // The first keycode with the keysym in any column; 0 when none.
  xcb_keycode_t keycodeOf(xcb_keysym_t sym) const {
    if (perKeycode <= 0) return 0;
    for (std::size_t i = 0; i < syms.size(); ++i) {
      // The division drops the column. With minKeycode 8 and 7 keysyms per keycode, index 30 is in
      // row 4, so the keycode is 12.
      if (syms[i] == sym) return static_cast<xcb_keycode_t>(minKeycode + i / perKeycode);
    }
    return 0;
  }
  bool keycodeHas(xcb_keycode_t code, xcb_keysym_t sym) const {
    if (perKeycode <= 0 || code < minKeycode) return false;
    const std::size_t row = static_cast<std::size_t>(code - minKeycode) * perKeycode;
    // The second bound covers a keycode whose row lies past the end of the table.
    for (int col = 0; col < perKeycode && row + col < syms.size(); ++col) {
      if (syms[row + col] == sym) return true;
    }
    return false;
  }
};

base::Result<KeyboardMap> readKeyboardMap(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  // Both ends count: keycodes 8 to 255 make 248, which still fits the request's 8-bit count.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_generic_error_t* err = nullptr;
  auto reply = owned(xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), &err));
  if (!reply) {
    // err stays null when the reply is missing without a server error, as on a broken connection.
    // The message is built before err is freed.
    Error e = err != nullptr ? x11::Connection::requestError(err) : Error("no keyboard mapping");
    std::free(err);
    return e;
  }
  KeyboardMap map;
  map.minKeycode = setup->min_keycode;
  map.perKeycode = reply->keysyms_per_keycode;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  // Copied, because the keysyms lie inside the reply, which is freed on return.
  map.syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
  return map;
}

// Alt falls back to Mod1 when no modifier holds an Alt key; 0 means the lock key is not mapped to
// a modifier.
struct ModifierMasks {
  std::uint16_t alt = XCB_MOD_MASK_1;
  std::uint16_t numLock = 0;
  std::uint16_t scrollLock = 0;
};

// Which of Mod1..Mod5 hold Alt, Num Lock and Scroll Lock.
base::Result<ModifierMasks> readModifierMasks(xcb_connection_t* c, const KeyboardMap& keys) {
  xcb_generic_error_t* err = nullptr;
  auto reply = owned(xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), &err));
  if (!reply) {
    Error e = err != nullptr ? x11::Connection::requestError(err) : Error("no modifier mapping");
    std::free(err);
    return e;
  }
  ModifierMasks masks;
  bool altFound = false;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
  const int per = reply->keycodes_per_modifier;
  // The reply has eight rows of per keycodes, in the order Shift, Lock, Control, Mod1 to Mod5. Row
  // 4 gives the mask 1 << 4 = 16, which is Mod2.
  for (int mod = 3; mod < 8; ++mod) {  // Mod1 .. Mod5
    const auto mask = static_cast<std::uint16_t>(1u << mod);
    for (int i = 0; i < per; ++i) {
      const xcb_keycode_t code = codes[mod * per + i];
      // Keycode 0 marks an unused slot in the row.
      if (code == 0) continue;
      if (!altFound && (keys.keycodeHas(code, XK_Alt_L) || keys.keycodeHas(code, XK_Alt_R))) {
        masks.alt = mask;
        altFound = true;
      }
      if (masks.numLock == 0 && keys.keycodeHas(code, XK_Num_Lock)) masks.numLock = mask;
      if (masks.scrollLock == 0 && keys.keycodeHas(code, XK_Scroll_Lock)) masks.scrollLock = mask;
    }
  }
  return masks;
}

}  // namespace

Error inUseError() { return Error("global hotkey is already in use by another application"); }

base::Result<KeyGrab> resolveGrab(x11::Connection& x, const HotkeySpec& spec) {
  auto keys = readKeyboardMap(x.raw());
  if (!keys.ok()) return Error::wrap("register global hotkey: %w", keys.error());
  auto masks = readModifierMasks(x.raw(), *keys);
  if (!masks.ok()) return Error::wrap("register global hotkey: %w", masks.error());
  const auto sym = keysymOf(spec.virtualKey);
  // Keycode 0 stands for both failures, a virtual key outside the table and a keysym the keyboard
  // lacks, so one message serves them.
  const xcb_keycode_t code = sym ? keys->keycodeOf(*sym) : 0;
  if (code == 0) {
    return Error::wrap("register global hotkey: %w", Error("no key for " + keyName(spec) + " on this keyboard"));
  }
  KeyGrab grab;
  grab.keycode = code;
  if (spec.modifiers & kModControl) grab.modifiers |= XCB_MOD_MASK_CONTROL;
  if (spec.modifiers & kModShift) grab.modifiers |= XCB_MOD_MASK_SHIFT;
  if (spec.modifiers & kModAlt) grab.modifiers |= masks->alt;
  std::vector<std::uint16_t> locks = {XCB_MOD_MASK_LOCK};
  for (std::uint16_t m : {masks->numLock, masks->scrollLock}) {
    // A lock that shares Alt's modifier is left out; otherwise a binding without Alt would also
    // fire with Alt held.
    if (m != 0 && m != masks->alt) locks.push_back(m);
  }
  // Each bit of subset switches one lock on. Control (4) with Alt on Mod1 (8) is 12; with Caps
  // Lock (2) and Num Lock (16) the variants are 12, 14, 28 and 30.
  for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
    std::uint16_t mask = grab.modifiers;
    for (std::size_t i = 0; i < locks.size(); ++i) {
      if (subset & (1u << i)) mask |= locks[i];
    }
    grab.variants.push_back(mask);
  }
  return grab;
}

base::Status grabAll(x11::Connection& x, const KeyGrab& grab) {
  xcb_connection_t* c = x.raw();
  std::vector<xcb_void_cookie_t> cookies;
  for (std::uint16_t mask : grab.variants) {
    // All requests go out before the first check, so the checks below need not cost a round trip
    // per variant.
    cookies.push_back(xcb_grab_key_checked(c, 1, x.root(), mask, grab.keycode, XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC));
  }
  std::optional<Error> failure;
  for (xcb_void_cookie_t cookie : cookies) {
    xcb_generic_error_t* err = xcb_request_check(c, cookie);
    if (err == nullptr) continue;
    // The first error is the one reported, but the loop goes on so that the remaining cookies are
    // checked and their errors freed.
    if (!failure) {
      failure = err->error_code == XCB_ACCESS ? inUseError()
                                              : Error::wrap("register global hotkey: %w", x11::Connection::requestError(err));
    }
    std::free(err);
  }
  // On a broken connection the checks can return null just as they do for success, so the
  // connection itself is asked too.
  if (!failure && xcb_connection_has_error(c) != 0) {
    failure = Error::wrap("register global hotkey: %w", Error("connection to the display broke"));
  }
  if (failure) {
    // Ungrabbing a variant that another client holds releases nothing of
    // theirs: a grab is released only by the client that made it.
    ungrabAll(x, grab);
    return *failure;
  }
  return {};
}

void ungrabAll(x11::Connection& x, const KeyGrab& grab) {
  for (std::uint16_t mask : grab.variants) xcb_ungrab_key(x.raw(), grab.keycode, x.root(), mask);
  // xcb buffers requests; without the flush the ungrabs could stay unsent.
  xcb_flush(x.raw());
}

bool useDetectableAutoRepeat(x11::Connection& x) {
  xcb_connection_t* c = x.raw();
  // XKB requires this request before the connection makes other XKB requests.
  auto used = owned(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
                                                nullptr));
  if (!used || !used->supported) return false;
  auto flags = owned(xcb_xkb_per_client_flags_reply(
      c,
      xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                               XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
      nullptr));
  // The reply holds the flags now in force, so a server that did not take the setting gives false
  // as well.
  return flags && (flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT) != 0;
}

}  // namespace vellomar::platform::hotkey_x11
