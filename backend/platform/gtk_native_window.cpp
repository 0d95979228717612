/*
 * Applies window changes to X11 windows that belong to this process, by two routes. Most methods
 * pass a lambda to onToolkitWindow, which runs it through invoke_ on the toolkit's main loop after
 * resolving the X id to its GdkWindow and GtkWindow. Input shape, bounding shape and opacity go
 * straight to the X server through x_ instead. place takes physical pixels and divides them by the
 * window's scale factor for GTK. The two scale queries keep their answers, scale for a short time
 * and deviceScale for good, to spare trips to the main loop.
 */
#include "platform/gtk_native_window.h"

#include <xcb/shape.h>

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "platform/window_lookup.h"

// GDK's X11 header brings Xlib's macros; none of them is used below.
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#undef Status
#undef Bool
#undef None
#undef Always

namespace vellomar::platform::x11 {
namespace {

using base::Error;
using ToolkitCall = std::function<base::Status(GtkWindow*, GdkWindow*)>;

// The lambda refers to this function's locals and to call, so invoke must have finished it, or
// never run it later, by the time it returns.
base::Status onToolkitWindow(const MainThreadInvoker& invoke, WindowHandle w, const ToolkitCall& call) {
  base::Status result = Error("the toolkit's main loop does not answer");
  const bool ran = invoke([&] {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
      result = Error("the toolkit has no X11 display");
      return;
    }
    GdkWindow* gdkWindow = gdk_x11_window_lookup_for_display(display, w);
    gpointer widget = nullptr;
    // GTK stores the owning widget as the GdkWindow's user data. The GTK_IS_WINDOW test then turns
    // away windows owned by other kinds of widget.
    if (gdkWindow != nullptr) gdk_window_get_user_data(gdkWindow, &widget);
    if (widget == nullptr || !GTK_IS_WINDOW(widget)) {
      result = Error(invalidWindowHandleText(w) + " is not a toolkit window of this process");
      return;
    }
    result = call(GTK_WINDOW(widget), gdkWindow);
    // Sends the buffered X requests now instead of at a later turn of the main loop.
    gdk_display_flush(display);
  });
  if (!ran) return Error("the toolkit's main loop does not answer");
  return result;
}

// Never returns less than 1, as toLogical divides by it.
int toolkitScale(GdkWindow* gdkWindow) {
  const int s = gdk_window_get_scale_factor(gdkWindow);
  return s > 0 ? s : 1;
}

// At scale 2, 1318 becomes 659 and 63 becomes 32, from 31.5.
int toLogical(int physical, int scale) { return static_cast<int>(roundHalfAway(static_cast<double>(physical) / scale)); }

// Values other than these two leave the keep-above state as it was.
void setKeepAbove(GtkWindow* window, ZOrder z) {
  if (z == ZOrder::Topmost) gtk_window_set_keep_above(window, TRUE);
  if (z == ZOrder::NotTopmost) gtk_window_set_keep_above(window, FALSE);
}

}  // namespace

base::Status GtkNativeWindow::setUndecorated(WindowHandle w) {
  return onToolkitWindow(invoke_, w, [](GtkWindow* window, GdkWindow*) {
    if (gtk_window_get_decorated(window)) gtk_window_set_decorated(window, FALSE);
    return base::okStatus();
  });
}

base::Status GtkNativeWindow::setToolWindowHints(WindowHandle w) {
  return onToolkitWindow(invoke_, w, [](GtkWindow* window, GdkWindow*) {
    if (gtk_window_get_type_hint(window) != GDK_WINDOW_TYPE_HINT_UTILITY) {
      gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    }
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    return base::okStatus();
  });
}

base::Status GtkNativeWindow::setDesktopLayer(WindowHandle w, bool onDesktop) {
  return onToolkitWindow(invoke_, w, [onDesktop](GtkWindow* window, GdkWindow*) {
    if (onDesktop) {
      // Keep-above is cleared first because it contradicts keep-below. Leaving the layer does not
      // bring it back; place or restack with Topmost does.
      gtk_window_set_keep_above(window, FALSE);
      gtk_window_set_keep_below(window, TRUE);
      gtk_window_stick(window);
      gtk_window_set_skip_taskbar_hint(window, TRUE);
    } else {
      gtk_window_set_keep_below(window, FALSE);
      gtk_window_unstick(window);
    }
    return base::okStatus();
  });
}

