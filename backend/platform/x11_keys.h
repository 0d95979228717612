// Keys on the X server.
#pragma once

#include <xcb/xcb.h>

namespace vellomar::platform::x11 {

// The first keycode that gives the keysym in any of its columns; 0 when
// none does (or the server did not answer).
xcb_keycode_t keycodeOf(xcb_connection_t* c, xcb_keysym_t sym);

}  // namespace vellomar::platform::x11
