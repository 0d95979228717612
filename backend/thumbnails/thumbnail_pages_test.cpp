// The real window shell with the thumbnail handler installed: a page's
// <img> shows a thumbnail address.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/files.h"
#include "shellitems/png_codec.h"
#include "tests/support/tempdir.h"
#include "thumbnails/asset_handler.h"
#include "thumbnails/test_images.h"
#include "windowshell/shell_test_harness.h"

namespace vellomar::thumbnails {
namespace {

using namespace windowshell::testing_harness;
using vellomar::testing_support::TempDir;

std::string screenshotDir() {
  const char* dir = std::getenv("VELLOMAR_SCREENSHOT_DIR");
  return dir != nullptr && *dir != '\0' ? dir : "screenshots";
}

// A 300 x 200 picture: a gradient with a dark frame, so the crop shows.
Image picture() {
  Image image = testing::solidImage(300, 200, 0, 0, 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      const bool frame = x < 55 || x > 245 || y < 6 || y > 193;
      testing::paint(image, x, y, frame ? 40 : static_cast<std::uint8_t>(x * 255 / 300),
                     frame ? 40 : static_cast<std::uint8_t>(y * 255 / 200), frame ? 40 : 180);
    }
  }
  return image;
}

TEST(ThumbnailPages, ImageOfTheWindowShellLoadsAThumbnailAddress) {
  if (!haveDisplay()) GTEST_SKIP() << "no DISPLAY to run on";
  TempDir dir;
  const std::string source = base::joinPath(dir.path(), "photo.png");
  ASSERT_TRUE(base::writeFileAtomic(source, *shellitems::encodePNG(picture()), 0644).ok());
  ThumbnailStoreOptions storeOptions;
  storeOptions.cacheDir = base::joinPath(dir.path(), "thumbnails");
  auto store = std::make_shared<ThumbnailStore>(std::move(storeOptions));
  const std::string address = store->thumbnailFor(source, testing::fileInfoOf(source));
  ASSERT_FALSE(address.empty());

  windowshell::GtkWindowShell shell;
  Inbox inbox;
  windowshell::ShellOptions options = testOptions(dir.path());
  options.requestHandler = NewThumbnailAssetHandler(store);
  const auto ran = runWithDriver(shell, std::move(options), inbox, [&](windowshell::GtkWindowShell& s) {
    ASSERT_TRUE(inbox.next("test:boot"));
    s.setSize(200, 200);
    s.setPosition(100, 100);
    s.showWithoutActivating();
    s.evaluate("showThumbnail(" + base::json::encode(address, -1) + ")");
    const auto report = inbox.report("thumbnail");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(text(report, "value"), "160");
    const std::string shot = screenshotDir() + "/thumbnail-handler.png";
    (void)base::mkdirAll(screenshotDir());
    // The window is on screen once the toolkit painted it; the picture is
    // for a person to look at, nothing reads its pixels.
    EXPECT_TRUE(eventually([&] { return s.isVisible(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string cmd = "import -window root -crop 240x240+80+80 '" + shot + "' 2>/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  });
  ASSERT_TRUE(ran) << ran.error().text();
}

}  // namespace
}  // namespace vellomar::thumbnails
