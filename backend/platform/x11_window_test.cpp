// The window platform against a real X server (tools/with-display.sh:
// Xvfb with openbox and xcompmgr). Skipped without $DISPLAY; the checks that
// need a window manager are skipped without one.
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "platform/main_thread.h"
#include "platform/presentation_geometry.h"
#include "platform/window_class.h"
#include "platform/window_icon.h"
#include "platform/window_region.h"
#include "platform/x11_connection.h"
#include "platform/x11_window_facts.h"
#include "platform/x11_window_system.h"
#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#undef Status
#undef Bool
#undef None

namespace vellomar::platform {
namespace {

using namespace std::chrono_literals;
using testing_support::spawnSelf;

// ---- child roles: plain X clients of another process -----------------------

// A top-level window of the class in argument 1; "fullscreen" in argument 2
// maps it full screen, otherwise it stays unmapped; argument 3, when given,
// is its copy mark. Ends with 0 when asked to close (WM_DELETE_WINDOW).
VELLOMAR_CHILD_ROLE(x11_foreign_window, args) {
  // The exit code tells the parent what happened: 2 for missing arguments, 3 for no X connection,
  // 4 when the connection ends before a close request, 0 for a requested close.
  if (args.size() < 2) return 2;
  auto opened = x11::Connection::open();
  if (!opened.ok()) return 3;
  x11::Connection& x = **opened;
  xcb_connection_t* c = x.raw();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  // The values must follow the order of the mask bits, lowest first: the background pixel, then
  // the event mask.
  const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, x.root(), 0, 0, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const std::string wmClass = encodeWmClass("foreign", args[0]);
  // The property is two strings, each ended by a zero byte, so the length comes from size() and
  // not from a search for the first zero.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  if (args.size() > 2) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, x.atom(kCopyMarkProperty), x.atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(args[2].size()), args[2].data());
  }
  // Listing the atom in WM_PROTOCOLS tells others that this window accepts a close message; a
  // window manager would otherwise cut the client's connection, and the exit code 0 would never be
  // reached.
  const xcb_atom_t deleteWindow = x.atom("WM_DELETE_WINDOW");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, x.atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1, &deleteWindow);
  if (args[1] == "fullscreen") {
    // The state is written before the map request because a window manager takes the initial state
    // from the property when the window is mapped; a later change would need a client message to
    // the root.
    const xcb_atom_t fullscreen = x.atom("_NET_WM_STATE_FULLSCREEN");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, x.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &fullscreen);
    xcb_map_window(c, w);
  }
  // xcb buffers requests, so they are sent before the loop starts to wait.
  xcb_flush(c);
  // A null event means the connection is broken, which ends the loop.
  while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
    // The top bit of response_type marks events sent by another client, as close requests are.
    // Masking it off turns 161 back into 33, the client message type.
    const bool close = (ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
                       reinterpret_cast<xcb_client_message_event_t*>(ev)->data.data32[0] == deleteWindow;
    // xcb allocates events with malloc; the answer is worked out first so that the event is freed
    // on both paths.
    std::free(ev);
    if (close) return 0;
  }
  return 4;
}

// ---- helpers -----------------------------------------------------------------

bool haveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr && *d != '\0';
}

// The toolkit is initialised on the first call only, and later tests get the remembered answer.
bool gtkReady() {
  static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
  return ready;
}

// Handles what is already pending and returns; FALSE keeps an iteration from blocking when nothing
// is ready.
void pump() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Runs the toolkit's loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  // The condition is tested before the time, so it is checked at least once even with a limit of
  // zero. The loop is pumped before each test because GTK's own window changes only move on while
  // its events are handled.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pump();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// The process id separates test runs that share a display, and the counter separates calls within
// one run: in process 4321 a second call, with "Copy", gives VellomarX11Copy4321n2.
std::string uniqueClass(const char* what) {
  static int counter = 0;
  return std::string("VellomarX11") + what + base::formatInt(::getpid()) + "n" + base::formatInt(++counter);
}

// Fills the window with the colour (40, 120, 220) that isBlue looks for. Returning TRUE stops
// further draw handlers.
gboolean paintBlue(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 40 / 255.0, 120 / 255.0, 220 / 255.0);
  cairo_paint(cr);
  return TRUE;
}

