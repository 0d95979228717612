/*
 * Builds the pixel rectangles that describe a window's outline and tests points against them. A
 * size that is not positive gives an empty list from ellipseRegion and an error text from the
 * functions that return a Result. The orb with its card takes two steps: orbNotificationShape
 * checks and shifts the boxes, then orbNotificationRegion turns the outcome into rectangles. No
 * state is kept between calls.
 */
#include "platform/window_region.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace vellomar::platform {
namespace {

using base::formatInt;

}  // namespace

Region ellipseRegion(int left, int top, int width, int height) {
  Region out;
  if (width <= 0 || height <= 0) return out;
  const double a = width / 2.0;
  const double b = height / 2.0;
  const double cx = left + a;  // rows are measured from the box top
  for (int row = 0; row < height; ++row) {
    // The row's centre, scaled to -1..1 over the height. For a 4x4 box at 0, 0 the first row gives
    // -0.75, dx is 1.32 and the span 1..3; the next two rows both give 0..4 and merge, so the
    // result has three bands.
    const double dy = (row + 0.5 - b) / b;
    const double dx = a * std::sqrt(std::max(0.0, 1.0 - dy * dy));
    const int x0 = static_cast<int>(roundHalfAway(cx - dx));
    const int x1 = static_cast<int>(roundHalfAway(cx + dx));
    // Near the tips of a narrow ellipse both ends can round to the same column: a 2x20 box has dx
    // 0.31 in its first row, so both become 1.
    if (x1 <= x0) continue;
    const int y = top + row;
    if (!out.empty() && out.back().Left == x0 && out.back().Right == x1 && out.back().Bottom == y) {
      out.back().Bottom = y + 1;
    } else {
      out.push_back(Rect{x0, y, x1, y + 1});
    }
  }
  return out;
}

base::Result<Region> rectRegion(int width, int height) {
  if (width <= 0 || height <= 0) {
    return base::Error("invalid region size: " + formatInt(width) + "x" + formatInt(height));
  }
  return Region{Rect{0, 0, width, height}};
}

base::Result<Region> checkedEllipseRegion(int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) {
    return base::Error("invalid ellipse size: left=" + formatInt(left) + " top=" + formatInt(top) +
                       " width=" + formatInt(width) + " height=" + formatInt(height));
  }
  return ellipseRegion(left, top, width, height);
}

base::Result<OrbNotificationShape> orbNotificationShape(int orbLeft, int orbTop, int orbWidth, int orbHeight,
                                                        int cardLeft, int cardTop, int cardWidth, int cardHeight) {
  if (orbWidth <= 0 || orbHeight <= 0 || cardWidth <= 0 || cardHeight <= 0) {
    return base::Error("invalid orb notification region: orb=" + formatInt(orbLeft) + "," + formatInt(orbTop) + " " +
                       formatInt(orbWidth) + "x" + formatInt(orbHeight) + " bubble=" + formatInt(cardLeft) + "," +
                       formatInt(cardTop) + " " + formatInt(cardWidth) + "x" + formatInt(cardHeight));
  }
  auto raised = [](int left, int top, int width, int height) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    return Rect{left, top, left + width, top + height};
  };
  return OrbNotificationShape{raised(orbLeft, orbTop, orbWidth, orbHeight),
                              raised(cardLeft, cardTop, cardWidth, cardHeight)};
}

Region orbNotificationRegion(const OrbNotificationShape& shape) {
  Region out = ellipseRegion(shape.orb.Left, shape.orb.Top, shape.orb.width(), shape.orb.height());
  out.push_back(shape.card);
  return out;
}

bool regionContains(const Region& region, int x, int y) {
  // Right and bottom edges are exclusive, so rectangles that touch share no pixel: 0, 0, 4, 4
  // contains 3, 3 but not 4, 4.
  return std::any_of(region.begin(), region.end(),
                     [&](const Rect& r) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; });
}

}  // namespace vellomar::platform
