// The real window shell under the test display (tools/test.sh runs the
// tests inside tools/with-display.sh: Xvfb, openbox, xcompmgr).
#include "windowshell/gtk_window_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "base/text.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tempdir.h"
#include "windowshell/embedded_files.h"
#include "windowshell/shell_test_harness.h"

// Last: Xlib's macros (Status, None, Bool, ...) would hide other names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtk/gtk.h>
#undef Status

namespace vellomar::windowshell {
namespace {

using namespace std::chrono_literals;
using testing_harness::eventually;
using testing_harness::Inbox;
using testing_harness::runWithDriver;
using testing_harness::testOptions;
using testing_support::TempDir;

// A connection of the test's own to the display, for looking at the
// shell's window from outside.
class XView {
 public:
  // XOpenDisplay(nullptr) takes the display named by DISPLAY and gives null when it cannot
  // connect. The query methods need an open connection, so dpy() lets a test check for one first.
  XView() : dpy_(XOpenDisplay(nullptr)) {}
  ~XView() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  Display* dpy() { return dpy_; }

  // Each call asks the server again, so polling it sees the window's current state. The struct
  // starts zeroed, which reads as an unmapped window of no size if the query fills nothing in.
  XWindowAttributes attributes(unsigned long w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, w, &a);
    return a;
  }
  // A text property of the window; "" when it has none.
  std::string textProperty(unsigned long w, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string out;
    // The length counts 32-bit units, so up to 4096 bytes are read. The first False leaves the
    // property in place, and AnyPropertyType accepts both STRING and UTF8_STRING values.
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, name, False), 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      // Only properties with 8-bit items are text, and for those the item count equals the byte
      // count. A property of another format comes back as "".
      if (format == 8) out.assign(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
    return out;
  }
  std::string windowClass(unsigned long w) {
    XClassHint hint{};
    std::string out;
    // XGetClassHint returns nonzero on success and allocates both strings, so the class is copied
    // before either is freed.
    if (XGetClassHint(dpy_, w, &hint) != 0) {
      out = hint.res_class != nullptr ? hint.res_class : "";
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    return out;
  }
  // The window's rectangle in root coordinates.
  std::array<int, 4> rect(unsigned long w) {
    const XWindowAttributes a = attributes(w);
    int x = 0;
    int y = 0;
    ::Window child = 0;
    // The position in the window's attributes is relative to its parent, and a window manager may
    // reparent the window into a frame. Translating the window's own (0, 0) to the root gives the
    // true screen position in either case.
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
  }
  // The screen's pixel at a root point as 0xRRGGBB.
  unsigned long pixel(int x, int y) {
    // Reading from the root window rather than the shell's window gives the colour that ends up on
    // the screen, after any compositor has blended the windows.
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr) return 0;
    // The mask keeps the three colour bytes and drops whatever the server puts above them, so
    // pixels compare equal by colour alone. A failed read returns 0, the same value as black.
    const unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }
  bool composited() {
    // By convention a compositing manager owns this selection for as long as it runs; the S0 names
    // screen 0. No owner means that nothing blends transparent windows.
    const Atom cm = XInternAtom(dpy_, "_NET_WM_CM_S0", False);
    return XGetSelectionOwner(dpy_, cm) != 0;
  }
  // The window manager keeps _NET_WM_STATE as a list of atoms on the window, so this reports what
  // it has applied, not merely what the shell has asked for.
  bool hasState(unsigned long w, const char* state) {
    const Atom prop = XInternAtom(dpy_, "_NET_WM_STATE", False);
    const Atom want = XInternAtom(dpy_, state, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy_, w, prop, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      // Xlib hands out 32-bit format items as an array of longs, even where a long has 64 bits.
      // Atom is an unsigned long, so the array can be read as atoms directly.
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == want;
      XFree(data);
    }
    return found;
  }

