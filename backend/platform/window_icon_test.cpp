// The built-in window icon: container layout, PNG images, the emblem.
#include <zlib.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "base/files.h"
#include "platform/window_icon.h"
#include "tests/support/tempdir.h"

namespace vellomar::platform {
namespace {

// The readers in window_icon.cpp sit in an unnamed namespace and cannot be called from here, so
// the test has its own.
std::uint32_t le16(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 8;
}
std::uint32_t le32(const std::string& s, std::size_t at) { return le16(s, at) | le16(s, at + 2) << 16; }
std::uint32_t be32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

// The alpha of a pixel of RGBA rows.
int alphaAt(const std::string& rgba, int size, int x, int y) {
  return static_cast<std::uint8_t>(rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3]);
}

// Walks the directory while adding up the image lengths, so each image must start where the one
// before ended and the last must end with the file. A gap, an overlap or trailing bytes would fail
// it.
TEST(WindowIconFile, NinePngImagesBehindADirectoryOf16ByteEntries) {
  const std::string& ico = windowIconFile();
  // An ASSERT, because the directory reads below would run past the end of a shorter string.
  ASSERT_GE(ico.size(), 150u);
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);
  ASSERT_EQ(le16(ico, 4), 9u);
  std::uint32_t expectedOffset = 150;  // 6 + 9 x 16
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(kWindowIconSizes[i]);
    const std::size_t e = 6 + 16 * static_cast<std::size_t>(i);
    const int size = kWindowIconSizes[i];
    EXPECT_EQ(static_cast<std::uint8_t>(ico[e]), size == 256 ? 0 : size);
    EXPECT_EQ(static_cast<std::uint8_t>(ico[e + 1]), size == 256 ? 0 : size);
    EXPECT_EQ(ico[e + 2], 0);       // colours
    EXPECT_EQ(le16(ico, e + 4), 0u);  // planes
    EXPECT_EQ(le16(ico, e + 6), 32u);
    const std::uint32_t length = le32(ico, e + 8);
    EXPECT_EQ(le32(ico, e + 12), expectedOffset);
    const std::string png = ico.substr(expectedOffset, length);
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Behind the 8-byte signature come the chunk's 4-byte length and then its type at 12, which
    // puts the width at 16, the height at 20, the bit depth at 24 and the colour type at 25.
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(png, 16), static_cast<std::uint32_t>(size));
    EXPECT_EQ(be32(png, 20), static_cast<std::uint32_t>(size));
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 6);  // RGBA
    // The header chunk's CRC covers its type and data.
    EXPECT_EQ(be32(png, 29), crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
    // The closing chunk has no data, so its type and CRC are the last 8 bytes.
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
    expectedOffset += length;
  }
  EXPECT_EQ(expectedOffset, ico.size());

  auto images = parseIco(ico);
  ASSERT_TRUE(images.ok());
  EXPECT_EQ((*images)[8].size, 256);
  // 100 bytes hold the header but not the 150 bytes that nine entries need, so the directory check
  // must refuse them.
  EXPECT_FALSE(parseIco(ico.substr(0, 100)).ok());
}

TEST(WindowIconFile, TheEmblemFillsTheCanvasToAboutAMarginAndIsTransparentOutside) {
  constexpr int kSize = 256;
  const std::string rgba = renderEmblemRgba(kSize);
  ASSERT_EQ(rgba.size(), static_cast<std::size_t>(kSize * kSize * 4));
  // The bounds start inside out so that the first counted pixel sets them all. A blank image would
  // leave top at 256 and fail the margin check.
  int top = kSize, bottom = -1, left = kSize, right = -1;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Faint edge pixels, below 16 of 255, do not count towards the bounds.
      if (alphaAt(rgba, kSize, x, y) < 16) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  // The lobes reach 0.212 + 0.68 = 0.892 of the 128-pixel half width, which leaves about 14 pixels
  // on each side.
  for (int margin : {top, left, kSize - 1 - bottom, kSize - 1 - right}) {
    EXPECT_GE(margin, 10);
    EXPECT_LE(margin, 16);
  }
  EXPECT_EQ(alphaAt(rgba, kSize, 0, 0), 0);
  // A white opaque dot at the centre; blue on the left, green on the right.
  const std::size_t centre = (static_cast<std::size_t>(128) * kSize + 128) * 4;
  EXPECT_EQ(static_cast<std::uint8_t>(rgba[centre]), 255);
  EXPECT_EQ(static_cast<std::uint8_t>(rgba[centre + 3]), 255);
  // Both probes lie 88 columns from the centre column, well outside the white dots, so they read
  // the colour of the lobes.
  const std::size_t leftPx = (static_cast<std::size_t>(170) * kSize + 40) * 4;
  const std::size_t rightPx = (static_cast<std::size_t>(170) * kSize + 216) * 4;
  EXPECT_GT(static_cast<std::uint8_t>(rgba[leftPx + 2]), static_cast<std::uint8_t>(rgba[leftPx + 1]));
  EXPECT_GT(static_cast<std::uint8_t>(rgba[rightPx + 1]), static_cast<std::uint8_t>(rgba[rightPx + 2]));
}

TEST(WindowIconFile, LoadPicksTheSizeAndNamesTheFailingCall) {
  testing_support::TempDir dir;
  // Pointing the cache variable at the temporary folder keeps the test out of the user's real
  // cache.
  auto path = writeWindowIconFile(base::fixedEnv({{"XDG_CACHE_HOME", dir.path()}}));
  ASSERT_TRUE(path.ok()) << path.error().text();
  EXPECT_EQ(*path, dir.path() + "/Vellomar/window-icon.ico");
  auto images = parseIco(windowIconFile());
  // Index 3 is the 32-pixel image and index 8 the 256-pixel one, following the order of
  // kWindowIconSizes.
  EXPECT_EQ(*loadIconImage(*path, 32), (*images)[3].png);
  EXPECT_EQ(*loadIconImage(*path, 30), (*images)[3].png);   // the nearest larger
  EXPECT_EQ(*loadIconImage(*path, 512), (*images)[8].png);  // the largest
  // The text is longer than the 6-byte header, so it is refused for its first field and not for
  // its length.
  ASSERT_TRUE(base::writeFileAtomic(*path, "not an icon", 0644).ok());
  EXPECT_EQ(loadIconImage(*path, 16).error().text(), "LoadImageW failed: not an icon file");

  // Without a cache folder the per-user runtime folder holds it, never /tmp.
  auto fallback = writeWindowIconFile(base::fixedEnv({{"XDG_RUNTIME_DIR", dir.path() + "/run"}}));
  ASSERT_TRUE(fallback.ok()) << fallback.error().text();
  // The folder name is lower case here but capitalised under the cache folder, so the two expected
  // paths differ in more than their base.
  EXPECT_EQ(*fallback, dir.path() + "/run/vellomar/window-icon.ico");
}

}  // namespace
}  // namespace vellomar::platform
