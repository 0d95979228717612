/*
 * Crops and scales an image to a square by working backwards from each output pixel to a source
 * position. resizeCoverNRGBA computes that position, sampleBilinear reads the four pixels around
 * it, and mixNRGBA blends them, first along the two rows and then between them. flattenThumbnail
 * is a separate step that works on its own copy. Nothing is kept between calls.
 */
#include "thumbnails/resize.h"

#include <algorithm>
#include <cmath>

namespace vellomar::thumbnails {

namespace {

Rgba pixelAt(const Image& image, int x, int y) {
  const std::uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// The cast truncates, so callers add 0.5 first to round: 12.5 becomes 13.
std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

Rgba mixNRGBA(const Rgba& a, const Rgba& b, double t) {
  if (t <= 0) return a;
  if (t >= 1) return b;
  Rgba out{};
  for (int i = 0; i < 4; ++i) out[i] = channel(b[i] * t + a[i] * (1 - t) + 0.5);
  return out;
}

// The image needs at least one pixel, or the clamps below would have an upper bound of -1.
Rgba sampleBilinear(const Image& image, double x, double y) {
  const double fx0 = std::floor(x);
  const double fy0 = std::floor(y);
  const double tx = x - fx0;
  const double ty = y - fy0;
  const int lastX = image.width - 1;
  const int lastY = image.height - 1;
  // The neighbour comes from the unclamped floor, so at the left and top
  // edges both taps fall on the first column or row.
  const double bigX = std::clamp(fx0, -1.0, static_cast<double>(image.width));
  const double bigY = std::clamp(fy0, -1.0, static_cast<double>(image.height));
  // The floors were limited as doubles because casting one outside int's range is undefined.
  const int x0 = std::clamp(static_cast<int>(bigX), 0, lastX);
  const int x1 = std::clamp(static_cast<int>(bigX) + 1, 0, lastX);
  const int y0 = std::clamp(static_cast<int>(bigY), 0, lastY);
  const int y1 = std::clamp(static_cast<int>(bigY) + 1, 0, lastY);
  const Rgba top = mixNRGBA(pixelAt(image, x0, y0), pixelAt(image, x1, y0), tx);
  const Rgba bottom = mixNRGBA(pixelAt(image, x0, y1), pixelAt(image, x1, y1), tx);
  return mixNRGBA(top, bottom, ty);
}

Image resizeCoverNRGBA(const Image& image, int size) {
  if (size <= 0) return Image::transparent(1, 1);
  if (image.empty()) return Image::transparent(size, size);
  const double w = image.width;
  const double h = image.height;
  // The larger ratio makes both sides cover the square. For 300 x 200 and size 160 the scale is
  // 0.8, the window 200 source pixels, and the origin (50, 0).
  const double scale = std::max(size / w, size / h);
  const double window = size / scale;
  const double originX = (w - window) / 2;
  const double originY = (h - window) / 2;
  Image out = Image::transparent(size, size);
  for (int y = 0; y < size; ++y) {
    const double sy = (y + 0.5) / scale + originY - 0.5;
    for (int x = 0; x < size; ++x) {
      // The halves align pixel centres: in that example, x = 0 samples column 50.125.
      const double sx = (x + 0.5) / scale + originX - 0.5;
      const Rgba c = sampleBilinear(image, sx, sy);
      std::copy(c.begin(), c.end(), out.at(x, y));
    }
  }
  return out;
}

Image flattenThumbnail(const Image& image) {
  static constexpr double kBackground[3] = {245, 247, 250};
  Image out = image;
  const std::size_t count = static_cast<std::size_t>(out.width) * out.height;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* p = out.pixels.data() + i * 4;
    const double f = p[3] / 255.0;
    for (int c = 0; c < 3; ++c) p[c] = channel(kBackground[c] * (1 - f) + p[c] * f + 0.5);
    p[3] = 255;
  }
  return out;
}

}  // namespace vellomar::thumbnails
