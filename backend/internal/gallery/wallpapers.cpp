/*
 * Finds a theme's wallpaper files by day slot, probing the disk on each call and keeping no state.
 * The lookups build on one exact search, which tries the known extensions for one slot; the
 * fallback to the default slot and the presence checks are layered on it. An empty path means
 * nothing was found.
 */
#include "gallery/wallpapers.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/files.h"
#include "base/text.h"

namespace vellomar::gallery {

namespace {

bool isFileOrLinkToFile(const std::string& path) {
  struct stat st{};
  // stat follows links, so a dangling link does not count; anything else but a folder does.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

bool isDaySlot(std::string_view slot) {
  return std::find(kDaySlots.begin(), kDaySlots.end(), slot) != kDaySlots.end();
}

bool isWallpaperExtension(std::string_view ext) {
  const std::string lower = base::toLower(ext);
  return std::find(kWallpaperExtensions.begin(), kWallpaperExtensions.end(), lower) != kWallpaperExtensions.end();
}

std::string slotFromFilename(std::string_view name) {
  struct Alias {
    std::string_view name;
    std::string_view slot;
  };
  static constexpr Alias kAliases[] = {
      {"default", kSlotDefault}, {"morning", kSlotMorning}, {"早晨", kSlotMorning}, {"noon", kSlotNoon},
      {"中午", kSlotNoon},       {"evening", kSlotEvening}, {"傍晚", kSlotEvening}, {"旁晚", kSlotEvening},
      {"night", kSlotNight},     {"晚上", kSlotNight},
  };
  // The match is exact and case-sensitive: "Morning" or "morning.jpg" gives an empty slot.
  for (const Alias& a : kAliases) {
    if (a.name == name) return std::string(a.slot);
  }
  return {};
}

std::string findWallpaperExact(const std::string& themeDir, std::string_view slot) {
  const std::string dir = base::joinPath(themeDir, kWallpapersFolder);
  // When a slot has files with several extensions, the order of kWallpaperExtensions decides which
  // one wins.
  for (std::string_view ext : kWallpaperExtensions) {
    std::string path = base::joinPath(dir, std::string(slot) + std::string(ext));
    if (isFileOrLinkToFile(path)) return path;
  }
  return {};
}

std::string findWallpaper(const std::string& themeDir, std::string_view slot) {
  std::string path = findWallpaperExact(themeDir, slot);
  if (path.empty() && slot != kSlotDefault) path = findWallpaperExact(themeDir, kSlotDefault);
  return path;
}

bool hasTimeWallpapers(const std::string& themeDir) {
  // The exact search matters here: findWallpaper would let a lone default picture count for every
  // slot.
  return std::any_of(kDaySlots.begin(), kDaySlots.end(),
                     [&](std::string_view slot) { return !findWallpaperExact(themeDir, slot).empty(); });
}

bool hasAnyWallpaper(const std::string& themeDir) {
  return hasTimeWallpapers(themeDir) || !findWallpaperExact(themeDir, kSlotDefault).empty();
}

}  // namespace vellomar::gallery
