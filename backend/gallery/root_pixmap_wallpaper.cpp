// The wallpaper as the X root window's background pixmap, announced through
// _XROOTPMAP_ID and ESETROOT_PMAP_ID for compositors and desktops. It runs
// on a connection of its own: the pixmap is kept after the connection
// closes (RetainPermanent), and the next set frees the previous setter's
// pixmap with KillClient, which must never hit GTK's connection. XCB keeps
// X errors as values instead of calling the process-wide Xlib handler.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/text.h"
#include "gallery/desktop_wallpaper.h"

namespace vellomar::gallery {

namespace {

struct ConnectionCloser {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// Takes ownership of e and frees it, so the code is read out first. A null error is reported as
// code 0.
base::Error xError(const char* request, xcb_generic_error_t* e) {
  const int code = e != nullptr ? e->error_code : 0;
  std::free(e);
  return base::Error(std::string("X ") + request + " failed with error " + std::to_string(code));
}

// Checks a request sent with a _checked call.
base::Status check(xcb_connection_t* c, xcb_void_cookie_t cookie, const char* request) {
  // The check waits for the server's answer, so a failure is known before the next request that
  // depends on this one is sent.
  if (xcb_generic_error_t* e = xcb_request_check(c, cookie)) return xError(request, e);
  return base::okStatus();
}

// XCB offers the screens as an iterator without random access, hence the count. The result is null
// when the number is past the last screen; otherwise it points into the connection's setup data
// and dies with the connection.
xcb_screen_t* screenOf(xcb_connection_t* c, int number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i) {
    if (i == number) return it.data;
  }
  return nullptr;
}

// The screen gives its root visual as a bare id, so the depths are searched for the description
// with the colour masks. The result belongs to the connection, too.
xcb_visualtype_t* visualOf(xcb_screen_t* screen) {
  for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
    for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == screen->root_visual) return v.data;
    }
  }
  return nullptr;
}

// Depth and storage size differ: a depth of 24 is commonly stored in 32 bits. With no matching
// format the 0 makes the caller refuse the screen.
int bitsPerPixel(xcb_connection_t* c, std::uint8_t depth) {
  for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c)); f.rem > 0; xcb_format_next(&f)) {
    if (f.data->depth == depth) return f.data->bits_per_pixel;
  }
  return 0;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  // The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE as a
  // result means that the request failed.
  auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  xcb_atom_t atom = XCB_ATOM_NONE;
  if (reply != nullptr) atom = reply->atom;
  std::free(reply);
  return atom;
}

// The pixmap a root property names, or 0.
xcb_pixmap_t rootPixmapProperty(xcb_connection_t* c, xcb_window_t root, xcb_atom_t atom) {
  // Reads one 32-bit unit from offset 0 and leaves the property in place.
  auto cookie = xcb_get_property(c, 0, root, atom, XCB_ATOM_PIXMAP, 0, 1);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
  xcb_pixmap_t pixmap = 0;
  // For a property that is not set the server still replies, with type None and no data. Type,
  // format and length are therefore tested before the value is read.
  if (reply != nullptr && reply->type == XCB_ATOM_PIXMAP && reply->format == 32 &&
      xcb_get_property_value_length(reply) >= 4) {
    pixmap = *static_cast<xcb_pixmap_t*>(xcb_get_property_value(reply));
  }
  std::free(reply);
  return pixmap;
}

// Counts the zero bits below the lowest set bit: 0xff0000 gives 16, 0x00ff00 gives 8 and 0x0000ff
// gives 0. An empty mask gives 0 instead of looping forever.
int shiftOf(std::uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// The image scaled to the screen, as pixels of the root visual in the
// server's byte order.
base::Result<std::vector<std::uint8_t>> decodeScaled(const std::string& path, int width, int height,
                                                     const xcb_visualtype_t& visual, bool msbFirst) {
  GError* err = nullptr;
  GdkPixbuf* source = gdk_pixbuf_new_from_file(path.c_str(), &err);
  if (source == nullptr) {
    base::Error e(err != nullptr ? err->message : "cannot read image");
    g_clear_error(&err);
    return e;
  }
  // The image is stretched to exactly width by height; its own aspect ratio is not kept.
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, width, height, GDK_INTERP_BILINEAR);
  // Released before the null test so that the failure path does not leak it.
  g_object_unref(source);
  if (scaled == nullptr) return base::Error("cannot scale image");
  const int channels = gdk_pixbuf_get_n_channels(scaled);
  // Rows of a pixbuf can be padded, so the next row is found by the stride and not by width times
  // channels.
  const int stride = gdk_pixbuf_get_rowstride(scaled);
  const guchar* pixels = gdk_pixbuf_get_pixels(scaled);
  const int rs = shiftOf(visual.red_mask), gs = shiftOf(visual.green_mask), bs = shiftOf(visual.blue_mask);
  // The product is formed in size_t to keep it out of int range. At 1920 by 1080 the buffer has
  // 8,294,400 bytes, with no padding between rows.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::size_t o = 0;
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guchar* p = row + x * channels;
      // An alpha channel is skipped over by the channel step but not blended. With shifts 16, 8
      // and 0 the samples 0x12, 0x34, 0x56 become 0x00123456.
      const std::uint32_t v = (static_cast<std::uint32_t>(p[0]) << rs) | (static_cast<std::uint32_t>(p[1]) << gs) |
                              (static_cast<std::uint32_t>(p[2]) << bs);
      // That value is written as 56 34 12 00 for a server with the least significant byte first,
      // and as 00 12 34 56 for the opposite order.
      for (int b = 0; b < 4; ++b) out[o + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (8 * (msbFirst ? 3 - b : b)));
      o += 4;
    }
  }
  g_object_unref(scaled);
  return out;
}

