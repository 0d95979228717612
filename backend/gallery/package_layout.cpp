// Bringing the wallpapers of an extracted package into the one layout.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "gallery/fs_ops.h"
#include "gallery/package_install.h"
#include "gallery/wallpapers.h"

namespace vellomar::gallery {

namespace {

// Go's filepath.Ext: from the last dot of the final element, dot included.
std::string_view extensionOf(std::string_view name) {
  // "a.tar.gz" gives ".gz", ".jpg" gives the whole name, and a name without a dot gives an empty
  // view. The view points into the argument, which must outlive it.
  const auto dot = name.find_last_of('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// Holds one image per slot, plus the images whose names give no slot; files with other extensions
// are not recorded.
struct Discovered {
  std::map<std::string, std::string> bySlot;  // slot -> full path
  std::vector<std::string> unmatched;
};

base::Status walk(const std::string& dir, Discovered& out) {
  auto entries = listDirSorted(dir);
  if (!entries) return entries.error();
  for (const DirEntry& e : *entries) {
    const std::string path = base::joinPath(dir, e.name);
    if (e.isDir) {
      // Images under a folder with this name are ignored at any depth.
      if (isWallpapersFolderName(e.name)) continue;
      if (auto st = walk(path, out); !st) return st;
      continue;
    }
    const std::string_view ext = extensionOf(e.name);
    if (!isWallpaperExtension(ext)) continue;
    const std::string_view stem = std::string_view(e.name).substr(0, e.name.size() - ext.size());
    // Case and outer spaces are dropped before matching, so "MORNING.JPG" lands in the slot
    // "morning".
    const std::string slot = slotFromFilename(base::trim(base::toLower(stem)));
    if (slot.empty()) {
      out.unmatched.push_back(path);
    } else {
      // A later path overwrites an earlier one; the sorted listing makes the winner predictable.
      out.bySlot[slot] = path;
    }
  }
  return base::okStatus();
}

// The whole folder can become "wallpapers": nothing else is an image, all
// wallpapers share one folder below the top, and each file is already named
// exactly "<slot><lower-case extension>" (names are matched with case here).
std::optional<std::string> folderToRename(const std::string& staging, const Discovered& found) {
  if (!found.unmatched.empty()) return std::nullopt;
  std::optional<std::string> folder;
  for (const auto& [slot, path] : found.bySlot) {
    const std::string dir = base::dirName(path);
    if (folder && *folder != dir) return std::nullopt;
    folder = dir;
    const std::string name = base::baseName(path);
    if (name != slot + base::toLower(extensionOf(name))) return std::nullopt;
  }
  // The top folder cannot be renamed into its own child, so images lying directly in it have to be
  // copied.
  if (!folder || *folder == staging || isWallpapersFolderName(base::baseName(*folder))) return std::nullopt;
  return folder;
}

base::Status removeNormalizedSources(const std::string& staging, const std::vector<std::string>& sources) {
  std::set<std::string> folders;
  for (const std::string& source : sources) {
    if (::unlink(source.c_str()) != 0 && errno != ENOENT) return fsError("remove", source, errno);
    // Collects the parents up to but excluding staging: pics/deep/x.jpg adds pics/deep and pics.
    // The length test ends the climb even if it never meets staging exactly.
    for (std::string dir = base::dirName(source); dir != staging && dir.size() > staging.size();
         dir = base::dirName(dir)) {
      folders.insert(dir);
    }
  }
  std::vector<std::string> ordered(folders.begin(), folders.end());
  // A child's path is longer than its parent's, so children are removed before the parent is
  // tested for emptiness.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& dir : ordered) {
    // Folders that still hold something, such as an unmatched image, stay.
    if (!isDirEmpty(dir)) continue;
    if (::rmdir(dir.c_str()) != 0 && errno != ENOENT) return fsError("remove", dir, errno);
  }
  return base::okStatus();
}

}  // namespace

// Leaves a package alone if it already has a usable layout; otherwise it finds images by name and
// prefers one folder rename over copying.
base::Status normalizePackageLayout(const std::string& staging) {
  if (hasAnyWallpaper(staging)) return base::okStatus();
  Discovered found;
  if (auto st = walk(staging, found); !st) return st;
  // A lone image needs no slot name: "Photo 1.JPEG" ends up as wallpapers/default.jpeg.
  if (found.bySlot.empty() && found.unmatched.size() == 1) {
    found.bySlot[std::string(kSlotDefault)] = found.unmatched.front();
    found.unmatched.clear();
  }
  // Success here means nothing to arrange; installPackage then refuses the package in its own
  // check.
  if (found.bySlot.empty()) return base::okStatus();

  std::string wallpapers = wallpapersFolderOf(staging);
  if (const auto folder = folderToRename(staging, found)) {
    // An empty wallpapers folder, as a bare folder entry creates, would block the rename route, so
    // it is removed first. One with contents stays and sends the work to the copying below.
    if (isRealDir(wallpapers) && isDirEmpty(wallpapers)) {
      if (::rmdir(wallpapers.c_str()) != 0) return fsError("remove", wallpapers, errno);
      wallpapers = base::joinPath(staging, kWallpapersFolder);
    }
    if (!pathExists(wallpapers)) {
      if (::rename(folder->c_str(), wallpapers.c_str()) != 0) {
        return base::Error::wrap("rename " + *folder + " " + wallpapers + ": %w", base::Error::fromErrno(errno));
      }
      // The rename carries along the folder's other files, such as a manifest, so no sources are
      // left to delete.
      return base::okStatus();
    }
  }

  if (auto st = base::mkdirAll(wallpapers); !st) return st;
  std::vector<std::string> sources;
  for (const auto& [slot, source] : found.bySlot) {
    const std::string dest = base::joinPath(wallpapers, slot + base::toLower(extensionOf(base::baseName(source))));
    if (auto st = copyFile(source, dest); !st) return st;
    sources.push_back(source);
  }
  // Sources are deleted only after all copies have succeeded, so a failed copy loses no image.
  return removeNormalizedSources(staging, sources);
}

}  // namespace vellomar::gallery
