// The pointer rules' reading with the crossing events of the program's
// windows beside the window system's position (a fake crossing source).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/env.h"
#include "platform/platform_window_system.h"
#include "platform/window_test_fakes.h"
#include "platform/x11_crossings.h"

namespace vellomar::platform {
namespace {

using test_fakes::FakeMonitors;
using test_fakes::FakeWindow;
using test_fakes::FakeWindowTree;
using test_fakes::kOtherPid;
using test_fakes::RecordingNativeWindow;

constexpr WindowHandle kPanel = 10;
constexpr WindowHandle kOrb = 20;

// Records each watch call, repeats included, so tests can check exactly which windows were looked
// up and in which order.
class FakeCrossings final : public CrossingSource {
 public:
  std::vector<WindowHandle> watched;
  std::vector<Crossing> pending;
  void watch(WindowHandle w) override { watched.push_back(w); }
  // Hands over the pending crossings and leaves the list empty, so each batch is seen by one poll
  // only.
  std::vector<Crossing> take() override { return std::exchange(pending, {}); }
};

class PointerCrossingsTest : public ::testing::Test {
 protected:
  PointerCrossingsTest() {
    tree_.windows.push_back(FakeWindow{.id = kPanel, .cls = "VellomarPanelWindow", .rect = Rect{100, 100, 500, 400}});
    tree_.windows.push_back(
        FakeWindow{.id = kOrb, .pid = kOtherPid, .cls = "VellomarShellWindow", .rect = Rect{520, 200, 623, 303}});
    // The point lies inside the panel's 100..500 by 100..400 rectangle, so only a crossing can
    // make the pointer count as gone.
    tree_.cursor = Point{300, 250};  // where the pointer left the panel
    ws_.SetCurrentProcessWindowClassName("VellomarPanelWindow");
  }
  // A failed read records a test failure and returns a default point, so the test goes on without
  // touching an absent value.
  Point poll() {
    auto r = ws_.ReadPointer();
    EXPECT_TRUE(r.ok());
    return r.ok() ? r->at : Point{};
  }

