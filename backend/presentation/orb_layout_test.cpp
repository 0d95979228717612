// The orb window's geometry as pure functions: the layout with and without
// the card, and the clamp of an orb rectangle into its work area.
#include "presentation/orb_layout.h"

#include <gtest/gtest.h>

namespace vellomar {
namespace {

using platform::Rect;
using platform::rectOfSize;

const Rect kWork{0, 0, 1920, 1040};

TEST(OrbLayout, CardBesideTheOrbTable) {
  struct Case {
    const char* name;
    Rect orb;
    int size;  // orb width and height, physical
    double scale;
    std::optional<Rect> work;
    Rect window;
    int orbLeft, orbTop, width, height;
    OrbCardLayout card;
  };
  const Case cases[] = {
      // Space right 41, left 1784: the card goes left at 1614, y 500 + (63 - 72) / 2 = 496.
      {"left of the orb", rectOfSize(1800, 500, 63, 63), 63, 1, kWork, {1614, 480, 1883, 583}, 186, 20, 269, 103,
       {0, 16, 176, 72, "left"}},
      {"right of the orb", rectOfSize(800, 500, 63, 63), 63, 1, kWork, {780, 480, 1049, 583}, 20, 20, 269, 103,
       {93, 16, 176, 72, "right"}},
      // 84 px on either side, too little for the card: right, clamped to
      // work.right - 16 - 176 = 71.
      {"equal space, neither enough", rectOfSize(100, 500, 63, 63), 63, 1, Rect{0, 0, 263, 1040},
       {71, 480, 247, 583}, 29, 20, 176, 103, {0, 16, 176, 72, "right"}},
      // Card y 30 - 4 = 26 is clamped to work.top + 16 = 46.
      {"orb at the top of the work area", rectOfSize(800, 30, 63, 63), 63, 1, Rect{0, 30, 1920, 1040},
       {780, 10, 1049, 118}, 20, 20, 269, 108, {93, 36, 176, 72, "right"}},
      // The range [16, 150 - 16 - 176] is empty: the lower bound wins.
      {"narrow monitor", rectOfSize(40, 500, 63, 63), 63, 1, Rect{0, 0, 150, 1040}, {16, 480, 192, 583}, 24, 20,
       176, 103, {0, 16, 176, 72, "right"}},
      // Scale 2: physical card 352 x 144, gap 20, margin 32; logical results.
      {"scale 2", rectOfSize(3600, 1000, 126, 126), 126, 2, Rect{0, 0, 3840, 2080}, {3228, 960, 3766, 1166}, 186,
       20, 269, 103, {0, 16, 176, 72, "left"}},
      {"no card: the orb and its ring", rectOfSize(1800, 500, 63, 63), 63, 1, std::nullopt, {1780, 480, 1883, 583},
       20, 20, 103, 103, {}},
      {"an empty work area counts as none", rectOfSize(1800, 500, 63, 63), 63, 1, Rect{}, {1780, 480, 1883, 583},
       20, 20, 103, 103, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int grow = c.scale == 2 ? 40 : 20;
    const OrbShellLayout got = layoutOrbShell(c.orb, c.size, c.size, grow, c.scale, c.work);
    EXPECT_EQ(got.window, c.window) << platform::plusV(got.window);
    EXPECT_EQ(got.orbLeft, c.orbLeft);
    EXPECT_EQ(got.orbTop, c.orbTop);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_EQ(got.card, c.card) << got.card.left << "," << got.card.top << " " << got.card.placement;
  }
}

TEST(OrbLayout, NormalizeKeepsTheOrbInsideItsWorkArea) {
  struct Case {
    const char* name;
    Rect r;
    int w, h;
    std::optional<Rect> work;
    Rect want;
  };
  const Case cases[] = {
      {"inside: only the size", {500, 400, 501, 401}, 63, 63, kWork, rectOfSize(500, 400, 63, 63)},
      {"past the right and bottom edges", {1900, 1030, 1901, 1031}, 63, 63, kWork, rectOfSize(1833, 953, 63, 63)},
      {"above and left of the area", {-300, -10, -299, -9}, 63, 63, kWork, rectOfSize(24, 24, 63, 63)},
      {"area smaller than orb and margins: lower bound", {50, 50, 51, 51}, 63, 63, Rect{0, 0, 100, 100},
       rectOfSize(24, 24, 63, 63)},
      {"no work area: the size only", {5000, 5000, 5001, 5001}, 63, 63, std::nullopt, rectOfSize(5000, 5000, 63, 63)},
      {"size below 1 taken from the rectangle", {100, 100, 150, 140}, 0, -1, kWork, {100, 100, 150, 140}},
      {"a rectangle without width is returned as is", {100, 100, 100, 140}, 63, 63, kWork, {100, 100, 100, 140}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalizeOrbRectOnWorkArea(c.r, c.w, c.h, 24, c.work), c.want);
  }
}

}  // namespace
}  // namespace vellomar