// Gives each test a realized but still hidden GTK window with a class of its own, and a window
// system told to look for that class. Tests act through ws_ and check the outcome through x_, a
// separate connection, so they see what the server holds and not what the window system believes.
class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here also skips the test body, but TearDown still runs.
    if (!haveDisplay()) GTEST_SKIP() << "no X display (run under tools/with-display.sh)";
    ASSERT_TRUE(gtkReady());
    auto x = x11::Connection::open();
    ASSERT_TRUE(x.ok()) << x.error().text();
    x_ = std::move(*x);

    className_ = uniqueClass("Own");
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK 3 deprecates this call, yet the class has to be set before the window is realized, since
    // lookups go by WM_CLASS.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(GTK_WINDOW(window_), "vellomar", className_.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), 120, 120);
    GtkWidget* area = gtk_drawing_area_new();
    g_signal_connect(area, "draw", G_CALLBACK(paintBlue), nullptr);
    gtk_container_add(GTK_CONTAINER(window_), area);
    gtk_widget_show(area);
    // Realizing creates the X window without mapping it, so there is an id to read while the
    // window is still hidden.
    gtk_widget_realize(window_);
    xid_ = gdk_x11_window_get_xid(gtk_widget_get_window(window_));

    X11WindowSystemOptions options;
    options.invoke = inlineInvoker();  // this thread is the toolkit's
    // Points the cache folder into the temporary directory, where the icon test reads the file
    // back.
    options.env = base::fixedEnv({{"XDG_CACHE_HOME", dir_.path() + "/cache"}, {"HOME", dir_.path()}});
    auto ws = makeX11WindowSystem(std::move(options));
    ASSERT_TRUE(ws.ok()) << ws.error().text();
    ws_ = std::move(*ws);
    // Must be the same class as the one given to GTK above, because the window system finds its
    // own window by it.
    ws_->SetCurrentProcessWindowClassName(className_);
  }

  void TearDown() override {
    // Still null when SetUp skipped the test.
    if (window_ != nullptr) gtk_widget_destroy(window_);
    // Lets GTK finish the destruction before the next test creates its window.
    pump();
  }

  // A window manager that follows the EWMH conventions sets this property on the root window.
  bool haveWindowManager() { return !x_->cardinals(x_->root(), "_NET_SUPPORTING_WM_CHECK").empty(); }

  // The property is a list of atoms, read as 32-bit values. A window manager updates it in its own
  // time, so callers that have just asked for a change wait for it with waitFor.
  bool hasState(const char* state) {
    const xcb_atom_t wanted = x_->atom(state);
    for (std::uint32_t a : x_->cardinals(xid_, "_NET_WM_STATE")) {
      if (a == wanted) return true;
    }
    return false;
  }

  // The window's shape of the kind as rectangles.
  std::vector<Rect> shapeRects(xcb_shape_kind_t kind) {
    // xcb replies are allocated with malloc, hence std::free as the deleter.
    std::unique_ptr<xcb_shape_get_rectangles_reply_t, decltype(&std::free)> reply(
        xcb_shape_get_rectangles_reply(x_->raw(), xcb_shape_get_rectangles(x_->raw(), xid_, kind), nullptr),
        &std::free);
    std::vector<Rect> out;
    // A failed request gives an empty list, as an empty shape does.
    if (!reply) return out;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i) {
      out.push_back(rectOfSize(r[i].x, r[i].y, r[i].width, r[i].height));
    }
    return out;
  }

  // The child of the root under a point, as the server finds it.
  xcb_window_t topLevelAt(int x, int y) {
    // Translating from the root to itself leaves the point unchanged; the call is made for the
    // child named in the reply, the mapped child of the root that contains the point.
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> t(
        xcb_translate_coordinates_reply(x_->raw(), xcb_translate_coordinates(x_->raw(), x_->root(), x_->root(), x, y),
                                        nullptr),
        &std::free);
    return t ? t->child : XCB_NONE;
  }

  // The window manager's frame around a client (the client without one).
  xcb_window_t frameOf(xcb_window_t w) {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(x_->raw(), xcb_query_tree(x_->raw(), w), nullptr), &std::free);
    // Looks one level up: a parent other than the root is taken as the frame. A failed query gives
    // the window itself.
    return tree && tree->parent != x_->root() ? tree->parent : w;
  }

  // Places the window first and shows it second, then waits until both the rectangle and the
  // visibility read back, since the server and the window manager carry out the requests later.
  // False means that a call failed or the window did not settle at exactly r in time.
  bool showAt(const Rect& r) {
    if (!ws_->ApplyCurrentWindowBounds(r).ok() || !ws_->ShowCurrentWindowTopmost().ok()) return false;
    return waitFor([&] {
      auto rect = ws_->CurrentProcessWindowRect();
      auto visible = ws_->CurrentProcessWindowVisible();
      return rect.ok() && *rect == r && visible.ok() && *visible;
    });
  }

  // Members are destroyed in reverse order, so the window system and the connection go before the
  // temporary directory.
  testing_support::TempDir dir_;
  std::unique_ptr<x11::Connection> x_;
  std::string className_;
  GtkWidget* window_ = nullptr;
  WindowHandle xid_ = 0;
  std::unique_ptr<WindowSystem> ws_;
};