 private:
  Display* dpy_;
};

// An unset and an empty variable both fall back to "screenshots", relative to the working
// directory of the test run.
std::string screenshotDir() {
  const char* dir = std::getenv("VELLOMAR_SCREENSHOT_DIR");
  return dir != nullptr && *dir != '\0' ? dir : "screenshots";
}

// GTEST_SKIP returns from the function it stands in, so this has to be a macro expanded in the
// test body; in a helper function it would leave only the helper. The do/while makes it a single
// statement.
#define REQUIRE_DISPLAY()                                                      \
  do {                                                                         \
    if (!testing_harness::haveDisplay()) GTEST_SKIP() << "no DISPLAY to run on"; \
  } while (0)

// Wraps a plain string as a successful Result. Lambdas that return it get the Result type by
// deduction and need no written return type.
base::Result<std::string> result(std::string json) { return json; }

// Takes one window from hidden to shown, moved, resized, raised and hidden again. Each step is
// checked through a second X connection, so the test sees the server's state and not just the
// shell's own record.
TEST(GtkWindowShell, WindowIsHiddenTransparentAndSizedUnderTheWindowManager) {
  REQUIRE_DISPLAY();
  TempDir dir;
  GtkWindowShell shell;
  Inbox inbox;
  ShellOptions options = testOptions(dir.path());
  // This minimum of 100 by 80 is what the later setSize(10, 10) has to be held to.
  options.window.minWidth = 100;
  options.window.minHeight = 80;
  options.window.textProperties = {{"_VELLOMAR_TEST_MARK", "/run/test/vellomar"}};
  const auto st = runWithDriver(shell, std::move(options), inbox, [&](GtkWindowShell& s) {
    // The boot event shows that the page is running before the window is examined. A failed ASSERT
    // leaves only this lambda; the result of the run itself is checked after runWithDriver
    // returns.
    ASSERT_TRUE(inbox.next("test:boot"));
    XView x;
    ASSERT_NE(x.dpy(), nullptr);
    const unsigned long w = s.x11WindowId();
    ASSERT_NE(w, 0u);
    // Hidden at start, yet on the server and findable by its class.
    EXPECT_FALSE(s.isVisible());
    EXPECT_EQ(x.attributes(w).map_state, IsUnmapped);
    // A depth of 32 means a visual with an alpha channel; without one the page's transparent parts
    // could not show the desktop.
    EXPECT_EQ(x.attributes(w).depth, 32);
    EXPECT_EQ(x.windowClass(w), "VellomarTestShellWindow");
    EXPECT_EQ(x.textProperty(w, "_VELLOMAR_TEST_MARK"), "/run/test/vellomar");

    // The resize must take effect on a shown window under the window
    // manager, both ways, and stay within the minimum.
    s.setSize(320, 240);
    // Size and position are set while the window is still unmapped, so the checks below also show
    // that the window manager honours both when the window appears.
    s.setPosition(300, 200);
    s.showWithoutActivating();
    // The window manager maps, moves and resizes in its own time, so effects seen from the second
    // connection are polled for rather than checked once.
    EXPECT_TRUE(eventually([&] { return x.attributes(w).map_state == IsViewable; }));
    EXPECT_TRUE(eventually([&] {
      const auto r = x.rect(w);
      return r[2] == 320 && r[3] == 240;
    })) << x.rect(w)[2] << "x" << x.rect(w)[3];
    EXPECT_TRUE(eventually([&] { return x.rect(w)[0] == 300 && x.rect(w)[1] == 200; }))
        << x.rect(w)[0] << "," << x.rect(w)[1];
    EXPECT_EQ(s.size(), (Size{320, 240}));
    EXPECT_TRUE(s.isVisible());

    // The page's red box fills the middle; the corners let the desktop
    // through (with a compositor; without one they come out black).
    std::this_thread::sleep_for(700ms);
    // The rectangle is read again here because the pixel positions and the screenshot below are
    // all worked out from it.
    const auto r = x.rect(w);
    // With the window at 300,200 and 320 by 240 in size, the sampled point is 460,320, the middle
    // of the box. 0xC81E28 is red 200, green 30, blue 40.
    EXPECT_TRUE(eventually([&] { return x.pixel(r[0] + r[2] / 2, r[1] + r[3] / 2) == 0xC81E28; }))
        << std::hex << x.pixel(r[0] + r[2] / 2, r[1] + r[3] / 2);
    // The transparent corner shows what lies just outside the window.
    if (x.composited()) {
      // For the same window this compares the point 303,203, inside the corner, with 295,195,
      // outside it. The two match only if the corner lets the desktop through and the desktop has
      // one colour there.
      EXPECT_EQ(x.pixel(r[0] + 3, r[1] + 3), x.pixel(r[0] - 5, r[1] - 5)) << "the page's transparent corner is opaque";
    }
    const std::string shot = screenshotDir() + "/windowshell.png";
    (void)base::mkdirAll(screenshotDir());
    // The crop adds a margin of 20 pixels on each side: for a 320 by 240 window at 300,200 it is
    // 360x280+280+180. The path is in single quotes for the shell, so the directory name must not
    // contain one.
    const std::string cmd = "import -window root -crop " + std::to_string(r[2] + 40) + "x" + std::to_string(r[3] + 40) +
                            "+" + std::to_string(r[0] - 20) + "+" + std::to_string(r[1] - 20) + " '" + shot +
                            "' 2>/dev/null";
    // "import" is ImageMagick's screen grabber. A nonzero status fails the test, so the tool has
    // to be installed and the screenshot directory has to be writable.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;

    s.setAlwaysOnTop(true);
    EXPECT_TRUE(eventually([&] { return x.hasState(w, "_NET_WM_STATE_ABOVE"); }));
    s.setSize(150, 120);
    EXPECT_TRUE(eventually([&] { return x.rect(w)[2] == 150 && x.rect(w)[3] == 120; }))
        << x.rect(w)[2] << "x" << x.rect(w)[3];
    s.setSize(10, 10);  // below the minimum
    // The request for 10 by 10 must end at the minimum of 100 by 80. Because the window was 150 by
    // 120 before, this also shows that the request was not simply ignored.
    EXPECT_TRUE(eventually([&] { return x.rect(w)[2] == 100 && x.rect(w)[3] == 80; }))
        << x.rect(w)[2] << "x" << x.rect(w)[3];

    s.hide();
    EXPECT_TRUE(eventually([&] { return x.attributes(w).map_state == IsUnmapped; }));
    EXPECT_FALSE(s.isVisible());
  });
  ASSERT_TRUE(st) << st.error().text();
}

TEST(GtkWindowShell, ColorSchemePreferenceFlipsThePagesMediaQuery) {
  REQUIRE_DISPLAY();
  TempDir dir;
  GtkWindowShell shell;
  Inbox inbox;
  const auto st = runWithDriver(shell, testOptions(dir.path()), inbox, [&](GtkWindowShell& s) {
    ASSERT_TRUE(inbox.next("test:boot"));
    // A media query listener fires only when the match flips. The first round therefore gets a
    // report only if the page does not start out dark, and each later round must ask for the
    // opposite of the one before.
    s.evaluate(R"(matchMedia('(prefers-color-scheme: light)').addEventListener('change',
        (e) => __reportEvent('scheme', e.matches ? 'light' : 'dark')))");
    // Scripts run in the order they are posted, so this answer proves that the listener is in
    // place. A preference set earlier could flip the query with nobody listening.
    s.evaluate("__report('listening', true)");
    ASSERT_TRUE(inbox.report("listening"));
    // The web view follows the toolkit's settings while its window is on screen.
    s.showWithoutActivating();
    for (const auto& [preference, want] : {std::pair{ColorSchemePreference::Dark, "dark"},
                                           std::pair{ColorSchemePreference::Light, "light"}}) {
      s.setColorSchemePreference(preference);
      // Waiting for this round's event before the next preference is set keeps the two changes
      // from merging into one or being matched to the wrong round.
      auto changed = inbox.report("scheme");
      ASSERT_TRUE(changed) << want;
      EXPECT_EQ(testing_harness::text(changed, "value"), want);
    }
  });
  ASSERT_TRUE(st) << st.error().text();
}

