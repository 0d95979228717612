// Dragging the desktop panel on a fake pointer and a fake clock: the place
// is stored once at the end, and only when it changed.
#include <gtest/gtest.h>

#include "presentation/desktop_panel_test_support.h"
#include "base/text.h"

namespace vellomar {
namespace {

using desktop_panel_testing::inodeOf;
using desktop_panel_testing::PanelRig;
using desktop_panel_testing::singleMonitor;
using platform::Point;
using platform::Rect;

struct DragRig : PanelRig {
  DragRig() : PanelRig(singleMonitor()) {
    show();
    rig.windows.setWindowRect(panelRect());
  }
  std::size_t moves() { return rig.windows.callsOf("ApplyCurrentWindowBoundsPlain").size(); }
  // Presses at p, runs f while the button is down, releases and waits for
  // the loop to end.
  template <typename F>
  void drag(Point p, F whileDown) {
    rig.windows.setCursor(p);
    rig.windows.setLeftButtonDown(true);
    ASSERT_TRUE(panel().BeginDesktopPanelDrag().ok());
    ASSERT_TRUE(dragActive());
    whileDown();
    rig.windows.setLeftButtonDown(false);
    ASSERT_TRUE(advanceUntil([&] { return !dragActive(); }));
  }
  // Moves the pointer and waits for the loop to move the window.
  void moveTo(Point p) {
    const std::size_t before = moves();
    rig.windows.setCursor(p);
    ASSERT_TRUE(advanceUntil([&] { return moves() > before; }));
  }
};

TEST(DesktopPanelDrag, PlaceIsStoredOnlyWhenItChanged) {
  DragRig r;
  const Rect start = r.panelRect();
  ASSERT_EQ(start, (Rect{301, 139, 1619, 900}));
  const std::string settings = r.rig.folder.settingsPath();
  const std::size_t movesAtStart = r.moves();

  // Pressed and released without moving: nothing moves, nothing is stored.
  ino_t file = inodeOf(settings);
  r.drag({400, 200}, [&] {
    for (int i = 0; i < 5; ++i) r.clock().advance(std::chrono::milliseconds(16));
  });
  EXPECT_EQ(r.moves(), movesAtStart);
  EXPECT_EQ(inodeOf(settings), file);
  EXPECT_EQ(r.rig.folder.readSettings().find("desktopPanelPosition"), std::string::npos);

  // Moved: the window follows, is attached again once, and the place is
  // stored relative to the display's work area.
  const std::size_t attaches = r.rig.windows.callsOf("AttachCurrentWindowToDesktop").size();
  r.drag({400, 200}, [&] { r.moveTo({500, 250}); });
  EXPECT_EQ(r.panelRect(), (Rect{401, 189, 1719, 950}));
  EXPECT_EQ(r.rig.windows.callsOf("AttachCurrentWindowToDesktop").size(), attaches + 1);
  const std::string saved = r.rig.folder.readSettings();
  EXPECT_NE(saved.find("\"desktopPanelMonitorId\": \"DP-1\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"left\": 401"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"top\": 189"), std::string::npos) << saved;
  EXPECT_EQ(r.app().readState([](const AppStateFields& f) { return f.desktopPanelMonitorID; }), "DP-1");

  // Moved away and back to the stored place: the file is left alone.
  file = inodeOf(settings);
  r.drag({500, 250}, [&] {
    r.moveTo({530, 250});
    r.moveTo({500, 250});
  });
  EXPECT_EQ(r.panelRect(), (Rect{401, 189, 1719, 950}));
  EXPECT_EQ(inodeOf(settings), file);

  // Towards the corner it stops 16 px inside the work area.
  r.drag({500, 250}, [&] { r.moveTo({-4000, -4000}); });
  EXPECT_EQ(r.panelRect(), (Rect{16, 16, 1334, 777}));
  EXPECT_NE(r.rig.folder.readSettings().find("\"left\": 16"), std::string::npos);
}

TEST(DesktopPanelDrag, SecondBeginDuringADragDoesNothing) {
  DragRig r;
  r.drag({400, 200}, [&] {
    const std::size_t reads = r.rig.windows.callsOf("CursorPosition").size();
    EXPECT_TRUE(r.panel().BeginDesktopPanelDrag().ok());
    EXPECT_EQ(r.rig.windows.callsOf("CursorPosition").size(), reads);
    r.moveTo({450, 200});
  });
  EXPECT_EQ(r.panelRect().Left, 351);
}

TEST(DesktopPanelDrag, RefusedMoveIsTriedAgain) {
  DragRig r;
  r.rig.windows.failOperation("ApplyCurrentWindowBoundsPlain", "BadWindow");
  r.drag({400, 200}, [&] {
    r.moveTo({420, 200});  // refused: not recorded
    EXPECT_EQ(r.panelRect().Left, 301);
    r.rig.windows.clearFailures();
    r.moveTo({420, 200});
  });
  EXPECT_EQ(r.panelRect().Left, 321);
}

TEST(DesktopPanelDrag, FailuresLeaveNoMark) {
  {
    DragRig r;
    r.rig.windows.setCursor(std::nullopt);
    auto failed = r.panel().BeginDesktopPanelDrag();
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(base::startsWith(failed.error().text(), "desktop panel drag: GetCursorPos failed"))
        << failed.error().text();
    EXPECT_FALSE(r.dragActive());
  }
  {
    DragRig r;
    r.rig.windows.setWindowRect(std::nullopt);
    r.app().updateState([](AppStateFields& f) {
      f.currentWidth = f.currentHeight = 0;
      f.orbRect = {};
    });
    r.rig.shell.setSize(0, 0);
    auto failed = r.panel().BeginDesktopPanelDrag();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "desktop panel drag: invalid current window rect");
    EXPECT_FALSE(r.dragActive());
  }
  {
    // Not shown: nothing, and no error.
    PanelRig r(singleMonitor());
    EXPECT_TRUE(r.panel().BeginDesktopPanelDrag().ok());
    EXPECT_FALSE(r.dragActive());
  }
}

}  // namespace
}  // namespace vellomar