  // These parts are declared before ws_ so that they are built before it and destroyed after it;
  // ws_ refers to them throughout its life.
  FakeWindowTree tree_;
  FakeMonitors monitors_;
  RecordingNativeWindow native_;
  base::FakeClock clock_;
  FakeCrossings crossings_;
  PlatformWindowSystem ws_{tree_,  monitors_, native_, clock_, base::fixedEnv({}),
                           CrossingWatch{&crossings_, {"VellomarShellWindow", "VellomarPanelWindow"}}};
};

// Runs the rows against one shared fixture, so the pointer state carries over from poll to poll
// and from row to row.
TEST_F(PointerCrossingsTest, LeaveMovesThePointerOffTheWindowsUntilItComesBack) {
  struct Row {
    const char* name;
    std::vector<std::vector<Crossing>> ticks;  // the crossings before each poll
    // Needs one entry per tick, since the loop indexes it with the tick's number.
    std::vector<bool> off;                     // the pointer off the windows at each poll
  };
  using C = Crossing;
  const std::vector<Row> rows = {
      {"no crossing: the server's position", {{}, {}}, {false, false}},
      {"a Leave, then polls without an Enter", {{C::Leave}, {}, {}}, {true, true, true}},
      {"a Leave, then an Enter", {{C::Leave}, {}, {C::Enter}, {}}, {true, true, false, false}},
      {"motion inside after a Leave", {{C::Leave}, {C::Motion}}, {true, false}},
      {"Enter and Leave within one tick: the last counts", {{C::Enter, C::Leave}, {C::Leave, C::Enter}},
       {true, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears a Leave left by the row before. The second row, for example, ends with the pointer
    // off, and the third would otherwise start that way.
    crossings_.pending = {C::Enter};
    // Stops the test if the starting state is wrong, because the polls that follow build on it.
    ASSERT_EQ(poll(), (Point{300, 250}));
    for (std::size_t i = 0; i < row.ticks.size(); ++i) {
      crossings_.pending = row.ticks[i];
      EXPECT_EQ(poll(), row.off[i] ? kPointerOffOwnWindows : (Point{300, 250})) << "poll " << i;
    }
  }
}

TEST_F(PointerCrossingsTest, OffTheWindowsIsOutsideEveryRectangleAndKeepsTheButton) {
  // Even a rectangle this large must not contain the substitute point, whose coordinates are
  // -1,000,000.
  tree_.windows[0].rect = Rect{-30000, -30000, 30000, 30000};
  crossings_.pending = {Crossing::Leave};
  const auto r = ws_.ReadPointer();
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(tree_.windows[0].rect.contains(r->at.x, r->at.y));
  EXPECT_FALSE(r->leftDown);
  // The position port itself stays the window system's answer (a panel
  // placed at the pointer, a drag).
  EXPECT_EQ(*ws_.CursorPosition(), (Point{300, 250}));
}

TEST_F(PointerCrossingsTest, WatchesTheProgramsWindowsOnceASecond) {
  (void)poll();
  // The panel comes first as the process's own window, then the class list adds the orb and the
  // panel again, in the list's order.
  EXPECT_EQ(crossings_.watched, (std::vector<WindowHandle>{kPanel, kOrb, kPanel}));
  crossings_.watched.clear();
  (void)poll();
  // The fake clock has not moved since the first poll, so the second falls within the same second
  // and looks nothing up.
  EXPECT_TRUE(crossings_.watched.empty());
  // A panel window made again after the process restarted.
  tree_.windows[0].id = 11;
  // The handle found earlier may be cached, so it is dropped to let the lookup find window 11.
  ws_.InvalidateCurrentProcessWindowCache();
  // Exactly one second is enough, because the look is skipped only while the time is before the
  // next one due.
  clock_.advance(std::chrono::seconds(1));
  (void)poll();
  EXPECT_EQ(crossings_.watched, (std::vector<WindowHandle>{11, kOrb, 11}));
}

// Leaves out the crossings argument, so the source is null and ReadPointer returns the system's
// reading without watching or taking anything.
TEST(PointerCrossingsPlain, WithoutASourceTheServersPositionStands) {
  FakeWindowTree tree;
  FakeMonitors monitors;
  RecordingNativeWindow native;
  base::FakeClock clock;
  PlatformWindowSystem ws(tree, monitors, native, clock, base::fixedEnv({}));
  tree.cursor = Point{7, 8};
  EXPECT_EQ(ws.ReadPointer()->at, (Point{7, 8}));
}

// The inferior detail and the grab mode suppress a Leave only: the same inferior detail on an
// Enter still counts, since the pointer is then inside the window.
TEST(PointerCrossingsEvents, XEventsAsCrossings) {
  struct Row {
    const char* name;
    std::uint8_t type;
    std::uint8_t detail;
    std::uint8_t mode;
    std::optional<Crossing> crossing;
  };
  const std::vector<Row> rows = {
      {"enter", XCB_ENTER_NOTIFY, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_NORMAL, Crossing::Enter},
      {"enter from a child", XCB_ENTER_NOTIFY, XCB_NOTIFY_DETAIL_INFERIOR, XCB_NOTIFY_MODE_NORMAL, Crossing::Enter},
      {"enter as a grab ends", XCB_ENTER_NOTIFY, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_UNGRAB, Crossing::Enter},
      {"motion", XCB_MOTION_NOTIFY, 0, 0, Crossing::Motion},
      {"leave onto another surface", XCB_LEAVE_NOTIFY, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_NORMAL,
       Crossing::Leave},
      {"leave to the root", XCB_LEAVE_NOTIFY, XCB_NOTIFY_DETAIL_ANCESTOR, XCB_NOTIFY_MODE_NORMAL, Crossing::Leave},
      {"leave from a child", XCB_LEAVE_NOTIFY, XCB_NOTIFY_DETAIL_VIRTUAL, XCB_NOTIFY_MODE_NORMAL, Crossing::Leave},
      {"leave as a grab ends outside", XCB_LEAVE_NOTIFY, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_UNGRAB,
       Crossing::Leave},
      {"leave into a child: still inside", XCB_LEAVE_NOTIFY, XCB_NOTIFY_DETAIL_INFERIOR, XCB_NOTIFY_MODE_NORMAL,
       std::nullopt},
      {"leave for a grab: the pointer stays", XCB_LEAVE_NOTIFY, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_GRAB,
       std::nullopt},
      {"another event", XCB_CONFIGURE_NOTIFY, 0, 0, std::nullopt},
      {"an error", 0, 0, 0, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One struct serves all rows: response_type is the first byte of every xcb event, and leave
    // events share the layout of enter events.
    xcb_enter_notify_event_t ev{};
    ev.response_type = row.type;
    ev.detail = row.detail;
    ev.mode = row.mode;
    EXPECT_EQ(x11::crossingOf(reinterpret_cast<const xcb_generic_event_t&>(ev)), row.crossing);
  }
  // A sent event (the top bit set) is read as what it says.
  xcb_enter_notify_event_t sent{};
  // Leave is type 8, so the byte becomes 0x88; comparing it unmasked with 8 would miss the event.
  sent.response_type = XCB_LEAVE_NOTIFY | 0x80;
  EXPECT_EQ(x11::crossingOf(reinterpret_cast<const xcb_generic_event_t&>(sent)), Crossing::Leave);
}

}  // namespace
}  // namespace vellomar::platform