// ---- lookup ------------------------------------------------------------------

TEST_F(X11Test, LookupByClassFindsASecondProcessUnmappedWindowAndClosesIt) {
  const std::string foreign = uniqueClass("Child");
  testing_support::Child child = spawnSelf("x11_foreign_window", {foreign, "hidden"});
  // The child starts on its own time; once its class is found, the checks below have a window to
  // work on.
  ASSERT_TRUE(waitFor([&] { return ws_->WindowExists(foreign); })) << "the child's window never appeared";
  EXPECT_FALSE(ws_->WindowVisible(foreign));
  // The child's class is a prefix of this name, so a lookup that compared only the beginning would
  // fail here.
  EXPECT_FALSE(ws_->WindowExists(foreign + "Missing"));

  // Our own hidden window is ours, found by its class, not the child's.
  auto own = ws_->currentProcessWindowHandle();
  ASSERT_TRUE(own.ok()) << own.error().text();
  EXPECT_EQ(*own, xid_);

  EXPECT_TRUE(ws_->CloseExistingWindow(foreign));
  EXPECT_EQ(child.wait(), 0);  // the child saw WM_DELETE_WINDOW and ended
  // The server destroys the window when the child's connection closes, which may be noticed
  // slightly after the process has ended.
  EXPECT_TRUE(waitFor([&] { return !ws_->WindowExists(foreign); }));
}

// Two copies of the program on one display: a lookup with this copy's
// mark passes over the other copy's window of the same class.
TEST_F(X11Test, LookupByClassTakesOnlyTheWindowsOfThisCopy) {
  const std::string cls = uniqueClass("Copy");
  const std::string ours = dir_.path() + "/run/vellomar";
  X11WindowSystemOptions options;
  options.invoke = inlineInvoker();
  options.env = base::fixedEnv({{"XDG_CACHE_HOME", dir_.path() + "/cache"}, {"HOME", dir_.path()}});
  // The mark is what sets this window system apart for lookups: ws_ has none and sees the windows
  // of both copies.
  options.copyMark = ours;
  auto marked = makeX11WindowSystem(std::move(options));
  ASSERT_TRUE(marked.ok()) << marked.error().text();
  WindowSystem& copy = **marked;

  testing_support::Child other = spawnSelf("x11_foreign_window", {cls, "hidden", dir_.path() + "/elsewhere"});
  // Waiting through the unmarked ws_ proves that the window is there, so the refusals below come
  // from the mark and not from a child that is still starting.
  ASSERT_TRUE(waitFor([&] { return ws_->WindowExists(cls); })) << "the other copy's window never appeared";
  EXPECT_FALSE(copy.WindowExists(cls));
  EXPECT_FALSE(copy.CloseExistingWindow(cls));

  testing_support::Child own = spawnSelf("x11_foreign_window", {cls, "hidden", ours});
  ASSERT_TRUE(waitFor([&] { return copy.WindowExists(cls); })) << "this copy's window never appeared";
  // Two windows of the class exist now; the exit code of own shows that the request went to the
  // marked one.
  EXPECT_TRUE(copy.CloseExistingWindow(cls));
  EXPECT_EQ(own.wait(), 0);
  EXPECT_TRUE(waitFor([&] { return !copy.WindowExists(cls); }));
  EXPECT_TRUE(ws_->WindowExists(cls));  // the other copy's window is still there
  // Without a mark the remaining window can be closed too, which ends the other child.
  EXPECT_TRUE(ws_->CloseExistingWindow(cls));
  EXPECT_EQ(other.wait(), 0);
}

