// The tray icon against a real X server with trayer as the system tray
// (tools/with-display.sh). Each test starts its own trayer; one tray owns
// the display at a time, so these tests run alone. Skipped without $DISPLAY.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/env.h"
#include "platform/main_thread.h"
#include "platform/tray_icon.h"
#include "platform/tray_manager.h"
#include "platform/tray_menu.h"
#include "platform/tray_x11.h"
#include "platform/window_class.h"
#include "platform/window_icon.h"
#include "platform/x11_connection.h"
#include "tests/support/tempdir.h"

#include <gtk/gtk.h>

namespace vellomar::platform {
namespace {

using namespace std::chrono_literals;

// ---- without a display -------------------------------------------------------

TEST(TrayIconFile, NineImagesWithTheEmblemInsetAtTheLargest) {
  auto images = parseIco(trayIconFile());
  ASSERT_TRUE(images.ok());
  ASSERT_EQ(images->size(), 9u);
  for (std::size_t i = 0; i < images->size(); ++i) EXPECT_EQ((*images)[i].size, kWindowIconSizes[i]);
  // The largest image; the surface belongs to the test, which destroys it below.
  cairo_surface_t* image = tray_x11::decodePng((*images)[8].png);
  ASSERT_NE(image, nullptr);
  const int size = cairo_image_surface_get_width(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  int top = size;
  int left = size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const std::uint32_t px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
      // The top byte of a cairo ARGB pixel is its alpha; values below 16 are passed over so that
      // faint edge pixels do not shift the bounds.
      if ((px >> 24) < 16) continue;
      top = std::min(top, y);
      left = std::min(left, x);
    }
  }
  cairo_surface_destroy(image);
  // The first painted row and column equal the number of clear ones before them, allowed 3 either
  // side of 18.
  EXPECT_GE(top, 15);
  EXPECT_LE(top, 21);
  EXPECT_GE(left, 15);
  EXPECT_LE(left, 21);
}

TEST(TrayMenuEntries, CommandsMapToEventsAndTheTooltipIsCut) {
  std::vector<std::string> events;
  // Joins text and event in menu order, so a moved entry or a changed id shows up; the lone equals
  // sign is the entry with neither text nor event.
  for (const TrayMenuEntry& entry : trayMenuEntries()) events.push_back(entry.text + "=" + trayEventForCommand(entry.id));
  EXPECT_EQ(events, (std::vector<std::string>{"Toggle Desktop Icons=toggle_desktop_icons", "Open Vellomar=open_main",
                                               "=", "Quit Vellomar=quit"}));
  EXPECT_EQ(tray_x11::cutTooltip("Vellomar"), "Vellomar");
  EXPECT_EQ(tray_x11::cutTooltip(std::string(200, 'a')).size(), 127u);
  // 126 letters and a character beyond the BMP (two UTF-16 units) leave it out.
  EXPECT_EQ(tray_x11::cutTooltip(std::string(126, 'a') + "\xF0\x9F\x98\x80"), std::string(126, 'a'));
  // 125 letters and two units make exactly 127 and fit; in UTF-8 that is 125 plus 4, so 129 bytes.
  EXPECT_EQ(tray_x11::cutTooltip(std::string(125, 'a') + "\xF0\x9F\x98\x80").size(), 129u);
}

// ---- with trayer -----------------------------------------------------------------

bool haveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr && *d != '\0';
}

