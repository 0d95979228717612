// The gallery snapshot: the theme state one process shows.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "gallery/moment.h"
#include "gallery/panel_tokens.h"
#include "gallery/solar.h"

namespace vellomar::gallery {

struct Snapshot {
  std::string ThemeID;       // empty when no theme is set
  std::string Title;
  std::string Mode;          // "time" or "single"
  std::string Slot;          // the slot shown now
  std::string SurfaceTheme;  // single themes with usable tokens only
  bool Installed = false;    // a wallpaper file was found for the slot
  std::string WallpaperPath;
  PanelTokens Panel;         // all empty without a usable set
  std::string Error;         // "unknown gallery theme" or the last wallpaper failure

  bool operator==(const Snapshot&) const = default;
};

// "installed" and "panel" always; every other key only when not empty.
base::json::Ordered toJson(const Snapshot& snapshot);
void decode(base::json::Decoder& d, const base::json::Node& n, Snapshot& out);

inline constexpr std::string_view kUnknownThemeError = "unknown gallery theme";

// The snapshot of a theme id at a moment. Wallpapers are looked up in the
// folder of the id as asked for (never one a manifest names), and that id
// is the snapshot's ThemeID.
Snapshot SnapshotForTheme(const std::string& galleryRoot, std::string_view themeID, const Moment& moment,
                          const SolarLocation& location);

}  // namespace vellomar::gallery