TEST(GtkWindowShell, PageGetsTheDesktopsDoubleClickTime) {
  REQUIRE_DISPLAY();
  // The default GtkSettings object belongs to a screen, so GTK must be initialised here, before
  // the shell's own run starts it.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkSettings* settings = gtk_settings_get_default();
  gint before = 0;
  g_object_get(settings, "gtk-double-click-time", &before, nullptr);
  // The settings object is shared by the whole process, hence the saved old value. 321 differs
  // from GTK's default of 400, so a page that fell back to a default would fail the check.
  g_object_set(settings, "gtk-double-click-time", 321, nullptr);
  TempDir dir;
  GtkWindowShell shell;
  Inbox inbox;
  const auto st = runWithDriver(shell, testOptions(dir.path()), inbox, [&](GtkWindowShell& s) {
    ASSERT_TRUE(inbox.next("test:boot"));
    s.evaluate("__report('doubleClick', window.__vellomarBridge.desktop.doubleClickTime)");
    auto seen = inbox.report("doubleClick");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->find("value")->integer, 321);
  });
  // Restored before the ASSERT, which would leave the test early on a failed run and pass 321 on
  // to the tests after it.
  g_object_set(settings, "gtk-double-click-time", before, nullptr);
  ASSERT_TRUE(st) << st.error().text();
}

// A settings portal of the test's own on a private session bus: it answers
// ReadOne with `value` and sends SettingChanged when asked.
class FakeSettingsPortal {
 public:
  // Brings up the bus, connects to it, exports the object and then asks for the name, in that
  // order. The name is granted later, through the main context, so a test must iterate that
  // context until acquired() holds.
  explicit FakeSettingsPortal(std::uint32_t value) : value_(value) {
    // The private bus unsets DISPLAY (against X11 autolaunch); the later tests need it.
    const char* display = std::getenv("DISPLAY");
    display_ = display != nullptr ? display : "";
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    // This must follow g_test_dbus_up, which puts the private bus's address into the environment.
    // The call returns the process's shared session connection, not one of this object's own.
    conn_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    info_ = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.portal.Settings'>"
        "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='v' direction='out'/></method>"
        "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable{&FakeSettingsPortal::onCall, nullptr, nullptr, {}};
    // The object is exported before the name is requested, so a client that sees the name can
    // already call ReadOne. `this` is passed as raw user data, so the portal must outlive the
    // registration.
    g_dbus_connection_register_object(conn_, "/org/freedesktop/portal/desktop", info_->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(conn_, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          &FakeSettingsPortal::onAcquired, nullptr, this, nullptr);
  }
  // Undoes the constructor in reverse. The connection must be released before g_test_dbus_down,
  // because that call waits for the shared session connection to be destroyed.
  ~FakeSettingsPortal() {
    g_bus_unown_name(owner_);
    g_dbus_node_info_unref(info_);
    g_object_unref(conn_);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
    // Set again only if there was a value at the start; the final 1 makes setenv overwrite
    // whatever is there now.
    if (!display_.empty()) setenv("DISPLAY", display_.c_str(), 1);
  }
  bool acquired() const { return acquired_; }
  int reads() const { return reads_; }
  // Broadcasts the signal only. value_ stays as it was, so ReadOne goes on answering with the
  // first value and a follower has to take the new one from the signal.
  void change(const char* ns, const char* key, std::uint32_t value) {
    g_dbus_connection_emit_signal(conn_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                  "SettingChanged", g_variant_new("(ssv)", ns, key, g_variant_new_uint32(value)), nullptr);
  }

 private:
  static void onAcquired(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<FakeSettingsPortal*>(self)->acquired_ = true;
  }
  // The described interface has a single method, so neither the method name nor the arguments are
  // looked at: every call counts as a read and gets value_.
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                     GDBusMethodInvocation* call, gpointer data) {
    auto* self = static_cast<FakeSettingsPortal*>(data);
    ++self->reads_;
    // The outer tuple is the method's argument list and holds one variant, which in turn holds the
    // number. This matches the "v" output declared in the XML. The reply also consumes the
    // invocation, so nothing is left to free.
    g_dbus_method_invocation_return_value(call, g_variant_new("(v)", g_variant_new_uint32(self->value_)));
  }

  std::uint32_t value_;
  std::string display_;
  GTestDBus* bus_ = nullptr;
  GDBusConnection* conn_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint owner_ = 0;
  // Plain members are enough here: GDBus delivers both callbacks through the main context, and the
  // test iterates that context on the same thread that reads the values.
  bool acquired_ = false;
  int reads_ = 0;
};

bool preferDark() {
  // g_object_get writes a gboolean, which is an int; the address of a C++ bool would be too small
  // for it.
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark != FALSE;
}

// Runs the default main context until `pred` holds (up to 5 s).
template <typename Pred>
bool iterateUntil(Pred pred) {
  // The iterations do not block, so the deadline is checked even when no event arrives. The last
  // pred() call decides the result, so a condition that comes true right at the deadline still
  // counts.
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!pred() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  return pred();
}

TEST(GtkWindowShell, DesktopColorSchemeReadsAndFollowsTheSettingsPortal) {
  REQUIRE_DISPLAY();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // Starting from light means that a dark setting further down can only have come from the portal.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  {
    FakeSettingsPortal portal(1);
    // The name has to be on the bus before the scheme starts; otherwise its first question could
    // find no portal to answer it.
    ASSERT_TRUE(iterateUntil([&] { return portal.acquired(); }));
    // Declared after the portal and so destroyed before it, while the private bus is still
    // running.
    DesktopColorScheme scheme;
    scheme.start();
    EXPECT_TRUE(iterateUntil([] { return preferDark(); })) << "the portal's 1 (dark) was not applied";
    // One read for the starting value; the changes below have to arrive as signals.
    EXPECT_EQ(portal.reads(), 1);
    // The portal would still answer a read with 1 at this point, so turning light proves that the
    // value in the signal was used.
    portal.change("org.freedesktop.appearance", "color-scheme", 2);
    EXPECT_TRUE(iterateUntil([] { return !preferDark(); })) << "the change to 2 (light) was not followed";
    portal.change("org.freedesktop.appearance", "color-scheme", 1);
    EXPECT_TRUE(iterateUntil([] { return preferDark(); }));
    scheme.stop();
  }
  // Without a bus (the portal's is gone) nothing is asked and the toolkit's own setting stays.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  // Taking the private bus down also clears its address from the environment, which sets up the
  // case without a bus.
  ASSERT_EQ(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  DesktopColorScheme bare;
  bare.start();
  // Runs everything that start() may have queued until nothing is pending, so that a late change
  // to the setting would show in the check below.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(preferDark());
}

