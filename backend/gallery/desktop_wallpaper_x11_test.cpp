// Under an X server (Xvfb with openbox and xcompmgr): the root pixmap way
// of setting the wallpaper.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "gallery/desktop_wallpaper.h"
#include "tests/support/tempdir.h"

namespace vellomar::gallery {
namespace {

struct Rgb {
  guchar r, g, b;
};

// An image whose left half is one colour and right half another.
std::string writeTwoColourImage(const std::string& dir, const char* type, Rgb left, Rgb right) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 32);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      const Rgb c = x < 32 ? left : right;
      // Rows start at multiples of the stride, which gdk-pixbuf may pad beyond the width times 3
      // bytes. The first pixel of the right half in row 1 is at stride + 96.
      guchar* p = px + y * stride + x * 3;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  // `type` serves both as the file extension and as gdk-pixbuf's name for the format.
  const std::string path = dir + "/wallpaper." + type;
  GError* err = nullptr;
  EXPECT_TRUE(gdk_pixbuf_save(pb, path.c_str(), type, &err, nullptr)) << (err ? err->message : "");
  g_clear_error(&err);
  g_object_unref(pb);
  return path;
}

// The 0 passed for only_if_exists makes the server create an atom it lacks, so a new name still
// gets an ID. xcb allocates the reply with malloc, and the caller must free it.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t a = reply->atom;
  free(reply);
  return a;
}

// Reads one 32-bit item of type PIXMAP. A property that is missing or of another type brings no
// value bytes, so the length test leaves the result at 0, which the callers take as "not set".
xcb_pixmap_t pixmapProperty(xcb_connection_t* c, xcb_window_t root, const char* name) {
  auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom(c, name), XCB_ATOM_PIXMAP, 0, 1), nullptr);
  xcb_pixmap_t p = 0;
  if (reply != nullptr && xcb_get_property_value_length(reply) == 4) p = *static_cast<xcb_pixmap_t*>(xcb_get_property_value(reply));
  free(reply);
  return p;
}

// The pixel of a drawable as 0xRRGGBB (a 24-bit TrueColor visual).
uint32_t pixelAt(xcb_connection_t* c, xcb_drawable_t d, int x, int y) {
  auto* reply = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, d, static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1, ~0u),
      nullptr);
  EXPECT_NE(reply, nullptr);
  if (reply == nullptr) return 0;
  const uint8_t* data = xcb_get_image_data(reply);
  // The bytes are taken in the order blue, green, red, so the first goes to the low end: 00 00 ff
  // gives 0xff0000, pure red.
  const uint32_t v = data[0] | (data[1] << 8) | (data[2] << 16);
  free(reply);
  return v & 0xffffff;
}

// Asks for the geometry of the ID: the server answers for a live pixmap and sends an error for a
// freed one. The error is ours to free; on success it stays null, which free accepts.
bool pixmapExists(xcb_connection_t* c, xcb_pixmap_t p) {
  xcb_generic_error_t* err = nullptr;
  auto* reply = xcb_get_geometry_reply(c, xcb_get_geometry(c, p), &err);
  free(err);
  const bool ok = reply != nullptr;
  free(reply);
  return ok;
}

// Maps and removes a small window so that the compositor repaints, then
// saves the screen for the record.
void saveScreenshot(xcb_connection_t* c, xcb_screen_t* s, const std::string& name) {
  const xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, 8, 8, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    s->root_visual, 0, nullptr);
  xcb_map_window(c, w);
  xcb_flush(c);
  // xcb_flush sends the requests but waits for nothing, so the pauses give the window manager and
  // the compositor time to react to the map and later to the removal.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  xcb_destroy_window(c, w);
  xcb_flush(c);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const char* dir = std::getenv("VELLOMAR_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  // An ASSERT_ macro returns from this helper only; the calling test records the failure and goes
  // on with its next step.
  ASSERT_TRUE(base::mkdirAll(dir).ok());
  const int w0 = s->width_in_pixels, h0 = s->height_in_pixels;
  auto* reply = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 0, static_cast<uint16_t>(w0), static_cast<uint16_t>(h0), ~0u),
      nullptr);
  ASSERT_NE(reply, nullptr);
  const uint8_t* data = xcb_get_image_data(reply);
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w0, h0);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  for (int y = 0; y < h0; ++y) {
    for (int x = 0; x < w0; ++x) {
      // The image is read as unpadded rows of 4-byte pixels in the order blue, green, red, hence
      // the swap of q[0] and q[2]. On a screen 1920 wide, the pixel x = 1, y = 1 starts at byte
      // (1920 + 1) * 4 = 7684.
      const uint8_t* q = data + (static_cast<size_t>(y) * w0 + x) * 4;
      guchar* p = px + y * stride + x * 3;
      p[0] = q[2];
      p[1] = q[1];
      p[2] = q[0];
    }
  }
  free(reply);
  const std::string path = std::string(dir) + "/" + name;
  EXPECT_TRUE(gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(pb);
}

