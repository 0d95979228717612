// The decoders and encoders of thumbnails: PNG (libpng), the first frame of
// a GIF (giflib) and JPEG (libjpeg-turbo, decoded at the smallest DCT scale
// that still covers a thumbnail). The source comes from anywhere, so every
// decoder reads the header first and refuses an image above the pixel cap
// before it allocates anything for the pixels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shellitems/icon_image.h"

namespace vellomar::thumbnails {

using shellitems::Image;

enum class ImageFormat { Png, Jpeg, Gif };

inline constexpr std::int64_t kMaxSourcePixels = 48'000'000;
inline constexpr int kThumbnailSize = 160;

// The format told by the first bytes: the PNG signature, FF D8 FF, or
// "GIF87a" / "GIF89a".
base::Result<ImageFormat> sniffImageFormat(std::string_view bytes);

// "image dimensions are too large for thumbnail: WxH" when a side is not
// positive or the image holds more than kMaxSourcePixels pixels.
base::Status checkThumbnailDimensions(std::int64_t width, std::int64_t height);

// The denominator of the JPEG scale 1/8, 1/4, 1/2 or 1/1: the smallest
// output (each side rounded up) whose shorter side is still at least minSide.
int jpegScaleDenominator(int width, int height, int minSide = kThumbnailSize);

// Straight RGBA of the image (a GIF's first frame in its own rectangle; a
// JPEG at the scale above).
base::Result<Image> decodeThumbnailSource(std::string_view bytes);

// Baseline JPEG of the RGB channels (alpha ignored) at the given quality.
base::Result<std::string> encodeJPEG(const Image& image, int quality);

}  // namespace vellomar::thumbnails
