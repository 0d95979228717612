/*
 * Sets the desktop wallpaper through one of two backends, picked anew on each call from the
 * environment. SetDesktopWallpaper makes the path absolute, checks that it exists and is not a
 * directory, lets chooseWallpaperMethod pick the backend and hands it the path. A failure at any
 * of these steps comes back wrapped in the same fixed message.
 */
#include "gallery/desktop_wallpaper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/files.h"
#include "base/path_clean.h"
#include "base/text.h"

namespace vellomar::gallery {

namespace {

// %w marks the place where the text of the wrapped cause goes.
constexpr const char* kSetWallpaperFailed = "SystemParametersInfoW(SPI_SETDESKWALLPAPER) failed: %w";

// The variable may hold several names split by colons, so each is compared trimmed and in lower
// case: "ubuntu:GNOME" gives "ubuntu", then "gnome", which matches.
bool readsGnomeBackground(std::string_view desktop) {
  for (const std::string& part : base::split(desktop, ':')) {
    const std::string name = base::asciiLower(base::trim(part));
    if (name == "gnome" || name == "gnome-classic" || name == "unity" || name == "budgie" || name == "pantheon") {
      return true;
    }
  }
  return false;
}

// With no bus address set, a path named "bus" in the runtime folder is enough: /run/user/1000 is
// looked up as /run/user/1000/bus. Nothing connects to it here.
bool hasSessionBus(const WallpaperEnvironment& e) {
  if (base::nonEmptyEnv(e.env, "DBUS_SESSION_BUS_ADDRESS")) return true;
  const auto runtime = base::nonEmptyEnv(e.env, "XDG_RUNTIME_DIR");
  return runtime && e.pathExists(base::joinPath(*runtime, "bus"));
}

base::Result<std::string> absolutePath(const std::string& path) {
  if (base::startsWith(path, "/")) return base::cleanPosixPath(path);
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return base::Error::fromErrno(errno);
  return base::cleanPosixPath(base::joinPath(cwd, path));
}

}  // namespace

WallpaperMethod chooseWallpaperMethod(const WallpaperEnvironment& e) {
  const auto desktop = base::nonEmptyEnv(e.env, "XDG_CURRENT_DESKTOP");
  // Checked left to right, so the schema is looked up only once desktop and bus both fit.
  if (desktop && readsGnomeBackground(*desktop) && hasSessionBus(e) && e.backgroundSchemaInstalled()) {
    return WallpaperMethod::GSettings;
  }
  return WallpaperMethod::RootPixmap;
}

DesktopWallpaper::DesktopWallpaper(WallpaperEnvironment environment, std::shared_ptr<WallpaperBackend> gsettings,
                                   std::shared_ptr<WallpaperBackend> rootPixmap)
    : environment_(std::move(environment)), gsettings_(std::move(gsettings)), rootPixmap_(std::move(rootPixmap)) {}

base::Status DesktopWallpaper::SetDesktopWallpaper(const std::string& imagePath) {
  auto path = absolutePath(imagePath);
  if (!path) return base::Error::wrap(kSetWallpaperFailed, path.error());
  struct stat st{};
  // stat follows symbolic links, so a dangling link fails here, before a backend is called.
  if (::stat(path->c_str(), &st) != 0) return base::Error::wrap(kSetWallpaperFailed, base::Error::fromErrno(errno));
  if (S_ISDIR(st.st_mode)) return base::Error::wrap(kSetWallpaperFailed, base::Error::fromErrno(EISDIR));
  WallpaperBackend& backend =
      chooseWallpaperMethod(environment_) == WallpaperMethod::GSettings ? *gsettings_ : *rootPixmap_;
  if (auto applied = backend.apply(*path); !applied) return base::Error::wrap(kSetWallpaperFailed, applied.error());
  return base::okStatus();
}

std::shared_ptr<WallpaperSetter> newDesktopWallpaper() {
  return std::make_shared<DesktopWallpaper>(systemWallpaperEnvironment(), newGSettingsWallpaper(),
                                            newRootPixmapWallpaper());
}

}  // namespace vellomar::gallery
