/*
 * Checks pasting at three depths: the order of steps against fakes, the path checks that come
 * before any paste, and a real paste over X11. For the last, a child process owns a window, waits
 * for a Ctrl key press and then requests the clipboard as a pasting program would. Parent and
 * child meet through files: the child first publishes its window id, the parent moves the pointer
 * there and pastes, and the child writes down what it received.
 */
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include <glib.h>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "platform/file_actions_linux.h"
#include "platform/file_actions_test_support.h"
#include "platform/file_paste.h"
#include "platform/window_test_fakes.h"
#include "platform/x11_connection.h"
#include "platform/x11_window_facts.h"
#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"

namespace vellomar::platform {
namespace {

using test_fakes::FakeWindow;
using test_fakes::FakeWindowTree;
using testing_support::TempDir;

// An offer is recorded before the result is returned, so refused offers appear in the list too.
// The untouched result counts as success, which the first paste relies on.
class RecordingClipboard final : public ClipboardFiles {
 public:
  base::Status offerFiles(const std::vector<std::string>& uris) override {
    offers.push_back(uris);
    return result;
  }
  std::vector<std::vector<std::string>> offers;
  base::Status result;
};

// Both calls go into one list, so a comparison checks their order and not just that they happened.
class RecordingInput final : public PasteInput {
 public:
  void clickLeft() override { steps.push_back("click"); }
  void typeCtrlV() override { steps.push_back("ctrl+v"); }
  std::vector<std::string> steps;
};

// The cases share their fakes and build on each other: the clipboard must still be empty when the
// window with id 10 is hit, since that comparison expects exactly one offer.
TEST(FilePaste, StepsOverTheWindowUnderThePointer) {
  FakeWindowTree tree;
  tree.windows = {FakeWindow{.id = 10, .pid = 4242}, FakeWindow{.id = 11, .pid = 4242, .parent = 10},
                  FakeWindow{.id = 20}};
  RecordingClipboard clipboard;
  RecordingInput input;
  base::RealClock clock;
  // The parts hold references, so later changes to the tree and the clipboard reach the next call
  // without building this again. With the real clock, a full paste really waits between its steps.
  FilePasteParts parts{tree, clipboard, input, clock};

  tree.hit = 20;  // our own window: nothing happens
  ASSERT_TRUE(pasteFileAtPointer(parts, "/tmp/a b.txt").ok());
  EXPECT_TRUE(clipboard.offers.empty());

  tree.hit = 0;
  base::Status none = pasteFileAtPointer(parts, "/tmp/a b.txt");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "PasteFileAtCursor: no target window");

  tree.hit = 10;
  ASSERT_TRUE(pasteFileAtPointer(parts, "/tmp/a b.txt").ok());
  EXPECT_EQ(clipboard.offers, (std::vector<std::vector<std::string>>{{"file:///tmp/a%20b.txt"}}));
  EXPECT_EQ(tree.actions, std::vector<std::string>{"activate 10"});
  EXPECT_EQ(input.steps, (std::vector<std::string>{"click", "ctrl+v"}));

  clipboard.result = base::Error("OpenClipboard failed: busy");
  // Emptied so that the check below proves that a refused offer stops the paste before the click.
  input.steps.clear();
  base::Status busy = pasteFileAtPointer(parts, "/tmp/a b.txt");
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().text(), "OpenClipboard failed: busy");
  EXPECT_TRUE(input.steps.empty());

  // Without a pointer position the window facts' own error comes back unchanged.
  tree.cursor.reset();
  EXPECT_EQ(pasteFileAtPointer(parts, "/tmp/a").error().text(), "no pointer");
  EXPECT_EQ(uriListBody({"file:///a"}), "file:///a\r\n");
  EXPECT_EQ(gnomeCopiedFilesBody({"file:///a"}), "copy\nfile:///a");
}

// The hook stands in for the paste and counts its calls. A path of blanks counts as empty, and a
// missing file is reported with the failed stat as its cause; neither may reach the hook.
TEST(FilePaste, AMissingFileFailsBeforeTheClipboard) {
  int pastes = 0;
  LinuxFileActionsOptions options;
  options.paste = [&](const std::string&) {
    ++pastes;
    return base::okStatus();
  };
  LinuxFileActions actions(options);
  base::Status blank = actions.PasteFileAtCursor("  ");
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().text(), "PasteFileAtCursor: empty path");
  base::Status missing = actions.PasteFileAtCursor("/nowhere/file.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "PasteFileAtCursor: stat path: stat /nowhere/file.txt: no such file or directory");
  EXPECT_EQ(pastes, 0);
}

