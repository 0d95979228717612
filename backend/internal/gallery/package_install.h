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

namespace vellomar::gallery {

// Caps on what an archive may expand to, counted while extracting.
struct ExtractLimits {
  std::uint64_t maxBytes = 512ull * 1024 * 1024;
  std::uint64_t maxEntries = 10000;
};

// Puts the complete staging folder where the live folder is. On success the
// staging path holds nothing or the previous content (removed afterwards);
// on failure the live folder is as it was.
using FolderSwap = std::function<base::Status(const std::string& staging, const std::string& live)>;
base::Status swapFolderIntoPlace(const std::string& staging, const std::string& live);
// The same by two renames, for file systems without an atomic exchange: the
// live folder moves aside to "<live>.tmp.tmp" and back when the second
// rename fails.
base::Status swapFolderByRenames(const std::string& staging, const std::string& live);

struct InstallOptions {
  ExtractLimits limits;
  FolderSwap swap = swapFolderIntoPlace;
};

// "<themeDir>.tmp".
std::string stagingDirFor(const std::string& themeDir);

// The cleaned relative name of a stored entry name ("\" read as "/"), or
// nullopt when it is ".", climbs out (starts with ".."), is absolute or
// names a drive.
std::optional<std::string> cleanEntryName(std::string_view stored);

// Installs the package bytes into the theme folder (a full path).
base::Status installPackage(const std::string& themeDir, std::string_view bytes, const InstallOptions& options = {});

// Brings the wallpapers of an extracted package into "wallpapers/<slot><ext>".
base::Status normalizePackageLayout(const std::string& stagingDir);

}  // namespace vellomar::gallery
