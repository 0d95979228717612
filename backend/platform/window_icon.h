// The program's window icon: the emblem drawn at each icon size, the ICO
// container that holds it as PNG images, and the icon file in the cache
// folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/result.h"

namespace vellomar::platform {

// The icon sizes of the container, in order.
inline constexpr int kWindowIconSizes[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};

// The emblem at size x size pixels as 8-bit RGBA rows (straight alpha): a
// glassy rounded shape of overlapping translucent lobes, deep blue on the
// left shading to mint green on the right, with a white dot at its centre
// and short rays of smaller white dots around it, on a transparent
// background.
std::string renderEmblemRgba(int size);

// A PNG file (8-bit RGBA, no interlace) of the pixels.
std::string encodePngRgba(int width, int height, std::string_view rgba);

struct IcoImage {
  int size = 0;     // width and height in pixels
  std::string png;  // the image as a PNG file
};

// An ICO container of PNG images: a 6-byte header and one 16-byte entry per
// image (0 colours, 0 planes, 32 bits per pixel, a width or height of 256
// written as 0), the images following in order.
std::string buildIco(const std::vector<IcoImage>& images);
// The images of an ICO container; an error for a malformed one.
base::Result<std::vector<IcoImage>> parseIco(std::string_view ico);

// The built-in window icon file (nine PNG images at kWindowIconSizes).
const std::string& windowIconFile();

// Writes window-icon.ico into the program's cache folder (created when
// missing), replacing it whole; returns its path. Without a cache folder the
// per-user runtime folder holds it.
base::Result<std::string> writeWindowIconFile(const base::EnvLookup& env);
// Writes an icon file of the name there in the same way.
base::Result<std::string> writeCachedIconFile(const base::EnvLookup& env, std::string_view fileName,
                                              std::string_view bytes);

// Loads the image of the icon file at the size (the exact size, else the
// nearest larger, else the largest): "LoadImageW failed: %w".
base::Result<std::string> loadIconImage(const std::string& path, int size);

}  // namespace vellomar::platform