// Holds just the display name. Each apply opens its own connection and closes it on return, so
// nothing but the retained pixmap and the root properties links one call to the next.
class RootPixmapWallpaper final : public WallpaperBackend {
 public:
  explicit RootPixmapWallpaper(std::string display) : display_(std::move(display)) {}

  base::Status apply(const std::string& imagePath) override {
    int screenNumber = 0;
    // A null name makes XCB take the display from the DISPLAY environment variable.
    Connection conn(xcb_connect(display_.empty() ? nullptr : display_.c_str(), &screenNumber));
    xcb_connection_t* c = conn.get();
    // xcb_connect returns an object even when it fails, so the error is asked of the object, and
    // the deleter disconnects it on this path as well.
    if (xcb_connection_has_error(c)) return base::Error("cannot open the X display");
    xcb_screen_t* screen = screenOf(c, screenNumber);
    const xcb_visualtype_t* visual = screen != nullptr ? visualOf(screen) : nullptr;
    // The pixel code writes four bytes per pixel and places the samples by the visual's colour
    // masks, which have that meaning for these two visual classes.
    if (visual == nullptr || bitsPerPixel(c, screen->root_depth) != 32 ||
        (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)) {
      return base::Error("the X screen has no true-colour root visual of 32 bits per pixel");
    }
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    const bool msbFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    // Decoding comes before the first change on the server, so an unreadable image leaves the
    // current wallpaper alone.
    auto pixels = decodeScaled(imagePath, width, height, *visual, msbFirst);
    if (!pixels) return pixels.error();

    const xcb_window_t root = screen->root;
    const xcb_atom_t rootId = internAtom(c, "_XROOTPMAP_ID");
    const xcb_atom_t esetrootId = internAtom(c, "ESETROOT_PMAP_ID");
    if (rootId == XCB_ATOM_NONE || esetrootId == XCB_ATOM_NONE) return base::Error("X InternAtom failed");
    // The previous setter's retained pixmap: free it by ending its client.
    const xcb_pixmap_t old = rootPixmapProperty(c, root, rootId);
    // KillClient ends whichever client made the resource. Both properties must name the same
    // pixmap, as this method leaves them, before the id is taken for a setter's retained one.
    if (old != 0 && old == rootPixmapProperty(c, root, esetrootId)) {
      std::free(xcb_request_check(c, xcb_kill_client_checked(c, old)));  // already gone is fine
    }

    // Until the close-down mode is changed near the end, an early return closes the connection and
    // the server frees the pixmap and the graphics context with it.
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    if (auto st = check(c, xcb_create_pixmap_checked(c, screen->root_depth, pixmap, root, static_cast<std::uint16_t>(width),
                                                     static_cast<std::uint16_t>(height)),
                        "CreatePixmap");
        !st) {
      return st;
    }
    const xcb_gcontext_t gc = xcb_generate_id(c);
    // A graphics context works only with drawables of the depth it was made for, so it is created
    // on the pixmap.
    if (auto st = check(c, xcb_create_gc_checked(c, gc, pixmap, 0, nullptr), "CreateGC"); !st) return st;
    if (auto st = putImage(c, pixmap, gc, screen->root_depth, width, height, *pixels); !st) return st;
    // Freed before the mode changes, since RetainPermanent keeps the client's remaining resources
    // and would keep this one too.
    xcb_free_gc(c, gc);

    if (auto st = check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_BACK_PIXMAP, &pixmap),
                        "ChangeWindowAttributes");
        !st) {
      return st;
    }
    // Setting a background does not repaint the window. Width and height 0 reach to the window's
    // edges, so this clears the whole root to the new pixmap.
    xcb_clear_area(c, 0, root, 0, 0, 0, 0);
    for (xcb_atom_t atom : {rootId, esetrootId}) {
      if (auto st = check(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_PIXMAP, 32, 1,
                                                         &pixmap),
                          "ChangeProperty");
          !st) {
        return st;
      }
    }
    // Keep the pixmap after this connection closes.
    if (auto st = check(c, xcb_set_close_down_mode_checked(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT), "SetCloseDownMode");
        !st) {
      return st;
    }
    xcb_flush(c);
    return base::okStatus();
  }

 private:
  // PutImage in strips that fit the server's largest request.
  static base::Status putImage(xcb_connection_t* c, xcb_pixmap_t pixmap, xcb_gcontext_t gc, std::uint8_t depth, int width, int height,
                               const std::vector<std::uint8_t>& pixels) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    // XCB gives the limit in units of four bytes.
    const std::size_t maxBytes = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
    const std::size_t header = 24;
    // With a limit of 262,140 bytes and a width of 1920, (262140 - 24) / 7680 gives 34 rows per
    // request, so 1080 rows need 31 full strips and one of 26. The minimum of 1 keeps the loop
    // from standing still.
    const int rowsPerRequest = static_cast<int>(std::max<std::size_t>(1, (maxBytes - header) / rowBytes));
    for (int y = 0; y < height; y += rowsPerRequest) {
      const int rows = std::min(rowsPerRequest, height - y);
      const std::uint8_t* data = pixels.data() + static_cast<std::size_t>(y) * rowBytes;
      auto cookie = xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(width),
                                          static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, depth,
                                          static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(rows)), data);
      if (auto st = check(c, cookie, "PutImage"); !st) return st;
    }
    return base::okStatus();
  }

  std::string display_;
};

}  // namespace

// No connection is made here; a wrong display name shows up as an error of apply.
std::shared_ptr<WallpaperBackend> newRootPixmapWallpaper(std::string display) {
  return std::make_shared<RootPixmapWallpaper>(std::move(display));
}

}  // namespace vellomar::gallery
