/*
 * Turns raw bitmaps and decoded icons into square images of kIconSize. bitmapIconImage checks the
 * size, swaps BGRA to RGBA, repairs missing alpha, centres the visible part and scales last;
 * iconImageAt256 scales first, then centres, and leaves alpha as it is. Both draw through
 * resizeNRGBA, which blends four neighbouring pixels and draws nothing when a box is empty or
 * reaches outside its image.
 */
#include "shellitems/icon_image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/text.h"

namespace vellomar::shellitems {

namespace {

bool boxInside(const Box& box, const Image& image) {
  return box.left >= 0 && box.top >= 0 && box.right <= image.width && box.bottom <= image.height;
}

// The source position of destination index i over n destination pixels and
// m source pixels: corners map to corners; a single destination pixel
// samples the middle.
double scaleCoordinate(int i, int n, int m) {
  // With n = 4 and m = 10, i = 0 to 3 gives 0, 3, 6 and 9. n = 1 would divide by zero, so it takes
  // the middle, 4.5.
  if (n > 1) return static_cast<double>(i) * static_cast<double>(m - 1) / static_cast<double>(n - 1);
  return static_cast<double>(m - 1) / 2.0;
}

// Colours are summed weighted by alpha and divided by it again in write, so transparent neighbours
// lend no colour. Opaque red and a clear pixel at weight 0.5 each give r = 127.5 and a = 0.5,
// written as red 255 with alpha 128.
struct WeightedColor {
  double r = 0, g = 0, b = 0, a = 0;
  void add(const std::uint8_t* px, double weight) {
    if (weight <= 0) return;
    const double alpha = px[3] / 255.0;
    r += px[0] * alpha * weight;
    g += px[1] * alpha * weight;
    b += px[2] * alpha * weight;
    a += alpha * weight;
  }
  void write(std::uint8_t* out) const {
    if (a <= 0) {
      out[0] = out[1] = out[2] = out[3] = 0;
      return;
    }
    out[0] = floatToByte(r / a);
    out[1] = floatToByte(g / a);
    out[2] = floatToByte(b / a);
    out[3] = floatToByte(a * 255.0);
  }
};

}  // namespace

Image Image::transparent(int width, int height) {
  Image image;
  image.width = std::max(width, 0);
  image.height = std::max(height, 0);
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
  return image;
}

std::uint8_t floatToByte(double v) {
  // The negated test also catches NaN, which would pass v <= 0 and reach the cast.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(std::floor(v + 0.5));
}

OpaqueBounds iconOpaqueBounds(const Image& image) {
  OpaqueBounds out;
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.at(x, y)[3] == 0) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return out;
  // The right and bottom edges are exclusive: a single pixel at (3, 5) gives 3, 5, 4, 6.
  out.box = Box{left, top, right + 1, bottom + 1};
  out.found = true;
  return out;
}

void resizeNRGBA(Image& dst, Box dstBox, const Image& src, Box srcBox) {
  const int dw = dstBox.width();
  const int dh = dstBox.height();
  const int sw = srcBox.width();
  const int sh = srcBox.height();
  if (dw < 1 || dh < 1 || sw < 1 || sh < 1) return;
  if (!boxInside(dstBox, dst) || !boxInside(srcBox, src)) return;
  for (int i = 0; i < dh; ++i) {
    const double sy = scaleCoordinate(i, dh, sh);
    const double fy = sy - std::floor(sy);
    const int y0 = srcBox.top + static_cast<int>(std::floor(sy));
    // Clamped to the source box, not the image, so pixels outside the box never bleed in.
    const int y1 = std::min(y0 + 1, srcBox.bottom - 1);
    for (int j = 0; j < dw; ++j) {
      const double sx = scaleCoordinate(j, dw, sw);
      const double fx = sx - std::floor(sx);
      const int x0 = srcBox.left + static_cast<int>(std::floor(sx));
      const int x1 = std::min(x0 + 1, srcBox.right - 1);
      WeightedColor sum;
      sum.add(src.at(x0, y0), (1 - fx) * (1 - fy));
      sum.add(src.at(x1, y0), fx * (1 - fy));
      sum.add(src.at(x0, y1), (1 - fx) * fy);
      sum.add(src.at(x1, y1), fx * fy);
      sum.write(dst.at(dstBox.left + j, dstBox.top + i));
    }
  }
}

