// Gallery theme ids: which ids name a theme from the store.
#pragma once

#include <string_view>

namespace vellomar::gallery {

// The id of the default look: no gallery theme, no wallpaper change.
inline constexpr std::string_view kDefaultThemeID = "vellomar.theme.default";
// Every store theme id starts with this prefix (compared with case).
inline constexpr std::string_view kStoreThemeIDPrefix = "vellomar.theme.";

// True when the trimmed id is "vellomar.theme." followed by a name (not
// nothing) and is not the default id.
bool IsStoreGalleryThemeID(std::string_view id);

}  // namespace vellomar::gallery