// Runs the program's own built pages instead of the test page and reads the theme from the data
// attributes on the document element.
TEST(GtkWindowShell, PanelPageInSystemModeFollowsTheColorScheme) {
  REQUIRE_DISPLAY();
  TempDir dir;
  GtkWindowShell shell;
  Inbox inbox;
  ShellOptions options = testOptions(dir.path());
  const AssetTree program = AssetTree::fromFiles(programPageFiles());
  auto dist = program.subTree("frontend/dist");
  options.pages = dist ? *dist : program;
  // Without the built script the page could not set its theme, so the test is skipped rather than
  // failed.
  if (options.pages.find("assets/app.js") == nullptr) GTEST_SKIP() << "the pages were not built";
  const auto st = runWithDriver(shell, std::move(options), inbox, [&](GtkWindowShell& s) {
    s.showWithoutActivating();
    const auto theme = [&](const std::string& name) {
      // Sends the report event through the bridge directly instead of calling the __report helper.
      // The value joins both attributes, for example "dark system".
      s.evaluate("window.__vellomarBridge.emit('test:report', { name: '" + name +
                 "', ok: true, value: document.documentElement.dataset.theme + ' ' +"
                 " document.documentElement.dataset.themeMode })");
      return testing_harness::text(inbox.report(name), "value");
    };
    // Dark comes twice because the page may already be dark when the first round looks. The last
    // two rounds have to show a real change in each direction.
    for (const auto& [preference, want] : {std::pair{ColorSchemePreference::Dark, "dark system"},
                                           std::pair{ColorSchemePreference::Light, "light system"},
                                           std::pair{ColorSchemePreference::Dark, "dark system"}}) {
      s.setColorSchemePreference(preference);
      int round = 0;
      // Each attempt asks under a new name, theme0, theme1 and so on, so a late answer to one
      // attempt is not taken for the answer to the next. The long limit allows for the full page
      // to load before it has a theme.
      EXPECT_TRUE(eventually([&] { return theme("theme" + std::to_string(round++)) == want; }, 60000ms)) << want;
    }
  });
  ASSERT_TRUE(st) << st.error().text();
}

