// Installing a theme package: a ZIP archive extracted into a staging
// folder beside the theme folder, brought into the one wallpaper layout,
// checked, and only then swapped into place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gallery/zip_extract.h"

namespace vellomar::gallery {

struct InstallOptions {
  ExtractLimits limits;
  FolderSwap swap = swapFolderIntoPlace;
};

// "<themeDir>.tmp".
std::string stagingDirFor(const std::string& themeDir);

// Installs the package bytes into the theme folder (a full path).
base::Status installPackage(const std::string& themeDir, std::string_view bytes, const InstallOptions& options = {});

// Brings the wallpapers of an extracted package into "wallpapers/<slot><ext>".
base::Status normalizePackageLayout(const std::string& stagingDir);

}  // namespace vellomar::gallery
