// Gallery themes: the theme record, its manifest, how a record is resolved
// from its folder, and which token set a slot shows. Pure logic over the
// folder tree; nothing here keeps state or reports an error.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "gallery/panel_tokens.h"

namespace vellomar::gallery {

struct Theme {
  std::string ID;
  std::string Title;
  std::string Mode;
  std::vector<std::string> Slots;
  std::string SurfaceTheme;  // "dark", "light" or empty
  PanelTokens Default;
  std::map<std::string, PanelTokens> Panel;  // time themes only

  bool operator==(const Theme&) const = default;
};

// manifest.json of a theme folder, as read.
struct themeManifest {
  std::string ID;
  std::string Title;
  std::int64_t Version = 0;
  std::string Mode;
  std::vector<std::string> Slots;
  std::string SurfaceTheme;
  PanelTokens Default;
  std::map<std::string, PanelTokens> Panel;
};

// Parses manifest bytes with Go's rules; nullopt when they do not parse or
// do not decode (a byte-order mark, a wrong type). A top-level null is an
// empty manifest.
std::optional<themeManifest> parseThemeManifest(std::string_view bytes);

// The folder name of an id: trimmed, with / \ : * ? " < > | replaced by "-".
std::string sanitizeThemeID(std::string_view id);

// The folder name of an id when it is safe to use as one folder inside the
// gallery root: not empty, ".", "..", nor a staging name (ending ".tmp"),
// and free of NUL. Every path of the gallery is built from this.
std::optional<std::string> themeFolderName(std::string_view id);

// The built-in time theme of an id.
Theme StoreGalleryTheme(std::string_view id);
Theme themeFromManifest(std::string_view requestedID, const themeManifest& manifest);
// Reads and builds the folder's manifest; nullopt when missing or unparsable.
std::optional<Theme> LoadThemeFromManifest(std::string_view requestedID, const std::string& themeDir);
// The tokens and surface that the mode gives (applied once, when built).
void applySharedGalleryPanels(Theme& theme);
// The wallpapers present decide between "single" and "time".
Theme refineThemeModeFromWallpapers(const std::string& themeDir, Theme theme);
// The theme of a store id from its folder in the gallery root; nullopt for
// any other id (and for an id whose folder name is not safe).
std::optional<Theme> resolveTheme(std::string_view id, const std::string& galleryRoot);

PanelTokens panelForSlot(std::string_view slot, const Theme& theme);

// One installed theme folder, for the pages.
struct LocalInstall {
  std::string ThemeID;  // the folder name
  bool Ready = false;   // at least one slot wallpaper

  bool operator==(const LocalInstall&) const = default;
};
base::json::Ordered toJson(const LocalInstall& install);

// The folders of the gallery root (staging folders skipped), by name;
// empty when the root cannot be read.
std::vector<LocalInstall> ListLocalInstalls(const std::string& galleryRoot);

}  // namespace vellomar::gallery