TEST(GtkWindowShell, PageCallsBoundOperationsAndEventsRoundTrip) {
  REQUIRE_DISPLAY();
  TempDir dir;
  GtkWindowShell shell;
  Inbox inbox;
  const auto mainThread = std::this_thread::get_id();
  // Starts as true so that the later check fails if GetState was never called, not only if it ran
  // on the main thread.
  std::atomic<bool> stateOnMain{true};
  ShellOptions options = testOptions(dir.path());
  ASSERT_TRUE(options.bindings.add("GetState", [&](const base::json::Node&) {
    stateOnMain = std::this_thread::get_id() == mainThread;
    // The name holds escaped quotes and a closing script tag, which would break the reply if it
    // were pasted into a script unescaped.
    return result(R"({"stage":"Desktop Orb Surface","viewMode":"orb","name":"a \"quoted\" </script> name"})");
  }));
  ASSERT_TRUE(options.bindings.add("SetGlobalHotkey", [](const base::json::Node&) -> base::Result<std::string> {
    return base::Error("global hotkey cannot be empty");
  }));
  ASSERT_TRUE(options.bindings.add("SetUISizePercent", [](const base::json::Node& args) -> base::Result<std::string> {
    base::json::Decoder d;
    int percent = 0;
    // Without arguments percent stays 0 and the reply is "0". A number that is not an integer,
    // such as 1.5, sets the decoder's error, and that becomes the error of the call.
    if (!args.items.empty()) base::json::decode(d, args.items[0], percent);
    if (!d.ok()) return *d.error();
    return std::to_string(percent);
  }));
  ASSERT_TRUE(options.bindings.add("Slow", [](const base::json::Node&) {
    std::this_thread::sleep_for(600ms);
    return result("\"slow\"");
  }));
  // An empty result is not valid JSON; the page must see it as undefined, which the "Nothing" row
  // below checks.
  ASSERT_TRUE(options.bindings.add("Nothing", [](const base::json::Node&) { return result(""); }));

  const auto st = runWithDriver(shell, std::move(options), inbox, [&](GtkWindowShell& s) {
    auto boot = inbox.next("test:boot");
    ASSERT_TRUE(boot);
    EXPECT_EQ(testing_harness::text(boot, "origin"), "vellomar://app");
    EXPECT_TRUE(boot->find("secure")->boolean);
    EXPECT_TRUE(boot->find("hasGetState")->boolean);
    EXPECT_FALSE(boot->find("hasMissing")->boolean);
    std::vector<std::string> bound;
    for (const auto& n : boot->find("bound")->items) bound.push_back(n.text);
    // The page lists the operations in the order in which they were added to the bindings.
    EXPECT_EQ(bound, (std::vector<std::string>{"GetState", "SetGlobalHotkey", "SetUISizePercent", "Slow", "Nothing"}));

    // The page's GetState at boot got the JSON as an object.
    auto state = inbox.next("test:state");
    ASSERT_TRUE(state);
    EXPECT_EQ(testing_harness::text(state, "stage"), "Desktop Orb Surface");
    EXPECT_EQ(testing_harness::text(state, "name"), "a \"quoted\" </script> name");
    EXPECT_FALSE(stateOnMain.load()) << "bound work ran on the main thread";

    // `value` is the expected text: the error message for a failing call, or the result. An empty
    // value on a successful call marks the row whose result is the number 150.
    struct Call {
      const char* script;
      bool ok;
      const char* value;
    };
    const Call calls[] = {
        {"__vellomarBridge.invoke('SetGlobalHotkey', [''])", false, "global hotkey cannot be empty"},
        {"__vellomarBridge.invoke('Startup')", false, "unknown bound operation \"Startup\""},
        {"__vellomarBridge.invoke('SetUISizePercent', [1.5])", false,
         "json: cannot unmarshal number 1.5 into Go value of type int"},
        {"__vellomarBridge.invoke('SetUISizePercent', [150])", true, ""},
        {"__vellomarBridge.invoke('Nothing').then((v) => v === undefined ? 'undefined' : 'defined')", true,
         "undefined"},
    };
    int i = 0;
    for (const Call& c : calls) {
      const std::string name = "call" + std::to_string(i++);
      // The call goes in as a function, so a rejected promise is reported as ok = false with the
      // message as its value.
      s.evaluate("__report('" + name + "', () => " + c.script + ")");
      auto r = inbox.report(name);
      ASSERT_TRUE(r) << c.script;
      EXPECT_EQ(r->find("ok")->boolean, c.ok) << c.script;
      if (c.ok && std::string(c.value).empty()) {
        EXPECT_EQ(r->find("value")->integer, 150);
      } else {
        EXPECT_EQ(testing_harness::text(r, "value"), c.value) << c.script;
      }
    }

    // A slow call does not hold up the next one.
    s.evaluate(R"(__report('overlap', async () => {
      const order = [];
      const slow = __vellomarBridge.invoke('Slow').then(() => order.push('slow'));
      await __vellomarBridge.invoke('GetState');
      order.push('fast');
      await slow;
      return order.join(',');
    }))");
    // Slow starts first but sleeps for 600 ms, so GetState must finish before it. Calls run one
    // after another would give "slow,fast".
    EXPECT_EQ(testing_harness::text(inbox.report("overlap"), "value"), "fast,slow");

    // Events both ways keep their payload, and the page sees native events
    // and scripts in the order they were posted, from any thread.
    const std::string hostile = R"({"text":"x\");alert(1);//</script>\u2028\u00e9"})";
    s.emit("test:ping", hostile);
    auto pong = inbox.next("test:pong");
    ASSERT_TRUE(pong);
    EXPECT_EQ(testing_harness::text(pong, "text"), "x\");alert(1);//</script>\xE2\x80\xA8\xC3\xA9");
    s.evaluate("window.__seq = []; __vellomarBridge.on('test:seq', (n) => __seq.push(n));");
    std::thread other([&] {
      for (int n = 0; n < 50; ++n) s.emit("test:seq", std::to_string(n));
    });
    // Joining before the next evaluate puts that script behind all 50 events, although they were
    // posted from a different thread. The report must therefore list 0 to 49 with none missing.
    other.join();
    s.evaluate("__report('seq', __seq.join(','))");
    std::vector<std::string> expected;
    for (int n = 0; n < 50; ++n) expected.push_back(std::to_string(n));
    EXPECT_EQ(testing_harness::text(inbox.report("seq"), "value"), base::join(expected, ","));

    // And the native handlers see the page's events in the order it sent them.
    std::mutex orderMu;
    std::vector<std::string> order;
    s.on("test:order", [&](const base::json::Node& n) {
      // The handler may run on another thread than this one, so both the writes and the polling
      // below take the lock.
      std::lock_guard<std::mutex> lock(orderMu);
      order.push_back(n.text);
    });
    s.evaluate("for (let n = 0; n < 50; ++n) __vellomarBridge.emit('test:order', String(n));");
    const auto received = [&] {
      std::lock_guard<std::mutex> lock(orderMu);
      return order.size();
    };
    // Waits for the full count first, so the comparison below tests the order alone and not how
    // fast the events arrive.
    ASSERT_TRUE(eventually([&] { return received() == expected.size(); }, std::chrono::seconds(20)));
    std::lock_guard<std::mutex> lock(orderMu);
    EXPECT_EQ(base::join(order, ","), base::join(expected, ","));
  });
  ASSERT_TRUE(st) << st.error().text();
}