// Leaves the shared test display without the wallpaper the test set, when
// it had none before: the compositor paints its plain backdrop again, which
// the later tests' screenshots take as the empty screen.
class WallpaperUndo {
 public:
  // The property is read here, so the object has to be built before the first wallpaper is set;
  // later it would take the test's own pixmap for an earlier one.
  WallpaperUndo(xcb_connection_t* c, xcb_window_t root)
      : c_(c), root_(root), hadOne_(pixmapProperty(c, root, "_XROOTPMAP_ID") != 0) {}
  ~WallpaperUndo() {
    if (hadOne_) return;
    // Read before the properties are deleted, because the ID is needed below to release the
    // pixmap.
    const xcb_pixmap_t set = pixmapProperty(c_, root_, "_XROOTPMAP_ID");
    xcb_delete_property(c_, root_, atom(c_, "_XROOTPMAP_ID"));
    xcb_delete_property(c_, root_, atom(c_, "ESETROOT_PMAP_ID"));
    const uint32_t none = XCB_BACK_PIXMAP_NONE;  // the root's own background again
    xcb_change_window_attributes(c_, root_, XCB_CW_BACK_PIXMAP, &none);
    // A width and height of 0 reach to the window's far edges, so the whole root is repainted.
    xcb_clear_area(c_, 0, root_, 0, 0, 0, 0);
    // Killing by resource ID also frees what a client that has already disconnected left retained.
    // The checked form collects an error here if the ID is no longer valid.
    if (set != 0) std::free(xcb_request_check(c_, xcb_kill_client_checked(c_, set)));
    // The server handles one connection's requests in order, so the reply to this one shows that
    // the earlier ones were processed.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // all of it done
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
  bool hadOne_;
};

TEST(GalleryX11, RootPixmapShowsTheWallpaper) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
  // This connection stays open across the sets and checks, so that the
  // server keeps the retained pixmap.
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(c, xcb_disconnect);
  ASSERT_FALSE(xcb_connection_has_error(c));
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // The iterator starts at screen 0, and screenNumber is the one DISPLAY names: for screen 1 it
  // advances once.
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;
  const int w = screen->width_in_pixels, h = screen->height_in_pixels;

  testing_support::TempDir tmp;
  // Declared after the connection and therefore destroyed before it, while requests can still be
  // sent.
  const WallpaperUndo undo(c, screen->root);
  auto backend = newRootPixmapWallpaper();
  struct Step {
    const char* type;
    Rgb left, right;
    uint32_t wantLeft, wantRight;
  } steps[] = {{"png", {255, 0, 0}, {0, 0, 255}, 0xff0000, 0x0000ff}, {"bmp", {0, 255, 0}, {255, 255, 0}, 0x00ff00, 0xffff00}};
  xcb_pixmap_t previous = 0;
  // The steps differ in both colours as well as in format, so a pixmap left over from the first
  // cannot pass the second.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.type);
    const std::string image = writeTwoColourImage(tmp.path(), step.type, step.left, step.right);
    const base::Status st = backend->apply(image);
    ASSERT_TRUE(st.ok()) << st.error().text();
    const xcb_pixmap_t pixmap = pixmapProperty(c, screen->root, "_XROOTPMAP_ID");
    ASSERT_NE(pixmap, 0u);
    EXPECT_EQ(pixmapProperty(c, screen->root, "ESETROOT_PMAP_ID"), pixmap);
    // The samples lie in the middle of each half, away from the seam where scaling may mix the
    // colours: x is 320 and 960 on a screen 1280 wide.
    EXPECT_EQ(pixelAt(c, pixmap, w / 4, h / 2), step.wantLeft);
    EXPECT_EQ(pixelAt(c, pixmap, 3 * w / 4, h / 2), step.wantRight);
    // In the first round there is no earlier pixmap to look for, so this check starts with the
    // second.
    if (previous != 0) {
      EXPECT_FALSE(pixmapExists(c, previous)) << "the previous wallpaper pixmap is freed";
    }
    previous = pixmap;
    saveScreenshot(c, screen, std::string("gallery-wallpaper-") + step.type + ".png");
  }
}

}  // namespace
}  // namespace vellomar::gallery
