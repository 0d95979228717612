/*
 * Encodes UTF-8 paths as a file-drop block, starting from a zeroed header and appending to it.
 * Each path is decoded one code point at a time and written as UTF-16 units, low byte first
 * whatever the host's byte order. Malformed text is replaced rather than refused, so a NUL inside
 * a path is the only input reported as an error.
 */
#include "platform/file_drop.h"

#include <cerrno>

namespace vellomar::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The next code point of the UTF-8 text at i (advanced past it); a byte that
// starts no valid sequence is one U+FFFD.
char32_t nextCodePoint(const std::string& s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t least = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, least = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, least = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, least = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // The sum is the index of the last byte needed. For a slash followed by E2 82, i is 1 and extra
  // 2, and 3 is not below the size 3, so E2 is replaced alone and 82 is then replaced in its turn.
  if (i + static_cast<std::size_t>(extra) >= s.size()) {  // cut short
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms are refused through least: C0 80 decodes to 0, below 0x80. Surrogates are no
  // characters in UTF-8 either.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

void putUnit(std::vector<std::uint8_t>& out, std::uint32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  out.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
}

void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>((value >> (8 * k)) & 0xFF);
}

}  // namespace

base::Result<std::vector<std::uint8_t>> buildHDropGlobal(const std::vector<std::string>& paths) {
  std::vector<std::uint8_t> block(kFileDropHeaderSize, 0);
  putU32(block, 0, static_cast<std::uint32_t>(kFileDropHeaderSize));  // pFiles
  putU32(block, 16, 1);                                               // fWide: UTF-16 names
  for (const std::string& path : paths) {
    // A NUL ends a name in the list, so one inside a path would cut it in two.
    if (path.find('\0') != std::string::npos) return base::Error::fromErrno(EINVAL);
    for (std::size_t i = 0; i < path.size();) {
      const char32_t cp = nextCodePoint(path, i);
      if (cp < 0x10000) {
        putUnit(block, cp);
      } else {
        // U+1F600 leaves 0xF600: the upper bits 0x3D give 0xD83D and the low ten bits 0x200 give
        // 0xDE00.
        const char32_t v = cp - 0x10000;
        putUnit(block, 0xD800 + (v >> 10));
        putUnit(block, 0xDC00 + (v & 0x3FF));
      }
    }
    putUnit(block, 0);
  }
  putUnit(block, 0);
  return block;
}

}  // namespace vellomar::platform
