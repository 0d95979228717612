// A fixture icon theme for tests (header only): theme "Fixture" inheriting
// "Parent", a hicolor theme, an unthemed pixmaps folder and an applications
// folder, each icon a solid colour so a test can tell which file was used.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/files.h"
#include "shellitems/icon_image.h"
#include "shellitems/png_codec.h"
#include "tests/support/tempdir.h"

namespace vellomar::shellitems::testing {

using Colour = std::array<int, 3>;
inline constexpr Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0},
    kMagenta{255, 0, 255}, kCyan{0, 255, 255}, kOrange{255, 128, 0}, kGrey{128, 128, 128}, kPurple{128, 0, 128};

class IconFixture {
 public:
  IconFixture() {
    theme("Fixture",
          "[Icon Theme]\nName=Fixture\nInherits=Parent\n"
          "Directories=48x48/mimetypes,256x256/mimetypes,scalable/mimetypes,256x256/places,256x256/apps\n"
          "[48x48/mimetypes]\nSize=48\nType=Fixed\n"
          "[256x256/mimetypes]\nSize=256\nType=Fixed\n"
          "[scalable/mimetypes]\nSize=48\nMinSize=16\nMaxSize=512\nType=Scalable\n"
          "[256x256/places]\nSize=256\n"
          "[256x256/apps]\nSize=256\n");
    // One name at every size: the 256 PNG wins.
    png("Fixture/256x256/mimetypes/text-plain.png", 256, kRed);
    png("Fixture/48x48/mimetypes/text-plain.png", 48, kBlue);
    svg("Fixture/scalable/mimetypes/text-plain.svg", kGreen);
    // No 256 PNG: the SVG is rendered at 256.
    png("Fixture/48x48/mimetypes/image-png.png", 48, kBlue);
    svg("Fixture/scalable/mimetypes/image-png.svg", kGreen);
    // Only 48: upscaled.
    png("Fixture/48x48/mimetypes/inode-directory.png", 48, kBlue);
    png("Fixture/256x256/places/user-trash.png", 256, kMagenta);
    png("Fixture/256x256/places/user-trash-full.png", 256, kCyan);
    png("Fixture/256x256/apps/accessories-text-editor.png", 256, kOrange);
    write("Fixture/256x256/apps/broken.png", "not a png");

    theme("Parent",
          "[Icon Theme]\nName=Parent\nDirectories=256x256/mimetypes\n[256x256/mimetypes]\nSize=256\nType=Fixed\n");
    png("Parent/256x256/mimetypes/application-x-generic.png", 256, kYellow);
    png("Parent/256x256/mimetypes/text-plain.png", 256, kGrey);  // hidden by Fixture's own

    theme("hicolor", "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n[48x48/apps]\nSize=48\nType=Threshold\n");
    png("hicolor/48x48/apps/only-hicolor.png", 48, kPurple);
    // An index without its header names no theme.
    theme("Headless", "[48x48/apps]\nSize=48\n");

    writeAt(pixmaps() + "/loose.png", pngBytes(32, kGrey));
  }

  std::string icons() const { return root_.path() + "/icons"; }
  std::string pixmaps() const { return root_.path() + "/pixmaps"; }
  std::string applications() const { return root_.path() + "/applications"; }
  std::string dataHome() const { return root_.path() + "/data"; }
  std::string root() const { return root_.path(); }
  std::string iconPath(const std::string& rel) const { return icons() + "/" + rel; }

  static std::string pngBytes(int side, Colour c) {
    Image image = Image::transparent(side, side);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      image.pixels[i] = static_cast<std::uint8_t>(c[0]);
      image.pixels[i + 1] = static_cast<std::uint8_t>(c[1]);
      image.pixels[i + 2] = static_cast<std::uint8_t>(c[2]);
      image.pixels[i + 3] = 255;
    }
    return encodePNG(image).value();
  }

  void writeAt(const std::string& path, const std::string& bytes) const {
    std::error_code ec;
    std::filesystem::create_directories(base::dirName(path), ec);
    // Plain writes: fixtures need no flush to disk, and the tests stay fast.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
  }

 private:
  void theme(const std::string& name, const std::string& index) { write(name + "/index.theme", index); }
  void write(const std::string& rel, const std::string& bytes) { writeAt(iconPath(rel), bytes); }
  void png(const std::string& rel, int side, Colour c) { write(rel, pngBytes(side, c)); }
  void svg(const std::string& rel, Colour c) {
    char fill[8];
    std::snprintf(fill, sizeof fill, "#%02x%02x%02x", c[0], c[1], c[2]);
    write(rel, std::string("<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48'><rect width='48' "
                           "height='48' fill='") + fill + "'/></svg>");
  }

  testing_support::TempDir root_;
};

}  // namespace vellomar::shellitems::testing