// The rectangle's three questions go out together: a window's frame
// extents widen it, and a dead window's error leaves the connection in step
// for the next question.
TEST_F(X11Test, WindowRectHoldsTheFrameAndADeadWindowFailsCleanly) {
  xcb_connection_t* c = x_->raw();
  const xcb_window_t w = xcb_generate_id(c);
  // Override-redirect, and never mapped, so no window manager moves the window or frames it; the
  // position and the extents are the test's own.
  const std::uint32_t overrideRedirect = 1;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, x_->root(), 50, 60, 70, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
  // Shares the connection with the requests above, and the server handles one connection's
  // requests in order, so no flush or wait is needed between a change and its reading.
  x11::X11WindowFacts facts(*x_);
  auto plain = facts.windowRect(w);
  ASSERT_TRUE(plain.ok()) << plain.error().text();
  // A Rect holds edges, not sizes: 50 + 70 = 120 and 60 + 80 = 140.
  EXPECT_EQ(*plain, (Rect{50, 60, 120, 140}));

  const std::uint32_t extents[4] = {2, 3, 20, 4};  // left, right, top, bottom
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, x_->atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4, extents);
  auto framed = facts.windowRect(w);
  ASSERT_TRUE(framed.ok()) << framed.error().text();
  // Each edge moves outwards by its extent: 50 - 2 = 48, 60 - 20 = 40, 120 + 3 = 123, 140 + 4 =
  // 144.
  EXPECT_EQ(*framed, (Rect{48, 40, 123, 144}));

  xcb_destroy_window(c, w);
  auto dead = facts.windowRect(w);
  ASSERT_FALSE(dead.ok());
  EXPECT_NE(dead.error().text().find("X error"), std::string::npos) << dead.error().text();
  auto own = facts.windowRect(xid_);
  EXPECT_TRUE(own.ok()) << "the next question after the error: " << (own.ok() ? "" : own.error().text());
  EXPECT_TRUE(facts.isWindow(xid_));
  EXPECT_FALSE(facts.isWindow(w));
}

TEST_F(X11Test, DisplaysAndPointerComeFromTheServer) {
  auto displays = ws_->ListDisplays();
  ASSERT_TRUE(displays.ok()) << displays.error().text();
  ASSERT_FALSE(displays->empty());
  const DisplayInfo& first = displays->front();
  EXPECT_TRUE(first.Primary);
  EXPECT_EQ(first.Index, 1);
  EXPECT_EQ(first.Name, "Display 1");
  EXPECT_FALSE(first.ID.empty());
  // Expects a server with one monitor, where the first display fills the whole screen.
  EXPECT_EQ(first.Bounds, (Rect{0, 0, x_->screenWidth(), x_->screenHeight()}));
  EXPECT_FALSE(first.WorkArea.empty());
  // Cutting the work area with the bounds changes nothing only if it lies wholly inside them.
  EXPECT_EQ(intersectRects(first.WorkArea, first.Bounds), first.WorkArea);
  // The ID is looked up in lower case and must come back in its original spelling.
  EXPECT_EQ(ws_->DisplayByID(base::toLower(first.ID))->ID, first.ID);
  EXPECT_TRUE(ws_->CursorPosition().ok());
  EXPECT_EQ(windowDpiScale(*ws_), 1);
}

// ---- the own window ------------------------------------------------------------

