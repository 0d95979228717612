// The emblem, drawn in code at every icon size so that each size is sharp
// and the program carries no binary artwork.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/window_icon.h"

namespace vellomar::platform {
namespace {

struct Color {
  double r, g, b;
};

constexpr Color kDeepBlue{22, 52, 170};
constexpr Color kMint{92, 226, 178};
constexpr Color kWhite{255, 255, 255};

Color mix(const Color& a, const Color& b, double t) {
  return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Premultiplied colour of one sample.
struct Sample {
  double r = 0, g = 0, b = 0, a = 0;
  void over(const Color& c, double alpha) {
    r = c.r * alpha + r * (1 - alpha);
    g = c.g * alpha + g * (1 - alpha);
    b = c.b * alpha + b * (1 - alpha);
    a = alpha + a * (1 - alpha);
  }
};

struct Circle {
  double x, y, r;
  bool contains(double u, double v) const { return (u - x) * (u - x) + (v - y) * (v - y) <= r * r; }
};

// Coordinates run from -1 to 1 across the canvas; the emblem reaches 0.9.
constexpr double kLobeOffset = 0.212;
constexpr double kLobeRadius = 0.68;
constexpr double kLobeAlpha = 0.62;

constexpr std::array<Circle, 4> kLobes{{
    {-kLobeOffset, -kLobeOffset, kLobeRadius},
    {kLobeOffset, -kLobeOffset, kLobeRadius},
    {-kLobeOffset, kLobeOffset, kLobeRadius},
    {kLobeOffset, kLobeOffset, kLobeRadius},
}};

// The lobe's colour at a point: the blue-to-mint sweep across the emblem,
// lit from the upper left like glass, a little deeper at the rim.
Color lobeColor(const Circle& lobe, double u, double v) {
  const double t = std::clamp((u + 0.9) / 1.8, 0.0, 1.0);
  Color c = mix(kDeepBlue, kMint, t);
  const double hx = lobe.x - 0.3 * lobe.r;
  const double hy = lobe.y - 0.38 * lobe.r;
  const double light = std::max(0.0, 1.0 - std::hypot(u - hx, v - hy) / (0.85 * lobe.r));
  c = mix(c, kWhite, 0.42 * light * light);
  const double rim = std::hypot(u - lobe.x, v - lobe.y) / lobe.r;
  if (rim > 0.86) c = mix(c, Color{10, 24, 80}, (rim - 0.86) / 0.14 * 0.25);
  return c;
}

struct RayDot {
  Circle circle;
  double alpha;
};

// Eight short rays of two dots each around the centre.
const std::array<RayDot, 16>& rayDots() {
  static const std::array<RayDot, 16> dots = [] {
    std::array<RayDot, 16> out{};
    for (int ray = 0; ray < 8; ++ray) {
      const double angle = ray * M_PI / 4;
      const double cu = std::cos(angle);
      const double cv = std::sin(angle);
      out[ray * 2] = RayDot{Circle{0.24 * cu, 0.24 * cv, 0.042}, 0.96};
      out[ray * 2 + 1] = RayDot{Circle{0.34 * cu, 0.34 * cv, 0.03}, 0.9};
    }
    return out;
  }();
  return dots;
}

Sample shade(double u, double v) {
  Sample s;
  for (const Circle& lobe : kLobes) {
    if (lobe.contains(u, v)) s.over(lobeColor(lobe, u, v), kLobeAlpha);
  }
  if (Circle{0, 0, 0.1}.contains(u, v)) s.over(kWhite, 1.0);
  if (u * u + v * v > 0.4 * 0.4) return s;  // the rays end inside this circle
  for (const RayDot& dot : rayDots()) {
    if (dot.circle.contains(u, v)) s.over(kWhite, dot.alpha);
  }
  return s;
}

std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

}  // namespace

std::string renderEmblemRgba(int size) {
  if (size <= 0) return {};
  constexpr int kSub = 4;  // 4 x 4 samples per pixel
  std::string out(static_cast<std::size_t>(size) * size * 4, '\0');
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      Sample sum;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const double u = ((px + (sx + 0.5) / kSub) / size) * 2 - 1;
          const double v = ((py + (sy + 0.5) / kSub) / size) * 2 - 1;
          const Sample s = shade(u, v);
          sum.r += s.r;
          sum.g += s.g;
          sum.b += s.b;
          sum.a += s.a;
        }
      }
      constexpr double n = kSub * kSub;
      const double a = sum.a / n;
      const std::size_t at = (static_cast<std::size_t>(py) * size + px) * 4;
      if (a > 0) {
        out[at] = static_cast<char>(channel(sum.r / n / a));
        out[at + 1] = static_cast<char>(channel(sum.g / n / a));
        out[at + 2] = static_cast<char>(channel(sum.b / n / a));
      }
      out[at + 3] = static_cast<char>(channel(a * 255));
    }
  }
  return out;
}

}  // namespace vellomar::platform
