/*
 * Exercises the icon image code bottom up: bounds, normalising, fitting and resizing on small
 * painted images, then the two full routes, from a system bitmap and from encoded icon bytes, and
 * last the PNG and data URI coding. The helpers paint solid boxes and compare whole canvases, so a
 * stray pixel outside the expected box fails a test as surely as a wrong colour inside it.
 * Expected boxes are worked out by hand from the margin and rounding rules. Images are built
 * inside the tests, which share no mutable state and can run in whatever order.
 */
#include "shellitems/icon_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>

#include "shellitems/pixbuf_icon.h"
#include "shellitems/png_codec.h"

namespace vellomar::shellitems {
namespace {

using Rgba = std::array<int, 4>;

// Widened to int, so the channels compare directly with plain number lists. No range check: x and
// y must lie inside the image.
Rgba pixel(const Image& image, int x, int y) {
  const std::uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// Stores the four channels as they are instead of blending, so it can also put colour under alpha
// 0. The box must lie inside the image, since nothing clips it; right and bottom are exclusive.
void fill(Image& image, Box box, Rgba c) {
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      std::uint8_t* p = image.at(x, y);
      for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(c[i]);
    }
  }
}

Image solid(int w, int h, Rgba c) {
  Image image = Image::transparent(w, h);
  fill(image, Box{0, 0, w, h}, c);
  return image;
}

// Every pixel inside the box has colour c and every pixel outside is fully transparent.
void expectOnlyBox(const Image& image, Box box, Rgba c) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      const Rgba want = inside ? c : Rgba{0, 0, 0, 0};
      // A fatal assertion stops at the first wrong pixel rather than reporting up to 65536 of them
      // on a 256 canvas. It leaves only this helper, though: the calling test carries on with its
      // next statement.
      ASSERT_EQ(pixel(image, x, y), want) << "at " << x << "," << y;
    }
  }
}

const Rgba kRed{255, 0, 0, 255};

