// The tray icon's window on the X server: made, docked into the system
// tray by the XEmbed tray protocol, and drawn with cairo.
#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/geometry.h"
#include "platform/x11_connection.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_device cairo_device_t;

namespace vellomar::platform::tray_x11 {

// The tooltip as the window's name: cut at 127 UTF-16 units (what a
// 128-unit buffer with its terminator holds), never inside a character.
std::string cutTooltip(const std::string& tooltip);

// An unmapped child of the root with the tray's class, name, size hints
// (22 x 22) and XEmbed info: "CreateWindowExW failed: %w".
base::Result<xcb_window_t> createIconWindow(x11::Connection& x, const std::string& tooltip);

// The selection of the screen's tray ("_NET_SYSTEM_TRAY_S0").
xcb_atom_t traySelection(x11::Connection& x);
// Asks the tray's owner to dock the window; nothing to do without a tray:
// "Shell_NotifyIconW(NIM_ADD) failed: %w" when the request fails.
base::Status requestDock(x11::Connection& x, xcb_window_t icon);

// Whether the client message announces a new owner of the tray selection.
bool isTrayManagerAnnouncement(x11::Connection& x, const xcb_client_message_event_t& ev);

// The window on the screen; nullopt when it cannot be read.
std::optional<Rect> screenRect(x11::Connection& x, xcb_window_t w);

// The icon's pixels at a size: the nearest image at or above it.
using IconSource = std::function<cairo_surface_t*(int side)>;

// Paints the window: the tray's background shows through, the icon scaled
// to fit, centred. A missing image gives a plain filled circle. Destroy the
// painter before its connection: cairo keeps a record per connection, which
// a later connection at the same address would otherwise find stale.
class IconPainter {
 public:
  explicit IconPainter(IconSource source) : source_(std::move(source)) {}
  ~IconPainter();
  void paint(x11::Connection& x, xcb_window_t w, int width, int height);

 private:
  cairo_surface_t* imageFor(int side);
  IconSource source_;
  std::map<int, cairo_surface_t*> images_;  // by side; null when none
  cairo_device_t* device_ = nullptr;        // cairo's record of the connection
};

// A cairo image of a PNG file's bytes; null when it does not decode.
cairo_surface_t* decodePng(const std::string& png);

}  // namespace vellomar::platform::tray_x11
