// The poll's time rules with injected times (deadlines far ahead and start
// times in the future, as after the clock was set back) and its geometry.
#include <gtest/gtest.h>

#include "presentation/hover_rules.h"

namespace vellomar::hover {
namespace {

using platform::Point;
using platform::Rect;

// A fixed time well away from the clock's epoch, so that offsets before and after it are ordinary
// time points and no test depends on the real clock.
const base::TimePoint kNow = base::TimePoint{} + std::chrono::hours(100);

// Pins both ends of the active range: a deadline equal to now has already ended, while one exactly
// at the cap still counts. With the 2 s cap, 2000 ms ahead is active and 2001 ms is not.
TEST(HoverRules, DeadlineActiveHonoursTheCaps) {
  struct Case {
    const char* name;
    // Signed offset from kNow, so -1 ms is a deadline that has just passed.
    std::optional<base::Duration> ahead;  // nothing: unset
    base::Duration cap;
    bool active;
  } cases[] = {
      {"unset", std::nullopt, kHoverCooldownCap, false},
      {"passed", -1ms, kHoverCooldownCap, false},
      {"ends now", 0ms, kHoverCooldownCap, false},
      {"hover cool-down", 900ms, kHoverCooldownCap, true},
      {"exactly the hover cap", 2000ms, kHoverCooldownCap, true},
      {"beyond the hover cap", 2001ms, kHoverCooldownCap, false},
      {"clock set back an hour", std::chrono::hours(1), kHoverCooldownCap, false},
      {"tuck cool-down", 480ms, kTuckCooldownCap, true},
      {"exactly the tuck cap", 980ms, kTuckCooldownCap, true},
      {"beyond the tuck cap", 981ms, kTuckCooldownCap, false},
  };
  for (const Case& c : cases) {
    std::optional<base::TimePoint> deadline;
    if (c.ahead) deadline = kNow + *c.ahead;
    EXPECT_EQ(deadlineActive(deadline, kNow, c.cap), c.active) << c.name;
  }
}

// The same start variable runs through consecutive calls, so the order of the checks matters: each
// one relies on the value the call before it left behind.
TEST(HoverRules, StartTimesInTheFutureRestartAtNow) {
  // The hover delay: the first call starts it, 260 ms later it has passed.
  std::optional<base::TimePoint> since;
  EXPECT_FALSE(startOrElapsed(since, kNow, kHoverDelay));
  EXPECT_EQ(since, kNow);
  // A false answer must not move the start. If it did, the next check at 260 ms would measure only
  // 1 ms and fail.
  EXPECT_FALSE(startOrElapsed(since, kNow + 259ms, kHoverDelay));
  EXPECT_TRUE(startOrElapsed(since, kNow + 260ms, kHoverDelay));

  // A start an hour ahead would freeze the hover: it restarts at now.
  since = kNow + std::chrono::hours(1);
  EXPECT_FALSE(startOrElapsed(since, kNow, kHoverDelay));
  EXPECT_EQ(since, kNow);
  // 360 ms is three ticks of 120 ms, the first tick at which a 260 ms delay can be seen as over.
  EXPECT_TRUE(startOrElapsed(since, kNow + 360ms, kHoverDelay));

  // The leave time: unset stays unset; a future one restarts at now.
  std::optional<base::TimePoint> leave;
  // Without a noted leave time the rule must not start one itself, which is what sets it apart
  // from startOrElapsed.
  EXPECT_FALSE(elapsedSinceNoted(leave, kNow, kPeekLeaveDelay));
  EXPECT_FALSE(leave.has_value());
  leave = kNow + 10min;
  EXPECT_FALSE(elapsedSinceNoted(leave, kNow, kPeekLeaveDelay));
  EXPECT_EQ(leave, kNow);
  EXPECT_FALSE(elapsedSinceNoted(leave, kNow + 319ms, kPeekLeaveDelay));
  EXPECT_TRUE(elapsedSinceNoted(leave, kNow + 320ms, kPeekLeaveDelay));
}

TEST(HoverRules, TuckSideForEdge) {
  const Rect work{0, 0, 1920, 1040};
  // An orb of 63 x 63 with its 20 px ring: the window starts `left`.
  const auto at = [](int left) {
    // 103 is the 63 px orb plus 20 px of ring on both sides, and growing by -20 gives the orb
    // back. A window at 2 therefore holds an orb from 22 to 85.
    const Rect window = platform::rectOfSize(left, 380, 103, 103);
    return std::pair(platform::growRect(window, -20), window);
  };
  struct Case {
    const char* name;
    int windowLeft;
    std::optional<Rect> work;
    const char* side;
  } cases[] = {
      {"2 px from the left edge", 2, work, "left"},
      {"3 px: still within the distance", 3, work, "left"},
      {"5 px from the left edge", 5, work, ""},
      {"ring off the left edge", -30, work, "left"},
      {"middle", 800, work, ""},
      {"2 px from the right edge", 1920 - 2 - 103, work, "right"},
      {"5 px from the right edge", 1920 - 5 - 103, work, ""},
      {"orb over the right edge", 1900, work, "right"},
      {"no work area", 2, std::nullopt, ""},
      {"empty work area", 2, Rect{0, 0, 0, 1040}, ""},
      {"second monitor, its left edge", 1922, Rect{1920, 0, 3840, 1080}, "left"},
  };
  // On the right the limit is 1920 - 3 = 1917: the window 2 px away ends at 1918 and tucks, the
  // one 5 px away ends at 1915 and does not. On the second monitor the left limit is 1920 + 3 =
  // 1923, so a window at 1922 tucks although its coordinate is far from zero.
  for (const Case& c : cases) {
    const auto [orb, window] = at(c.windowLeft);
    EXPECT_EQ(tuckSideForEdge(orb, window, c.work, kEdgeDistance), c.side) << c.name;
  }
  // The window touches the left edge and would tuck there, so only the check for an empty orb can
  // give no side.
  EXPECT_EQ(tuckSideForEdge(Rect{}, Rect{0, 0, 10, 10}, work, 3), "") << "no orb";
}

// Covers centring, both clamps and a work area too low for its margins. In the scaled check at the
// end, cy is 400 + 95 / 2 = 447, which puts the strip at 447 - 54 = 393 and the orb at 447 - 47 =
// 400.
TEST(HoverRules, TuckGeometryCentresStripAndOrbInsideTheMargins) {
  const Rect work{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    std::string side;
    Rect orb;
    Rect work;
    // Strip first, then orb. Dropped below the bottom margin, they stop at 1040 - 16 - 72 = 952
    // and 1040 - 16 - 63 = 961, so both end at 1024. In the low work area the highest strip top
    // would be 70 - 16 - 72 = -18, below the lowest allowed 26, and 26 wins.
    TuckGeometry want;
  } cases[] = {
      // cy = 400 + 63 / 2 = 431: strip top 431 - 36, orb top 431 - 31.
      {"left", "left", Rect{22, 400, 85, 463}, work, {Rect{0, 395, 24, 467}, Rect{16, 400, 79, 463}}},
      {"right", "right", Rect{1840, 400, 1903, 463}, work,
       {Rect{1896, 395, 1920, 467}, Rect{1841, 400, 1904, 463}}},
      {"dropped above the top margin", "left", Rect{2, -40, 65, 23}, work,
       {Rect{0, 16, 24, 88}, Rect{16, 16, 79, 79}}},
      {"dropped below the bottom margin", "right", Rect{1850, 1000, 1913, 1063}, work,
       {Rect{1896, 952, 1920, 1024}, Rect{1841, 961, 1904, 1024}}},
      {"work area too low for the margins: the top margin wins", "left", Rect{0, 30, 63, 93},
       Rect{100, 10, 900, 70}, {Rect{100, 26, 124, 98}, Rect{116, 26, 179, 89}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tuckGeometry(c.side, c.orb, c.work, 24, 72, 63, 63, 16), c.want) << c.name;
  }
  // At scale 1.5 the lengths come scaled: strip 36 x 108, margin 24.
  EXPECT_EQ(tuckGeometry("left", Rect{22, 400, 117, 495}, work, 36, 108, 95, 95, 24),
            (TuckGeometry{Rect{0, 393, 36, 501}, Rect{24, 400, 119, 495}}));
}

// The corridor is tested on both sides of the panel, and its edges count as inside: y 480 is in,
// 479 is out.
TEST(HoverRules, DetachedPanelHitTestWithCorridor) {
  // Panel left of the orb with a gap: P ends at 1000, G = orb grown by 20
  // = 1040,480..1123,563.
  const Rect panel{300, 200, 1000, 700};
  const Rect orbLeftOfGap{1060, 500, 1103, 543};
  // Panel right of the orb: G = 80,480..163,563, P from 200.
  const Rect panelRight{200, 200, 900, 700};
  // The corridor here runs from the grown orb's right edge at 163 to the panel's left edge at 200,
  // so x 180 lies in it.
  const Rect orbRightOfGap{100, 500, 143, 543};
  // In the overlap cases the grown orb spans 880 to 983 across and 580 to 683 down, beneath a
  // panel that ends at 400. The point at y 500 lies between the two and is outside, because a
  // corridor is built only sideways; y 585 is inside the grown orb itself.
  struct Case {
    const char* name;
    Rect panel;
    Rect anchor;
    Point p;
    bool inside;
  } cases[] = {
      {"inside the panel", panel, orbLeftOfGap, {500, 400}, true},
      {"on the panel's right edge", panel, orbLeftOfGap, {1000, 700}, true},
      {"inside the grown orb", panel, orbLeftOfGap, {1122, 481}, true},
      {"on the grown orb's bottom-right corner", panel, orbLeftOfGap, {1123, 563}, true},
      {"corridor at the orb's height", panel, orbLeftOfGap, {1020, 520}, true},
      {"corridor's top edge", panel, orbLeftOfGap, {1020, 480}, true},
      {"one pixel above the grown orb's top", panel, orbLeftOfGap, {1020, 479}, false},
      {"below the corridor", panel, orbLeftOfGap, {1020, 564}, false},
      {"right of the grown orb", panel, orbLeftOfGap, {1124, 520}, false},
      {"orb left of the panel: corridor", panelRight, orbRightOfGap, {180, 500}, true},
      {"orb left of the panel: above it", panelRight, orbRightOfGap, {180, 470}, false},
      // Overlapping horizontally: no corridor between G and P.
      {"overlap: no corridor", Rect{300, 200, 1000, 400}, Rect{900, 600, 963, 663}, {930, 500}, false},
      {"overlap: inside G still counts", Rect{300, 200, 1000, 400}, Rect{900, 600, 963, 663}, {930, 585}, true},
      {"empty anchor: only the panel", panel, Rect{}, {1020, 520}, false},
      {"empty anchor: the panel itself", panel, Rect{}, {300, 200}, true},
  };
  for (const Case& c : cases) {
    // The anchor is passed ungrown with 20 as the growth, so these cases test the growing as well.
    EXPECT_EQ(pointInsideDetachedPanel(c.p, c.panel, c.anchor, 20), c.inside) << c.name;
  }
}

}  // namespace
}  // namespace vellomar::hover
