/*
 * Integer arithmetic on screen rectangles, plus their text and JSON forms. The functions share no
 * state and return new values, except decode, which fills its out argument field by field.
 * intersectionArea rests on intersectRects, and the range from edgeRangeDroppingMargin is meant to
 * be applied with clampLowWins. Edge sums are plain int, so coordinates must stay well inside that
 * range.
 */
#include "platform/geometry.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace vellomar::platform {

Rect growRect(const Rect& r, int d) { return Rect{r.Left - d, r.Top - d, r.Right + d, r.Bottom + d}; }

Rect offsetRect(const Rect& r, int dx, int dy) { return Rect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy}; }

Rect unionRects(const Rect& a, const Rect& b) {
  // With two empty inputs the result is b as given, not a zeroed rectangle.
  if (a.empty()) return b;
  if (b.empty()) return a;
  return Rect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
              std::max(a.Bottom, b.Bottom)};
}

Rect intersectRects(const Rect& a, const Rect& b) {
  Rect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
  // Disjoint inputs leave crossed edges, such as Left 20 and Right 10; zeroing them keeps negative
  // widths from callers.
  if (r.empty()) return Rect{};
  return r;
}

std::int64_t intersectionArea(const Rect& a, const Rect& b) {
  const Rect r = intersectRects(a, b);
  if (r.empty()) return 0;
  // The cast comes before the product, which would otherwise be computed in int.
  return static_cast<std::int64_t>(r.width()) * r.height();
}

EdgeRange edgeRangeDroppingMargin(int lo, int hi, int size, int margin) {
  // For 0, 1920, size 1318 and margin 16 this is 16 to 586.
  EdgeRange withMargin{lo + margin, hi - margin - size};
  if (withMargin.lo <= withMargin.hi) return withMargin;
  // Size 1930 in 0 to 1920 gives hi - size = -10, which max raises to lo, so the range is never
  // inverted.
  return EdgeRange{lo, std::max(lo, hi - size)};
}

std::int64_t roundHalfAway(double v) {
  // std::round is specified as half away from zero in every rounding mode;
  // nearbyint/rint/lrint would follow the current mode (ties to even).
  return static_cast<std::int64_t>(std::round(v));
}

std::string plusV(const Rect& r) {
  return base::plusV({{"Left", base::formatInt(r.Left)},
                      {"Top", base::formatInt(r.Top)},
                      {"Right", base::formatInt(r.Right)},
                      {"Bottom", base::formatInt(r.Bottom)}});
}

base::json::Ordered toJson(const Rect& r) {
  base::json::Ordered o = base::json::Ordered::object();
  o["Left"] = r.Left;
  o["Top"] = r.Top;
  o["Right"] = r.Right;
  o["Bottom"] = r.Bottom;
  return o;
}

void decode(base::json::Decoder& d, const base::json::Node& n, Rect& out) {
  base::json::decodeFields(d, n,
                           {{"Left", [&](base::json::Decoder& dd, const base::json::Node& v) { decode(dd, v, out.Left); }},
                            {"Top", [&](base::json::Decoder& dd, const base::json::Node& v) { decode(dd, v, out.Top); }},
                            {"Right", [&](base::json::Decoder& dd, const base::json::Node& v) { decode(dd, v, out.Right); }},
                            {"Bottom",
                             [&](base::json::Decoder& dd, const base::json::Node& v) { decode(dd, v, out.Bottom); }}},
                           "Rect");
}

}  // namespace vellomar::platform
