// Window regions as lists of rectangles in window coordinates (the form the
// X SHAPE extension takes): a rectangle, the ellipse inscribed in a box as
// scanline bands, and the orb with its notification card.
#pragma once

#include <vector>

#include "base/result.h"
#include "platform/geometry.h"

namespace vellomar::platform {

// A region: the union of its rectangles (they may overlap).
using Region = std::vector<Rect>;

// The ellipse inscribed in the box at (left, top) of width x height: one
// band per run of rows with the same span, sampled at pixel centres, top to
// bottom. An empty list for a box without width or height.
Region ellipseRegion(int left, int top, int width, int height);

// "invalid region size: %dx%d" unless both are positive; else the rectangle
// 0, 0, width, height.
base::Result<Region> rectRegion(int width, int height);
// "invalid ellipse size: left=%d top=%d width=%d height=%d" unless width and
// height are positive; the box is not clamped.
base::Result<Region> checkedEllipseRegion(int left, int top, int width, int height);

// The orb's ellipse and the card's rectangle. Every size must be positive
// ("invalid orb notification region: orb=%d,%d %dx%d bubble=%d,%d %dx%d");
// a negative left or top is raised to 0 and the size is added to the raised
// value, so a shape pushed off the top-left edge moves rather than shrinks.
struct OrbNotificationShape {
  Rect orb;   // the ellipse's box after the raise
  Rect card;  // the card after the raise
};
base::Result<OrbNotificationShape> orbNotificationShape(int orbLeft, int orbTop, int orbWidth, int orbHeight,
                                                        int cardLeft, int cardTop, int cardWidth, int cardHeight);
Region orbNotificationRegion(const OrbNotificationShape& shape);

// Whether the point (pixel) lies in the region.
bool regionContains(const Region& region, int x, int y);

}  // namespace vellomar::platform
