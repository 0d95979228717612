// The tray icon as an item on the session bus. The mapping of the host's
// calls to events needs no bus; the item itself is checked on a private
// bus (dbus-run-session) against a stand-in of the panel's watcher and host
// that records the item, reads it, clicks it and restarts.
#include <gio/gio.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bus_test_support.h"
#include "platform/main_thread.h"
#include "platform/tray_manager.h"
#include "platform/tray_sni.h"
#include "platform/window_icon.h"

namespace vellomar::platform {
namespace {

using namespace std::chrono_literals;
using testing::BusPeer;
using testing::waitUntil;

// ---- the mapping ---------------------------------------------------------------

TEST(StatusNotifierMapping, ActivationOpensTheMainViewWithASquareAroundThePoint) {
  // (0, 0) alone counts as no point: (5, 0) still gets its square, and its edges go negative (5 -
  // 12 = -7, 0 - 12 = -12) because nothing is clamped to the screen.
  struct Case {
    int x, y;
    Rect want;
  };
  const Case cases[] = {
      {100, 200, Rect{88, 188, 112, 212}},
      {0, 0, Rect{}},  // a host that knows no point
      {5, 0, Rect{-7, -12, 17, 12}},
      {1919, 1079, Rect{1907, 1067, 1931, 1091}},
  };
  for (const Case& c : cases) {
    const TrayEvent event = tray_sni::activateEvent(c.x, c.y);
    EXPECT_EQ(event.Type, kTrayOpenMain);
    EXPECT_EQ(event.IconRect, c.want) << c.x << "," << c.y;
  }
}

// The id and the event name must both fit. 1003 quits on "clicked" but gives nothing on "hovered",
// while the root, the separator and an unknown id give nothing even when clicked.
TEST(StatusNotifierMapping, MenuClicksGiveTheirEventsAndNothingElseDoes) {
  struct Case {
    int id;
    const char* eventId;
    const char* want;  // null: no event
  };
  const Case cases[] = {
      {1001, "clicked", kTrayOpenMain},
      {1002, "clicked", kTrayToggleDesktopIcons},
      {1003, "clicked", kTrayQuit},
      {1003, "hovered", nullptr},
      {1001, "opened", nullptr},
      {0, "clicked", nullptr},  // the root
      {1, "clicked", nullptr},  // the separator
      {4242, "clicked", nullptr},
  };
  for (const Case& c : cases) {
    auto event = tray_sni::menuEvent(c.id, c.eventId);
    if (c.want == nullptr) {
      EXPECT_FALSE(event.has_value()) << c.id << " " << c.eventId;
    } else {
      // Has to be an ASSERT: the next lines dereference the optional.
      ASSERT_TRUE(event.has_value()) << c.id << " " << c.eventId;
      EXPECT_EQ(event->Type, c.want);
      // A menu choice carries no point, so its rectangle stays all zero, unlike that of an
      // activation.
      EXPECT_EQ(event->IconRect, Rect{});
    }
  }
}

// The labels of a layout's children in order; "-" for a separator.
std::vector<std::string> childLabels(GVariant* layout) {
  std::vector<std::string> labels;
  // Index 2 of (ia{sv}av) is the array of children. Each child is boxed in a variant, so it is
  // unwrapped first; its properties are then at index 1 of the inner tuple.
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    GVariant* props = g_variant_get_child_value(child, 1);
    const gchar* text = nullptr;
    // "&s" lends a pointer into props instead of copying, so the text must be stored in labels
    // before props is released below. A child with neither a label nor the separator type adds
    // nothing, which leaves the list short and fails the comparison.
    if (g_variant_lookup(props, "label", "&s", &text)) {
      labels.emplace_back(text);
    } else if (g_variant_lookup(props, "type", "&s", &text) && g_strcmp0(text, "separator") == 0) {
      labels.emplace_back("-");
    }
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  return labels;
}

TEST(StatusNotifierMapping, TheMenuLayoutHasTheThreeEntriesAndTheSeparator) {
  // The layout arrives as a floating reference; sinking it makes this test the owner, which the
  // unref at the end matches.
  GVariant* layout = g_variant_ref_sink(tray_sni::menuLayout());
  EXPECT_EQ(childLabels(layout),
            (std::vector<std::string>{"Toggle Desktop Icons", "Open Vellomar", "-", "Quit Vellomar"}));
  g_variant_unref(layout);
}

TEST(StatusNotifierMapping, ThePixmapsAreTheIconSizesAsStraightArgbInNetworkOrder) {
  GVariant* pixmaps = g_variant_ref_sink(tray_sni::iconPixmaps());
  std::vector<int> sizes;
  for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
    gint32 width = 0;
    gint32 height = 0;
    GVariant* bytes = nullptr;
    // "@ay" hands out a new reference to the byte array, released at the end of each pass.
    g_variant_get_child(pixmaps, i, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(width, height);
    gsize length = 0;
    const auto* data = static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes, &length, 1));
    // Four bytes a pixel. This must stop the test on a mismatch, since the reads below index into
    // the data by the reported width and height.
    ASSERT_EQ(length, static_cast<gsize>(width) * height * 4);
    // The corner is clear; the centre is opaque and bluish (alpha first).
    EXPECT_EQ(data[0], 0);
    // Byte offset of the middle pixel: a side of 16 would give (8 * 16 + 8) * 4 = 544 of 1024
    // bytes. The byte there is the pixel's alpha.
    const unsigned char* centre = data + (static_cast<gsize>(height / 2) * width + width / 2) * 4;
    EXPECT_GT(centre[0], 200) << width;
    g_variant_unref(bytes);
    sizes.push_back(width);
  }
  g_variant_unref(pixmaps);
  // Compares order as well as content: the pixmaps must come in the order of kWindowIconSizes.
  EXPECT_EQ(sizes, std::vector<int>(std::begin(kWindowIconSizes), std::end(kWindowIconSizes)));
}