TEST(GtkWindowShell, ServesThePageTreeAndHandsTheRestToTheHandler) {
  REQUIRE_DISPLAY();
  TempDir dir;
  GtkWindowShell shell;
  Inbox inbox;
  const auto mainThread = std::this_thread::get_id();
  // Starts as false and is only ever switched on, so one request handled on the main thread is
  // enough to fail the check after the fetches.
  std::atomic<bool> handlerOnMain{false};
  ShellOptions options = testOptions(dir.path());
  options.requestHandler = [&](const SchemeRequest& req) {
    handlerOnMain = handlerOnMain || std::this_thread::get_id() == mainThread;
    // The method is checked before the path, so a request with a method that does not read gets
    // 405 here whatever its path.
    if (!isReadMethod(req.method)) return methodNotAllowed();
    if (base::startsWith(req.path, "/vellomar-thumbnails/")) {
      // The prefix is 21 characters long, so "/vellomar-thumbnails/abc.png" leaves "abc.png" and
      // the body becomes "thumb abc.png".
      SchemeResponse r = SchemeResponse::text(200, "thumb " + req.path.substr(21));
      r.contentType = "image/png";
      return r;
    }
    return notFound();
  };
  // A loopback service that allows the origin, and that the page may connect to.
  testing_support::LoopbackServer service;
  testing_support::Answer answer(200, R"({"ok":true})");
  // The service is another origin to the page. Without this header the browser engine would keep
  // the response from the script even though the request had been answered.
  answer.headers.emplace_back("Access-Control-Allow-Origin", "vellomar://app");
  service.route("/api/ping", answer);
  // The page's connections are limited to listed addresses, so the service's address has to be
  // handed over before the run starts.
  options.connectAddresses = {service.url("/")};
  const auto st = runWithDriver(shell, std::move(options), inbox, [&](GtkWindowShell& s) {
    ASSERT_TRUE(inbox.next("test:boot"));  // the module script ran: served as a script
    // `expect` is compared as text. It is empty for the two rows that give a number; the loop
    // picks those out by their address and checks them against a constant.
    struct Fetch {
      const char* expr;
      const char* expect;
    };
    const Fetch fetches[] = {
        {"fetch('/assets/a%20b.txt').then((r) => r.status + ' ' + r.headers.get('content-type'))",
         "200 text/plain; charset=utf-8"},
        {"fetch('/assets/bytes.bin').then((r) => r.arrayBuffer()).then((b) => new Uint8Array(b).reduce((a, v) => a + v, 0))",
         ""},
        {"fetch('/vellomar-thumbnails/abc.png').then(async (r) => r.status + ' ' + r.headers.get('content-type') + ' ' + await r.text())",
         "200 image/png thumb abc.png"},
        {"fetch('/missing.js').then((r) => r.status)", ""},
        {"fetch('/index.html', {method: 'POST', body: 'x'}).then(async (r) => r.status + ' ' + await r.text())",
         "405 method not allowed"},
    };
    int i = 0;
    for (const Fetch& f : fetches) {
      const std::string name = "fetch" + std::to_string(i++);
      s.evaluate("__report('" + name + "', () => " + f.expr + ")");
      auto r = inbox.report(name);
      ASSERT_TRUE(r) << f.expr;
      EXPECT_TRUE(r->find("ok")->boolean) << f.expr << ": " << testing_harness::text(r, "value");
      if (std::string(f.expr).find("bytes.bin") != std::string::npos) {
        // The page adds up the bytes it got: the values 0 to 255 once each make 32640. Bytes lost
        // or altered by a text conversion on the way would change the sum.
        EXPECT_EQ(r->find("value")->integer, 255 * 256 / 2);
      } else if (std::string(f.expr).find("missing") != std::string::npos) {
        EXPECT_EQ(r->find("value")->integer, 404);
      } else {
        EXPECT_EQ(testing_harness::text(r, "value"), f.expect) << f.expr;
      }
    }
    EXPECT_FALSE(handlerOnMain.load()) << "the program's handler ran on the main thread";

    // The origin may call a service it may connect to that allows it.
    s.evaluate("__report('cors', () => fetch('" + service.url("/api/ping") + "').then((r) => r.json()))");
    auto cors = inbox.report("cors");
    ASSERT_TRUE(cors);
    EXPECT_TRUE(cors->find("ok")->boolean) << testing_harness::text(cors, "value");
    // Exactly one request, because a plain GET needs no preflight before it.
    ASSERT_EQ(service.count("/api/ping"), 1);
    EXPECT_EQ(service.requests()[0].header("Origin"), "vellomar://app");

    // The page cannot navigate away from the program's origin.
    s.evaluate("location.href = 'https://example.invalid/';");
    // Gives a navigation time to take effect, so that the next check does not pass merely because
    // it came too early.
    std::this_thread::sleep_for(300ms);
    s.evaluate("__report('where', location.href)");
    // The answer also shows that the page's script context survived, since __report still works.
    EXPECT_EQ(testing_harness::text(inbox.report("where"), "value"), "vellomar://app/index.html");
  });
  ASSERT_TRUE(st) << st.error().text();
}

// Follows one run through a slow start-up, a refused quit, an accepted quit and the calls made
// after the loop has ended.
TEST(GtkWindowShell, LifecycleOrderCloseVetoAndShutdown) {
  REQUIRE_DISPLAY();
  TempDir dir;
  GtkWindowShell shell;
  Inbox inbox;
  const auto mainThread = std::this_thread::get_id();
  std::atomic<bool> startupReturned{false};
  std::atomic<bool> readyAfterStartup{false};
  std::atomic<bool> allowClose{false};
  std::atomic<int> beforeCloseCalls{0};
  std::atomic<bool> shutdownOnMain{false};
  std::atomic<int> earlySeenAfterStartup{0};
  ShellOptions options = testOptions(dir.path());
  options.lifecycle.onStartup = [&](WindowShell& s) {
    // Slow start-up: the page is up and sends its events meanwhile.
    std::this_thread::sleep_for(400ms);
    // The handler is added only after the sleep, so an event the page sent meanwhile must have
    // been kept back rather than dropped for want of a subscriber.
    s.on("test:early", [&](const base::json::Node&) {
      // Counts only events delivered after the start-up callback reached its end, which the driver
      // below waits for.
      if (startupReturned) ++earlySeenAfterStartup;
    });
    startupReturned = true;
  };
  options.lifecycle.onDomReady = [&](WindowShell&) { readyAfterStartup = startupReturned.load(); };
  // Returning true refuses the close and false lets it go ahead. The first quit is refused while
  // allowClose is false; the driver sets it before the second.
  options.lifecycle.onBeforeClose = [&](WindowShell& s) {
    ++beforeCloseCalls;
    if (allowClose) return false;
    s.hide();  // runs inline: this is the main thread
    return true;
  };
  options.lifecycle.onShutdown = [&](WindowShell&) { shutdownOnMain = std::this_thread::get_id() == mainThread; };

  std::thread driver;
  // Copied first and captured by value, because options.lifecycle.onDomReady is replaced on the
  // next line; calling it through options would make the new callback call itself.
  auto previousReady = options.lifecycle.onDomReady;
  options.lifecycle.onDomReady = [&, previousReady](WindowShell& s) {
    previousReady(s);
    // The driver waits and polls, so it gets its own thread; done inside the callback, that would
    // hold up the main loop it is waiting on.
    driver = std::thread([&] {
      EXPECT_TRUE(eventually([&] { return earlySeenAfterStartup.load() == 1; }));
      shell.show();
      shell.quit();  // vetoed: the window hides, the shell goes on
      // Checked at once, without polling: called from another thread, quit() must not return
      // before the close callback has given its answer.
      EXPECT_EQ(beforeCloseCalls.load(), 1);
      EXPECT_FALSE(shell.isVisible());
      shell.setSize(123, 45);
      // A refused quit must leave the shell usable, and the size must be settable and readable
      // while the window is hidden.
      EXPECT_EQ(shell.size(), (Size{123, 45}));
      allowClose = true;
      shell.quit();
    });
  };
  // Subscribed before run(), so that no early event of the page can be missed.
  inbox.subscribe(shell, testing_harness::testEvents());
  const auto st = shell.run(std::move(options));
  driver.join();
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_TRUE(readyAfterStartup.load());
  // One call for the refused quit and one for the accepted quit.
  EXPECT_EQ(beforeCloseCalls.load(), 2);
  EXPECT_TRUE(shutdownOnMain.load());
  // After the loop the window calls do nothing.
  shell.show();
  // The window is gone, so the size is the default zero value and no longer the 123 by 45 set
  // earlier.
  EXPECT_EQ(shell.size(), (Size{}));
  EXPECT_FALSE(shell.isVisible());
}

