// PNG through libpng's row reader: palette, tRNS and gray expanded to
// 8-bit RGBA, 16-bit channels stripped to their high byte, gamma ignored.
// libpng reports errors by longjmp, so the function that calls setjmp
// holds no object with a destructor.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "thumbnails/decoders.h"

namespace vellomar::thumbnails::detail {

namespace {

// The limit for either side handed to libpng, which raises an error for a larger one while
// png_read_info runs, before readPng makes its own size check.
constexpr png_uint_32 kMaxSide = 1'000'000;
constexpr png_alloc_size_t kMaxChunkBytes = 8'000'000;

// One record serves as both libpng's error pointer and its read pointer. It lives in
// decodePNGSource's frame, so the message and sizes outlast a longjmp out of readPng.
struct PngRead {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  Image* image = nullptr;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool tooLarge = false;
  char message[256] = {};
};

// Must not return to libpng: the jump lands at the setjmp in readPng, which frees the structs. A
// message too long for the buffer is cut.
void onError(png_structp png, png_const_charp message) {
  auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
  std::snprintf(read->message, sizeof read->message, "png: %s", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp /*png*/, png_const_charp /*message*/) {}

void readBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
  // Since pos never passes size, the subtraction cannot wrap, as pos + count could. With size 100,
  // pos 96 and count 8, 4 < 8 raises the error, and png_error does not return.
  if (read->size - read->pos < count) png_error(png, "unexpected end of file");
  std::memcpy(out, read->data + read->pos, count);
  read->pos += count;
}

// True when the pixels were read; else read->message or read->tooLarge
// tells why.
bool readPng(PngRead* read) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, read, onError, onWarning);
  if (png == nullptr) {
    std::snprintf(read->message, sizeof read->message, "png: out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Any later png_error comes back here with a nonzero value. png and info are set before the
  // setjmp and stay unchanged until they are destroyed, so both are still valid after the jump.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, read, readBytes);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_read_info(png, info);
  read->width = png_get_image_width(png, info);
  read->height = png_get_image_height(png, info);
  if (!checkThumbnailDimensions(read->width, read->height).ok()) {
    read->tooLarge = true;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const int colorType = png_get_color_type(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_strip_16(png);
  // The filler byte is added only to rows that have no alpha by now, making those images opaque.
  png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  // Gives 7 for an interlaced image and 1 otherwise; it has to be asked before
  // png_read_update_info fixes the transformations.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Rows are written straight into the image, so each must be exactly four bytes a pixel: 640 for
  // a width of 160.
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(read->width) * 4) {
    png_error(png, "unexpected row layout");
  }
  if (!allocatePixels(read->image, static_cast<int>(read->width), static_cast<int>(read->height))) {
    png_error(png, "out of memory");
  }
  // Each pass of an interlaced image adds pixels to the same rows, so the buffer must keep what
  // earlier passes wrote.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < read->height; ++y) {
      png_read_row(png, read->image->at(0, static_cast<int>(y)), nullptr);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

base::Result<Image> decodePNGSource(std::string_view bytes) {
  // The size of the IHDR chunk, checked before libpng reads on to the
  // first image data.
  if (bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR") {
    // Big-endian: 00 00 01 2C gives 300. The cast to unsigned char keeps a byte of 0x80 or more
    // from being sign-extended over the higher bits.
    auto be32 = [&bytes](std::size_t at) {
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
      return v;
    };
    if (auto dims = checkThumbnailDimensions(be32(16), be32(20)); !dims) return dims.error();
  }
  Image image;
  PngRead read;
  read.data = reinterpret_cast<const unsigned char*>(bytes.data());
  read.size = bytes.size();
  read.image = &image;
  if (!readPng(&read)) {
    if (read.tooLarge) return checkThumbnailDimensions(read.width, read.height).error();
    return base::Error(read.message);
  }
  return image;
}

}  // namespace vellomar::thumbnails::detail
