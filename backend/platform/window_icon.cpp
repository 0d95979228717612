/*
 * Turns RGBA pixels into PNG files, packs those into an ICO container, stores the container on
 * disk and reads single images back out of it. The built-in icon is rendered and packed on the
 * first call of windowIconFile, and later callers share that string. Writing goes through one
 * routine that picks the folder and replaces the file, while loading parses the whole container
 * and then picks one image by size. PNG fields are big-endian and ICO fields little-endian, so the
 * byte helpers are not interchangeable.
 */
#include "platform/window_icon.h"

#include <zlib.h>

#include <cstdint>
#include <limits>

#include "base/files.h"
#include "base/folders.h"
#include "base/text.h"

namespace vellomar::platform {
namespace {

using base::Error;

void putBE32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

void putLE16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void putLE32(std::string& out, std::uint32_t v) {
  putLE16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  putLE16(out, static_cast<std::uint16_t>(v >> 16));
}

std::uint32_t getLE16(std::string_view s, std::size_t at) {
  // Each byte passes through uint8_t first, since a plain char may be signed and 0x80 would
  // otherwise widen with its high bits set. Nothing is bounds-checked here: the caller makes sure
  // that at + 1 lies inside s.
  return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 8;
}

std::uint32_t getLE32(std::string_view s, std::size_t at) { return getLE16(s, at) | getLE16(s, at + 2) << 16; }

void putChunk(std::string& out, const char type[5], std::string_view data) {
  // The length counts the data alone, but the CRC covers type and data, so the two are joined in
  // body first. An empty chunk still takes 12 bytes.
  putBE32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type, 4);
  body.append(data);
  out.append(body);
  putBE32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

constexpr std::size_t kIcoHeader = 6;
constexpr std::size_t kIcoEntry = 16;

}  // namespace

std::string encodePngRgba(int width, int height, std::string_view rgba) {
  std::string raw;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  // Each row carries one filter byte ahead of its pixels, so a 16 x 16 image needs (64 + 1) * 16 =
  // 1040 bytes.
  raw.reserve((stride + 1) * height);
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');  // filter: none
    raw.append(rgba.substr(static_cast<std::size_t>(y) * stride, stride));
  }
  // This is the worst-case size. compress2 overwrites packedSize with the real length, and the
  // resize then keeps the unused tail out of IDAT.
  uLongf packedSize = compressBound(raw.size());
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
            raw.size(), Z_BEST_COMPRESSION);
  packed.resize(packedSize);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  putBE32(header, static_cast<std::uint32_t>(width));
  putBE32(header, static_cast<std::uint32_t>(height));
  // The length is passed because the literal holds zero bytes, and a plain C string would end at
  // the first.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, deflate, no filter set, no interlace
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", packed);
  putChunk(png, "IEND", "");
  return png;
}

std::string buildIco(const std::vector<IcoImage>& images) {
  std::string out;
  putLE16(out, 0);  // reserved
  putLE16(out, 1);  // icon
  putLE16(out, static_cast<std::uint16_t>(images.size()));
  // The first image starts right behind the directory, at 6 + 16 * 9 = 150 for nine images. The
  // offsets hold only while the images are appended in the order of their entries.
  std::uint32_t offset = static_cast<std::uint32_t>(kIcoHeader + kIcoEntry * images.size());
  for (const IcoImage& image : images) {
    const char side = static_cast<char>(image.size >= 256 ? 0 : image.size);
    out.push_back(side);  // width
    out.push_back(side);  // height
    out.push_back('\0');  // colours
    out.push_back('\0');  // reserved
    putLE16(out, 0);      // planes
    putLE16(out, 32);     // bits per pixel
    putLE32(out, static_cast<std::uint32_t>(image.png.size()));
    putLE32(out, offset);
    offset += static_cast<std::uint32_t>(image.png.size());
  }
  for (const IcoImage& image : images) out.append(image.png);
  return out;
}

base::Result<std::vector<IcoImage>> parseIco(std::string_view ico) {
  if (ico.size() < kIcoHeader || getLE16(ico, 0) != 0 || getLE16(ico, 2) != 1) {
    return Error("not an icon file");
  }
  const std::size_t count = getLE16(ico, 4);
  // A count of 0 passes and gives an empty list, which loadIconImage turns into its own error.
  if (ico.size() < kIcoHeader + kIcoEntry * count) return Error("icon directory is truncated");
  std::vector<IcoImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kIcoHeader + kIcoEntry * i;
    const int side = static_cast<std::uint8_t>(ico[entry]);
    const std::size_t size = getLE32(ico, entry + 8);
    const std::size_t offset = getLE32(ico, entry + 12);
    // Comparing size with the room behind offset avoids a sum that could wrap. In a 200-byte file,
    // offset 150 with size 60 fails because 60 > 50.
    if (offset > ico.size() || size > ico.size() - offset) return Error("icon image lies outside the file");
    images.push_back(IcoImage{side == 0 ? 256 : side, std::string(ico.substr(offset, size))});
  }
  return images;
}

const std::string& windowIconFile() {
  static const std::string file = [] {
    std::vector<IcoImage> images;
    for (int size : kWindowIconSizes) images.push_back(IcoImage{size, encodePngRgba(size, size, renderEmblemRgba(size))});
    return buildIco(images);
  }();
  return file;
}

base::Result<std::string> writeWindowIconFile(const base::EnvLookup& env) {
  return writeCachedIconFile(env, "window-icon.ico", windowIconFile());
}

base::Result<std::string> writeCachedIconFile(const base::EnvLookup& env, std::string_view fileName,
                                              std::string_view bytes) {
  auto dir = base::appCacheDir(env);
  if (!dir.ok()) {
    // Not a shared temporary folder: a predictable name there could be
    // taken over by another user.
    dir = base::runtimeDir(env);
    if (!dir.ok()) return dir.error();
  }
  if (auto made = base::mkdirAll(*dir, 0700); !made.ok()) return made.error();
  const std::string path = base::joinPath(*dir, fileName);
  if (auto written = base::writeFileAtomic(path, bytes, 0644); !written.ok()) return written.error();
  return path;
}

base::Result<std::string> loadIconImage(const std::string& path, int size) {
  auto bytes = base::readFile(path);
  if (!bytes.ok()) return Error::wrap("LoadImageW failed: %w", bytes.error());
  auto images = parseIco(*bytes);
  if (!images.ok()) return Error::wrap("LoadImageW failed: %w", images.error());
  const IcoImage* larger = nullptr;   // the smallest image at least as large
  const IcoImage* largest = nullptr;
  // One pass finds both candidates whatever the order of the images, and on equal sizes the first
  // one stays. Among the built-in sizes, a request for 30 ends with larger at 32, while 512 leaves
  // it null and falls back to 256.
  for (const IcoImage& image : *images) {
    if (image.size >= size && (larger == nullptr || image.size < larger->size)) larger = &image;
    if (largest == nullptr || image.size > largest->size) largest = &image;
  }
  const IcoImage* chosen = larger != nullptr ? larger : largest;
  if (chosen == nullptr) return Error::wrap("LoadImageW failed: %w", Error("icon file holds no image"));
  return chosen->png;
}

}  // namespace vellomar::platform
