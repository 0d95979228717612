// JPEG through libjpeg-turbo: decoded at the smallest DCT scale that still
// covers a thumbnail (the scale averages the source, which is both faster
// and smoother than sampling a full-size decode), and the thumbnails' own
// JPEG output. libjpeg reports errors by longjmp, so the functions that
// call setjmp hold no object with a destructor.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "thumbnails/decoders.h"

namespace vellomar::thumbnails {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 8];
};

void onJpegError(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  char text[JMSG_LENGTH_MAX] = {};
  (*info->err->format_message)(info, text);
  std::snprintf(err->message, sizeof err->message, "jpeg: %s", text);
  std::longjmp(err->jump, 1);
}

void onJpegMessage(j_common_ptr /*info*/, int /*level*/) {}

// Routes the library's errors to onJpegError and silences its messages.
void installErrorManager(j_common_ptr info, ErrorManager& err) {
  info->err = jpeg_std_error(&err.base);
  err.base.error_exit = onJpegError;
  err.base.emit_message = onJpegMessage;
}

struct JpegRead {
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  Image* image = nullptr;
  long long width = 0;
  long long height = 0;
  bool tooLarge = false;
  char message[JMSG_LENGTH_MAX + 8] = {};
};

// CMYK (inverted in Adobe files) to RGB as Go's colour model does.
void cmykToRgb(std::uint8_t* p, bool inverted) {
  unsigned c = p[0], m = p[1], y = p[2], k = p[3];
  if (inverted) {
    c = 255 - c;
    m = 255 - m;
    y = 255 - y;
    k = 255 - k;
  }
  const unsigned w = 0xffff - k * 0x101;
  p[0] = static_cast<std::uint8_t>(((0xffff - c * 0x101) * w / 0xffff) >> 8);
  p[1] = static_cast<std::uint8_t>(((0xffff - m * 0x101) * w / 0xffff) >> 8);
  p[2] = static_cast<std::uint8_t>(((0xffff - y * 0x101) * w / 0xffff) >> 8);
  p[3] = 255;
}

// Spreads the decoded rows (3 or 4 bytes a pixel) to RGBA, from the end
// backwards so the work stays in one buffer.
void expandToRgba(Image* image, int components, bool cmyk, bool inverted) {
  const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
  std::uint8_t* px = image->pixels.data();
  if (cmyk) {
    for (std::size_t i = 0; i < count; ++i) cmykToRgb(px + i * 4, inverted);
    return;
  }
  for (std::size_t i = count; i-- > 0;) {
    const std::uint8_t* src = px + i * components;
    std::uint8_t r = src[0], g = src[1], b = src[2];
    std::uint8_t* dst = px + i * 4;
    dst[0] = r;
    dst[1] = g;
    dst[2] = b;
    dst[3] = 255;
  }
}

bool readJpeg(JpegRead* read) {
  jpeg_decompress_struct info;
  ErrorManager err;
  std::memset(&info, 0, sizeof info);
  installErrorManager(reinterpret_cast<j_common_ptr>(&info), err);
  if (setjmp(err.jump)) {
    std::memcpy(read->message, err.message, sizeof read->message);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, read->data, read->size);
  jpeg_read_header(&info, TRUE);
  read->width = info.image_width;
  read->height = info.image_height;
  if (!checkThumbnailDimensions(read->width, read->height).ok()) {
    read->tooLarge = true;
    jpeg_destroy_decompress(&info);
    return false;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  const bool inverted = cmyk && info.saw_Adobe_marker;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned>(
      jpegScaleDenominator(static_cast<int>(info.image_width), static_cast<int>(info.image_height)));
  jpeg_calc_output_dimensions(&info);
  const int components = info.out_color_components;
  // One buffer of the final RGBA size; rows land packed at its start and
  // are spread to RGBA afterwards.
  if (!detail::allocatePixels(read->image, static_cast<int>(info.output_width), static_cast<int>(info.output_height))) {
    std::snprintf(err.message, sizeof err.message, "jpeg: out of memory");
    std::longjmp(err.jump, 1);
  }
  jpeg_start_decompress(&info);
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * components;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = read->image->pixels.data() + info.output_scanline * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  expandToRgba(read->image, components, cmyk, inverted);
  return true;
}

struct JpegWrite {
  const Image* image = nullptr;
  int quality = 82;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  unsigned char* row = nullptr;
  char message[JMSG_LENGTH_MAX + 8] = {};
};

bool writeJpeg(JpegWrite* write) {
  jpeg_compress_struct info;
  ErrorManager err;
  std::memset(&info, 0, sizeof info);
  installErrorManager(reinterpret_cast<j_common_ptr>(&info), err);
  if (setjmp(err.jump)) {
    std::memcpy(write->message, err.message, sizeof write->message);
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &write->out, &write->size);
  info.image_width = static_cast<JDIMENSION>(write->image->width);
  info.image_height = static_cast<JDIMENSION>(write->image->height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, write->quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* src = write->image->at(0, static_cast<int>(info.next_scanline));
    for (int x = 0; x < write->image->width; ++x) {
      std::memcpy(write->row + x * 3, src + x * 4, 3);
    }
    JSAMPROW row = write->row;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

namespace detail {

base::Result<Image> decodeJPEGSource(std::string_view bytes) {
  Image image;
  JpegRead read;
  read.data = reinterpret_cast<const unsigned char*>(bytes.data());
  read.size = static_cast<unsigned long>(bytes.size());
  read.image = &image;
  if (!readJpeg(&read)) {
    if (read.tooLarge) return checkThumbnailDimensions(read.width, read.height).error();
    return base::Error(read.message);
  }
  return image;
}

}  // namespace detail

base::Result<std::string> encodeJPEG(const Image& image, int quality) {
  if (image.empty()) return base::Error("jpeg: image has no pixels");
  std::string row(static_cast<std::size_t>(image.width) * 3, '\0');
  JpegWrite write;
  write.image = &image;
  write.quality = quality;
  write.row = reinterpret_cast<unsigned char*>(row.data());
  const bool ok = writeJpeg(&write);
  std::string out;
  if (ok) out.assign(reinterpret_cast<const char*>(write.out), write.size);
  std::free(write.out);
  if (!ok) return base::Error(write.message);
  return out;
}

}  // namespace vellomar::thumbnails