// Margin is max(W / 10, 8) and the content is scaled into what remains. For the 100 x 50 box on
// 256 the margin is 25, leaving 206: the scale is 2.06, giving 206 x 103, and the top is (256 -
// 103) / 2 = 76 rounded down, hence 76 to 179. For 50 x 500 the canvas is 50 and 34 remain: the
// width 50 * 34 / 500 = 3.4 becomes 3, placed at (50 - 3) / 2 = 23.
TEST(IconNormalize, GoldenBoxes) {
  struct Case {
    const char* label;
    int w, h;
    Box content;
    Box want;
    int canvas;
  } cases[] = {
      {"16 px square in the corner of 256", 256, 256, {0, 0, 16, 16}, {25, 25, 231, 231}, 256},
      {"100 x 50 box on 256", 256, 256, {70, 10, 170, 60}, {25, 76, 231, 179}, 256},
      {"48 px bitmap keeps a margin of 8", 48, 48, {20, 20, 30, 30}, {8, 8, 40, 40}, 48},
      {"a wide source gets a square canvas of its width", 64, 32, {0, 0, 64, 32}, {8, 20, 56, 44}, 64},
      {"a tall source is squeezed onto its width", 50, 500, {0, 0, 50, 500}, {23, 8, 26, 42}, 50},
      {"one pixel stays one pixel wide at least", 256, 256, {3, 3, 4, 203}, {127, 25, 128, 231}, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Image source = Image::transparent(c.w, c.h);
    fill(source, c.content, kRed);
    const Image out = normalizeIconImage(source);
    ASSERT_EQ(out.width, c.canvas);
    ASSERT_EQ(out.height, c.canvas);
    // The bounds are measured again on the result, so a wrong position or size is reported as one
    // box before the pixel comparison below goes into detail.
    const OpaqueBounds bounds = iconOpaqueBounds(out);
    ASSERT_TRUE(bounds.found);
    EXPECT_EQ(bounds.box, c.want);
    // Uniform content resizes to exactly its colour, with nothing outside.
    expectOnlyBox(out, c.want, kRed);
  }
}

TEST(IconNormalize, TransparentImagesComeBackUnchanged) {
  Image clear = Image::transparent(256, 256);
  clear.at(5, 5)[0] = 200;  // colour without alpha is still no content
  // Equality covers the colour bytes too, so the 200 stored under alpha 0 has to survive: a
  // freshly cleared canvas would not pass.
  EXPECT_EQ(normalizeIconImage(clear), clear);
  EXPECT_FALSE(iconOpaqueBounds(clear).found);
  EXPECT_EQ(normalizeIconImage(Image{}), Image{});
}

TEST(IconNormalize, OpaqueBoundsAreExclusive) {
  Image image = Image::transparent(10, 8);
  // Alpha 1 is enough to count as content. The two pixels at (2,3) and (6,5) span the box, and its
  // exclusive edges are one past the last pixel: 6 + 1 = 7 and 5 + 1 = 6.
  image.at(2, 3)[3] = 1;
  image.at(6, 5)[3] = 255;
  const OpaqueBounds bounds = iconOpaqueBounds(image);
  ASSERT_TRUE(bounds.found);
  EXPECT_EQ(bounds.box, (Box{2, 3, 7, 6}));
}

// The longer side fills the canvas and the other follows: 100 x 50 becomes 256 x 128 with (256 -
// 128) / 2 = 64 rows free above. For 1000 x 1 the height would be 0.256, so it is held at 1 and
// starts at 255 / 2 = 127.
TEST(IconFit, KeepsAspectAndCentres) {
  struct Case {
    int w, h;
    Box want;
  } cases[] = {
      {100, 50, {0, 64, 256, 192}},
      {50, 100, {64, 0, 192, 256}},
      {1000, 1, {0, 127, 256, 128}},  // dh never below 1
      {48, 48, {0, 0, 256, 256}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const Image out = fitIconImage(solid(c.w, c.h, kRed), 256);
    ASSERT_EQ(out.width, 256);
    ASSERT_EQ(out.height, 256);
    expectOnlyBox(out, c.want, kRed);
  }
  const Image square = solid(256, 256, kRed);
  EXPECT_EQ(fitIconImage(square, 256), square);
  EXPECT_EQ(fitIconImage(square, 0), square);
  EXPECT_EQ(fitIconImage(Image{}, 256), Image{});
}

TEST(IconResize, GoldenPixels) {
  {
    // A one-pixel-wide source: every destination column samples its only
    // column; rows blend top to bottom, rounded half up (127.5 -> 128).
    Image src = Image::transparent(1, 2);
    fill(src, {0, 0, 1, 1}, kRed);
    fill(src, {0, 1, 1, 2}, {0, 0, 255, 255});
    Image dst = Image::transparent(3, 3);
    // Corners map to corners, so destination row 1 of 3 samples source row 1 * (2 - 1) / (3 - 1) =
    // 0.5, halfway between red and blue.
    resizeNRGBA(dst, {0, 0, 3, 3}, src, {0, 0, 1, 2});
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(pixel(dst, x, 0), kRed);
      EXPECT_EQ(pixel(dst, x, 1), (Rgba{128, 0, 128, 255}));
      EXPECT_EQ(pixel(dst, x, 2), (Rgba{0, 0, 255, 255}));
    }
  }
  {
    // A one-pixel destination samples the middle of the source.
    Image odd = Image::transparent(3, 1);
    fill(odd, {0, 0, 1, 1}, kRed);
    fill(odd, {1, 0, 2, 1}, {0, 255, 0, 255});
    fill(odd, {2, 0, 3, 1}, {0, 0, 255, 255});
    Image dst = Image::transparent(1, 1);
    resizeNRGBA(dst, {0, 0, 1, 1}, odd, {0, 0, 3, 1});
    EXPECT_EQ(pixel(dst, 0, 0), (Rgba{0, 255, 0, 255}));
    Image even = Image::transparent(4, 1);
    fill(even, {0, 0, 2, 1}, {0, 255, 0, 255});
    fill(even, {2, 0, 4, 1}, {0, 0, 255, 255});
    // The middle of four columns is 1.5, between the last green and the first blue, so both come
    // out at 127.5 and round to 128. dst still holds the green of the resize before, which must be
    // replaced and not mixed in.
    resizeNRGBA(dst, {0, 0, 1, 1}, even, {0, 0, 4, 1});
    EXPECT_EQ(pixel(dst, 0, 0), (Rgba{0, 128, 128, 255}));
  }
  {
    // Half-transparent red beside a transparent pixel: the blend stays red
    // with less alpha, never a darkened red.
    Image src = Image::transparent(2, 1);
    fill(src, {0, 0, 1, 1}, {255, 0, 0, 128});
    Image dst = Image::transparent(3, 1);
    // The middle column weighs both source pixels by 0.5. Its alpha is 128 * 0.5 = 64, while its
    // red is divided by that same alpha weight and stays 255. The last column has no alpha to
    // divide by and must come out as all zeros.
    resizeNRGBA(dst, {0, 0, 3, 1}, src, {0, 0, 2, 1});
    EXPECT_EQ(pixel(dst, 0, 0), (Rgba{255, 0, 0, 128}));
    EXPECT_EQ(pixel(dst, 1, 0), (Rgba{255, 0, 0, 64}));
    EXPECT_EQ(pixel(dst, 2, 0), (Rgba{0, 0, 0, 0}));
  }
  {
    // Empty boxes, and boxes reaching outside their images, write nothing.
    const Image src = solid(2, 2, kRed);
    Image dst = Image::transparent(4, 4);
    // In turn: a destination of width 0, a source of height 0, a destination whose right edge 5
    // passes the 4 px image, and a source whose edge 3 passes the 2 px image. The boxes are
    // refused whole, not clipped, so dst stays clear after all four.
    resizeNRGBA(dst, {1, 1, 1, 3}, src, {0, 0, 2, 2});
    resizeNRGBA(dst, {0, 0, 4, 4}, src, {0, 0, 2, 0});
    resizeNRGBA(dst, {2, 2, 5, 5}, src, {0, 0, 2, 2});
    resizeNRGBA(dst, {0, 0, 4, 4}, src, {1, 1, 3, 3});
    EXPECT_EQ(dst, Image::transparent(4, 4));
  }
}

// NaN compares false with everything, so a plain pair of range checks lets it through to the cast,
// where converting it to an integer is undefined. The last case pins it to 0.
TEST(IconResize, FloatToByteClampsAndRoundsHalfUp) {
  struct Case {
    double in;
    int out;
  } cases[] = {{-3, 0}, {0.49, 0}, {0.5, 1}, {127.5, 128}, {254.5, 255}, {300, 255}, {std::nan(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(floatToByte(c.in), c.out) << c.in;
}

// A negative height gets the same number of pixels as its positive twin. INT_MIN has no positive
// int, so that case must not be built through here.
BitmapBits bitmap(int w, int h, std::array<std::uint8_t, 4> bgra) {
  BitmapBits b{w, h, {}};
  for (int i = 0; i < w * std::abs(h); ++i) b.bgra.insert(b.bgra.end(), bgra.begin(), bgra.end());
  return b;
}

// The bitmaps carry no pixel data, so the size has to be refused before a pixel is read. The limit
// message shows the height without its sign (-513 gives 513), the invalid message shows it as
// given. INT_MIN belongs to the second group because it cannot be negated.
TEST(IconBitmap, RefusesBadSizes) {
  struct Case {
    int w, h;
    const char* error;
  } cases[] = {
      {600, 20, "bitmap dimensions exceed icon limit: 600x20"},
      {20, -513, "bitmap dimensions exceed icon limit: 20x513"},
      {0, 5, "bitmap has invalid dimensions 0x5"},
      {-4, 5, "bitmap has invalid dimensions -4x5"},
      {5, 0, "bitmap has invalid dimensions 5x0"},
      {5, INT_MIN, "bitmap has invalid dimensions 5x-2147483648"},
  };
  for (const auto& c : cases) {
    BitmapBits b{c.w, c.h, {}};
    auto got = bitmapIconImage(b);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), c.error);
  }
  // 512 is the largest side still accepted, here with the top-down sign on the height.
  EXPECT_TRUE(bitmapIconImage(bitmap(512, -512, {0, 0, 0, 255})).ok());
}

TEST(IconBitmap, AllZeroAlphaMakesNonBlackOpaque) {
  // A 48 px bitmap without an alpha channel: black ground, a white square.
  BitmapBits b = bitmap(48, 48, {0, 0, 0, 0});
  for (int y = 19; y < 29; ++y) {
    for (int x = 19; x < 29; ++x) {
      // Only blue, green and red are set. Alpha stays 0 across the whole bitmap, which is the
      // condition for the missing-alpha rule.
      for (int i = 0; i < 3; ++i) b.bgra[(y * 48 + x) * 4 + i] = 255;
    }
  }
  auto out = bitmapIconImage(b);
  ASSERT_TRUE(out.ok()) << out.error().text();
  ASSERT_EQ(out->width, 256);
  ASSERT_EQ(out->height, 256);
  // Normalised to 32 px at 8 on the 48 canvas, then fitted to 256: the
  // white square covers the middle; the black ground became transparent.
  EXPECT_EQ(pixel(*out, 128, 128), (Rgba{255, 255, 255, 255}));
  // Fitting 48 to 256 scales by about 5.33, so the square from 8 to 40 lands at roughly 43 to 213.
  // 60 is therefore inside it, 20 and 250 are outside.
  EXPECT_EQ(pixel(*out, 60, 60), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel(*out, 20, 20), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(pixel(*out, 250, 128), (Rgba{0, 0, 0, 0}));

  // With any alpha present the bitmap's alpha stands: its black stays.
  BitmapBits withAlpha = bitmap(48, 48, {0, 0, 0, 255});
  auto kept = bitmapIconImage(withAlpha);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(pixel(*kept, 128, 128), (Rgba{0, 0, 0, 255}));
}

TEST(IconBitmap, ChannelOrderIsBlueGreenRedAlpha) {
  // Three different values make a swapped channel visible, and the centre pixel is read because
  // normalising leaves a transparent margin around the content.
  auto out = bitmapIconImage(bitmap(48, 48, {10, 20, 30, 255}));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(pixel(*out, 128, 128), (Rgba{30, 20, 10, 255}));
}

std::string pixbufPng(int w, int h, bool alpha, std::array<guint8, 4> rgba) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
  // The fill colour is packed with red in the top byte and alpha in the lowest. A pixbuf without
  // an alpha channel ignores that lowest byte, so the RGB case below can pass 0 there.
  guint32 packed = (guint32{rgba[0]} << 24) | (guint32{rgba[1]} << 16) | (guint32{rgba[2]} << 8) | rgba[3];
  gdk_pixbuf_fill(pb, packed);
  gchar* buf = nullptr;
  gsize len = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buf, &len, "png", nullptr, nullptr));
  // Copied with its length, since PNG data contains zero bytes, and before the buffer is freed.
  // The buffer and the pixbuf both belong to this function.
  std::string out(buf, len);
  g_free(buf);
  g_object_unref(pb);
  return out;
}