// ---- on a private bus ------------------------------------------------------------

constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

// The panel's watcher and host: records each item that registers.
class StandInWatcher {
 public:
  // The property setter is null because the XML declares its properties as read-only. The handlers
  // get `this` as their data, so the watcher must stay where it is while the object is exported.
  StandInWatcher() {
    static const GDBusInterfaceVTable vtable = {&onMethod, &onProperty, nullptr, {}};
    object_ = peer_.exportObject(kWatcherXml, "/StatusNotifierWatcher", &vtable, this);
  }
  // The unregistering is asked for in the destructor's body, ahead of the members' destruction,
  // because the handlers use mu_ and items_, which are destroyed before peer_.
  ~StandInWatcher() {
    if (object_ != 0) peer_.run([this] { g_dbus_connection_unregister_object(peer_.bus(), object_); });
  }

  // Coming up and going away only take and release the bus name. The exported object and the
  // recorded items stay, so a registration after a restart is added to the earlier ones.
  bool comeUp() { return peer_.requestName(tray_sni::kWatcherName); }
  void goAway() { peer_.releaseName(tray_sni::kWatcherName); }

  // Returns a copy made under the lock, so a test can look at the list while onMethod may be
  // adding to it.
  std::vector<std::string> items() {
    std::lock_guard<std::mutex> lock(mu_);
    return items_;
  }
  BusPeer& host() { return peer_; }

