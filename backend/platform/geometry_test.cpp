// The worked examples of the placement and presentation geometry, one row
// each, computed by the functions the presentation uses.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "platform/displays.h"
#include "platform/geometry.h"
#include "platform/placement.h"
#include "platform/presentation_geometry.h"

namespace vellomar::platform {
namespace {

using base::formatInt;

// Bare edges in the order left, top, right, bottom: 24,140,124,240 is a 100 x 100 square with its
// corner at 24, 140.
std::string str(const Rect& r) {
  return formatInt(r.Left) + "," + formatInt(r.Top) + "," + formatInt(r.Right) + "," + formatInt(r.Bottom);
}

// Keeps the order of the list it is given, so the text shows where orderDisplays put each display
// and which index and name it got.
std::string order(const std::vector<DisplayInfo>& displays) {
  std::vector<std::string> parts;
  for (const DisplayInfo& d : displays) {
    parts.push_back(d.ID + "#" + formatInt(d.Index) + " " + d.Name + (d.Primary ? " primary" : ""));
  }
  return base::join(parts, "|");
}

// The choice is optional and is tested before its ID is read; an empty list therefore ends as a
// text too.
std::string chosen(const std::vector<DisplayInfo>& displays, std::string_view id) {
  auto d = chooseDisplayByID(displays, id);
  return d ? d->ID : "not found";
}

std::string sizes(const AdaptiveMetrics& m) {
  return "panel " + formatInt(m.panelWidth) + "x" + formatInt(m.panelHeight) + " orb " + formatInt(m.orbWidth) + "x" +
         formatInt(m.orbHeight) + " gap " + formatInt(m.panelGap);
}

// Runs the whole chain: wanted scale, largest scale that fits, effective scale, rounded metrics.
// For 300 on 1920 x 1040 the wanted 3 gives way to (1040 - 32) / 423 = 2.38, hence the panel
// height of 1008.
std::string fitted(int uiSizePercent, int workWidth, int workHeight) {
  const double fit = adaptiveMaxFitScale(workWidth, workHeight);
  return sizes(metricsForScale(adaptiveEffectiveScale(requestedUIScale(uiSizePercent), fit)));
}

// Compares a scale as an integer, 1.3224 as 13224, so the last bits of the double do not matter.
std::string fourDecimals(double v) { return formatInt(roundHalfAway(v * 10000)); }

MonitorRecord monitor(std::string name, Rect bounds, bool primary = false) {
  return MonitorRecord{std::move(name), bounds, bounds, 1, primary};
}

// The full-screen rule on a 1920 x 1080 monitor; `change` alters the facts
// of a borderless window that fills it.
std::string fullscreen(const std::function<void(ForegroundFacts&)>& change) {
  // Every call starts from fresh facts for which the rule answers true, so a row expecting false
  // shows the effect of the fact it alters.
  ForegroundFacts f;
  f.exists = true;
  f.visible = true;
  f.rect = Rect{0, 0, 1920, 1080};
  f.orbMonitor = Rect{0, 0, 1920, 1080};
  f.windowMonitor = f.orbMonitor;
  f.frameless = true;
  // Must run after the defaults are set, or the assignments above would overwrite the change.
  change(f);
  return coversMonitorFullscreen(f) ? "true" : "false";
}

// The desktop panel's clamp and centred place on an area, as the panel
// computes them from the edge ranges.
int clampIntoRange(int v, EdgeRange r) { return clampLowWins(v, r.lo, r.hi); }

// The calculation is kept as a function so that it runs in the loop at the end, where a failure
// already carries the row's name.
struct Row {
  const char* example;
  std::function<std::string()> actual;
  std::string expected;
};

TEST(GeometryWorkedExamples, EveryRowHolds) {
  const Rect work1920{0, 0, 1920, 1040};
  // DP-1 is enumerated first and lies further left, but HDMI-1 is primary, so ordering has to move
  // it to the front.
  const std::vector<DisplayInfo> twoDisplays =
      orderDisplays({monitor("DP-1", Rect{0, 0, 1920, 1080}), monitor("HDMI-1", Rect{1920, 0, 3840, 1080}, true)});

  const std::vector<Row> rows = {
      // ---- rounding: half away from zero, never ties to even or truncation
      {"1057.5 rounds to 1058", [] { return formatInt(roundHalfAway(1057.5)); }, "1058"},
      {"87.5 rounds to 88", [] { return formatInt(roundHalfAway(87.5)); }, "88"},
      {"43.75 rounds to 44", [] { return formatInt(roundHalfAway(43.75)); }, "44"},
      {"52.5 rounds to 53 (ties to even gives 52)", [] { return formatInt(roundHalfAway(35 * 1.5)); }, "53"},
      {"-52.5 rounds to -53 (floor(x + 0.5) gives -52)", [] { return formatInt(roundHalfAway(-52.5)); }, "-53"},
      {"732 x (968 / 732) is 967.999... and rounds to 968",
       [] { return formatInt(roundHalfAway(732 * (968.0 / 732))); }, "968"},

      // ---- displays
      {"primary on the right comes first",
       [&] { return order(twoDisplays); }, "HDMI-1#1 Display 1 primary|DP-1#2 Display 2"},
      {"equal left edges go by top; full ties keep the enumeration order",
       [] {
         // The input order differs from the expected one: main leads despite its left edge of
         // 5000, low falls behind with its top of 1080, and only enumeration separates the
         // identical first and second.
         return order(orderDisplays({monitor("low", Rect{0, 1080, 1920, 2160}), monitor("first", Rect{0, 0, 1920, 1080}),
                                     monitor("second", Rect{0, 0, 1920, 1080}),
                                     monitor("main", Rect{5000, 0, 6920, 1080}, true)}));
       },
       "main#1 Display 1 primary|first#2 Display 2|second#3 Display 3|low#4 Display 4"},
      {"a monitor without a device name",
       [] { return order(orderDisplays({monitor("  ", Rect{-1920, 0, 0, 1080}, true)})); },
       "monitor:-1920:0:0:1080#1 Display 1 primary"},
      {"DisplayByID in another letter case", [&] { return chosen(twoDisplays, " dp-1 "); }, "DP-1"},
      {"DisplayByID with an unknown id gives the primary", [&] { return chosen(twoDisplays, "DP-9"); }, "HDMI-1"},
      {"DisplayByID with a blank id gives the primary", [&] { return chosen(twoDisplays, "  "); }, "HDMI-1"},
      {"DisplayByID without displays", [] { return chosen({}, "DP-1"); }, "not found"},
      {"the all-zero rectangle is the primary monitor",
       [] {
         // The primary monitor is listed second, so simply taking the first entry would give
         // "left" and fail the row.
         auto m = nearestMonitor({monitor("left", Rect{-1920, 0, 0, 1080}), monitor("main", Rect{0, 0, 1920, 1080}, true)},
                                 Rect{});
         return m ? m->deviceName : "none";
       },
       "main"},
      {"a rectangle off every monitor goes to the nearest",
       [] {
         // x = 4000 is 160 px past the end of the right monitor but 2080 px past the left one,
         // which is primary and still loses.
         auto m = nearestMonitor({monitor("left", Rect{0, 0, 1920, 1080}, true), monitor("right", Rect{1920, 0, 3840, 1080})},
                                 Rect{4000, 100, 4063, 163});
         return m ? m->deviceName : "none";
       },
       "right"},

      // ---- default orb and floating panel
      {"orb top on an 800 px work area: (800 - 100) / 5",
       [] { return str(defaultOrbRectOn(Rect{0, 0, 1000, 800}, 100, 100, 24)); }, "24,140,124,240"},
      {"orb top on a 200 px work area: the margin",
       [] { return str(defaultOrbRectOn(Rect{0, 0, 1000, 200}, 100, 100, 24)); }, "24,24,124,124"},
      {"orb larger than its work area is not clamped",
       [] { return str(defaultOrbRectOn(Rect{0, 0, 100, 100}, 300, 300, 24)); }, "24,24,324,324"},
      {"panel left of an anchor at the right edge (centre truncates: (63 - 300) / 2 = -118)",
       [&] { return str(floatingPanelRectOn(work1920, Rect{1800, 500, 1863, 563}, 400, 300, 8, 16)); },
       "1392,382,1792,682"},
      {"panel right of an anchor at the left edge",
       [&] { return str(floatingPanelRectOn(work1920, Rect{20, 500, 83, 563}, 400, 300, 8, 16)); }, "91,382,491,682"},
      {"panel larger than the work area sits at its left and top margin",
       [&] { return str(floatingPanelRectOn(work1920, Rect{900, 500, 963, 563}, 2000, 1200, 8, 16)); },
       "16,16,2016,1216"},

      // ---- full screen
      {"borderless window filling the monitor", [] { return fullscreen([](ForegroundFacts&) {}); }, "true"},
      {"within 8 px of every side",
       [] { return fullscreen([](ForegroundFacts& f) { f.rect = Rect{8, 8, 1912, 1072}; }); }, "true"},
      {"left edge at monitor left + 9",
       [] { return fullscreen([](ForegroundFacts& f) { f.rect.Left = 9; }); }, "false"},
      {"a window with a caption",
       [] { return fullscreen([](ForegroundFacts& f) { f.frameless = false; }); }, "false"},
      {"a frame that cannot be read",
       [] { return fullscreen([](ForegroundFacts& f) { f.frameless.reset(); }); }, "false"},
      {"on another monitor",
       [] { return fullscreen([](ForegroundFacts& f) { f.windowMonitor = Rect{1920, 0, 3840, 1080}; }); }, "false"},
      {"the desktop or a dock",
       [] { return fullscreen([](ForegroundFacts& f) { f.desktopShell = true; }); }, "false"},
      {"the program's own window",
       [] { return fullscreen([](ForegroundFacts& f) { f.ownProcess = true; }); }, "false"},

      // ---- adaptive UI scale
      {"UI 0 on 1000 x 700: fit scale min(968 / 732, 668 / 423)",
       [] { return fourDecimals(adaptiveEffectiveScale(requestedUIScale(0), adaptiveMaxFitScale(1000, 700))); },
       "13224"},
      {"UI 0 on 1000 x 700: sizes", [] { return fitted(0, 1000, 700); }, "panel 968x559 orb 46x46 gap 8"},
      {"UI 180 on 1920 x 1040", [] { return fitted(180, 1920, 1040); }, "panel 1318x761 orb 63x63 gap 11"},
      {"UI 300 on 1920 x 1040: the fit scale 2.38 wins over 3", [] { return fitted(300, 1920, 1040); },
       "panel 1744x1008 orb 83x83 gap 14"},
      {"the fit uses the whole dimension where the margin leaves nothing",
       [] { return fourDecimals(adaptiveMaxFitScale(20, 10000)); }, formatInt(roundHalfAway(20.0 / 732 * 10000))},
      {"UI 250 unfitted: panel 1830 x 1058, shell 88 x 88",
       [] {
         // No work area limits this scale, so only rounding shows at 2.5: 423 gives 1057.5 and
         // becomes 1058, 35 gives 87.5 and becomes 88.
         const double s = requestedUIScale(250);
         return formatInt(scaleDimension(732, s)) + "x" + formatInt(scaleDimension(423, s)) + " " +
                formatInt(scaleDimension(35, s)) + "x" + formatInt(scaleDimension(35, s));
       },
       "1830x1058 88x88"},
      {"UI below 0 counts as 180: shell 63 x 63",
       [] { return formatInt(scaleDimension(35, requestedUIScale(-5))); }, "63"},
      {"UI above 300 is clamped", [] { return fourDecimals(requestedUIScale(1000)); }, "30000"},
      {"scaleDimension 35 at 1.25", [] { return formatInt(scaleDimension(35, 1.25)); }, "44"},
      {"scaleDimension -3 at 2", [] { return formatInt(scaleDimension(-3, 2)); }, "0"},
      {"scaleDimension with scale 0 counts as 1", [] { return formatInt(scaleDimension(35, 0)); }, "35"},
      {"unscaleDimension 1318 at 2", [] { return formatInt(unscaleDimension(1318, 2)); }, "659"},
      {"viewport of a 3 px rectangle at scale 4 (0.75 rounds to 1)",
       [] { return formatInt(logicalViewportFromRect(Rect{0, 0, 3, 8}, 4).width); }, "1"},
      {"viewport of a 1 px rectangle at scale 4 (0 becomes the physical 1)",
       [] { return formatInt(logicalViewportFromRect(Rect{0, 0, 1, 8}, 4).width); }, "1"},
      {"tolerance of 1318 is 1318 / 40", [] { return formatInt(sizeTolerance(1318)); }, "32"},
      {"a window 4 px wider than the shape still has the shape's size",
       [] {
         // The shape is 103 wide, the orb's 63 plus 20 on each side, while the window measures
         // 107. The result keeps the window's corner but takes the shape's width: 300 + 103 = 403.
         ShapeSizes s{103, 103, 63, 63, 20, 20, Rect{}};
         return str(resolveCurrentWindowRect(Rect{300, 200, 407, 303}, s, 1, std::nullopt));
       },
       "300,200,403,303"},
      {"a window of the bare orb's size is moved by the orb offset",
       [] {
         // A 63 x 63 window matches the orb, not the 1318 x 761 shape, so its corner counts as the
         // orb's. The shape starts 20 px further left and up, at 280, 180, and ends at 1598, 941.
         ShapeSizes s{1318, 761, 63, 63, 20, 20, Rect{}};
         return str(resolveCurrentWindowRect(Rect{300, 200, 363, 263}, s, 1, std::nullopt));
       },
       "280,180,1598,941"},
      {"without a window rectangle: the orb rectangle less the offset",
       [] {
         // The orb rectangle in the last field supplies the place. At scale 2 the offset becomes
         // 40 and the shape 206, so the left edge is 300 - 40 = 260 and the right one 466.
         ShapeSizes s{103, 103, 63, 63, 20, 20, Rect{300, 200, 363, 263}};
         return str(resolveCurrentWindowRect(std::nullopt, s, 2, std::nullopt));
       },
       "260,160,466,366"},

      // ---- the orb window with its card, from these functions
      {"orb 63 at 1800, 500 with its card on the left: card top (63 - 72) / 2 truncated",
       [&] {
         const Rect orb = rectOfSize(1800, 500, 63, 63);
         // The card goes 10 px left of the orb: 1800 - 10 - 176 = 1614, which lies within 16 to
         // 1728 and passes the clamp unchanged.
         const int cardX = clampLowWins(orb.Left - 10 - 176, work1920.Left + 16, work1920.Right - 16 - 176);
         // The card is taller than the orb, so the half difference is negative; integer division
         // turns -4.5 into -4 and the top becomes 496.
         const int cardY = clampLowWins(orb.Top + (63 - 72) / 2, work1920.Top + 16, work1920.Bottom - 16 - 72);
         // The window holds the orb grown by 20, 1780,480,1883,583, and the card,
         // 1614,496,1790,568. The card sets the left edge, the grown orb the other three.
         const Rect window = unionRects(growRect(orb, 20), rectOfSize(cardX, cardY, 176, 72));
         return str(window) + " orb " + formatInt(orb.Left - window.Left) + "," + formatInt(orb.Top - window.Top) +
                " card " + formatInt(cardX - window.Left) + "," + formatInt(cardY - window.Top);
       },
       "1614,480,1883,583 orb 186,20 card 0,16"},
      {"orb 63 at 800, 500 with its card on the right",
       [&] {
         const Rect orb = rectOfSize(800, 500, 63, 63);
         // The card starts at 863 + 10 = 873 and now sets the window's right edge, 873 + 176 =
         // 1049, so the orb keeps its plain offset of 20, 20.
         const int cardX = clampLowWins(orb.Right + 10, work1920.Left + 16, work1920.Right - 16 - 176);
         const Rect window = unionRects(growRect(orb, 20), rectOfSize(cardX, 496, 176, 72));
         return formatInt(cardX) + " " + str(window) + " orb " + formatInt(orb.Left - window.Left) + "," +
                formatInt(orb.Top - window.Top);
       },
       "873 780,480,1049,583 orb 20,20"},
      {"a card on a monitor too narrow for it goes to the left margin",
       [] { return formatInt(clampLowWins(300, 0 + 16, 150 - 16 - 176)); }, "16"},
      {"union ignores an empty rectangle",
       [] { return str(unionRects(Rect{5, 5, 5, 50}, Rect{10, 10, 20, 20})); }, "10,10,20,20"},

      // ---- pointer tracking: the tuck distance of 3 px, scaled
      {"window edge 2 px from the work area tucks, 5 px does not",
       [] {
         // At scale 1 the distance stays 3, and the limit itself still counts as a tuck.
         const int m = scaleDimension(3, 1);
         return std::string(2 <= m ? "tuck" : "stay") + " " + (5 <= m ? "tuck" : "stay");
       },
       "tuck stay"},

      // ---- the fallback anchor around the pointer
      {"pointer at 1000, 500 with the orb 63 x 63",
       [] {
         // The orb is 63 wide here and 63 / 2 is 31 in integers, so the anchor reaches 31 px to
         // each side and is 62 wide.
         const int ow = metricsForScale(requestedUIScale(180)).orbWidth;
         return str(Rect{1000 - ow / 2, 500 - ow / 2, 1000 + ow / 2, 500 + ow / 2});
       },
       "969,469,1031,531"},

      // ---- the desktop panel's place and fade
      {"first show of 1318 x 761 centred on 1920 x 1040",
       [&] {
         // Centring gives 301, inside the allowed 16 to 586. Vertically 279 / 2 truncates to 139,
         // inside 16 to 263.
         const int left = clampIntoRange((1920 - 1318) / 2, edgeRangeDroppingMargin(0, 1920, 1318, 16));
         const int top = clampIntoRange((1040 - 761) / 2, edgeRangeDroppingMargin(0, 1040, 761, 16));
         return formatInt(left) + "," + formatInt(top);
       },
       "301,139"},
      {"stored position 100, 50 on a work area at 1920, 0",
       [] {
         const Rect area{1920, 0, 3840, 1040};
         // The stored position is relative to the work area, so its corner is added before the
         // clamp: 2020 lies within 1936 to 2506.
         return formatInt(clampIntoRange(area.Left + 100, edgeRangeDroppingMargin(area.Left, area.Right, 1318, 16))) +
                "," + formatInt(clampIntoRange(area.Top + 50, edgeRangeDroppingMargin(area.Top, area.Bottom, 761, 16)));
       },
       "2020,50"},
      {"a panel larger than the area less its margins goes to the corner without margin",
       [] {
         // The width of 1930 exceeds even the bare 1920, so its range shrinks to 0 to 0. The
         // height of 1030 fits 1040 without margins, which leaves 0 to 10, and -40 is raised to 0.
         return formatInt(clampIntoRange(500, edgeRangeDroppingMargin(0, 1920, 1930, 16))) + "," +
                formatInt(clampIntoRange(-40, edgeRangeDroppingMargin(0, 1040, 1030, 16)));
       },
       "0,0"},
      {"dragging towards an edge stops 16 px inside",
       [] { return formatInt(clampIntoRange(-300, edgeRangeDroppingMargin(0, 1920, 1318, 16))); }, "16"},
      {"fade from 100 to 40 in 12 eased steps",
       [] {
         std::vector<std::string> steps;
         for (int i = 1; i <= 12; ++i) {
           // A cubic ease-out, fast first and slow at the end. Step 1 covers 1 - (11 / 12)^3,
           // about 0.23, so 13.8 of the 60 rounds to 14 and gives 86. Dividing by 12.0 matters:
           // integer division would yield 0 until the last step.
           const double eased = 1 - std::pow(1 - i / 12.0, 3);
           steps.push_back(formatInt(100 + roundHalfAway((40 - 100) * eased)));
         }
         return base::join(steps, " ");
       },
       "86 75 65 58 52 47 44 42 41 40 40 40"},
  };

  for (const Row& row : rows) {
    // Names the row in a failure message, since the two compared texts do not say which example
    // they belong to.
    SCOPED_TRACE(row.example);
    // A non-fatal check, so one failing row does not hide those after it.
    EXPECT_EQ(row.actual(), row.expected);
  }
}

// The pointer test counts the right and bottom edges as inside although they are exclusive for the
// area: 30, 40 is a hit, while 31 or 41 is not.
TEST(GeometryRect, PointerTestsIncludeRightAndBottomEdges) {
  const Rect r{10, 20, 30, 40};
  EXPECT_TRUE(r.contains(30, 40));
  EXPECT_TRUE(r.contains(10, 20));
  EXPECT_FALSE(r.contains(31, 40));
  EXPECT_FALSE(r.contains(30, 41));
  EXPECT_TRUE((Rect{5, 5, 5, 10}).empty());
  EXPECT_EQ(clampLowWins(50, 16, -80), 16);  // empty range: the lower bound wins
}

// Output must match in key order and spelling, whereas input is accepted with its keys in another
// letter case.
TEST(GeometryRect, JsonKeepsTheCapitalisedKeysAndPlusVNamesTheFields) {
  EXPECT_EQ(base::json::encode(toJson(Rect{1, 2, 1, 5}), -1), R"({"Left":1,"Top":2,"Right":1,"Bottom":5})");
  EXPECT_EQ(plusV(Rect{1, 2, 1, 5}), "{Left:1 Top:2 Right:1 Bottom:5}");
  auto node = base::json::parse(R"({"left":-4,"Top":2,"RIGHT":9,"Bottom":7})");
  ASSERT_TRUE(node.ok());
  base::json::Decoder d;
  Rect r;
  // decode returns nothing; success is read from d, which is why d is checked before the rectangle
  // is compared.
  decode(d, *node, r);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(r, (Rect{-4, 2, 9, 7}));
  // The display's own keys start in lower case, while the rectangles nested in it keep their
  // capitalised ones.
  DisplayInfo info{"DP-1", "Display 1", Rect{0, 0, 10, 10}, Rect{0, 0, 10, 8}, 1.5, true, 1};
  EXPECT_EQ(base::json::encode(toJson(info), -1),
            R"({"id":"DP-1","name":"Display 1","bounds":{"Left":0,"Top":0,"Right":10,"Bottom":10},)"
            R"("workArea":{"Left":0,"Top":0,"Right":10,"Bottom":8},"scale":1.5,"primary":true,"index":1})");
}

}  // namespace
}  // namespace vellomar::platform