TEST_F(X11Test, TopmostShowSetsTheAboveStateAndPlacesInPhysicalPixels) {
  if (!haveWindowManager()) GTEST_SKIP() << "needs a window manager";
  ASSERT_TRUE(ws_->ConfigureAsToolWindow().ok());
  ASSERT_TRUE(showAt(Rect{300, 200, 420, 320}));
  EXPECT_TRUE(waitFor([&] { return hasState("_NET_WM_STATE_ABOVE"); })) << "no _NET_WM_STATE_ABOVE";
  EXPECT_TRUE(hasState("_NET_WM_STATE_SKIP_TASKBAR"));

  // Changes place and size together, from 120 by 120 to 150 by 140.
  ASSERT_TRUE(ws_->ApplyCurrentWindowBoundsPlain(Rect{350, 260, 500, 400}).ok());
  EXPECT_TRUE(waitFor([&] {
    auto r = ws_->CurrentProcessWindowRect();
    return r.ok() && *r == (Rect{350, 260, 500, 400});
  }));

  // On the desktop: kept below and on every workspace, no longer above.
  ASSERT_TRUE(ws_->AttachCurrentWindowToDesktop().ok());
  // Both states are tested in one condition, so a moment in which only one of them has changed
  // does not pass.
  EXPECT_TRUE(waitFor([&] { return hasState("_NET_WM_STATE_BELOW") && !hasState("_NET_WM_STATE_ABOVE"); }));
  ASSERT_TRUE(ws_->DetachCurrentWindowFromDesktop().ok());
  EXPECT_TRUE(waitFor([&] { return !hasState("_NET_WM_STATE_BELOW"); }));
}

// A window hidden and placed again shows at its new place: after a show
// elsewhere, and after moves while it showed (a drag) back to the place of
// an earlier show.
TEST_F(X11Test, AHiddenWindowPlacedAgainShowsAtItsNewPlace) {
  if (!haveWindowManager()) GTEST_SKIP() << "needs a window manager";
  ASSERT_TRUE(ws_->ConfigureAsToolWindow().ok());
  // Hides through GTK and waits until the window system sees it. An ASSERT inside a lambda leaves
  // only the lambda, so the test itself goes on after a failure here.
  const auto hide = [&] {
    gtk_widget_hide(window_);
    ASSERT_TRUE(waitFor([&] {
      auto visible = ws_->CurrentProcessWindowVisible();
      return visible.ok() && !*visible;
    }));
  };
  const auto at = [&] {
    auto r = ws_->CurrentProcessWindowRect();
    return r.ok() ? plusV(*r) : r.error().text();
  };
  // The three places have the same size, 120 by 120, so only the position is under test.
  const Rect beside{453, 69, 573, 189};
  const Rect centred{301, 159, 421, 279};
  const Rect dragged{261, 219, 381, 339};
  ASSERT_TRUE(showAt(beside)) << at();
  hide();
  EXPECT_TRUE(showAt(centred)) << "shown at " << at() << ", placed at " << plusV(centred);
  // Each move is waited for, so the window has really left the place of its last show before it is
  // hidden again.
  for (const Rect& step : {Rect{281, 189, 401, 309}, dragged}) {
    ASSERT_TRUE(ws_->ApplyCurrentWindowBoundsPlain(step).ok());
    ASSERT_TRUE(waitFor([&] {
      auto r = ws_->CurrentProcessWindowRect();
      return r.ok() && *r == step;
    })) << at();
  }
  hide();
  // The same rectangle as in the first show: a placement skipped because it looked unchanged would
  // leave the window at the dragged place.
  EXPECT_TRUE(showAt(beside)) << "shown at " << at() << ", placed at " << plusV(beside);
}

TEST_F(X11Test, OrbEllipseAndClickThroughShapesReadBack) {
  ASSERT_TRUE(showAt(Rect{300, 200, 420, 320}));
  ASSERT_TRUE(ws_->ApplyCurrentWindowEllipseRegion(0, 0, 120, 120).ok());
  // Compared as lists, so ellipseRegion has to cut the ellipse into the same rectangles, in the
  // same order, as the server reports.
  EXPECT_EQ(shapeRects(XCB_SHAPE_SK_BOUNDING), ellipseRegion(0, 0, 120, 120));

  // The centre of the window, 300 + 60 and 200 + 60. Under a window manager the root's child is
  // the frame, so either window counts.
  EXPECT_TRUE(topLevelAt(360, 260) == xid_ || topLevelAt(360, 260) == frameOf(xid_));
  ASSERT_TRUE(ws_->SetCurrentWindowMouseTransparent(true).ok());
  // An empty input shape lets the pointer through while the bounding shape keeps the window
  // visible.
  EXPECT_TRUE(shapeRects(XCB_SHAPE_SK_INPUT).empty());
  // A point on the click-through window reaches what lies below it (the
  // window manager's frame takes the client's shapes over when it handles
  // their change).
  EXPECT_TRUE(waitFor([&] {
    const auto top = topLevelAt(360, 260);
    return top != xid_ && top != frameOf(xid_);
  })) << "the point still hits the window or its frame";
  // The point still counts as uncovered, although the server no longer finds the window there:
  // being click-through is not being covered.
  auto uncovered = ws_->CurrentWindowPointUncovered(360, 260);
  ASSERT_TRUE(uncovered.ok()) << uncovered.error().text();
  EXPECT_TRUE(*uncovered);

  ASSERT_TRUE(ws_->SetCurrentWindowMouseTransparent(false).ok());
  const std::vector<Rect> input = shapeRects(XCB_SHAPE_SK_INPUT);
  ASSERT_EQ(input.size(), 1u);  // no input shape: the whole window again
  EXPECT_EQ(input.front(), (Rect{0, 0, 120, 120}));
}

