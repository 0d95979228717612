/*
 * Makes the small X window that carries the tray icon, asks the owner of the screen's tray
 * selection to take it in, and paints it through cairo. The window is made first, because the dock
 * request carries its id. A request without a tray succeeds without effect, so a caller can repeat
 * it when a client message turns out to announce a new tray owner. The painter keeps its images
 * and one cairo device from paint to paint and asks its source only for sizes it has not yet met.
 */
#include "platform/tray_x11.h"

#include <cairo-xcb.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "platform/window_class.h"

namespace vellomar::platform::tray_x11 {
namespace {

using base::Error;

// Only the starting and minimum side in pixels; paint() works with the size it is given.
constexpr int kIconSide = 22;
constexpr std::uint32_t kDockRequest = 0;  // SYSTEM_TRAY_REQUEST_DOCK
// The flag by which the window asks its embedder to map it; the code here never maps it itself.
constexpr std::uint32_t kXembedMapped = 1;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// xcb replies are allocated with malloc and belong to the caller. A null reply is fine: the
// deleter is not run for it.
template <typename T>
Reply<T> owned(T* p) {
  return Reply<T>(p, &std::free);
}

// The length in bytes of the UTF-8 sequence starting with the byte.
std::size_t sequenceLength(unsigned char lead) {
  // Tested from the highest range down. A stray continuation byte (0x80 to 0xBF) counts as 1, so
  // malformed text still moves the caller forward.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// cairo needs the visual's full description, not just its id. The result points into the
// connection's setup data and is valid only as long as the connection.
xcb_visualtype_t* rootVisualType(x11::Connection& x) {
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.raw()));
  for (; screens.rem > 0; xcb_screen_next(&screens)) {
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screens.data); d.rem > 0; xcb_depth_next(&d)) {
      for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
        if (v.data->visual_id == x.rootVisual()) return v.data;
      }
    }
  }
  return nullptr;
}

void setProperty(x11::Connection& x, xcb_window_t w, xcb_atom_t name, xcb_atom_t type, int format,
                 std::uint32_t count, const void* data) {
  // Count is in units of the format: two 32-bit words are 2, a text at format 8 is its bytes. The
  // request is unchecked, so a failure does not reach the caller.
  xcb_change_property(x.raw(), XCB_PROP_MODE_REPLACE, w, name, type, static_cast<std::uint8_t>(format), count, data);
}

cairo_status_t readPngBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* rest = static_cast<std::string_view*>(closure);
  // The view shrinks with each read; a truncated file ends in a read error instead of a copy past
  // its end.
  if (rest->size() < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, rest->data(), length);
  rest->remove_prefix(length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string cutTooltip(const std::string& tooltip) {
  constexpr std::size_t kUnits = 127;
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < tooltip.size()) {
    const std::size_t len = sequenceLength(static_cast<unsigned char>(tooltip[at]));
    const std::size_t need = len == 4 ? 2 : 1;  // a surrogate pair beyond the BMP
    // After 126 ASCII characters an emoji needs two units: 126 + 2 = 128 > 127, so it is left out
    // whole and the cut falls at byte 126.
    if (units + need > kUnits) break;
    units += need;
    // A sequence broken off at the end of the text would otherwise move the position past it.
    at = std::min(tooltip.size(), at + len);
  }
  return tooltip.substr(0, at);
}

base::Result<xcb_window_t> createIconWindow(x11::Connection& x, const std::string& tooltip) {
  xcb_connection_t* c = x.raw();
  const xcb_window_t w = xcb_generate_id(c);
  // The parent-relative background is what lets paint() bring back the tray's pixels by clearing
  // the window.
  const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE,
                                  XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                      XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE};
  auto made = x.check(xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, w, x.root(), 0, 0, kIconSide, kIconSide, 0,
                                                XCB_WINDOW_CLASS_INPUT_OUTPUT, x.rootVisual(),
                                                XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values));
  if (!made.ok()) return Error::wrap("CreateWindowExW failed: %w", made.error());

  const std::uint32_t xembedInfo[] = {0, kXembedMapped};
  setProperty(x, w, x.atom("_XEMBED_INFO"), x.atom("_XEMBED_INFO"), 32, 2, xembedInfo);
  std::uint32_t hints[18] = {};
  // The flags say which words count: 16 + 256 marks the minimum and base sizes, and the other
  // words stay zero and unused.
  hints[0] = (1u << 4) | (1u << 8);  // PMinSize | PBaseSize
  hints[5] = hints[6] = kIconSide;   // min size
  hints[15] = hints[16] = kIconSide; // base size
  setProperty(x, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  const std::string wmClass = encodeWmClass("vellomar", "VellomarTrayMessageWindow");
  // The value contains NUL bytes, so its length must come from size(): 8 + 1 + 25 + 1 = 35.
  setProperty(x, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(wmClass.size()),
              wmClass.data());
  const std::string name = cutTooltip(tooltip);
  setProperty(x, w, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(name.size()),
              name.data());
  auto named = x.check(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                                                   8, static_cast<std::uint32_t>(name.size()), name.data()));
  // The window already exists here; without the destroy it would stay on the server with no one
  // knowing its id.
  if (!named.ok()) {
    xcb_destroy_window(c, w);
    return Error::wrap("CreateWindowExW failed: %w", named.error());
  }
  return w;
}

