// The square crop of a thumbnail: the source is scaled to cover the
// square, centred, and sampled bilinearly in double precision; and the
// flattening of a JPEG thumbnail over the panel's light background.
#pragma once

#include <array>
#include <cstdint>

#include "thumbnails/image_codecs.h"

namespace vellomar::thumbnails {

using Rgba = std::array<std::uint8_t, 4>;  // straight RGBA

// size x size pixels covering the image, centred; an image without pixels
// gives a transparent square (1 x 1 when size <= 0).
Image resizeCoverNRGBA(const Image& image, int size);

// The bilinear sample at (x, y): columns floor(x) and floor(x) + 1, each
// clamped to the image, and the rows likewise.
Rgba sampleBilinear(const Image& image, double x, double y);

// a at t <= 0, b at t >= 1, else each channel b*t + a*(1-t), rounded.
Rgba mixNRGBA(const Rgba& a, const Rgba& b, double t);

// Every pixel composed over RGB(245, 247, 250), alpha 255.
Image flattenThumbnail(const Image& image);

}  // namespace vellomar::thumbnails