Image decodeDataUri(const std::string& uri) {
  EXPECT_EQ(uri.rfind(std::string(kPngDataUriPrefix), 0), 0u);
  gsize len = 0;
  guchar* raw = g_base64_decode(uri.c_str() + kPngDataUriPrefix.size(), &len);
  auto image = decodePNG(std::string(reinterpret_cast<char*>(raw), len));
  g_free(raw);
  EXPECT_TRUE(image.ok());
  // A failed decode yields an empty image, so the caller fails on its size checks instead of
  // reading a missing value.
  return image.ok() ? *image : Image{};
}

// Only a source without an alpha channel is made opaque; an RGBA source
// whose alpha is 0 everywhere is transparent and stays so.
TEST(IconRoute, IconsWithoutAlphaStayVisible) {
  // A solid icon fills the 256 cell and is then normalised to 206 px behind a margin of 25. The
  // empty box contains no pixel, so expectOnlyBox then demands a fully transparent canvas.
  const Box content{25, 25, 231, 231};
  const Box nothing{0, 0, 0, 0};
  struct Case {
    const char* label;
    std::string png;
    Box box;
    Rgba colour;
  } cases[] = {
      {"RGB source without an alpha channel", pixbufPng(48, 48, false, {0, 0, 255, 0}), content, {0, 0, 255, 255}},
      {"RGBA source whose alpha is all 0", pixbufPng(48, 48, true, {0, 200, 0, 0}), nothing, {}},
      {"ordinary RGBA source", pixbufPng(32, 32, true, {255, 0, 0, 255}), content, kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto decoded = decodeIconBytes(c.png);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text();
    // The image goes through PNG and the data URI and back before it is compared, so a loss in the
    // encoding shows up here as well.
    auto png = encodePNG(iconImageAt256(*decoded));
    ASSERT_TRUE(png.ok());
    const Image out = decodeDataUri(pngDataURI(*png));
    ASSERT_EQ(out.width, 256);
    ASSERT_EQ(out.height, 256);
    expectOnlyBox(out, c.box, c.colour);
  }
}

TEST(IconRoute, FullyTransparentIconComesBackUnchanged) {
  Image clear = Image::transparent(256, 256);
  fill(clear, {10, 10, 60, 60}, {90, 30, 200, 0});  // colour under alpha 0
  // The source already has the cell size and no visible content, so neither scaling nor cropping
  // may touch it, and the colour under alpha 0 is kept.
  EXPECT_EQ(iconImageAt256(clear), clear);
}

TEST(IconRoute, DecodeLimitsAndVectorArt) {
  auto large = decodeIconBytes(pixbufPng(1100, 10, true, {1, 2, 3, 255}));
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error().text(), "icon image is larger than 1024 pixels on a side");
  EXPECT_FALSE(decodeIconBytes("definitely not an image").ok());
  EXPECT_FALSE(decodeIconBytes("").ok());

  // Vector art is rendered at the cell size, keeping its aspect ratio.
  auto svg = decodeIconBytes(
      "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='8'>"
      "<rect width='16' height='8' fill='#00ff00'/></svg>");
  ASSERT_TRUE(svg.ok()) << svg.error().text();
  EXPECT_EQ(svg->width, 256);
  EXPECT_EQ(svg->height, 128);
  EXPECT_EQ(pixel(*svg, 128, 64), (Rgba{0, 255, 0, 255}));
}

TEST(IconPng, RoundTripAndDataUri) {
  Image image = Image::transparent(3, 2);
  // Alpha 4 with colours this small reveals premultiplying: 1 * 4 / 255 rounds to 0 and could not
  // be recovered.
  fill(image, {0, 0, 1, 1}, {1, 2, 3, 4});
  fill(image, {2, 1, 3, 2}, {250, 128, 0, 255});
  auto png = encodePNG(image);
  ASSERT_TRUE(png.ok());
  const std::string uri = pngDataURI(*png);
  EXPECT_EQ(uri.find('\n'), std::string::npos);
  EXPECT_EQ((uri.size() - kPngDataUriPrefix.size()) % 4, 0u);  // padded
  EXPECT_EQ(decodeDataUri(uri), image);
  EXPECT_EQ(pngDataURI("ab"), "data:image/png;base64,YWI=");
  EXPECT_FALSE(encodePNG(Image{}).ok());
  EXPECT_FALSE(decodePNG("\x89PNG garbage").ok());
}

}  // namespace
}  // namespace vellomar::shellitems