base::Status GtkNativeWindow::setInputPassThrough(WindowHandle w, bool passThrough) {
  if (!x_.hasShape()) return Error("the X server has no SHAPE 1.1 extension");
  // On: an empty input shape. Off: no input shape, so the whole (bounding)
  // shape takes input again.
  const xcb_void_cookie_t cookie =
      passThrough ? xcb_shape_rectangles_checked(x_.raw(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                                                 XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 0, nullptr)
                  : xcb_shape_mask_checked(x_.raw(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, w, 0, 0, XCB_NONE);
  // The checked requests tie an X error, such as one for a destroyed window, to this cookie
  // instead of the event queue.
  return x_.check(cookie);
}

base::Status GtkNativeWindow::setOpacity(WindowHandle w, std::uint8_t alpha) {
  // Repeats the byte four times to fill the 32-bit range: 0x80 becomes 0x80808080 and 255 becomes
  // 0xFFFFFFFF, fully opaque.
  const std::uint32_t value = static_cast<std::uint32_t>(alpha) * 0x01010101u;
  return x_.check(xcb_change_property_checked(x_.raw(), XCB_PROP_MODE_REPLACE, w, x_.atom("_NET_WM_WINDOW_OPACITY"),
                                              XCB_ATOM_CARDINAL, 32, 1, &value));
}

base::Status GtkNativeWindow::redraw(WindowHandle w) {
  return onToolkitWindow(invoke_, w, [](GtkWindow* window, GdkWindow*) {
    gtk_widget_queue_draw(GTK_WIDGET(window));
    return base::okStatus();
  });
}

base::Status GtkNativeWindow::place(WindowHandle w, const Rect& bounds, ZOrder z) {
  return onToolkitWindow(invoke_, w, [&](GtkWindow* window, GdkWindow* gdkWindow) {
    const int s = toolkitScale(gdkWindow);
    // GTK needs sizes of at least 1, and a 1 px or empty rectangle could round to less at a higher
    // scale.
    const int width = std::max(1, toLogical(bounds.width(), s));
    const int height = std::max(1, toLogical(bounds.height(), s));
    setKeepAbove(window, z);
    const int left = toLogical(bounds.Left, s);
    const int top = toLogical(bounds.Top, s);
    gtk_window_move(window, left, top);
    // A hidden window is mapped where its X window lies: GTK moves it there
    // at the show only when the place differs from the one GTK asked for at
    // its last show, and a move while it showed (a drag) went to the X
    // window without changing that record. The X window is moved now.
    if (!gtk_widget_get_mapped(GTK_WIDGET(window))) gdk_window_move(gdkWindow, left, top);
    // A window that is not resizable takes its size from its content, so
    // the content's size request moves with it.
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window)); child != nullptr) {
      gtk_widget_set_size_request(child, width, height);
    }
    // The window's size is held by min = max size hints (so the user cannot
    // resize it); they move to the new size, or the window could never
    // become smaller or larger than the size it started with.
    GdkGeometry geometry{};
    geometry.min_width = geometry.max_width = width;
    geometry.min_height = geometry.max_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_resize(window, width, height);
    // Topmost relies on the keep-above state set earlier and is not raised here, unlike in
    // restack.
    if (z == ZOrder::Top) gdk_window_raise(gdkWindow);
    return base::okStatus();
  });
}

void GtkNativeWindow::showWithoutActivating(WindowHandle w) {
  (void)onToolkitWindow(invoke_, w, [](GtkWindow* window, GdkWindow*) {
    // Must be off before the show, which maps the window, and goes back on so that later shows may
    // take the focus.
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_set_focus_on_map(window, TRUE);
    return base::okStatus();
  });
}

base::Status GtkNativeWindow::restack(WindowHandle w, ZOrder z) {
  return onToolkitWindow(invoke_, w, [z](GtkWindow* window, GdkWindow* gdkWindow) {
    setKeepAbove(window, z);
    if (z != ZOrder::NotTopmost) gdk_window_raise(gdkWindow);
    return base::okStatus();
  });
}