// A stop signal that comes while the window is still being built (the
// process is slow to start on a loaded machine): the construction stops at
// its next step, the page never loads, and the start-up and shutdown
// callbacks still run. `readsBeforeQuit` is how often the shell finds no
// quit yet: 0 before anything is built, 1 once the web context is.
TEST(GtkWindowShell, QuitAskedDuringConstructionSkipsThePageAndTheLoop) {
  REQUIRE_DISPLAY();
  for (const int readsBeforeQuit : {0, 1}) {
    SCOPED_TRACE(readsBeforeQuit);
    TempDir dir;
    GtkWindowShell shell;
    std::atomic<int> reads{0};
    std::atomic<bool> started{false};
    std::atomic<bool> pageReady{false};
    std::atomic<bool> shutDown{false};
    // Starts at 1, a value the check below rejects, so the 0 must really have been read inside the
    // shutdown callback.
    unsigned long windowAtShutdown = 1;
    ShellOptions options = testOptions(dir.path());
    // With 0 the first read already gives true (0 >= 0). With 1 the first read gives false (0 >=
    // 1) and the second true (1 >= 1). Once true it stays true.
    options.quitRequested = [&] { return reads++ >= readsBeforeQuit; };
    options.lifecycle.onStartup = [&](WindowShell&) { started = true; };
    std::thread fallback;  // ends a shell that went on to load its page anyway
    options.lifecycle.onDomReady = [&](WindowShell&) {
      pageReady = true;
      // Quits from another thread, so the callback can return and let the main loop deal with the
      // request.
      fallback = std::thread([&] { shell.quit(); });
    };
    options.lifecycle.onShutdown = [&](WindowShell&) {
      shutDown = true;
      windowAtShutdown = shell.x11WindowId();
    };
    const auto st = shell.run(std::move(options));
    // The thread exists only if the page became ready, which is the failing case; joining an
    // unstarted thread would throw.
    if (fallback.joinable()) fallback.join();
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_FALSE(pageReady.load());
    EXPECT_TRUE(started.load());
    EXPECT_TRUE(shutDown.load());
    EXPECT_EQ(windowAtShutdown, 0u);
    // More reads than readsBeforeQuit means that the shell got at least one "true" and did not end
    // for some other reason.
    EXPECT_GT(reads.load(), readsBeforeQuit);
  }
}

// The window manager's close (WM_DELETE_WINDOW), as Alt+F4 sends it.
void askWindowManagerClose(XView& x, unsigned long w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(x.dpy(), "WM_PROTOCOLS", False);
  // Format 32 makes the data five longs: the protocol's atom goes first and a timestamp second.
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(x.dpy(), "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // An empty event mask sends the event to the client that created the window, which is how a
  // window manager delivers this message.
  XSendEvent(x.dpy(), w, False, NoEventMask, &ev);
  // XSendEvent only queues the request, and nothing here waits for a reply that would push it out.
  XFlush(x.dpy());
}

TEST(GtkWindowShell, WindowManagerCloseHidesOrAsksBeforeClose) {
  REQUIRE_DISPLAY();
  // With hideOnClose the window manager's close only hides the window and the later quit() asks;
  // without it the close itself asks and ends the run. Either way the callback must have run
  // exactly once.
  for (const bool hideOnClose : {true, false}) {
    TempDir dir;
    GtkWindowShell shell;
    Inbox inbox;
    std::atomic<int> asked{0};
    ShellOptions options = testOptions(dir.path());
    options.window.hideOnClose = hideOnClose;
    options.lifecycle.onBeforeClose = [&](WindowShell&) {
      ++asked;
      return false;
    };
    std::thread closer;
    options.lifecycle.onDomReady = [&](WindowShell&) {
      // Runs on its own thread because the waiting would otherwise block the main loop that has to
      // show and hide the window.
      closer = std::thread([&] {
        XView x;
        shell.show();
        EXPECT_TRUE(eventually([&] { return x.attributes(shell.x11WindowId()).map_state == IsViewable; }));
        askWindowManagerClose(x, shell.x11WindowId());
        if (hideOnClose) {
          EXPECT_TRUE(eventually([&] { return !shell.isVisible(); }));
          EXPECT_EQ(asked.load(), 0);
          shell.quit();  // the program's own quit still asks
        }
      });
    };
    const auto st = shell.run(std::move(options));
    closer.join();
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_EQ(asked.load(), 1) << "hideOnClose " << hideOnClose;
  }
}

TEST(GtkWindowShell, DragRegionMovesTheWindow) {
  REQUIRE_DISPLAY();
  // The shell returns nonzero when the tool cannot be found, and the test is then skipped.
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  TempDir dir;
  GtkWindowShell shell;
  Inbox inbox;
  const auto st = runWithDriver(shell, testOptions(dir.path()), inbox, [&](GtkWindowShell& s) {
    ASSERT_TRUE(inbox.next("test:boot"));
    XView x;
    const unsigned long w = s.x11WindowId();
    s.setSize(300, 200);
    s.setPosition(400, 300);
    s.show();
    // The drags below use absolute screen points, so the window has to be in its place before the
    // pointer moves.
    ASSERT_TRUE(eventually([&] { return x.rect(w)[0] == 400 && x.rect(w)[1] == 300 && x.rect(w)[2] == 300; }));
    std::this_thread::sleep_for(500ms);
    // Presses the button, moves 5 pixels, then moves on to the full distance and lets go. The
    // pauses keep these apart, so the press and the first motion can be handled before the long
    // move.
    auto drag = [](int fromX, int fromY, int dx, int dy) {
      const std::string cmd = "xdotool mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) +
                              " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + std::to_string(fromX + 5) + " " +
                              std::to_string(fromY + 5) + " sleep 0.2 mousemove " + std::to_string(fromX + dx) + " " +
                              std::to_string(fromY + dy) + " sleep 0.3 mouseup 1";
      return std::system(cmd.c_str());
    };
    // The no-drag corner of the box does not move the window.
    ASSERT_EQ(drag(400 + 75 + 4, 300 + 50 + 4, 100, 60), 0);
    // Leaves time for a wrong move to show; checked at once, the unchanged position would prove
    // nothing. The drag began at 479,354, four pixels inside the box, which starts at a quarter of
    // the 300 by 200 window.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(x.rect(w)[0], 400);
    EXPECT_EQ(x.rect(w)[1], 300);
    // The box is a drag region.
    ASSERT_EQ(drag(550, 400, 100, 60), 0);
    // The drag starts at 550,400, the window's middle, and goes 100 right and 60 down, from
    // 400,300 to 500,360. The 6 pixels of tolerance cover a move that begins only after the first
    // 5-pixel step.
    EXPECT_TRUE(eventually([&] { return std::abs(x.rect(w)[0] - 500) <= 6 && std::abs(x.rect(w)[1] - 360) <= 6; }))
        << x.rect(w)[0] << "," << x.rect(w)[1];
  });
  ASSERT_TRUE(st) << st.error().text();
}

// Runs fn on the shell's main thread (the test's GTK objects live there).
void onGtkMain(std::function<void()> fn) {
  std::promise<void> done;
  // The C callback takes a single pointer, so the work goes into a function object on the heap
  // that the callback deletes. Capturing fn and done by reference is fine because this function
  // waits until both have been used.
  auto* call = new std::function<void()>([&] {
    fn();
    done.set_value();
  });
  // Queues the call for the main loop, or runs it at once if the calling thread already owns the
  // context.
  g_main_context_invoke(
      nullptr,
      +[](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(data);
        (*f)();
        delete f;
        // Removes the source after one run; staying installed, it would call the deleted function
        // object again.
        return G_SOURCE_REMOVE;
      },
      call);
  done.get_future().wait();
}

GtkWidget* openFolderDialog() {
  GtkWidget* found = nullptr;
  // The result of the polling is not needed: `found` stays null if no dialog appears in time, and
  // the callers assert on that.
  eventually([&] {
    onGtkMain([&] {
      GList* all = gtk_window_list_toplevels();
      for (GList* l = all; l != nullptr; l = l->next) {
        // Only a visible dialog counts, so one that has been answered and hidden but not yet
        // destroyed is not picked up for the next request.
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
          found = GTK_WIDGET(l->data);
        }
      }
      // The list belongs to the caller but the windows in it do not, so only the list is freed.
      g_list_free(all);
    });
    return found != nullptr;
  });
  return found;
}