void pump() {
  // FALSE keeps the iteration from blocking, so this ends once nothing is ready.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Runs the toolkit's loop (the menu lives there) until the condition holds.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The loop runs before each check, and the condition is checked before the deadline, so it is
    // tried at least once even with a limit of zero.
    pump();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// The ASSERT ends only this helper: a failed command marks the test as failed, but the caller goes
// on.
void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

// trayer, killed and reaped when the object goes.
class Trayer {
 public:
  Trayer() {
    // The child becomes trayer or, if the program cannot be run, exits with 127; the test then
    // notices through the tray selection that never gets an owner.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
               "--heighttype", "pixel", "--height", "30", "--SetPartialStrut", "false", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Trayer() { kill(); }
  void kill() {
    // Covers a failed fork and a second call. kill with -1 would signal every process the user may
    // signal, so the check must stay before it.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Looks at the tray from outside: x_ is a connection separate from the tray thread's, so window
// state is read from the X server and not from TrayManager alone. The test thread doubles as the
// toolkit's main thread and must keep pumping while it waits, or the menu cannot open.
class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveDisplay()) GTEST_SKIP() << "no X display (run under tools/with-display.sh)";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    auto x = x11::Connection::open();
    ASSERT_TRUE(x.ok());
    x_ = std::move(*x);
    invoke_ = defaultContextInvoker();
  }

  std::unique_ptr<TrayManager> makeTray(const base::EnvLookup& env) {
    TrayOptions options;
    options.invoke = invoke_;
    options.env = env;
    return std::make_unique<TrayManager>("Vellomar", std::move(options));
  }
  base::EnvLookup cacheEnv() {
    return base::fixedEnv({{"XDG_CACHE_HOME", dir_.path() + "/cache"}, {"HOME", dir_.path()}});
  }

  bool trayOwned() {
    xcb_connection_t* c = x_->raw();
    auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, tray_x11::traySelection(*x_)), nullptr);
    const bool owned = r != nullptr && r->owner != XCB_NONE;
    std::free(r);
    return owned;
  }

  xcb_window_t parentOf(xcb_window_t w) {
    auto* tree = xcb_query_tree_reply(x_->raw(), xcb_query_tree(x_->raw(), w), nullptr);
    const xcb_window_t parent = tree != nullptr ? tree->parent : XCB_NONE;
    std::free(tree);
    return parent;
  }

  bool viewable(xcb_window_t w) {
    auto* a = xcb_get_window_attributes_reply(x_->raw(), xcb_get_window_attributes(x_->raw(), w), nullptr);
    const bool shown = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return shown;
  }

  // Docked: a viewable child inside the tray's window.
  bool dockedInTray(TrayManager& tray) {
    const xcb_window_t icon = tray.window();
    // A vanished window has no parent, which also differs from the root; viewable then tells it
    // apart.
    return icon != 0 && tray.docked() && parentOf(icon) != x_->root() && viewable(icon);
  }

  // A viewable top-level window of the tray's class: the open menu.
  bool menuShown() {
    // Searches the root's direct children only. A docked icon has the same class but sits inside
    // the tray, so it is not taken for the menu.
    auto* tree = xcb_query_tree_reply(x_->raw(), xcb_query_tree(x_->raw(), x_->root()), nullptr);
    if (tree == nullptr) return false;
    bool found = false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      auto prop = x_->property(children[i], "WM_CLASS");
      found = prop.ok() && prop->has_value() && parseWmClass((*prop)->bytes).className == kTrayWindowClass &&
              viewable(children[i]);
    }
    std::free(tree);
    return found;
  }

  void startTrayer(std::unique_ptr<Trayer>& trayer) {
    // The new process starts before the old object is destroyed, so a running trayer has to be
    // killed first.
    trayer = std::make_unique<Trayer>();
    ASSERT_TRUE(waitFor([&] { return trayOwned(); })) << "trayer took no tray selection";
  }

  void clickIcon(TrayManager& tray, int button) {
    auto rect = tray_x11::screenRect(*x_, tray.window());
    ASSERT_TRUE(rect.has_value());
    xdotool("mousemove " + std::to_string(rect->Left + rect->width() / 2) + " " +
            std::to_string(rect->Top + rect->height() / 2) + " click " + std::to_string(button));
  }

  std::optional<TrayEvent> nextEvent(TrayManager& tray, std::chrono::milliseconds limit = 5s) {
    std::optional<TrayEvent> event;
    // The popped event is stored by the condition itself; on a timeout it stays empty.
    waitFor([&] { return (event = tray.Events().tryPop()).has_value(); }, limit);
    return event;
  }

  testing_support::TempDir dir_;
  std::unique_ptr<x11::Connection> x_;
  MainThreadInvoker invoke_;
};

TEST_F(TrayTest, DocksIntoTheTrayAndALeftClickGivesOpenMainWithTheIconsRectangle) {
  std::unique_ptr<Trayer> trayer;
  startTrayer(trayer);
  auto tray = makeTray(cacheEnv());
  ASSERT_TRUE(tray->Start().ok());
  ASSERT_TRUE(waitFor([&] { return dockedInTray(*tray); }, 2s)) << "not docked within 2 s";
  auto prop = x_->property(tray->window(), "WM_CLASS");
  ASSERT_TRUE(prop.ok() && prop->has_value());
  EXPECT_EQ(parseWmClass((*prop)->bytes).className, kTrayWindowClass);

  auto rect = tray_x11::screenRect(*x_, tray->window());
  ASSERT_TRUE(rect.has_value());
  EXPECT_GE(rect->width(), 22);
  if (const char* shots = std::getenv("VELLOMAR_SCREENSHOT_DIR")) {
    // The tray's corner, to look at.
    const std::string crop = std::to_string(rect->width() + 80) + "x40+" + std::to_string(rect->Left - 40) + "+0";
    EXPECT_TRUE(waitFor([&] {
      return std::system(("mkdir -p " + std::string(shots) + " && import -window root -crop " + crop + " " +
                          shots + "/tray-icon.png")
                             .c_str()) == 0;
    }));
  }
  clickIcon(*tray, 1);
  auto event = nextEvent(*tray);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->Type, kTrayOpenMain);
  EXPECT_EQ(event->IconRect, *rect);
}

