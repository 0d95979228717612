/*
 * Turns UTF-16 little-endian and Windows-1252 bytes into UTF-8, one character at a time, mostly
 * through base::appendRune. Unpaired surrogates and unassigned bytes become U+FFFD, so neither
 * function has a failure to report.
 */
#include "shellitems/text_codecs.h"

#include <cstdint>

#include "base/text.h"

namespace vellomar::shellitems {

std::string utf16leToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8;
  };
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const std::uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits, counted above the first 0x10000 code points: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        base::appendRune(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // A high half with no low half after it is replaced alone; the next unit is then read afresh.
    base::appendRune(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return out;
}

std::string windows1252ToUtf8(std::string_view bytes) {
  // 0x80..0x9F; 0 marks the unassigned bytes.
  static constexpr std::uint16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else if (b < 0xA0) {
      base::appendRune(out, kHigh[b - 0x80] != 0 ? kHigh[b - 0x80] : 0xFFFD);
    } else {
      // From 0xA0 up the byte equals its code point: 0xE9 is U+00E9.
      base::appendRune(out, b);
    }
  }
  return out;
}

}  // namespace vellomar::shellitems