// A window of another process at (x, y) that, on Ctrl+V, asks the
// clipboard for its targets and its uri list and writes
// "<targets>|<uri list>" to args[0]; args[1] gets the window id first.
VELLOMAR_CHILD_ROLE(paste_target, args) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) return 2;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  // The values must follow the order of the mask bits: the back pixel comes before the event mask.
  const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 100, 100, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, w);
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
  auto atom = [&](const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  };
  const xcb_atom_t clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), uriList = atom("text/uri-list"),
                   into = atom("VELLOMAR_PASTE");
  // Sent before the id is published, so the parent does not learn of a window whose creation is
  // still queued here.
  xcb_flush(c);
  (void)base::writeFileAtomic(args.at(1), std::to_string(w), 0644);
  // Asks the clipboard's owner to convert its content into a property of this window, waits for
  // the notice and reads the property. Other events that arrive meanwhile are dropped.
  auto fetch = [&](xcb_atom_t target) -> std::string {
    xcb_convert_selection(c, w, clipboard, target, into, XCB_CURRENT_TIME);
    xcb_flush(c);
    while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
      // The mask removes the bit that marks events sent by another client, which selection notices
      // carry.
      const bool done = (ev->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
      std::free(ev);
      if (done) break;
    }
    // The 1 deletes the property once it is read, so the next request starts without old data.
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c, xcb_get_property(c, 1, w, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 65536), nullptr);
    std::string out;
    // Format 32 is the list of targets, made of atoms that are turned into names joined by commas.
    // The length is in bytes, hence the division by 4. Other formats are taken as plain bytes, as
    // the URI list is.
    if (p != nullptr && p->format == 32) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(p));
      for (int i = 0; i < xcb_get_property_value_length(p) / 4; ++i) {
        xcb_get_atom_name_reply_t* n = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
        out += (out.empty() ? "" : ",") + std::string(xcb_get_atom_name_name(n), xcb_get_atom_name_name_length(n));
        std::free(n);
      }
    } else if (p != nullptr) {
      out.assign(static_cast<const char*>(xcb_get_property_value(p)), xcb_get_property_value_length(p));
    }
    std::free(p);
    return out;
  };
  while (xcb_generic_event_t* ev = xcb_wait_for_event(c)) {
    // The state holds the modifiers from before the event, so pressing Ctrl itself does not match
    // but a key pressed while it is down does. The key is not compared with V.
    const bool key = (ev->response_type & 0x7f) == XCB_KEY_PRESS &&
                     (reinterpret_cast<xcb_key_press_event_t*>(ev)->state & XCB_MOD_MASK_CONTROL) != 0;
    std::free(ev);
    if (!key) continue;
    const std::string got = fetch(targets);
    const std::string list = fetch(uriList);
    (void)base::writeFileAtomic(args.at(0), got + "|" + list, 0644);
  }
  return 0;
}

TEST(X11Paste, TheWindowUnderThePointerGetsTheFile) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under tools/with-display.sh)";
  TempDir dir;
  const std::string file = dir.path() + "/my file.txt";
  testing::writeText(file, "x");
  testing_support::Child target = testing_support::spawnSelf("paste_target", {dir.path() + "/got", dir.path() + "/win"});
  ASSERT_TRUE(testing::waitForFile(dir.path() + "/win").has_value());

  auto x = x11::Connection::open();
  ASSERT_TRUE(x.ok());
  // Wait until the window manager has mapped the window, wherever it put
  // it, then point at its middle.
  x11::X11WindowFacts facts(**x);
  const std::uint32_t win = static_cast<std::uint32_t>(std::stoul(*testing::waitForFile(dir.path() + "/win")));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int px = 0, py = 0;
  // The middle is computed afresh in each round because the window may still be moved, and the
  // loop ends early only when the hit test finds this very window.
  while (std::chrono::steady_clock::now() < until) {
    auto rect = facts.windowRect(win);
    if (facts.isVisible(win) && rect.ok()) {
      px = (rect->Left + rect->Right) / 2;
      py = (rect->Top + rect->Bottom) / 2;
      xcb_warp_pointer((*x)->raw(), XCB_NONE, (*x)->root(), 0, 0, 0, 0, static_cast<std::int16_t>(px),
                       static_cast<std::int16_t>(py));
      // The warp is only queued until this flush; the pointer has to be there for the paste below.
      ASSERT_TRUE((*x)->flush().ok());
      if (facts.windowAtPoint(px, py) == win) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The loop also ends when its time is up, so this tells success from a timeout.
  ASSERT_EQ(facts.windowAtPoint(px, py), win);

  LinuxFileActions actions;
  base::Status st = actions.PasteFileAtCursor(file);
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(testing::waitForFile(dir.path() + "/got"),
            "TARGETS,text/uri-list,x-special/gnome-copied-files|file://" + dir.path() + "/my%20file.txt\r\n");
  // The picture is optional and its outcome is ignored, so a machine without the import tool still
  // passes.
  if (std::getenv("VELLOMAR_SCREENSHOT_DIR") != nullptr) {
    const std::string shot = std::string(std::getenv("VELLOMAR_SCREENSHOT_DIR")) + "/paste-target.png";
    (void)base::mkdirAll(std::getenv("VELLOMAR_SCREENSHOT_DIR"));
    const char* argv[] = {"import", "-window", "root", shot.c_str(), nullptr};
    (void)g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr);
  }
}

}  // namespace
}  // namespace vellomar::platform
