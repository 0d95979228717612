/*
 * Finds the key for a keysym by scanning the server's keyboard mapping, fetched anew on each call
 * so that a changed layout is seen.
 */
#include "platform/x11_keys.h"

#include <cstdint>
#include <cstdlib>

namespace vellomar::platform::x11 {

xcb_keycode_t keycodeOf(xcb_connection_t* c, xcb_keysym_t sym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int first = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
  if (map == nullptr) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  const int per = map->keysyms_per_keycode;
  xcb_keycode_t found = 0;
  for (int i = 0; i < count && found == 0; ++i) {
    for (int j = 0; j < per; ++j) {
      // The table is flat, with per entries for each keycode: with first 8 and per 7, index 15 is
      // i 2, j 1, so keycode 10.
      if (syms[i * per + j] == sym) {
        found = static_cast<xcb_keycode_t>(first + i);
        break;
      }
    }
  }
  // syms points into this reply, so it is freed only after the scan.
  std::free(map);
  return found;
}

}  // namespace vellomar::platform::x11
