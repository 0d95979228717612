// A desktop-type window for the end-to-end tests: the window manager keeps
// it below every other window, as a desktop's own window is. It prints
// "ready" once mapped and "press <x> <y>" (root coordinates) for every
// button press it receives, and runs until it is killed.
// Usage: desktop_click_target <x> <y> <width> <height>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (r == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t a = r->atom;
  std::free(r);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s x y width height\n", argv[0]);
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;

  const xcb_window_t win = xcb_generate_id(c);
  const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                    static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const xcb_atom_t desktopType = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                      &desktopType);
  const char title[] = "vellomar-desktop-click-target";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
  xcb_map_window(c, win);
  xcb_flush(c);

  // A window manager that is still starting may drop the first map
  // request: ask again until the window is mapped.
  bool mapped = false;
  int idleTicks = 0;
  while (!xcb_connection_has_error(c)) {
    xcb_generic_event_t* e = xcb_poll_for_event(c);
    if (e == nullptr) {
      ::usleep(10'000);
      if (!mapped && ++idleTicks % 100 == 0) {
        xcb_map_window(c, win);
        xcb_flush(c);
      }
      continue;
    }
    switch (e->response_type & 0x7f) {
      case XCB_MAP_NOTIFY:
        if (!mapped) std::printf("ready\n");
        mapped = true;
        break;
      case XCB_BUTTON_PRESS: {
        auto* press = reinterpret_cast<xcb_button_press_event_t*>(e);
        std::printf("press %d %d\n", press->root_x, press->root_y);
        break;
      }
      default:
        break;
    }
    std::fflush(stdout);
    std::free(e);
  }
  xcb_disconnect(c);
  return 0;
}
