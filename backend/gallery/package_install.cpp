/*
 * Runs an install as a chain of extract, normalize, check and swap, where the first failure ends
 * it. The live theme folder is not handed to any step before the swap, so an earlier refusal
 * leaves it alone.
 */
#include "gallery/package_install.h"

#include <algorithm>

#include "gallery/wallpapers.h"

namespace vellomar::gallery {

namespace {

constexpr std::string_view kNoWallpapers =
    "gallery package has no supported wallpapers; expected wallpapers/morning.jpg or morning.jpg in the zip";

bool hasAnySlotWallpaper(const std::string& dir) {
  return std::any_of(kAllSlots.begin(), kAllSlots.end(),
                     [&](std::string_view slot) { return !findWallpaper(dir, slot).empty(); });
}

}  // namespace

std::string stagingDirFor(const std::string& themeDir) { return themeDir + ".tmp"; }

base::Status installPackage(const std::string& themeDir, std::string_view bytes, const InstallOptions& options) {
  const std::string staging = stagingDirFor(themeDir);
  ExtractOptions extract;
  extract.limits = options.limits;
  if (auto st = extractArchive(bytes, staging, extract); !st) return st;
  // Declared after extraction succeeds, so the guard covers the refusals below as well as a failed
  // swap.
  RemoveOnExit cleanup(staging);
  if (auto st = normalizePackageLayout(staging); !st) return st;
  if (!hasAnySlotWallpaper(staging)) return base::Error(std::string(kNoWallpapers));
  return options.swap(staging, themeDir);
}

}  // namespace vellomar::gallery