TEST(GtkWindowShell, FolderPickerAnswersItsCaller) {
  REQUIRE_DISPLAY();
  TempDir dir;
  ASSERT_TRUE(base::mkdirAll(dir.path() + "/chosen"));
  GtkWindowShell shell;
  Inbox inbox;
  // Kept outside the driver on purpose: a future from std::async waits in its destructor, so
  // inside the lambda it would block on the open dialog before the shell could be told to quit.
  std::future<base::Result<std::string>> leftOpen;
  const auto st = runWithDriver(shell, testOptions(dir.path()), inbox, [&](GtkWindowShell& s) {
    // Chosen.
    auto pick = std::async(std::launch::async, [&] {
      // chooseFolder returns only once the dialog is answered, so it runs on a thread of its own
      // while this one plays the user.
      return s.chooseFolder({"Choose a folder to organize with Vellomar", dir.path()});
    });
    GtkWidget* dialog = openFolderDialog();
    ASSERT_NE(dialog, nullptr);
    onGtkMain([&] {
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Choose a folder to organize with Vellomar");
    });
    // The chooser loads its folder asynchronously and may drop a selection
    // made before the load ends, so select until it reads back.
    const std::string want = dir.path() + "/chosen";
    ASSERT_TRUE(eventually(
        [&] {
          bool selected = false;
          onGtkMain([&] {
            gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), want.c_str());
            // Returns a newly allocated string, or null while nothing is selected; g_free accepts
            // both.
            gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            selected = name != nullptr && want == name;
            g_free(name);
          });
          return selected;
        },
        10000ms));
    // Emits the dialog's response as its accept button would, on the main thread, where GTK calls
    // belong.
    onGtkMain([&] { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT); });
    auto chosen = pick.get();
    ASSERT_TRUE(chosen) << chosen.error().text();
    EXPECT_EQ(*chosen, dir.path() + "/chosen");

    // Cancelled.
    auto cancel = std::async(std::launch::async, [&] { return s.chooseFolder({"Pick", ""}); });
    dialog = openFolderDialog();
    ASSERT_NE(dialog, nullptr);
    onGtkMain([&] { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); });
    // Cancelling is a success with an empty path. valueOr("x") would turn an error into "x", so
    // this tells the two apart.
    EXPECT_EQ(cancel.get().valueOr("x"), "");

    // Still open when the shell quits: the caller gets a cancel, and the
    // quit does not wait for the user.
    leftOpen = std::async(std::launch::async, [&] { return s.chooseFolder({"Pick", ""}); });
    // Waits until the dialog is really open, so that the quit after this lambda meets an
    // unanswered dialog and not a request still on its way.
    ASSERT_NE(openFolderDialog(), nullptr);
  });
  ASSERT_TRUE(st) << st.error().text();
  // An ASSERT that failed earlier in the driver would leave the future unset, and calling get() on
  // it is undefined.
  ASSERT_TRUE(leftOpen.valid());
  EXPECT_EQ(leftOpen.get().valueOr("x"), "");
}

}  // namespace
}  // namespace vellomar::windowshell
