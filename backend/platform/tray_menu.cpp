/*
 * Runs a popup menu on the toolkit's thread and hands the chosen command to whoever holds the
 * future from popup. popup passes a job to the invoker that closes the previous menu, builds a new
 * one and keeps its record in shown_. The item signal then stores the choice and the closing
 * signal fulfils the promise. Widgets are destroyed from an idle callback, after the signal that
 * ended them has returned. The job captures locals by reference, so it relies on the invoker
 * finishing before it returns.
 */
#include "platform/tray_menu.h"

#include <gtk/gtk.h>

#include <mutex>

#include "platform/window_class.h"

namespace vellomar::platform {

// One open menu: the chosen id and the promise that "selection-done"
// fulfils. "activate" of an item comes before "selection-done", so the
// choice is known when the menu reports that it is done.
struct TrayMenu::Shown {
  GtkWidget* menu = nullptr;
  int chosen = 0;
  std::promise<int> done;
  bool finished = false;

  // Several paths can end the same menu: the signal, closeShown, a failed popup or an invoker that
  // did not run. The flag lets the first one win, because a second set_value on a promise throws.
  void finish() {
    if (finished) return;
    finished = true;
    done.set_value(chosen);
  }
};

namespace {

using Shown = TrayMenu::Shown;

// The popup's own X window carries the tray's class instead of the
// program's, so that lookups of the program's windows by class never find
// it.
void setTrayWindowClass(GtkWidget* menu) {
  GtkWidget* top = gtk_widget_get_toplevel(menu);
  // Before realizing there is no GdkWindow to put the property on. This also has to come before
  // the popup, so that the window never appears with the program's class.
  gtk_widget_realize(top);
  GdkWindow* window = gtk_widget_get_window(top);
  if (window == nullptr) return;
  const std::string value = encodeWmClass("vellomar", "VellomarTrayMessageWindow");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_property_change(window, gdk_atom_intern_static_string("WM_CLASS"), gdk_atom_intern_static_string("STRING"), 8,
                      GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(value.data()),
                      static_cast<int>(value.size()));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

GdkEvent* triggerEvent(GdkWindow* root, std::uint32_t time) {
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
  event->button.window = GDK_WINDOW(g_object_ref(root));
  event->button.time = time;
  event->button.button = 3;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(root));
  if (seat != nullptr) gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  return event;
}

void onActivate(GtkMenuItem* item, gpointer data) {
  static_cast<Shown*>(data)->chosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "vellomar-command"));
}

gboolean destroyLater(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  g_object_unref(widget);
  return G_SOURCE_REMOVE;
}

void onSelectionDone(GtkMenuShell* shell, gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  shown->finish();
  // The shell is still emitting this signal, so destruction waits for the idle loop. The extra
  // reference keeps the widget alive until destroyLater releases it.
  g_idle_add(&destroyLater, g_object_ref(shell));
}

GtkWidget* buildMenu(Shown* shown) {
  GtkWidget* menu = gtk_menu_new();
  for (const TrayMenuEntry& entry : trayMenuEntries()) {
    GtkWidget* item = entry.id == 0 ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
    if (entry.id != 0) {
      g_object_set_data(G_OBJECT(item), "vellomar-command", GINT_TO_POINTER(entry.id));
      g_signal_connect(item, "activate", G_CALLBACK(onActivate), shown);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  g_signal_connect(menu, "selection-done", G_CALLBACK(onSelectionDone), shown);
  gtk_widget_show_all(menu);
  return menu;
}

}  // namespace

const std::vector<TrayMenuEntry>& trayMenuEntries() {
  static const std::vector<TrayMenuEntry> entries = {
      {1002, "Toggle Desktop Icons"}, {1001, "Open Vellomar"}, {0, ""}, {1003, "Quit Vellomar"}};
  return entries;
}

std::string themeApplicationIconPng(const MainThreadInvoker& invoke, int side) {
  std::string png;
  invoke([&] {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (theme == nullptr) return;
    GError* err = nullptr;
    GdkPixbuf* icon =
        gtk_icon_theme_load_icon(theme, "application-x-executable", side, GTK_ICON_LOOKUP_FORCE_SIZE, &err);
    // A GError pointer must be null before it is passed on again, and the save below reuses it. A
    // failure at either step leaves the string empty.
    g_clear_error(&err);
    if (icon == nullptr) return;
    gchar* bytes = nullptr;
    gsize length = 0;
    if (gdk_pixbuf_save_to_buffer(icon, &bytes, &length, "png", &err, nullptr)) png.assign(bytes, length);
    g_free(bytes);
    g_clear_error(&err);
    g_object_unref(icon);
  });
  return png;
}

TrayMenu::~TrayMenu() { popdown(); }

std::future<int> TrayMenu::popup(int rootX, int rootY, std::uint32_t time) {
  auto shown = std::make_shared<Shown>();
  std::future<int> result = shown->done.get_future();
  const bool ran = invoke_([&] {
    closeShown();
    GdkWindow* root = gdk_get_default_root_window();
    if (root == nullptr) {
      shown->finish();
      return;
    }
    shown->menu = buildMenu(shown.get());
    // The widget holds the record its signals write to.
    g_object_set_data_full(G_OBJECT(shown->menu), "vellomar-shown", new std::shared_ptr<Shown>(shown),
                           [](gpointer p) { delete static_cast<std::shared_ptr<Shown>*>(p); });
    setTrayWindowClass(shown->menu);
    const GdkRectangle at{rootX, rootY, 1, 1};
    GdkEvent* trigger = triggerEvent(root, time);
    gtk_menu_popup_at_rect(GTK_MENU(shown->menu), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_SOUTH_WEST, trigger);
    gdk_event_free(trigger);
    // The choice is still 0 here, so the caller's future reads as dismissed. shown_ stays empty
    // because nothing is open.
    if (!gtk_widget_get_visible(shown->menu)) {
      shown->finish();  // the menu could not grab the pointer
      g_idle_add(&destroyLater, g_object_ref(shown->menu));
      return;
    }
    shown_ = shown;
  });
  if (!ran) shown->finish();
  return result;
}

void TrayMenu::closeShown() {
  // A finished record may point at a menu already destroyed, so the flag is tested before the
  // widget is touched. An open menu is finished here directly, without waiting for its closing
  // signal.
  if (shown_ && !shown_->finished) {
    gtk_menu_popdown(GTK_MENU(shown_->menu));
    shown_->finish();
    g_idle_add(&destroyLater, g_object_ref(shown_->menu));
  }
  shown_.reset();
}

void TrayMenu::popdown() {
  invoke_([this] { closeShown(); });
}

}  // namespace vellomar::platform