Image normalizeIconImage(const Image& image) {
  const int w = image.width;
  const OpaqueBounds bounds = iconOpaqueBounds(image);
  if (!bounds.found || w <= 0 || bounds.box.width() <= 0 || bounds.box.height() <= 0) return image;
  Image canvas = Image::transparent(w, w);
  // For w = 256 the margin is 25 and inner is 206. A visible box of 100 x 50 then becomes 206 x
  // 103, drawn at (25, 76).
  const int margin = std::max(w / 10, 8);
  const int inner = std::max(w - 2 * margin, 1);
  const int bw = bounds.box.width();
  const int bh = bounds.box.height();
  const int m = std::max(bw, bh);
  // Multiply before dividing: (bw / m) * inner would truncate to 0 or inner.
  const int dw = std::max(static_cast<int>(static_cast<std::int64_t>(bw) * inner / m), 1);
  const int dh = std::max(static_cast<int>(static_cast<std::int64_t>(bh) * inner / m), 1);
  const int dx = (w - dw) / 2;
  const int dy = (w - dh) / 2;
  resizeNRGBA(canvas, Box{dx, dy, dx + dw, dy + dh}, image, bounds.box);
  return canvas;
}

Image fitIconImage(const Image& image, int size) {
  if (size <= 0 || image.empty() || (image.width == size && image.height == size)) return image;
  const int w = image.width;
  const int h = image.height;
  int dw = size;
  int dh = size;
  // The longer side becomes size: 512 x 128 at size 256 gives 256 x 64, placed 96 rows down. The
  // minimum of 1 keeps a very thin image from vanishing.
  if (w > h) {
    dh = std::max(static_cast<int>(static_cast<std::int64_t>(size) * h / w), 1);
  } else if (h > w) {
    dw = std::max(static_cast<int>(static_cast<std::int64_t>(size) * w / h), 1);
  }
  Image canvas = Image::transparent(size, size);
  const int dx = (size - dw) / 2;
  const int dy = (size - dh) / 2;
  resizeNRGBA(canvas, Box{dx, dy, dx + dw, dy + dh}, image, Box{0, 0, w, h});
  return canvas;
}

// All or nothing: one non-zero alpha byte shows the channel is in use and leaves the image
// unchanged. Otherwise coloured pixels become opaque, while pure black stays transparent.
void applyMissingAlpha(Image& image) {
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
    if (image.pixels[i] != 0) return;
  }
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    if (image.pixels[i] != 0 || image.pixels[i + 1] != 0 || image.pixels[i + 2] != 0) image.pixels[i + 3] = 255;
  }
}

base::Result<Image> bitmapIconImage(const BitmapBits& bitmap) {
  const int w = bitmap.width;
  // INT_MIN is refused because std::abs cannot represent its magnitude. Other negative heights
  // pass and count by their absolute value.
  if (w <= 0 || bitmap.height == 0 || bitmap.height == INT_MIN) {
    return base::Error("bitmap has invalid dimensions " + base::formatInt(w) + "x" + base::formatInt(bitmap.height));
  }
  const int h = std::abs(bitmap.height);
  if (w > kMaxBitmapSide || h > kMaxBitmapSide) {
    return base::Error("bitmap dimensions exceed icon limit: " + base::formatInt(w) + "x" + base::formatInt(h));
  }
  const std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
  if (bitmap.bgra.size() < bytes) return base::Error("GetDIBits failed: the bitmap holds fewer pixels than its size");
  Image image = Image::transparent(w, h);
  for (std::size_t i = 0; i < bytes; i += 4) {
    image.pixels[i] = bitmap.bgra[i + 2];
    image.pixels[i + 1] = bitmap.bgra[i + 1];
    image.pixels[i + 2] = bitmap.bgra[i];
    image.pixels[i + 3] = bitmap.bgra[i + 3];
  }
  // Must precede normalizeIconImage, which finds the visible part by alpha and would return an
  // all-zero-alpha image uncentred.
  applyMissingAlpha(image);
  return fitIconImage(normalizeIconImage(image), kIconSize);
}

Image iconImageAt256(const Image& icon) {
  // The missing-alpha rule is not applied here: a decoded icon without an
  // alpha channel already came out opaque, and one whose alpha is 0
  // everywhere is really transparent.
  if (icon.empty()) return Image::transparent(kIconSize, kIconSize);
  // Fitting first makes the image square at its final size, so the margin is measured on that
  // size.
  return normalizeIconImage(fitIconImage(icon, kIconSize));
}

}  // namespace vellomar::shellitems