 private:
  // Records item registrations only; a host registration is accepted without effect. Both get a
  // reply, since a caller left without one would wait until its call timed out.
  static void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandInWatcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      std::lock_guard<std::mutex> lock(self->mu_);
      self->items_.emplace_back(service);
    }
    // A null value stands for the empty tuple, which fits methods declared without out arguments.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                              GError**, gpointer data) {
    auto* self = static_cast<StandInWatcher*>(data);
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    // What remains is RegisteredStatusNotifierItems, the only other property in kWatcherXml. The
    // explicit "as" type lets the builder end with an empty array before anything has registered.
    std::lock_guard<std::mutex> lock(self->mu_);
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const std::string& item : self->items_) g_variant_builder_add(&list, "s", item.c_str());
    return g_variant_builder_end(&list);
  }

  BusPeer peer_;
  // 0 means that the object is not exported, and the destructor then has nothing to withdraw.
  guint object_ = 0;
  std::mutex mu_;
  // Never cleared and never checked for duplicates, so a repeated registration shows up as a
  // second entry.
  std::vector<std::string> items_;
};

std::shared_ptr<TrayManager> newTray() {
  TrayOptions options;
  options.invoke = inlineInvoker();
  return NewTrayManager("Vellomar", std::move(options));
}

// A property of the item as the host reads it; null when it cannot.
GVariant* itemProperty(BusPeer& host, const std::string& item, const char* name) {
  GVariant* reply = host.call(item, tray_sni::kItemPath, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  // Unpacks the variant around the property and takes a reference of its own, so the value
  // outlives the reply. The caller must unref it.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

void callVoid(BusPeer& host, const std::string& item, const char* path, const char* iface, const char* method,
              GVariant* params) {
  GVariant* reply = host.call(item, path, iface, method, params);
  // A failed ASSERT here leaves only this helper: the test is marked as failed, but its following
  // lines still run.
  ASSERT_NE(reply, nullptr) << method << ": " << host.lastError;
  g_variant_unref(reply);
}

TEST(StatusNotifierBus, TheItemRegistersShowsItsPropertiesAndMenuAndTurnsCallsIntoEvents) {
  REQUIRE_PRIVATE_BUS();
  // The watcher must hold its name before Start(): without one the tray uses an X window instead,
  // as the last test shows.
  StandInWatcher watcher;
  ASSERT_TRUE(watcher.comeUp());
  auto tray = newTray();
  ASSERT_TRUE(tray->Start().ok());
  // Start() can return before the registration is done. The watcher's record and the tray's docked
  // state are kept on different sides of the bus, so both are waited for.
  ASSERT_TRUE(waitUntil([&] { return watcher.items().size() == 1 && tray->docked(); }));
  EXPECT_EQ(tray->window(), 0u) << "no XEmbed window beside the item";
  const std::string item = watcher.items()[0];
  BusPeer& host = watcher.host();

  GVariant* tip = itemProperty(host, item, "ToolTip");
  ASSERT_NE(tip, nullptr) << host.lastError;
  const gchar* title = nullptr;
  // The null arguments skip the icon name, the images and the text. The title points into tip and
  // must be compared before the unref.
  g_variant_get(tip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
  EXPECT_STREQ(title, "Vellomar");
  g_variant_unref(tip);
  GVariant* pixmaps = itemProperty(host, item, "IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  EXPECT_EQ(g_variant_n_children(pixmaps), std::size(kWindowIconSizes));
  g_variant_unref(pixmaps);
  GVariant* menuPath = itemProperty(host, item, "Menu");
  ASSERT_NE(menuPath, nullptr);
  EXPECT_STREQ(g_variant_get_string(menuPath, nullptr), tray_sni::kMenuPath);
  g_variant_unref(menuPath);

  // Parent 0 with depth -1 asks for the whole tree, and the empty list of names for all
  // properties. The reply has a revision number before the layout, hence child 1 below.
  GVariant* layout = host.call(item, tray_sni::kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(layout, nullptr) << host.lastError;
  GVariant* root = g_variant_get_child_value(layout, 1);
  EXPECT_EQ(childLabels(root),
            (std::vector<std::string>{"Toggle Desktop Icons", "Open Vellomar", "-", "Quit Vellomar"}));
  g_variant_unref(root);
  g_variant_unref(layout);

  callVoid(host, item, tray_sni::kItemPath, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 640, 12));
  auto opened = tray->Events().popFor(10s);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->Type, kTrayOpenMain);
  // Half side 12 around (640, 12): 640 - 12 = 628 and 640 + 12 = 652; 12 - 12 = 0 and 12 + 12 =
  // 24.
  EXPECT_EQ(opened->IconRect, (Rect{628, 0, 652, 24}));

  // The hover goes first and to another id than the click. Had it made an event, that event would
  // come out of the queue ahead of the quit, so no timed wait for an absence is needed.
  callVoid(host, item, tray_sni::kMenuPath, "com.canonical.dbusmenu", "Event",
           g_variant_new("(isvu)", 1002, "hovered", g_variant_new_int32(0), 0u));
  callVoid(host, item, tray_sni::kMenuPath, "com.canonical.dbusmenu", "Event",
           g_variant_new("(isvu)", 1003, "clicked", g_variant_new_int32(0), 0u));
  auto quit = tray->Events().popFor(10s);
  ASSERT_TRUE(quit.has_value());
  EXPECT_EQ(quit->Type, kTrayQuit) << "the hover gives nothing";
  EXPECT_EQ(quit->IconRect, Rect{});

  ASSERT_TRUE(tray->Stop().ok());
  EXPECT_TRUE(waitUntil([&] { return !busNameHasOwner(host.bus(), item.c_str()); })) << "the item leaves the bus";
  EXPECT_FALSE(tray->Events().pop().has_value()) << "the queue is closed";
}

TEST(StatusNotifierBus, TheItemRegistersAgainWhenTheWatcherComesBack) {
  REQUIRE_PRIVATE_BUS();
  StandInWatcher watcher;
  ASSERT_TRUE(watcher.comeUp());
  // Declared before the tray because the callback holds references to both, and locked because the
  // callback may come from the tray's thread.
  std::mutex mu;
  std::vector<bool> shown;
  TrayOptions options;
  options.invoke = inlineInvoker();
  options.onDocked = [&](bool docked) {
    std::lock_guard<std::mutex> lock(mu);
    shown.push_back(docked);
  };
  auto tray = NewTrayManager("Vellomar", std::move(options));
  ASSERT_TRUE(tray->Start().ok());
  ASSERT_TRUE(waitUntil([&] { return tray->docked(); }));

  watcher.goAway();  // the panel restarts
  // Waits until the loss is noticed before the watcher returns; otherwise the undocking might not
  // be reported, and the sequence checked at the end would differ.
  ASSERT_TRUE(waitUntil([&] { return !tray->docked(); }));
  ASSERT_TRUE(watcher.comeUp());
  ASSERT_TRUE(waitUntil([&] { return watcher.items().size() == 2 && tray->docked(); }));
  EXPECT_EQ(watcher.items()[0], watcher.items()[1]);
  ASSERT_TRUE(tray->Stop().ok());
  std::lock_guard<std::mutex> lock(mu);
  // Docked at the start, lost with the watcher, docked again on its return, and undocked by
  // Stop(). The last entry is why the list is read only after Stop().
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
}

TEST(StatusNotifierBus, WithoutAWatcherTheIconIsTheXEmbedOne) {
  REQUIRE_PRIVATE_BUS();
  auto tray = newTray();
  base::Status started = tray->Start();
  // The fallback needs an X display, so the expected outcome depends on the environment: a window
  // where there is one, an error from Start() where there is none. Stop() must succeed in both
  // cases, even after the failed start.
  if (std::getenv("DISPLAY") != nullptr) {
    ASSERT_TRUE(started.ok()) << started.error().text();
    EXPECT_NE(tray->window(), 0u);
  } else {
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().text().find("CreateWindowExW failed"), std::string::npos) << started.error().text();
  }
  ASSERT_TRUE(tray->Stop().ok());
}

}  // namespace
}  // namespace vellomar::platform