xcb_atom_t traySelection(x11::Connection& x) {
  return x.atom("_NET_SYSTEM_TRAY_S" + base::formatInt(x.screenNumber()));
}

base::Status requestDock(x11::Connection& x, xcb_window_t icon) {
  xcb_connection_t* c = x.raw();
  auto owner = owned(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, traySelection(x)), nullptr));
  // No tray is not an error: the window just stays undocked.
  if (!owner || owner->owner == XCB_NONE) return {};
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = owner->owner;
  ev.type = x.atom("_NET_SYSTEM_TRAY_OPCODE");
  ev.data.data32[0] = XCB_CURRENT_TIME;
  ev.data.data32[1] = kDockRequest;
  ev.data.data32[2] = icon;
  // With an empty event mask the server delivers the message to the client that created the
  // owner's window.
  auto sent = x.check(xcb_send_event_checked(c, 0, owner->owner, XCB_EVENT_MASK_NO_EVENT,
                                             reinterpret_cast<const char*>(&ev)));
  if (!sent.ok()) return Error::wrap("Shell_NotifyIconW(NIM_ADD) failed: %w", sent.error());
  return {};
}

bool isTrayManagerAnnouncement(x11::Connection& x, const xcb_client_message_event_t& ev) {
  // Other selections are announced by the same message type, so the selection atom in the second
  // word decides. The format is tested first because the 32-bit words mean nothing otherwise.
  return ev.format == 32 && ev.type == x.atom("MANAGER") && ev.data.data32[1] == traySelection(x);
}

std::optional<Rect> screenRect(x11::Connection& x, xcb_window_t w) {
  xcb_connection_t* c = x.raw();
  auto geometry = owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
  // Once docked, the window's own position is relative to the tray's window, so its origin is
  // translated to the root; only the size comes from the geometry.
  auto origin = owned(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, x.root(), 0, 0), nullptr));
  if (!geometry || !origin) return std::nullopt;
  return rectOfSize(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

cairo_surface_t* decodePng(const std::string& png) {
  std::string_view rest = png;
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(&readPngBytes, &rest);
  // cairo reports failure through an error surface, not a null pointer, hence the status check. On
  // success the caller owns the image.
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  return image;
}

IconPainter::~IconPainter() {
  if (device_ != nullptr) {
    cairo_device_finish(device_);
    cairo_device_destroy(device_);
  }
  // The painter owns what its source returned, so a source must hand over a reference of its own.
  for (auto& [side, image] : images_) {
    if (image != nullptr) cairo_surface_destroy(image);
  }
}

cairo_surface_t* IconPainter::imageFor(int side) {
  auto found = images_.find(side);
  if (found != images_.end()) return found->second;
  cairo_surface_t* image = source_ ? source_(side) : nullptr;
  // A null result is stored too, so a size without an image is not asked for again on every paint.
  images_[side] = image;
  return image;
}

void IconPainter::paint(x11::Connection& x, xcb_window_t w, int width, int height) {
  if (width <= 0 || height <= 0) return;
  xcb_visualtype_t* visual = rootVisualType(x);
  if (visual == nullptr) return;
  xcb_clear_area(x.raw(), 0, w, 0, 0, 0, 0);  // the tray's pixels, through the parent-relative background
  cairo_surface_t* target = cairo_xcb_surface_create(x.raw(), w, visual, width, height);
  // Taken once, from the first surface, with a reference that outlives it; one painter therefore
  // belongs to one connection.
  if (device_ == nullptr && cairo_surface_get_device(target) != nullptr) {
    device_ = cairo_device_reference(cairo_surface_get_device(target));
  }
  cairo_t* cr = cairo_create(target);
  const int side = std::min(width, height);
  // The icon is a centred square: a 30 x 22 window gives side 22, left 4 and top 0.
  const double left = (width - side) / 2.0;
  const double top = (height - side) / 2.0;
  if (cairo_surface_t* image = imageFor(side)) {
    // Only the image's width counts, so images are taken to be square: 32 pixels into 22 gives
    // 0.6875.
    const double scale = static_cast<double>(side) / cairo_image_surface_get_width(image);
    cairo_translate(cr, left, top);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
  } else {
    cairo_arc(cr, left + side / 2.0, top + side / 2.0, side * 0.4, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.16, 0.45, 0.78);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  // cairo's pending drawing has to reach xcb before the surface goes, and the last flush sends it
  // on; otherwise it could sit in the output buffer.
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  xcb_flush(x.raw());
}

}  // namespace vellomar::platform::tray_x11
