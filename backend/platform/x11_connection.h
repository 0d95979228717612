// The platform layer's own connection to the X server (XCB). XCB reports
// errors per request and is safe to use from any thread, so the lookups and
// shape calls made by background tasks never touch the toolkit's Xlib
// connection, which belongs to the main thread.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vellomar::platform::x11 {

class Connection {
 public:
  // Connects to the display (empty: $DISPLAY): "cannot open display %q".
  static base::Result<std::unique_ptr<Connection>> open(const std::string& display = "");
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* raw() const { return c_; }
  xcb_window_t root() const { return root_; }
  int screenNumber() const { return screenNumber_; }
  xcb_visualid_t rootVisual() const { return rootVisual_; }
  int screenWidth() const { return width_; }
  int screenHeight() const { return height_; }
  bool hasShape() const { return shape_; }
  bool hasRandr15() const { return randr15_; }
  bool hasRes() const { return res_; }

  // Interned once and kept.
  xcb_atom_t atom(std::string_view name);
  std::string atomName(xcb_atom_t a);

  // A property's raw bytes and format; nothing when the window has none; an
  // error when the window is gone.
  struct Property {
    xcb_atom_t type = XCB_NONE;
    int format = 0;
    std::string bytes;
  };
  base::Result<std::optional<Property>> property(xcb_window_t w, std::string_view name);
  // A property of 32-bit items (CARDINAL, ATOM, WINDOW); empty when absent
  // or unreadable.
  std::vector<std::uint32_t> cardinals(xcb_window_t w, std::string_view name);

  // The request's error as text ("X error 3 (BadWindow) in request 20").
  static base::Error requestError(const xcb_generic_error_t* e);
  // Checks a void request sent with *_checked.
  base::Status check(xcb_void_cookie_t cookie);
  base::Status flush();

 private:
  Connection(xcb_connection_t* c, const xcb_screen_t* screen, int screenNumber);
  xcb_connection_t* c_;
  xcb_window_t root_;
  int screenNumber_;
  xcb_visualid_t rootVisual_;
  int width_;
  int height_;
  bool shape_ = false;
  bool randr15_ = false;
  bool res_ = false;
  std::mutex atomsMu_;
  std::map<std::string, xcb_atom_t, std::less<>> atoms_;
};

}  // namespace vellomar::platform::x11
