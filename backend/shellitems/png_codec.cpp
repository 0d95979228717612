/*
 * Converts between straight 8-bit RGBA icon pixels and PNG bytes through libpng's simplified API,
 * and wraps finished PNG bytes as a Base64 data URI. Each conversion owns one zeroed png_image,
 * and failures come back as errors carrying libpng's own message.
 */
#include "shellitems/png_codec.h"

#include <glib.h>
#include <png.h>

#include <cstring>

namespace vellomar::shellitems {

namespace {

// Checked after the header is read and before pixels are allocated: at 8192 x 8192 an image
// already needs 8192 * 8192 * 4 bytes, which is 256 MiB.
constexpr png_uint_32 kMaxDecodedSide = 8192;

base::Error pngError(const char* what, const png_image& image) {
  return base::Error(std::string(what) + ": " + image.message);
}

}  // namespace

base::Result<std::string> encodePNG(const Image& image) {
  // The buffer must hold exactly width * height * 4 bytes, because libpng is given no length for
  // it.
  if (image.empty() || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return base::Error("encode png: image has no pixels");
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  // One pass into a buffer of the largest size the image can take (asking
  // for the size first would compress the whole image twice).
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    return pngError("encode png", png);
  }
  // The write has replaced the upper bound in size with the bytes really used.
  out.resize(size);
  return out;
}

base::Result<Image> decodePNG(std::string_view bytes) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  // Only the header is parsed here, which makes the width and height known.
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return pngError("decode png", png);
  if (png.width > kMaxDecodedSide || png.height > kMaxDecodedSide) {
    png_image_free(&png);
    return base::Error("decode png: image is too large");
  }
  png.format = PNG_FORMAT_RGBA;
  Image image = Image::transparent(static_cast<int>(png.width), static_cast<int>(png.height));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return pngError("decode png", png);
  }
  return image;
}

std::string pngDataURI(std::string_view pngBytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pngBytes.data()), pngBytes.size());
  std::string out(kPngDataUriPrefix);
  out += encoded;
  g_free(encoded);
  return out;
}

}  // namespace vellomar::shellitems
