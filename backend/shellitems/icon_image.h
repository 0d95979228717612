// Icon images: straight (non-premultiplied) RGBA, 8 bits per channel,
// origin 0,0, rows top to bottom; and the rules that give every icon the
// same visual weight: the visible content is cropped, scaled with its
// aspect ratio kept and centred with a fixed margin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace vellomar::shellitems {

inline constexpr int kIconSize = 256;         // every icon comes out this size
inline constexpr int kMaxBitmapSide = 512;    // bitmaps larger on a side are refused

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, R G B A

  // A fully transparent image.
  static Image transparent(int width, int height);
  bool empty() const { return width <= 0 || height <= 0; }
  std::uint8_t* at(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
  const std::uint8_t* at(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
  bool operator==(const Image&) const = default;
};

// A box of pixels, right and bottom exclusive.
struct Box {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Box&) const = default;
};

// The smallest box holding every pixel whose alpha is not 0; found is
// false when there is none.
struct OpaqueBounds {
  Box box;
  bool found = false;
};
OpaqueBounds iconOpaqueBounds(const Image& image);

// Crops to the opaque bounds and centres the content, scaled to keep its
// aspect ratio, on a transparent W x W canvas (W the source's width) with a
// margin of max(W / 10, 8). Images without opaque pixels come back as they are.
Image normalizeIconImage(const Image& image);

// Scales the whole image, keeping its aspect ratio, into the centre of a
// transparent size x size canvas. An empty image, a size <= 0 and an image
// that is already size x size come back as they are.
Image fitIconImage(const Image& image, int size);

// Alpha-weighted bilinear resize of src's box into dst's box, corners to
// corners. Colour is averaged by alpha, so transparent neighbours never
// darken an edge. Boxes narrower or lower than 1, or reaching outside their
// image, write nothing.
void resizeNRGBA(Image& dst, Box dstBox, const Image& src, Box srcBox);

// Clamps to 0..255 and rounds half up.
std::uint8_t floatToByte(double v);

// A buffer without an alpha channel has alpha 0 everywhere: when no pixel
// has a non-zero alpha, every pixel whose red, green and blue are not all 0
// becomes opaque (pure black stays transparent). Otherwise nothing changes.
void applyMissingAlpha(Image& image);

// Bitmap pixels as a system bitmap holds them: 4 bytes per pixel in the
// order blue, green, red, alpha, rows top to bottom. A negative height
// means the same rows (Windows' top-down form).
struct BitmapBits {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;
};

// The bitmap route: checks the size ("bitmap has invalid dimensions %dx%d",
// "bitmap dimensions exceed icon limit: %dx%d" for a side above 512), takes
// the pixels with the missing-alpha rule, normalises and fits to 256.
base::Result<Image> bitmapIconImage(const BitmapBits& bitmap);

// The icon route: the icon drawn into a 256 x 256 cell (scaled with its
// aspect ratio kept), then normalised. The pixels are taken as they stand:
// a decoder gives a source without an alpha channel opaque pixels.
Image iconImageAt256(const Image& icon);

}  // namespace vellomar::shellitems
