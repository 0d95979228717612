// Screen geometry shared by the platform layer and the presentation:
// rectangles in physical pixels, the clamp and range rules of window
// placement, and rounding of pixel conversions.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"

namespace vellomar::platform {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// A screen rectangle in physical pixels; right and bottom are exclusive.
struct Rect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int width() const { return Right - Left; }
  int height() const { return Bottom - Top; }
  // Without width or without height.
  bool empty() const { return Right <= Left || Bottom <= Top; }
  bool allZero() const { return Left == 0 && Top == 0 && Right == 0 && Bottom == 0; }
  // Pointer test: all four edges count as inside.
  bool contains(int x, int y) const { return x >= Left && x <= Right && y >= Top && y <= Bottom; }
  bool operator==(const Rect&) const = default;
};

inline Rect rectOfSize(int left, int top, int width, int height) {
  return Rect{left, top, left + width, top + height};
}

// The rectangle widened by d on every side.
Rect growRect(const Rect& r, int d);
// The rectangle moved by dx, dy.
Rect offsetRect(const Rect& r, int dx, int dy);
// The smallest rectangle holding both; an empty one is ignored (the other
// is returned).
Rect unionRects(const Rect& a, const Rect& b);
// The common part; an empty rectangle when they do not overlap.
Rect intersectRects(const Rect& a, const Rect& b);
// Area of the common part (0 without overlap).
std::int64_t intersectionArea(const Rect& a, const Rect& b);

// v kept within [lo, hi]; when the range is empty (hi < lo) the lower bound
// wins. (std::clamp is undefined for such a range.)
inline int clampLowWins(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? (hi < lo ? lo : hi) : v); }

// The range of a window edge of the given size inside an area edge pair
// [lo, hi), kept `margin` away from both sides; when that range is empty the
// margin is dropped: [lo, max(lo, hi - size)].
struct EdgeRange {
  int lo = 0;
  int hi = 0;
};
EdgeRange edgeRangeDroppingMargin(int lo, int hi, int size, int margin);

// Rounds half away from zero (1057.5 -> 1058, -52.5 -> -53), whatever the
// floating-point rounding mode.
std::int64_t roundHalfAway(double v);

// Go's %+v of the rectangle: "{Left:1 Top:2 Right:1 Bottom:5}".
std::string plusV(const Rect& r);
// "Left", "Top", "Right", "Bottom" in that order.
base::json::Ordered toJson(const Rect& r);
void decode(base::json::Decoder& d, const base::json::Node& n, Rect& out);

}  // namespace vellomar::platform