void GtkNativeWindow::forceActivate(WindowHandle w) {
  (void)onToolkitWindow(invoke_, w, [](GtkWindow* window, GdkWindow* gdkWindow) {
    gtk_widget_show(GTK_WIDGET(window));
    // A real time stamp: window managers refuse a focus request without one.
    gtk_window_present_with_time(window, gdk_x11_get_server_time(gdkWindow));
    return base::okStatus();
  });
}

base::Status GtkNativeWindow::setShape(WindowHandle w, const Region& region) {
  if (!x_.hasShape()) return Error("the X server has no SHAPE 1.1 extension");
  std::vector<xcb_rectangle_t> rects;
  rects.reserve(region.size());
  for (const Rect& r : region) {
    // An inverted rectangle would wrap in the unsigned casts below, a width of -1 becoming 65535.
    // If nothing remains, the bounding shape is empty and the window shows nothing.
    if (r.empty()) continue;
    rects.push_back(xcb_rectangle_t{static_cast<std::int16_t>(r.Left), static_cast<std::int16_t>(r.Top),
                                    static_cast<std::uint16_t>(r.width()), static_cast<std::uint16_t>(r.height())});
  }
  return x_.check(xcb_shape_rectangles_checked(x_.raw(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                               XCB_CLIP_ORDERING_UNSORTED, w, 0, 0,
                                               static_cast<std::uint32_t>(rects.size()), rects.data()));
}

base::Status GtkNativeWindow::setIcons(WindowHandle w, const std::vector<std::string>& pngImages) {
  return onToolkitWindow(invoke_, w, [&](GtkWindow* window, GdkWindow*) -> base::Status {
    GList* icons = nullptr;
    base::Status status;
    for (const std::string& png : pngImages) {
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
      GError* error = nullptr;
      const bool written =
          gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error);
      // After a failed write the loader is still closed, as it must be before its release, but
      // without collecting an error; the status then carries the general text below.
      if (!written && error != nullptr) {
        g_error_free(error);
        error = nullptr;
      }
      const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
      GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
      if (pixbuf != nullptr) {
        // The loader owns the pixbuf and is released at the end of this pass, so the list takes
        // its own reference.
        icons = g_list_append(icons, g_object_ref(pixbuf));
      } else if (status.ok()) {
        status = Error(error != nullptr ? error->message : "the icon image does not decode");
      }
      if (error != nullptr) g_error_free(error);
      g_object_unref(loader);
    }
    // All or nothing: one image that fails keeps the window's present icons, and the first failure
    // is the one reported.
    if (status.ok()) gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
    return status;
  });
}

base::Result<double> GtkNativeWindow::scale(WindowHandle w) {
  constexpr auto kKeepScale = std::chrono::milliseconds(500);
  const auto now = std::chrono::steady_clock::now();
  {
    // The lock covers only the kept value, not the wait for the main loop, so other threads are
    // not held up. One slot serves all windows; asking for two in turn refreshes it each time.
    std::lock_guard<std::mutex> lock(keptScaleMu_);
    if (keptScale_.window == w && now - keptScale_.at < kKeepScale) return keptScale_.value;
  }
  double s = 0;
  auto st = onToolkitWindow(invoke_, w, [&](GtkWindow*, GdkWindow* gdkWindow) {
    s = gdk_window_get_scale_factor(gdkWindow);
    return base::okStatus();
  });
  // A failure is not kept, so the next call asks again.
  if (!st.ok()) return st.error();
  std::lock_guard<std::mutex> lock(keptScaleMu_);
  keptScale_ = KeptScale{w, s, now};
  return s;
}

double GtkNativeWindow::deviceScale() {
  if (const int known = deviceScale_.load(); known > 0) return known;
  int s = 0;
  const bool ran = invoke_([&] {
    if (GdkScreen* screen = gdk_screen_get_default(); screen != nullptr) {
      s = gdk_window_get_scale_factor(gdk_screen_get_root_window(screen));
    }
  });
  // The fallback of 1 is not stored, so a call made before the toolkit answers does not fix the
  // scale for later ones.
  if (!ran || s <= 0) return 1;
  deviceScale_ = s;
  return s;
}

}  // namespace vellomar::platform::x11
