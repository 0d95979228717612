/*
 * Tests the thumbnail code from single pixels up to the cache folder on disk. Resize tests compare
 * computed colours exactly, codec tests feed in generated PNG, JPEG and GIF bytes, and naming
 * tests pin down how cache file names are formed and recognised. The store tests follow a fixed
 * order: write a source image, call thumbnailFor to list it and get its address, then call
 * fileToServe with the name from that address, which makes the file. Prune is tested last, against
 * a cache folder holding a mix of files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "base/files.h"
#include "base/text.h"
#include "shellitems/png_codec.h"
#include "tests/support/tempdir.h"
#include "thumbnails/image_codecs.h"
#include "thumbnails/resize.h"
#include "thumbnails/test_images.h"
#include "thumbnails/thumbnail_files.h"
#include "thumbnails/thumbnail_store.h"

namespace vellomar::thumbnails {
namespace {

using testing::gifBytes;
using testing::paint;
using testing::pngHeaderOnly;
using testing::solidImage;
using vellomar::testing_support::TempDir;

// Copies the four bytes of one pixel in the order red, green, blue, alpha, so that a test can
// compare it with an Rgba literal or pick a single channel by index.
Rgba at(const Image& image, int x, int y) {
  const std::uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// ASSERT macros return from the function they stand in, so this helper has to return void. A
// failed write ends the helper and marks the test failed, but the calling test runs on.
void writeBytes(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(base::writeFileAtomic(path, bytes, 0644).ok());
}

// Uses EXPECT rather than ASSERT because it returns a value. After a failed read or decode the
// caller receives an empty Image, and the failure is already recorded.
Image decodeFile(const std::string& path) {
  auto bytes = base::readFile(path);
  EXPECT_TRUE(bytes.ok());
  auto image = decodeThumbnailSource(bytes.valueOr(""));
  EXPECT_TRUE(image.ok()) << (image.ok() ? "" : image.error().text());
  return image.valueOr(Image{});
}

// The mask drops the file type bits of st_mode and keeps the permission bits together with setuid,
// setgid and sticky, so a stray special bit would also make a comparison with 0700 or 0600 fail.
int modeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return static_cast<int>(st.st_mode & 07777);
}

TEST(ThumbnailResize, WideSourceShowsOnlyItsCentralSquare) {
  // Red and blue stay outside the centred 50 x 50 window (with a margin
  // for the bilinear taps); only green may reach the output.
  Image source = solidImage(100, 50, 0, 255, 0);
  // The centred window covers columns 25 to 74. Red ends at column 19 and blue starts at column
  // 80, which leaves five columns of green on both sides for taps that reach just past the window.
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 20; ++x) paint(source, x, y, 255, 0, 0);
    for (int x = 80; x < 100; ++x) paint(source, x, y, 0, 0, 255);
  }
  const Image out = resizeCoverNRGBA(source, 160);
  ASSERT_EQ(out.width, 160);
  ASSERT_EQ(out.height, 160);
  // Checking every seventh row is enough because the rows of the source are identical. Columns are
  // checked one by one, since the unwanted colours could enter from the left or the right.
  for (int y = 0; y < 160; y += 7) {
    for (int x = 0; x < 160; ++x) ASSERT_EQ(at(out, x, y), (Rgba{0, 255, 0, 255})) << x << "," << y;
  }
}

TEST(ThumbnailResize, EdgeSamplesUseTheFirstRowTwice) {
  // Pixel 0 of a 100 -> 160 scale samples at -0.1875: both taps are row 0,
  // so the border row's colour comes through unmixed.
  Image source = solidImage(100, 100, 255, 255, 255);
  // Only row 0 is coloured, so the share of this colour in an output row shows directly how much
  // weight the resize gave to the first source row.
  for (int x = 0; x < 100; ++x) paint(source, x, 0, 200, 10, 30);
  // Output row y samples the source at (y + 0.5) × 100 / 160 - 0.5. For row 1 that is 0.4375, so
  // red becomes 200 × 0.5625 + 255 × 0.4375 = 224.06, which is stored as 224.
  const Image out = resizeCoverNRGBA(source, 160);
  EXPECT_EQ(at(out, 80, 0), (Rgba{200, 10, 30, 255}));
  // Row 1 samples at 0.4375: the border row at 56.25 %.
  EXPECT_EQ(at(out, 80, 1), (Rgba{224, 117, 128, 255}));
  // The last row samples at 99.1875, beyond the last source row 99, so the edge has to be repeated
  // at the bottom as well. A tap outside the image would not give plain white.
  EXPECT_EQ(at(out, 80, 159), (Rgba{255, 255, 255, 255}));
}

TEST(ThumbnailResize, EmptySourcesAndMixing) {
  // An empty source still gives an image of the requested size, fully transparent. A requested
  // size of 0 gives 1 x 1 instead, so callers do not receive an image without pixels.
  EXPECT_EQ(resizeCoverNRGBA(Image{}, 160), Image::transparent(160, 160));
  EXPECT_EQ(resizeCoverNRGBA(solidImage(2, 2, 1, 2, 3), 0), Image::transparent(1, 1));
  const Rgba a{0, 100, 200, 0};
  const Rgba b{255, 0, 100, 255};
  // Weights outside 0..1 are held to the ends: -1 returns the first colour unchanged.
  EXPECT_EQ(mixNRGBA(a, b, -1), a);
  EXPECT_EQ(mixNRGBA(a, b, 1), b);
  // The four channels are mixed independently, without weighting colour by alpha, and halves round
  // up: red and alpha go from 127.5 to 128, while green is 50 and blue 150.
  EXPECT_EQ(mixNRGBA(a, b, 0.5), (Rgba{128, 50, 150, 128}));
}

TEST(ThumbnailResize, FlattenComposesOverTheLightBackground) {
  Image image = solidImage(2, 1, 0, 0, 0, 0);
  // Black at alpha 128 leaves 127/255 of the background visible: 245 gives 122.02, 247 gives
  // 123.01 and 250 gives 124.51, hence 122, 123 and 125. The fully transparent pixel beside it
  // shows the background itself, and both come out opaque.
  paint(image, 1, 0, 0, 0, 0, 128);
  const Image flat = flattenThumbnail(image);
  EXPECT_EQ(at(flat, 0, 0), (Rgba{245, 247, 250, 255}));
  EXPECT_EQ(at(flat, 1, 0), (Rgba{122, 123, 125, 255}));
}

TEST(ThumbnailCodecs, JpegScaleTable) {
  struct Row {
    int width, height, denom;
  };
  // The rows fit one rule: take the largest denominator that keeps the shorter side, rounded up,
  // at 160 or more. 1273 / 8 is 159.125 and rounds up to 160, so 8 is allowed, while 1272 / 8 is
  // exactly 159 and falls back to 4. A short side already below 320, such as 200, stays at 1.
  for (const Row& row : {Row{4000, 3000, 8}, Row{3000, 4000, 8}, Row{800, 600, 2}, Row{1000, 200, 1},
                         Row{1280, 960, 4}, Row{100, 50, 1}, Row{1280, 1272, 4}, Row{1280, 1273, 8}}) {
    EXPECT_EQ(jpegScaleDenominator(row.width, row.height), row.denom) << row.width << "x" << row.height;
  }
  // The decoder uses it: 1280 x 960 comes out at a quarter.
  auto jpeg = encodeJPEG(solidImage(1280, 960, 10, 120, 200), 90);
  // Stops here if encoding failed, because the next line dereferences the result.
  ASSERT_TRUE(jpeg.ok());
  auto image = decodeThumbnailSource(*jpeg);
  ASSERT_TRUE(image.ok()) << image.error().text();
  EXPECT_EQ(image->width, 320);
  EXPECT_EQ(image->height, 240);
}

TEST(ThumbnailCodecs, BrokenAndOversizedSources) {
  // A valid PNG to be cut short below. Its closing IEND chunk takes 12 bytes, so removing 20 also
  // damages the chunk before it.
  const std::string png = *shellitems::encodePNG(solidImage(4, 4, 1, 2, 3));
  struct Row {
    std::string bytes;
    std::string error;  // a prefix of the error
  };
  // The sources fail at different stages: dimensions refused from the header, data that breaks off
  // or is garbage behind a correct signature, a GIF frame placed at 2,2 with size 4 x 4 that
  // overruns its 4 x 4 canvas, and a signature that is not recognised. A zero width is reported
  // with the same message as an oversized image.
  for (const Row& row : {
           Row{pngHeaderOnly(10000, 5000), "image dimensions are too large for thumbnail: 10000x5000"},
           Row{pngHeaderOnly(0, 5), "image dimensions are too large for thumbnail: 0x5"},
           Row{png.substr(0, png.size() - 20), "png: "},
           Row{"\xff\xd8\xff\xe0 garbage", "jpeg: "},
           Row{"GIF89a\x01", "gif: "},
           Row{gifBytes(4, 4, 2, 2, 4, 4, std::vector<std::uint8_t>(16, 0)), "gif: frame bounds"},
           Row{"BM not an image we read", "image: unknown format"},
       }) {
    auto image = decodeThumbnailSource(row.bytes);
    ASSERT_FALSE(image.ok()) << row.error;
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix. The
    // remainder of a codec's message is free to differ.
    EXPECT_EQ(image.error().text().rfind(row.error, 0), 0u) << image.error().text();
  }
}

TEST(ThumbnailCodecs, GifFirstFrameKeepsItsRectangleAndTransparency) {
  // One palette index per pixel of the 6 x 4 frame. As the checks below show, index 0 is opaque
  // red and index 1 is transparent.
  std::vector<std::uint8_t> indices(6 * 4, 0);
  indices[0] = 1;  // top-left transparent
  for (bool interlace : {false, true}) {
    // The position is 5 + 6 × 3 = 23, the last pixel of the frame, checked below as x 5, y 3. The
    // mark at the top left stays set for this second pass.
    if (interlace) indices[5 * 1 + 6 * 3] = 1;  // bottom row, another transparent pixel
    // The frame sits at 2,3 on a 10 x 10 canvas, yet the decoded image measures 6 x 4: the result
    // is the frame's own rectangle, not the canvas with the frame drawn on it.
    const Image image = *decodeThumbnailSource(gifBytes(10, 10, 2, 3, 6, 4, indices, interlace));
    EXPECT_EQ(image.width, 6);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(at(image, 0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(at(image, 1, 0), (Rgba{255, 0, 0, 255}));
    if (interlace) {
      EXPECT_EQ(at(image, 5, 3), (Rgba{0, 0, 0, 0}));
    }
  }
}

TEST(ThumbnailFiles, NamesAndExtensions) {
  // A fixed expected name pins the derivation. If the key were built differently, files already in
  // a cache would no longer be found under their names, and this line would show it.
  EXPECT_EQ(thumbnailCacheFileName("/home/u/a.png", 1700000000123456789, 2048),
            "ab2e13d9df04c15faaca85a2c5e0c76c.png");
  // The path is normalised before it enters the key, so a "./" element does not lead to a second
  // thumbnail of the same file.
  EXPECT_EQ(thumbnailCacheFileName("/home/u/./a.png", 1700000000123456789, 2048),
            thumbnailCacheFileName("/home/u/a.png", 1700000000123456789, 2048));
  // Letter case is part of a name here; only the Windows spelling folds it.
  EXPECT_NE(thumbnailCacheFileName("/home/u/A.png", 1, 2), thumbnailCacheFileName("/home/u/a.png", 1, 2));
  // The Windows key style treats backslash and slash alike and ignores letter case, including that
  // of the extension.
  EXPECT_EQ(thumbnailCacheFileName("C:\\Users\\A\\X.PNG", 1, 2, KeyStyle::Windows),
            thumbnailCacheFileName("c:/users/a/x.png", 1, 2, KeyStyle::Windows));
  // Modification time and size are both part of the key, so a change in either one gives the image
  // a new name and with it a new address.
  EXPECT_NE(thumbnailCacheFileName("/a.png", 1, 2), thumbnailCacheFileName("/a.png", 2, 2));
  EXPECT_NE(thumbnailCacheFileName("/a.png", 1, 2), thumbnailCacheFileName("/a.png", 1, 3));

  // Sources that may carry transparency, PNG and GIF, are stored as PNG. The others listed here,
  // including a name without an extension, become JPEG.
  for (const auto& [source, ext] : std::vector<std::pair<std::string, std::string>>{
           {"a.gif", ".png"}, {"a.PNG", ".png"}, {"a.jpeg", ".jpg"}, {"a.JPG", ".jpg"}, {"a", ".jpg"}}) {
    EXPECT_EQ(thumbnailOutputExtension(source), ext) << source;
  }
  const std::string hex32 = "0123456789abcdef0123456789abcdef";
  // A valid name has exactly 32 lower-case hex digits and then .png or .jpg, where the extension
  // alone may be in either case. The rows with 31 and 33 digits guard the length, and the .tmp row
  // keeps half-written files from counting as thumbnails.
  for (const auto& [name, valid] : std::vector<std::pair<std::string, bool>>{
           {hex32 + ".png", true},
           {hex32 + ".JPG", true},
           {"0123456789ABCDEF0123456789abcdef.png", false},
           {hex32.substr(1) + ".png", false},
           {hex32 + ".gif", false},
           {hex32 + "0.png", false},
           {hex32 + ".png.tmp", false}}) {
    EXPECT_EQ(isThumbnailCacheFileName(name), valid) << name;
  }
  // Blanks around the address are trimmed. A further folder level or a missing name gives an empty
  // string rather than a partial name.
  EXPECT_EQ(thumbnailFileNameFromURI(" /vellomar-thumbnails/" + hex32 + ".png "), hex32 + ".png");
  EXPECT_EQ(thumbnailFileNameFromURI("/vellomar-thumbnails/x/" + hex32 + ".png"), "");
  EXPECT_EQ(thumbnailFileNameFromURI("/vellomar-thumbnails/"), "");
}

// Gives each test its own temporary folder with the source images directly inside it and the cache
// in a subfolder. The path in cache() has to stay the same as the one passed to the store, because
// fileOf looks there for what the store wrote.
class ThumbnailStoreTest : public ::testing::Test {
 protected:
  std::string cache() const { return base::joinPath(dir.path(), "cache"); }
  std::string source(const std::string& name) const { return base::joinPath(dir.path(), name); }
  desktop::FileInfo infoOf(const std::string& path) const { return testing::fileInfoOf(path); }
  std::string fileOf(const std::string& uri) const { return base::joinPath(cache(), thumbnailFileNameFromURI(uri)); }

  // Must be declared before store: members are initialised in order of declaration, and the
  // store's options read dir.path(). Destruction runs the other way, so the store goes before the
  // folder.
  TempDir dir;
  ThumbnailStore store{ThumbnailStoreOptions{{}, base::joinPath(dir.path(), "cache"), nullptr}};
};

TEST_F(ThumbnailStoreTest, PngAndGifKeepAlphaJpegIsFlattened) {
  Image half = solidImage(40, 40, 0, 0, 255, 255);
  // Makes the left half transparent. The 40 pixels grow to 160, so the edge lands at column 80,
  // and the checks at columns 10 and 150 are far enough from it to see unmixed colours.
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 20; ++x) paint(half, x, y, 0, 0, 0, 0);
  }
  writeBytes(source("a.png"), *shellitems::encodePNG(half));
  std::vector<std::uint8_t> indices(40 * 40, 0);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 20; ++x) indices[static_cast<std::size_t>(y * 40 + x)] = 1;
  }
  writeBytes(source("b.gif"), gifBytes(40, 40, 0, 0, 40, 40, indices));
  writeBytes(source("c.jpg"), *encodeJPEG(solidImage(300, 200, 20, 140, 60), 95));

  const std::string png = store.thumbnailFor(source("a.png"), infoOf(source("a.png")));
  const std::string gif = store.thumbnailFor(source("b.gif"), infoOf(source("b.gif")));
  const std::string jpg = store.thumbnailFor(source("c.jpg"), infoOf(source("c.jpg")));
  ASSERT_TRUE(base::endsWith(png, ".png")) << png;
  ASSERT_TRUE(base::endsWith(gif, ".png")) << gif;
  ASSERT_TRUE(base::endsWith(jpg, ".jpg")) << jpg;
  // This is the step that creates the three files, so it has to come before they are decoded and
  // before their modes are read.
  for (const std::string& uri : {png, gif, jpg}) ASSERT_TRUE(store.fileToServe(thumbnailFileNameFromURI(uri))) << uri;
  const Image pngOut = decodeFile(fileOf(png));
  EXPECT_EQ(pngOut.width, 160);
  EXPECT_EQ(at(pngOut, 10, 80)[3], 0);
  EXPECT_EQ(at(pngOut, 150, 80), (Rgba{0, 0, 255, 255}));
  const Image gifOut = decodeFile(fileOf(gif));
  EXPECT_EQ(at(gifOut, 10, 80)[3], 0);
  EXPECT_EQ(at(gifOut, 150, 80), (Rgba{255, 0, 0, 255}));
  const Image jpgOut = decodeFile(fileOf(jpg));
  EXPECT_EQ(jpgOut.width, 160);
  // JPEG is lossy, so the green value of 140 is allowed to drift by 3, whereas the PNG outputs are
  // compared exactly.
  EXPECT_NEAR(at(jpgOut, 80, 80)[1], 140, 3);

  // A transparent image written as JPEG shows the background.
  const std::string flatPath = base::joinPath(cache(), "flat.jpg");
  // The image is read back from the first path, the temporary one, so writeThumbnail leaves the
  // data there and does not move it to the second path itself.
  ASSERT_TRUE(writeThumbnail(flatPath + ".tmp", flatPath, Image::transparent(160, 160)).ok());
  const Image flat = decodeFile(flatPath + ".tmp");
  EXPECT_NEAR(at(flat, 80, 80)[0], 245, 2);
  EXPECT_NEAR(at(flat, 80, 80)[1], 247, 2);
  EXPECT_NEAR(at(flat, 80, 80)[2], 250, 2);

  // The cache folder and its thumbnails are open to their owner alone, since they show the content
  // of the user's pictures.
  EXPECT_EQ(modeOf(cache()), 0700);
  EXPECT_EQ(modeOf(fileOf(png)), 0600);
  EXPECT_EQ(modeOf(fileOf(jpg)), 0600);
}

// An image that cannot be made into a thumbnail is listed all the same (the
// scan does not open it); its address answers nothing, so the page shows
// the item's icon, and it is not tried again until the file changes.
TEST_F(ThumbnailStoreTest, OversizedAndBrokenImagesGetNoThumbnail) {
  // A header is enough for this case, because the dimensions are refused before pixel data is
  // needed.
  writeBytes(source("huge.png"), pngHeaderOnly(10000, 5000));
  writeBytes(source("broken.jpg"), "\xff\xd8\xff\xe0 not really");
  writeBytes(source("pic.webp"), "RIFF....WEBP");
  // Calls the generator directly, since the store reports a failure just as a missing value. The
  // next check makes sure that no output file was left behind.
  EXPECT_EQ(generateThumbnail(source("huge.png"), base::joinPath(dir.path(), "out.png")).error().text(),
            "image dimensions are too large for thumbnail: 10000x5000");
  EXPECT_FALSE(base::readFile(base::joinPath(dir.path(), "out.png")).ok());
  // This type gets no address at all, unlike the two files below, which have a supported extension
  // and fail only once they are opened.
  EXPECT_EQ(store.thumbnailFor(source("pic.webp"), infoOf(source("pic.webp"))), "");
  for (const char* name : {"huge.png", "broken.jpg"}) {
    const std::string uri = store.thumbnailFor(source(name), infoOf(source(name)));
    ASSERT_FALSE(uri.empty()) << name;
    EXPECT_FALSE(store.fileToServe(thumbnailFileNameFromURI(uri)).has_value()) << name;
    // Made good under the same name (same time and size): still not tried again.
    EXPECT_FALSE(store.fileToServe(thumbnailFileNameFromURI(uri)).has_value()) << name;
  }
}

// A scan only lists the names; the file is made when the page first asks
// for a listed name, and a name that was never listed is not made.
TEST_F(ThumbnailStoreTest, ListedNameIsMadeWhenFirstAskedFor) {
  writeBytes(source("a.png"), *shellitems::encodePNG(solidImage(8, 8, 1, 2, 3)));
  writeBytes(source("b.png"), *shellitems::encodePNG(solidImage(8, 8, 4, 5, 6)));
  const std::string uri = store.thumbnailFor(source("a.png"), infoOf(source("a.png")));
  const desktop::FileInfo info = infoOf(source("a.png"));
  // The address is the prefix plus the cache name computed from path, modification time and size,
  // so it can be given out without reading the image.
  ASSERT_EQ(uri, std::string(kThumbnailURIPrefix) +
                     thumbnailCacheFileName(source("a.png"), info.mtimeUnixNano(), info.size));
  EXPECT_FALSE(base::readFile(fileOf(uri)).ok()) << "made during the scan";
  EXPECT_EQ(store.fileToServe(thumbnailFileNameFromURI(uri)).value_or(""), fileOf(uri));
  EXPECT_EQ(decodeFile(fileOf(uri)).width, 160);

  // b.png is a good image and this is its correct cache name, but thumbnailFor was not called for
  // it. The refusal therefore comes from the missing listing, not from the name or the image.
  const std::string unlisted = thumbnailCacheFileName(source("b.png"), infoOf(source("b.png")).mtimeUnixNano(),
                                                      infoOf(source("b.png")).size);
  EXPECT_FALSE(store.fileToServe(unlisted).has_value());
  EXPECT_FALSE(base::readFile(base::joinPath(cache(), unlisted)).ok());
}

TEST_F(ThumbnailStoreTest, PruneKeepsListedTemporaryAndForeignFiles) {
  writeBytes(source("a.png"), *shellitems::encodePNG(solidImage(8, 8, 1, 2, 3)));
  const std::string uri = store.thumbnailFor(source("a.png"), infoOf(source("a.png")));
  ASSERT_FALSE(uri.empty());
  // Makes the real thumbnail first, so that prune has an existing file to keep.
  ASSERT_TRUE(store.fileToServe(thumbnailFileNameFromURI(uri)).has_value());
  const std::string hex32 = "0123456789abcdef0123456789abcdef";
  const std::string unlisted = base::joinPath(cache(), hex32 + ".jpg");
  const std::string freshTmp = base::joinPath(cache(), hex32 + ".png.4242.tmp");
  const std::string oldTmp = base::joinPath(cache(), "fedcba9876543210fedcba9876543210.png.4243.tmp");
  const std::string foreign = base::joinPath(cache(), "notes.txt");
  for (const auto& path : {unlisted, freshTmp, oldTmp, foreign}) writeBytes(path, "x");
  // Sets access and modification time to 1000 seconds after the epoch, which makes this temporary
  // file look long abandoned. The other one keeps its fresh time, as it could belong to a write
  // still in progress.
  const struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, oldTmp.c_str(), old, 0), 0);

  desktop::Item item;
  item.ThumbnailURI = uri;
  // What counts as listed is the items passed in. The unlisted thumbnail and the old temporary
  // file go, while notes.txt stays because its name does not have the form of a cache file.
  store.prune({item});
  EXPECT_TRUE(base::readFile(fileOf(uri)).ok());
  EXPECT_FALSE(base::readFile(unlisted).ok());
  EXPECT_TRUE(base::readFile(freshTmp).ok());
  EXPECT_FALSE(base::readFile(oldTmp).ok());
  EXPECT_TRUE(base::readFile(foreign).ok());

  // With an empty list the thumbnail kept a moment ago is removed too, so having been listed or
  // served earlier does not protect a file.
  store.prune({});
  EXPECT_FALSE(base::readFile(fileOf(uri)).ok());
}

}  // namespace
}  // namespace vellomar::thumbnails
