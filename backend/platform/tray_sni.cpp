/*
 * Publishes a tray icon on the session bus as a StatusNotifierItem with a dbusmenu menu, and turns
 * the panel's calls into tray events. runItem owns the whole life of an item: it exports both
 * objects, claims a bus name, watches for the panel's watcher and runs a main loop until the stop
 * descriptor becomes readable. Registration happens once both the name and the watcher are
 * present, and is repeated when the watcher comes back. The callbacks share one Item on runItem's
 * stack and run on its thread, so the fields have no lock, and teardown must drain outstanding
 * calls before that Item goes away.
 */
#include "platform/tray_sni.h"

#include <cairo.h>
#include <glib-unix.h>
#include <unistd.h>

#include <atomic>

#include "base/log.h"
#include "platform/session_bus.h"
#include "platform/tray_icon.h"
#include "platform/tray_menu.h"
#include "platform/tray_x11.h"
#include "platform/window_icon.h"

namespace vellomar::platform::tray_sni {
namespace {

using base::Error;

// In dbusmenu 0 is the root, while trayMenuEntries uses 0 for a separator, so a separator goes out
// under this id instead. The mapping leaves room for one separator; a second would share the id.
constexpr int kSeparatorId = 1;  // no command has it
// Constant because the entries are fixed for the life of the process. A menu that changes would
// need a growing revision and a LayoutUpdated signal, or hosts could keep showing their old
// layout.
constexpr guint kMenuRevision = 1;

// GDBus checks incoming calls against this description before the handlers see them, so the names
// and types here must agree with onItemProperty and onItemMethod. A property added here also needs
// a branch there, or reading it ends in the unknown-property error.
constexpr const char* kItemXml =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionMovieName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/>"
    "<arg name='orientation' type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewAttentionIcon'/>"
    "<signal name='NewOverlayIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg name='status' type='s'/></signal>"
    "</interface></node>";

// onMenuMethod treats whatever its named branches do not match as AboutToShowGroup. A method added
// to this description therefore needs its own branch, or it would be answered with that method's
// two arrays.
constexpr const char* kMenuXml =
    "<node><interface name='com.canonical.dbusmenu'>"
    "<property name='Version' type='u' access='read'/>"
    "<property name='TextDirection' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconThemePath' type='as' access='read'/>"
    "<method name='GetLayout'><arg type='i' name='parentId' direction='in'/>"
    "<arg type='i' name='recursionDepth' direction='in'/><arg type='as' name='propertyNames' direction='in'/>"
    "<arg type='u' name='revision' direction='out'/><arg type='(ia{sv}av)' name='layout' direction='out'/></method>"
    "<method name='GetGroupProperties'><arg type='ai' name='ids' direction='in'/>"
    "<arg type='as' name='propertyNames' direction='in'/>"
    "<arg type='a(ia{sv})' name='properties' direction='out'/></method>"
    "<method name='GetProperty'><arg type='i' name='id' direction='in'/><arg type='s' name='name' direction='in'/>"
    "<arg type='v' name='value' direction='out'/></method>"
    "<method name='Event'><arg type='i' name='id' direction='in'/><arg type='s' name='eventId' direction='in'/>"
    "<arg type='v' name='data' direction='in'/><arg type='u' name='timestamp' direction='in'/></method>"
    "<method name='EventGroup'><arg type='a(isvu)' name='events' direction='in'/>"
    "<arg type='ai' name='idErrors' direction='out'/></method>"
    "<method name='AboutToShow'><arg type='i' name='id' direction='in'/>"
    "<arg type='b' name='needUpdate' direction='out'/></method>"
    "<method name='AboutToShowGroup'><arg type='ai' name='ids' direction='in'/>"
    "<arg type='ai' name='updatesNeeded' direction='out'/><arg type='ai' name='idErrors' direction='out'/></method>"
    "<signal name='ItemsPropertiesUpdated'><arg type='a(ia{sv})' name='updatedProps'/>"
    "<arg type='a(ias)' name='removedProps'/></signal>"
    "<signal name='LayoutUpdated'><arg type='u' name='revision'/><arg type='i' name='parent'/></signal>"
    "<signal name='ItemActivationRequested'><arg type='i' name='id'/><arg type='u' name='timestamp'/></signal>"
    "</interface></node>";

// The menu's ids: the root, the entries' command ids and the separator's.
bool isMenuId(int id) {
  if (id == 0) return true;
  for (const TrayMenuEntry& entry : trayMenuEntries()) {
    if ((entry.id == 0 ? kSeparatorId : entry.id) == id) return true;
  }
  return false;
}

// Returns a floating variant, which the containers it is put in take over. An id outside the menu
// gives an empty dictionary rather than an error, so callers that must tell the two apart ask
// isMenuId.
GVariant* itemProperties(int id) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else if (id == kSeparatorId) {
    g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
  } else {
    for (const TrayMenuEntry& entry : trayMenuEntries()) {
      if (entry.id == id) g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(entry.text.c_str()));
    }
  }
  return g_variant_builder_end(&props);
}