TEST_F(X11Test, OpacityPropertyAfterAFadeStep) {
  // Step 6 of the fade from 100 to 40 sets 47 %.
  ASSERT_TRUE(ws_->SetCurrentWindowOpacity(47).ok());
  // 47 % of 255 is 119.85, rounded to 120; multiplying by 0x01010101 repeats that byte through all
  // 32 bits, giving 0x78787878. In the same way 100 % gives 0xFFFFFFFF below.
  EXPECT_EQ(x_->cardinals(xid_, "_NET_WM_WINDOW_OPACITY"), std::vector<std::uint32_t>{120u * 0x01010101u});
  ASSERT_TRUE(ws_->SetCurrentWindowOpacity(100).ok());
  EXPECT_EQ(x_->cardinals(xid_, "_NET_WM_WINDOW_OPACITY"), std::vector<std::uint32_t>{0xFFFFFFFFu});
}

TEST_F(X11Test, WindowIconReachesTheWindowManager) {
  ASSERT_TRUE(ws_->ApplyWindowIcon().ok());
  pump();
  const std::vector<std::uint32_t> icon = x_->cardinals(xid_, "_NET_WM_ICON");
  // The property holds width, height and then one value per pixel, so a first image of 16 by 16
  // needs at least 2 + 256 = 258 values.
  ASSERT_GE(icon.size(), 2u + 16 * 16);
  EXPECT_EQ(icon[0], 16u);
  EXPECT_EQ(icon[1], 16u);
  EXPECT_EQ(*base::readFile(dir_.path() + "/cache/Vellomar/window-icon.ico"), windowIconFile());
}

// ---- another program full screen -------------------------------------------------

TEST_F(X11Test, ForeignFullScreenWindowCoversTheDisplay) {
  if (!haveWindowManager()) GTEST_SKIP() << "needs a window manager";
  const Rect orb{100, 100, 163, 163};
  // The reading before the child starts, without which the later true would prove nothing.
  EXPECT_FALSE(*ws_->ForegroundWindowFullscreenOnSameMonitor(orb));
  testing_support::Child child = spawnSelf("x11_foreign_window", {uniqueClass("Video"), "fullscreen"});
  EXPECT_TRUE(waitFor([&] {
    auto covered = ws_->ForegroundWindowFullscreenOnSameMonitor(orb);
    return covered.ok() && *covered;
  })) << "the full-screen window was not seen";
  // The point is covered by the other program's window.
  auto uncovered = ws_->CurrentWindowPointUncovered(500, 500);
  ASSERT_TRUE(uncovered.ok()) << uncovered.error().text();
  EXPECT_FALSE(*uncovered);

  // Killed without a close request: the server drops the window with the connection, and the
  // display must then count as free again.
  child.kill(SIGKILL);
  child.wait();
  EXPECT_TRUE(waitFor([&] {
    auto covered = ws_->ForegroundWindowFullscreenOnSameMonitor(orb);
    return covered.ok() && !*covered;
  }));
}

// ---- what the user sees -----------------------------------------------------------

