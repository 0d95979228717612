/*
 * Finds the image for a slot in a theme folder and tells which kinds of wallpaper the folder
 * holds. A lookup first settles the wallpapers folder, then tries the extensions in their fixed
 * order, and at both levels an exact name beats one that differs in case. Nothing is cached, so
 * each call reads the file system afresh.
 */
#include "gallery/wallpapers.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/files.h"
#include "base/text.h"
#include "gallery/fs_ops.h"

namespace vellomar::gallery {

namespace {

// stat follows links, so a link to a file counts and a dangling one does not.
bool isFileOrLinkToFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isFolderOrLinkToFolder(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of dir named name without regard to case, an exact match first,
// else the first in byte order; empty when none is of the wanted kind.
std::string entryWithoutCase(const std::string& dir, std::string_view name, bool (*isKind)(const std::string&)) {
  std::string exact = base::joinPath(dir, std::string(name));
  if (isKind(exact)) return exact;
  auto entries = listDirSorted(dir);
  // A folder that cannot be listed is treated like one without a match.
  if (!entries) return {};
  for (const DirEntry& e : *entries) {
    // The exact name has already failed the kind check above. The loop goes on after an entry of
    // the wrong kind, so a folder "noon.JPG" does not hide a file "noon.Jpg".
    if (e.name == name || !base::equalFold(e.name, name)) continue;
    std::string path = base::joinPath(dir, e.name);
    if (isKind(path)) return path;
  }
  return {};
}

}  // namespace

std::string wallpapersFolderOf(const std::string& themeDir) {
  std::string found = entryWithoutCase(themeDir, kWallpapersFolder, isFolderOrLinkToFolder);
  return found.empty() ? base::joinPath(themeDir, kWallpapersFolder) : found;
}

bool isWallpapersFolderName(std::string_view name) { return base::equalFold(name, kWallpapersFolder); }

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
  for (const Alias& a : kAliases) {
    if (a.name == name) return std::string(a.slot);
  }
  return {};
}

// The extension outranks the exact name: with "Night.jpg" and "night.png" the slot "night" gets
// "Night.jpg", because .jpg is finished before .png is tried.
std::string findWallpaperExact(const std::string& themeDir, std::string_view slot) {
  const std::string dir = wallpapersFolderOf(themeDir);
  for (std::string_view ext : kWallpaperExtensions) {
    std::string path = entryWithoutCase(dir, std::string(slot) + std::string(ext), isFileOrLinkToFile);
    if (!path.empty()) return path;
  }
  return {};
}

std::string findWallpaper(const std::string& themeDir, std::string_view slot) {
  std::string path = findWallpaperExact(themeDir, slot);
  if (path.empty() && slot != kSlotDefault) path = findWallpaperExact(themeDir, kSlotDefault);
  return path;
}

bool hasTimeWallpapers(const std::string& themeDir) {
  // Uses the exact lookup because findWallpaper would fall back to the default image and report a
  // day slot that has none.
  return std::any_of(kDaySlots.begin(), kDaySlots.end(),
                     [&](std::string_view slot) { return !findWallpaperExact(themeDir, slot).empty(); });
}

bool hasAnyWallpaper(const std::string& themeDir) {
  return hasTimeWallpapers(themeDir) || !findWallpaperExact(themeDir, kSlotDefault).empty();
}

}  // namespace vellomar::gallery