// The menu is one level deep, so only the root can have children and the recursion ends after one
// step. For the root with children the result is node 0 holding 1002, 1001, 1 and 1003 in that
// order, where 1 is the separator. An item without children still carries an empty array, because
// the signature requires one.
GVariant* layoutNode(int id, bool withChildren) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == 0 && withChildren) {
    for (const TrayMenuEntry& entry : trayMenuEntries()) {
      g_variant_builder_add(&children, "v", layoutNode(entry.id == 0 ? kSeparatorId : entry.id, false));
    }
  }
  return g_variant_new("(i@a{sv}av)", id, itemProperties(id), &children);
}

// A cairo image's pixels (native-endian, premultiplied) as ARGB32 bytes in
// network order with straight alpha.
GVariant* pixmapOf(cairo_surface_t* image) {
  // Drawing that cairo still holds back has to reach the memory before it is read directly.
  cairo_surface_flush(image);
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // Rows start a stride apart, which can be more than width times 4 bytes, so each row's address
    // is computed from the stride and the padding never reaches the output.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      const unsigned a = p >> 24;
      // Undoes the premultiplication with rounding to nearest. For the pixel 0x80400000, alpha is
      // 128 and red 64, so red becomes (64 * 255 + 64) / 128 = 128 and the bytes are 80 80 00 00.
      // Alpha 0 is handled apart to avoid dividing by zero. A premultiplied channel is at most
      // alpha, which keeps the result within 255.
      auto straight = [a](unsigned c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
      bytes.push_back(static_cast<char>(a));
      bytes.push_back(static_cast<char>(straight((p >> 16) & 0xFF)));
      bytes.push_back(static_cast<char>(straight((p >> 8) & 0xFF)));
      bytes.push_back(static_cast<char>(straight(p & 0xFF)));
    }
  }
  // The array is copied into the variant, so the local string may go out of scope and the caller
  // may destroy the surface.
  GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
  return g_variant_new("(ii@ay)", width, height, pixels);
}

// The item on the bus: its exported objects, its name and the watcher.
struct Item {
  GDBusConnection* bus = nullptr;
  std::string name;
  std::string tooltip;
  // Borrowed from runItem's caller, who must keep the hooks alive until runItem returns.
  const ItemHooks* hooks = nullptr;
  GCancellable* cancel = nullptr;
  // Registration calls whose reply callback has not run yet. Each holds a raw pointer to this
  // Item, so runItem does not return before the count is back to 0.
  int pendingCalls = 0;
  bool nameOwned = false;
  bool watcherUp = false;
  bool registered = false;

  // Reports changes only. A watcher that vanishes before registration succeeded, or a name lost
  // after the watcher has gone, causes no second "false".
  void setRegistered(bool now) {
    if (registered == now) return;
    registered = now;
    if (hooks->onRegistered) hooks->onRegistered(now);
  }
};

void onRegisterReply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* item = static_cast<Item*>(data);
  // Counted down before the result is looked at, so that success, failure and cancellation all
  // release the teardown loop in runItem.
  --item->pendingCalls;
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
  if (reply == nullptr) {
    // Cancellation comes from runItem's own teardown and is no failure to report.
    const bool cancelled = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const std::string text = takeGError(err);
    if (!cancelled) base::log::warn("failed to register the tray icon with the panel: " + text);
    return;
  }
  g_variant_unref(reply);
  item->setRegistered(true);
}

