// The port through which the gallery sets the desktop wallpaper.
#pragma once

#include <string>

#include "base/result.h"

namespace vellomar::gallery {

class WallpaperSetter {
 public:
  virtual ~WallpaperSetter() = default;
  // Sets the desktop wallpaper to the image (a relative path is made
  // absolute first).
  virtual base::Status SetDesktopWallpaper(const std::string& imagePath) = 0;
};

}  // namespace vellomar::gallery
