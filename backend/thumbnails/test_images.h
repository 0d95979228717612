// Source images of the thumbnail tests, written by the libraries the
// decoders read.
#pragma once

#include <gif_lib.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "desktop/classify.h"
#include "shellitems/png_codec.h"
#include "thumbnails/image_codecs.h"

namespace vellomar::thumbnails::testing {

inline Image solidImage(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  Image image = Image::transparent(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image.at(x, y);
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = a;
    }
  }
  return image;
}

// Overwrites the pixel, alpha included, without blending; the position must lie inside the image.
inline void paint(Image& image, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  std::uint8_t* p = image.at(x, y);
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = a;
}

// A GIF of one frame (at left, top) on a width x height screen with a
// two-colour palette: index 0 red, index 1 transparent.
inline std::string gifBytes(int width, int height, int left, int top, int frameWidth, int frameHeight,
                            const std::vector<std::uint8_t>& indices, bool interlace = false) {
  struct Out {
    std::string bytes;
  } out;
  int error = 0;
  // giflib takes a plain function pointer, so the lambda captures nothing and finds the buffer
  // through UserData. Returning n reports that all bytes were written.
  GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* data, int n) {
    static_cast<Out*>(g->UserData)->bytes.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    return n;
  }, &error);
  GifColorType colors[2] = {{255, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  // Selects GIF89a, the version that has the graphics control extension used for transparency. It
  // must come before the screen descriptor, which writes the header.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 1, 0, map);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 1;
  GifByteType ext[4];
  const std::size_t extLen = EGifGCBToExtension(&gcb, ext);
  // The extension applies to the image that follows it, so it goes out before the image
  // descriptor.
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extLen), ext);
  EGifPutImageDesc(gif, left, top, frameWidth, frameHeight, interlace, nullptr);
  std::vector<int> order;
  if (interlace) {
    // Interlaced rows are sent in four passes; for a height of 8 the order is 0, 4, 2, 6, 1, 3, 5,
    // 7.
    for (int pass : {0, 1, 2, 3}) {
      static constexpr int start[] = {0, 4, 2, 1};
      static constexpr int step[] = {8, 8, 4, 2};
      for (int y = start[pass]; y < frameHeight; y += step[pass]) order.push_back(y);
    }
  } else {
    for (int y = 0; y < frameHeight; ++y) order.push_back(y);
  }
  for (int y : order) {
    // indices runs top to bottom even for an interlaced frame and must hold frameWidth *
    // frameHeight entries. The row is copied because giflib wants a pointer it may write through.
    std::vector<GifPixelType> line(indices.begin() + y * frameWidth, indices.begin() + (y + 1) * frameWidth);
    EGifPutLine(gif, line.data(), frameWidth);
  }
  // Closing writes the GIF trailer, so the bytes are complete only after this call.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out.bytes;
}

// What a scan would know of the file.
inline desktop::FileInfo fileInfoOf(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  const std::size_t slash = path.rfind('/');
  return desktop::fileInfoFromStat(slash == std::string::npos ? path : path.substr(slash + 1), st);
}

// A PNG signature and IHDR chunk claiming the size, and nothing after.
inline std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  // The finished string has 33 bytes, enough for decodePNGSource to check the size before it
  // starts libpng.
  std::string s("\x89PNG\r\n\x1a\n", 8);
  auto be32 = [&s](std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) s += static_cast<char>((v >> shift) & 0xff);
  };
  // The chunk length counts only the data: two sides of 4 bytes and 5 further bytes.
  be32(13);
  // The checksum covers the chunk type and data but not the length, so its start is marked here.
  const std::size_t chunk = s.size();
  s += "IHDR";
  be32(width);
  be32(height);
  // The length is given because the literal contains NUL bytes, which would otherwise end it
  // early.
  s += std::string("\x08\x06\x00\x00\x00", 5);
  be32(static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data() + chunk), static_cast<uInt>(s.size() - chunk))));
  return s;
}

}  // namespace vellomar::thumbnails::testing