// Registers once the name is ours and a watcher is there to take it.
void registerWhenReady(Item* item) {
  // The name and the watcher can turn up in either order, and both callbacks come here. If the
  // watcher is first, its call returns at this line and the later onNameAcquired sends the
  // request. A watcher that restarts comes through again with the name still owned, so the icon is
  // registered anew.
  if (!item->nameOwned || !item->watcherUp) return;
  ++item->pendingCalls;
  g_dbus_connection_call(item->bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", item->name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                         item->cancel, &onRegisterReply, item);
}

void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* item = static_cast<Item*>(data);
  item->watcherUp = true;
  registerWhenReady(item);
}

void onWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* item = static_cast<Item*>(data);
  item->watcherUp = false;
  item->setRegistered(false);
}

void onNameAcquired(GDBusConnection*, const gchar*, gpointer data) {
  auto* item = static_cast<Item*>(data);
  item->nameOwned = true;
  registerWhenReady(item);
}

void onNameLost(GDBusConnection*, const gchar*, gpointer data) {
  auto* item = static_cast<Item*>(data);
  // GIO also calls this handler when the name could not be acquired in the first place. The
  // warning is for a name that was held and then lost.
  if (item->nameOwned) base::log::warn("failed to keep the tray icon's name on the session bus");
  item->nameOwned = false;
  item->setRegistered(false);
}

// Runs on runItem's thread. A primary click is queued for the tray's consumer, and each method
// gets an empty reply so that the caller is not left waiting for a timeout.
void onItemMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* item = static_cast<Item*>(data);
  if (g_strcmp0(method, "Activate") == 0) {
    gint32 x = 0;
    gint32 y = 0;
    g_variant_get(params, "(ii)", &x, &y);
    item->hooks->events->tryPush(activateEvent(x, y));
  }
  // A host that shows the exported menu never asks for ContextMenu; the
  // secondary click and the wheel do nothing, as on the icon today.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* emptyPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// GDBus takes over the returned floating variant. Returning null is allowed only with the error