// The root window's pixels of a rectangle as RGBA rows (a 24-bit server).
std::string grab(x11::Connection& x, const Rect& r) {
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
      xcb_get_image_reply(x.raw(),
                          xcb_get_image(x.raw(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), static_cast<std::int16_t>(r.Left),
                                        static_cast<std::int16_t>(r.Top), static_cast<std::uint16_t>(r.width()),
                                        static_cast<std::uint16_t>(r.height()), ~0u),
                          nullptr),
      &std::free);
  // An empty string stands for failure, for instance when the rectangle reaches past the screen
  // and the server refuses the request.
  if (!image || image->depth < 24) return {};
  const std::uint8_t* p = xcb_get_image_data(image.get());
  const std::size_t pixels = static_cast<std::size_t>(r.width()) * r.height();
  // Makes sure of four bytes per pixel before the loop reads them: 160 by 160 pixels need 102400
  // bytes, while a packed three-byte format would bring only 76800.
  if (static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < pixels * 4) return {};
  std::string rgba(pixels * 4, '\0');
  for (std::size_t i = 0; i < pixels; ++i) {  // BGRX in memory
    rgba[i * 4] = static_cast<char>(p[i * 4 + 2]);
    rgba[i * 4 + 1] = static_cast<char>(p[i * 4 + 1]);
    rgba[i * 4 + 2] = static_cast<char>(p[i * 4]);
    // The fourth byte carries no alpha in a 24-bit image, so the pixel is made opaque.
    rgba[i * 4 + 3] = static_cast<char>(0xFF);
  }
  return rgba;
}

bool isBlue(const std::string& rgba, int width, int x, int y) {
  // Rows follow each other without padding: point (80, 80) at width 160 starts at byte (80 * 160 +
  // 80) * 4 = 51520. The point must lie inside the image, as nothing is checked here.
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
  // Where char is signed, a blue of 220 would read as -36 without the cast.
  const int r = static_cast<std::uint8_t>(rgba[at]);
  const int g = static_cast<std::uint8_t>(rgba[at + 1]);
  const int b = static_cast<std::uint8_t>(rgba[at + 2]);
  // Allows a difference of up to 11 per channel, so red may lie between 29 and 51.
  return std::abs(r - 40) < 12 && std::abs(g - 120) < 12 && std::abs(b - 220) < 12;
}

TEST_F(X11Test, ScreenshotOfARoundOrbWindow) {
  const Rect orb{400, 300, 520, 420};
  // The region first, then the show, as the orb does: xcompmgr reads a
  // window's shape when the window is mapped or moved.
  ASSERT_TRUE(ws_->ApplyCurrentWindowEllipseRegion(0, 0, 120, 120).ok());
  ASSERT_TRUE(showAt(orb));
  // A margin of 20 pixels makes the picture 160 by 160, with the orb's square starting at (20, 20)
  // and its centre at (80, 80).
  const Rect shot = growRect(orb, 20);
  std::string rgba;
  // Wait until the window is on the screen (painted and composited).
  EXPECT_TRUE(waitFor([&] {
    rgba = grab(*x_, shot);
    // The test for an empty picture comes first because isBlue indexes into the string.
    return !rgba.empty() && isBlue(rgba, shot.width(), 80, 80);
  })) << "the orb was never painted";
  ASSERT_FALSE(rgba.empty());
  // One blue pixel does not prove that the whole window is drawn, so painting gets a little more
  // time and the checks use a new picture.
  std::this_thread::sleep_for(100ms);
  pump();
  rgba = grab(*x_, shot);
  // Saved before the pixel checks, so the picture is also there when they fail.
  if (const char* dir = std::getenv("VELLOMAR_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0') {
    ASSERT_TRUE(base::mkdirAll(dir).ok());
    ASSERT_TRUE(base::writeFileAtomic(base::joinPath(dir, "x11-round-orb.png"),
                                      encodePngRgba(shot.width(), shot.height(), rgba), 0644)
                    .ok());
  }
  const int w = shot.width();
  // Inside the circle: the window; its square's corners: what lies below.
  EXPECT_TRUE(isBlue(rgba, w, 80, 80));
  // The radius is 60, and both this point and the next lie 55 from the centre, just inside the
  // edge.
  EXPECT_TRUE(isBlue(rgba, w, 25, 80));
  EXPECT_TRUE(isBlue(rgba, w, 80, 135));
  // Inside the square but outside the circle: (22, 22) is 58 away from the centre on both axes,
  // about 82 in a straight line.
  for (auto [x, y] : {std::pair{22, 22}, std::pair{137, 22}, std::pair{22, 137}, std::pair{137, 137}}) {
    EXPECT_FALSE(isBlue(rgba, w, x, y)) << x << "," << y;
  }
}

}  // namespace
}  // namespace vellomar::platform
