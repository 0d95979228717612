/*
 * Chooses a decoder by the leading bytes of the source, never by a file name, and holds the
 * helpers the decoders share. The GIF and JPEG decoders call back into the dimension check before
 * they ask for a pixel buffer. Failures travel back as results, not exceptions.
 */
#include "thumbnails/image_codecs.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "thumbnails/decoders.h"

namespace vellomar::thumbnails {

base::Result<ImageFormat> sniffImageFormat(std::string_view bytes) {
  static constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() >= sizeof kPng && std::memcmp(bytes.data(), kPng, sizeof kPng) == 0) return ImageFormat::Png;
  // char may be signed, so without the casts 0xff would compare as -1 and never match.
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xff &&
      static_cast<unsigned char>(bytes[1]) == 0xd8 && static_cast<unsigned char>(bytes[2]) == 0xff) {
    return ImageFormat::Jpeg;
  }
  if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") return ImageFormat::Gif;
  return base::Error("image: unknown format");
}

base::Status checkThumbnailDimensions(std::int64_t width, std::int64_t height) {
  // The sides are checked before the product: with both at most 48,000,000 it stays near 2.3e15,
  // well within 64 bits.
  if (width <= 0 || height <= 0 || width > kMaxSourcePixels || height > kMaxSourcePixels ||
      width * height > kMaxSourcePixels) {
    return base::Error("image dimensions are too large for thumbnail: " + std::to_string(width) + "x" +
                       std::to_string(height));
  }
  return base::okStatus();
}

int jpegScaleDenominator(int width, int height, int minSide) {
  // Tries the strongest reduction first. For 1300x1000 and a minSide of 160, 1/8 gives 163x125,
  // too short; 1/4 gives 325x250, so the answer is 4.
  for (int denom : {8, 4, 2}) {
    const int w = (width + denom - 1) / denom;
    const int h = (height + denom - 1) / denom;
    if (std::min(w, h) >= minSide) return denom;
  }
  return 1;
}

base::Result<Image> decodeThumbnailSource(std::string_view bytes) {
  auto format = sniffImageFormat(bytes);
  if (!format) return format.error();
  switch (*format) {
    case ImageFormat::Png:
      return detail::decodePNGSource(bytes);
    case ImageFormat::Gif:
      return detail::decodeGIFSource(bytes);
    case ImageFormat::Jpeg:
      return detail::decodeJPEGSource(bytes);
  }
  return base::Error("image: unknown format");
}

namespace detail {

bool allocatePixels(Image* image, int width, int height, int channels) noexcept {
  try {
    image->width = width;
    image->height = height;
    // Widened before multiplying, so the product is not computed in int. On failure the new width
    // and height stay without matching pixels, so the caller must drop the image.
    image->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels, 0);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace detail

}  // namespace vellomar::thumbnails