// set, which is why the fall-through at the end fills it in.
GVariant* onItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                         gpointer data) {
  auto* item = static_cast<Item*>(data);
  const std::string p = name;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string("vellomar");
  if (p == "Title") return g_variant_new_string(item->tooltip.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (p == "IconPixmap") return iconPixmaps();
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return emptyPixmaps();
  // The fields are icon name, icon pixmaps, title and text. The tooltip goes into the title and
  // the rest stays empty.
  if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", emptyPixmaps(), item->tooltip.c_str(), "");
  // False tells the host that the item has an action of its own, so a primary click arrives as
  // Activate instead of opening the menu.
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

void returnUnknownId(GDBusMethodInvocation* invocation, int id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu item %d", id);
}

// Events that menuEvent does not translate, such as hovering, are dropped here without an error to
// the host.
void pushMenuEvent(const Item& item, int id, const char* eventId) {
  if (auto event = menuEvent(id, eventId)) item.hooks->events->tryPush(*event);
}

void onMenuMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                  GDBusMethodInvocation* invocation, gpointer data) {
  auto* item = static_cast<Item*>(data);
  const std::string m = method;
  if (m == "GetLayout") {
    gint32 parent = 0;
    gint32 depth = 0;
    // The null pointer skips the list of wanted property names, so the answer carries the full
    // set.
    g_variant_get(params, "(ii@as)", &parent, &depth, nullptr);
    if (!isMenuId(parent)) return returnUnknownId(invocation, parent);
    // Any depth other than 0 gives the same answer, since there is just one level below the root.
    // A depth of 1 and the unlimited -1 both list the four entries.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u@(ia{sv}av))", kMenuRevision, layoutNode(parent, depth != 0)));
  } else if (m == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    g_variant_get(params, "(ai@as)", &ids, nullptr);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      // Unknown ids are left out of the reply, so one stale id does not spoil the answer for the
      // others.
      if (isMenuId(id)) g_variant_builder_add(&out, "(i@a{sv})", id, itemProperties(id));
    }
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  } else if (m == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    // The dictionary arrives floating, and sinking it gives this function a reference it can
    // release after the lookup. The value found has its own reference, so it outlives the
    // dictionary.
    GVariant* props = g_variant_ref_sink(itemProperties(id));
    GVariant* value = isMenuId(id) ? g_variant_lookup_value(props, name, nullptr) : nullptr;
    g_variant_unref(props);
    // A known item without the requested property ends here too, and gets the same error as an
    // unknown id.
    if (value == nullptr) return returnUnknownId(invocation, id);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    // The value was not floating, so the reply took a reference of its own and the one from the
    // lookup is still ours to drop.
    g_variant_unref(value);
  } else if (m == "Event") {
    gint32 id = 0;
    const gchar* eventId = nullptr;
    // The event id is borrowed from params and stays valid while params does. The event's data and
    // timestamp are skipped.
    g_variant_get(params, "(i&s@vu)", &id, &eventId, nullptr, nullptr);
    pushMenuEvent(*item, id, eventId);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (m == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const gchar* eventId = nullptr;
    // The loop form manages the storage of the previous round, so nothing is freed by hand.
    // Unknown ids are collected for the reply while the remaining events are still delivered.
    while (g_variant_iter_loop(events, "(i&svu)", &id, &eventId, nullptr, nullptr)) {
      if (isMenuId(id)) {
        pushMenuEvent(*item, id, eventId);
      } else {
        g_variant_builder_add(&errors, "i", id);
      }
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
  } else if (m == "AboutToShow") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else {  // AboutToShowGroup: the menu never changes
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                    g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  }
}

GVariant* onMenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                         gpointer) {
  const std::string p = name;
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

// The descriptor is not read, so it stays readable for whoever else waits on it. Removing the
// source keeps it from firing again.
gboolean onStop(gint, GIOCondition, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

// Each item of the process has a name of its own.
std::string itemBusName() {
  // The serial is atomic because items may be started from different threads. In process 4242 the
  // first item is org.kde.StatusNotifierItem-4242-1 and the next ends in -2.
  static std::atomic<int> serial{0};
  return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
}

// Returns the registration id, or 0 with err set. GDBus keeps the raw vtable and item pointers, so
// both must last until the object is unregistered.
guint exportObject(GDBusConnection* bus, const char* xml, const char* path, const GDBusInterfaceVTable* vtable,
                   Item* item, GError** err) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, err);
  if (node == nullptr) return 0;
  const guint id = g_dbus_connection_register_object(bus, path, node->interfaces[0], vtable, item, nullptr, err);
  // The registration holds its own reference to the interface description, so the parsed tree can
  // go.
  g_dbus_node_info_unref(node);
  return id;
}

}  // namespace

TrayEvent activateEvent(int x, int y) {
  // A click at (0, 0) counts as one without a position and gets an empty rectangle. Other points
  // become the centre of a square: with half side h, (500, 10) gives the origin (500 - h, 10 - h)
  // and sides of 2h.
  if (x == 0 && y == 0) return TrayEvent{kTrayOpenMain, Rect{}};
  return TrayEvent{kTrayOpenMain, rectOfSize(x - kClickHalfSide, y - kClickHalfSide, 2 * kClickHalfSide,
                                             2 * kClickHalfSide)};
}

// Gives a value only for a "clicked" event whose id trayEventForCommand maps to a non-empty type.
// The rectangle stays empty because a menu choice has no click position.
std::optional<TrayEvent> menuEvent(int id, const std::string& eventId) {
  if (eventId != "clicked") return std::nullopt;
  std::string type = trayEventForCommand(id);
  if (type.empty()) return std::nullopt;
  return TrayEvent{std::move(type), Rect{}};
}

GVariant* menuLayout() { return layoutNode(0, true); }

// Offers each image of the icon file that can be decoded, so that the host can pick a size. An
// unreadable file gives an empty array of the right type, and an image that fails to decode is
// skipped without losing the others.
GVariant* iconPixmaps() {
  GVariantBuilder out;
  g_variant_builder_init(&out, G_VARIANT_TYPE("a(iiay)"));
  auto images = parseIco(trayIconFile());
  if (images.ok()) {
    for (const IcoImage& image : *images) {
      cairo_surface_t* pixels = tray_x11::decodePng(image.png);
      if (pixels == nullptr) continue;
      g_variant_builder_add_value(&out, pixmapOf(pixels));
      cairo_surface_destroy(pixels);
    }
  }
  return g_variant_builder_end(&out);
}