TEST_F(TrayTest, TheMenusQuitGivesQuitWithAZeroRectangleAndEscapeGivesNothing) {
  std::unique_ptr<Trayer> trayer;
  startTrayer(trayer);
  auto tray = makeTray(cacheEnv());
  ASSERT_TRUE(tray->Start().ok());
  ASSERT_TRUE(waitFor([&] { return dockedInTray(*tray); }));

  clickIcon(*tray, 3);
  ASSERT_TRUE(waitFor([&] { return menuShown(); })) << "no menu";
  xdotool("key Up Return");  // the last entry: Quit
  auto event = nextEvent(*tray);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->Type, kTrayQuit);
  EXPECT_TRUE(event->IconRect.allZero());

  // The old menu has to be gone, or the next menuShown could find it instead of the new one.
  ASSERT_TRUE(waitFor([&] { return !menuShown(); }));
  clickIcon(*tray, 3);
  ASSERT_TRUE(waitFor([&] { return menuShown(); })) << "no menu the second time";
  xdotool("key Escape");
  ASSERT_TRUE(waitFor([&] { return !menuShown(); }));
  // Proves an absence, so a passing test waits out the whole limit; 300 ms keeps that short.
  EXPECT_FALSE(nextEvent(*tray, 300ms).has_value());
}

TEST_F(TrayTest, ATrayStartedAgainGetsTheIconBackWithoutANewStart) {
  std::unique_ptr<Trayer> trayer;
  std::vector<bool> reports;
  TrayOptions options;
  options.invoke = invoke_;
  options.env = cacheEnv();
  std::mutex mu;
  // Runs on the tray thread while the test reads reports, hence the mutex.
  options.onDocked = [&](bool docked) {
    std::lock_guard<std::mutex> lock(mu);
    reports.push_back(docked);
  };
  // Declared after reports and mu, because its destructor stops the thread, which may report a
  // last undocking into them.
  TrayManager tray("Vellomar", std::move(options));
  // No tray yet: the start succeeds and the icon waits for one.
  ASSERT_TRUE(tray.Start().ok());
  EXPECT_FALSE(tray.docked());
  startTrayer(trayer);
  ASSERT_TRUE(waitFor([&] { return dockedInTray(tray); })) << "not docked when the tray appeared";

  trayer->kill();
  ASSERT_TRUE(waitFor([&] { return !tray.docked(); }));
  EXPECT_FALSE(viewable(tray.window())) << "the icon shows as a window of its own";
  startTrayer(trayer);
  ASSERT_TRUE(waitFor([&] { return dockedInTray(tray); })) << "not docked again";
  // Declared after tray and so released before tray is destroyed; otherwise the last report would
  // wait for mu while the destructor joins the thread.
  std::lock_guard<std::mutex> lock(mu);
  // Each change is told once; the undocking at the end comes after this check.
  EXPECT_EQ(reports, (std::vector<bool>{true, false, true}));
}

TEST_F(TrayTest, AnUnwritableCacheFolderStillDocksWithTheFallbackIcon) {
  std::unique_ptr<Trayer> trayer;
  startTrayer(trayer);
  // A cache folder below a file cannot be made, and there is no runtime folder.
  ASSERT_EQ(std::system(("touch " + dir_.path() + "/file").c_str()), 0);
  // run writes the file after Start has its result, so the failure reaches only iconSource, which
  // falls back to the theme's icon or none.
  auto tray = makeTray(base::fixedEnv({{"XDG_CACHE_HOME", dir_.path() + "/file/cache"}}));
  ASSERT_TRUE(tray->Start().ok());
  ASSERT_TRUE(waitFor([&] { return dockedInTray(*tray); }));
}

TEST_F(TrayTest, StopTwiceAndStopDuringStartReturn) {
  std::unique_ptr<Trayer> trayer;
  startTrayer(trayer);
  auto never = makeTray(cacheEnv());
  EXPECT_TRUE(never->Stop().ok());
  EXPECT_TRUE(never->Events().ended());

  auto tray = makeTray(cacheEnv());
  ASSERT_TRUE(tray->Start().ok());
  ASSERT_TRUE(waitFor([&] { return dockedInTray(*tray); }));
  const xcb_window_t icon = tray->window();
  EXPECT_TRUE(tray->Stop().ok());
  EXPECT_TRUE(tray->Stop().ok());
  EXPECT_TRUE(tray->Events().ended());
  // The window is gone with the first Stop.
  auto* a = xcb_get_window_attributes_reply(x_->raw(), xcb_get_window_attributes(x_->raw(), icon), nullptr);
  // The server answers with an error for a destroyed window, which xcb gives as a null reply.
  EXPECT_EQ(a, nullptr);
  std::free(a);

  // Which call comes first varies, hence several rounds. Stop may win, so that Start makes no
  // thread; it may fall between the thread's start and its window; or it may find the icon
  // running. Start has to succeed in each case.
  for (int round = 0; round < 5; ++round) {
    auto racing = makeTray(cacheEnv());
    std::thread starter([&] { EXPECT_TRUE(racing->Start().ok()); });
    EXPECT_TRUE(racing->Stop().ok());
    starter.join();
    EXPECT_TRUE(racing->Events().ended());
  }
}

}  // namespace
}  // namespace vellomar::platform
