// The desktop wallpaper on Linux: GSettings' org.gnome.desktop.background
// where a GNOME-family desktop reads it, otherwise the X root window's
// background pixmap announced through _XROOTPMAP_ID (what other desktops,
// window managers and compositors read). This stands in for the platform
// layer's SetDesktopWallpaper and keeps its error text.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/env.h"
#include "base/result.h"
#include "gallery/wallpaper.h"

namespace vellomar::gallery {

enum class WallpaperMethod { GSettings, RootPixmap };

// What the choice of method looks at; injectable for tests.
struct WallpaperEnvironment {
  base::EnvLookup env;
  std::function<bool(const std::string& path)> pathExists;
  std::function<bool()> backgroundSchemaInstalled;
};
WallpaperEnvironment systemWallpaperEnvironment();

// GSettings only when XDG_CURRENT_DESKTOP names a desktop that reads
// org.gnome.desktop.background, a session bus is there to store the value,
// and the schema is installed; the root pixmap otherwise.
WallpaperMethod chooseWallpaperMethod(const WallpaperEnvironment& environment);

// One way of showing an image (an absolute path) as the wallpaper.
class WallpaperBackend {
 public:
  virtual ~WallpaperBackend() = default;
  virtual base::Status apply(const std::string& imagePath) = 0;
};
std::shared_ptr<WallpaperBackend> newGSettingsWallpaper();
// On a connection of its own to the display (empty: $DISPLAY).
std::shared_ptr<WallpaperBackend> newRootPixmapWallpaper(std::string display = "");

class DesktopWallpaper final : public WallpaperSetter {
 public:
  DesktopWallpaper(WallpaperEnvironment environment, std::shared_ptr<WallpaperBackend> gsettings,
                   std::shared_ptr<WallpaperBackend> rootPixmap);
  // Failures read "SystemParametersInfoW(SPI_SETDESKWALLPAPER) failed: <cause>".
  base::Status SetDesktopWallpaper(const std::string& imagePath) override;

 private:
  WallpaperEnvironment environment_;
  std::shared_ptr<WallpaperBackend> gsettings_;
  std::shared_ptr<WallpaperBackend> rootPixmap_;
};

// The setter of this machine's desktop.
std::shared_ptr<WallpaperSetter> newDesktopWallpaper();

}  // namespace vellomar::gallery