// A session bus that cannot be opened counts as no watcher. The answer holds for this moment only,
// which is why a running item keeps its own watch.
bool watcherPresent() {
  auto bus = openSessionBus();
  return bus.ok() && busNameHasOwner(bus->get(), kWatcherName);
}

// Blocks the calling thread until stopFd becomes readable or setup fails. The promise is fulfilled
// once on each path. Success means that the objects are exported and the loop is about to run;
// whether the panel accepted the icon is told later through onRegistered.
void runItem(const std::string& tooltip, int stopFd, const ItemHooks& hooks, std::promise<base::Status>& started) {
  auto opened = openSessionBus();
  if (!opened.ok()) {
    started.set_value(Error::wrap("Shell_NotifyIconW(NIM_ADD) failed: %w", opened.error()));
    return;
  }
  GMainContext* context = g_main_context_new();
  // GIO delivers callbacks to the context that is the thread's default when the object, name or
  // watch is set up. This must therefore precede those calls, or the callbacks would run outside
  // this loop.
  g_main_context_push_thread_default(context);
  Item item;
  item.bus = opened->get();
  item.name = itemBusName();
  item.tooltip = tooltip;
  item.hooks = &hooks;
  item.cancel = g_cancellable_new();

  static const GDBusInterfaceVTable itemVtable = {&onItemMethod, &onItemProperty, nullptr, {}};
  static const GDBusInterfaceVTable menuVtable = {&onMenuMethod, &onMenuProperty, nullptr, {}};
  GError* err = nullptr;
  const guint itemObject = exportObject(item.bus, kItemXml, kItemPath, &itemVtable, &item, &err);
  // Skipped when the first export failed, because err is already set then and must not be passed
  // on again. A menuObject of 0 thus stands for either failure.
  const guint menuObject = itemObject == 0 ? 0 : exportObject(item.bus, kMenuXml, kMenuPath, &menuVtable, &item, &err);
  guint owner = 0;
  guint watch = 0;
  if (menuObject == 0) {
    started.set_value(Error::wrap("Shell_NotifyIconW(NIM_ADD) failed: %w", Error(takeGError(err))));
  } else {
    // The objects are exported before the name is claimed, so a host that sees the name can query
    // them at once.
    owner = g_bus_own_name_on_connection(item.bus, item.name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                         &onNameAcquired, &onNameLost, &item, nullptr);
    watch = g_bus_watch_name_on_connection(item.bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, &onWatcherAppeared,
                                           &onWatcherVanished, &item, nullptr);
    started.set_value(base::okStatus());
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GSource* stop = g_unix_fd_source_new(stopFd, G_IO_IN);
    g_source_set_callback(stop, G_SOURCE_FUNC(&onStop), loop, nullptr);
    // If the descriptor is already readable, the loop ends on its first rounds, so a stop
    // requested before this point is not missed.
    g_source_attach(stop, context);
    g_main_loop_run(loop);
    g_source_destroy(stop);
    g_source_unref(stop);
    g_main_loop_unref(loop);
  }

  // Sources of new work go first: without the watch and the name, no callback can start another
  // registration. The zero checks let the failed setup share this path.
  if (watch != 0) g_bus_unwatch_name(watch);
  if (owner != 0) g_bus_unown_name(owner);
  if (menuObject != 0) g_dbus_connection_unregister_object(item.bus, menuObject);
  if (itemObject != 0) g_dbus_connection_unregister_object(item.bus, itemObject);
  // Cancelling makes a pending registration finish soon instead of running into its 10 second
  // timeout. The loop then blocks in the context until each reply callback has run, because those
  // callbacks write to the Item on this stack.
  g_cancellable_cancel(item.cancel);
  while (item.pendingCalls > 0) g_main_context_iteration(context, TRUE);
  // The hook hears of the end here if the icon was still registered, while the hooks and the Item
  // are both valid.
  item.setRegistered(false);
  // The connection is released while the context still exists, and the loop after it runs whatever
  // is left queued there without blocking.
  opened->reset();
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_object_unref(item.cancel);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace vellomar::platform::tray_sni
