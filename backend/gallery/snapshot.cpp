/*
 * Builds the snapshot of a theme at a given moment and converts snapshots to and from JSON.
 * SnapshotForTheme resolves the id, picks the slot for the time and place, then uses that slot to
 * find both the wallpaper and the panel tokens. An unknown theme is reported in the snapshot's
 * Error rather than by a separate failure result.
 */
#include "gallery/snapshot.h"

#include "base/files.h"
#include "base/text.h"
#include "gallery/theme.h"
#include "gallery/wallpapers.h"

namespace vellomar::gallery {

namespace json = base::json;

json::Ordered toJson(const Snapshot& s) {
  json::Ordered out = json::Ordered::object();
  auto text = [&](const char* key, const std::string& value) {
    if (!value.empty()) out[key] = value;
  };
  text("themeId", s.ThemeID);
  text("title", s.Title);
  text("mode", s.Mode);
  text("slot", s.Slot);
  text("surfaceTheme", s.SurfaceTheme);
  out["installed"] = s.Installed;
  text("wallpaperPath", s.WallpaperPath);
  out["panel"] = toJson(s.Panel);
  text("error", s.Error);
  return out;
}

// Writes straight into out, so a failed decode may leave it partly filled. Errors are gathered in
// d, which acceptSharedGalleryRecord checks before using the result.
void decode(json::Decoder& d, const json::Node& n, Snapshot& out) {
  json::decodeFields(
      d, n,
      {{"themeId", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.ThemeID); }},
       {"title", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Title); }},
       {"mode", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Mode); }},
       {"slot", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Slot); }},
       {"surfaceTheme", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.SurfaceTheme); }},
       {"installed", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Installed); }},
       {"wallpaperPath", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.WallpaperPath); }},
       {"panel", [&](json::Decoder& dd, const json::Node& v) { decode(dd, v, out.Panel); }},
       {"error", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Error); }}},
      "gallery.Snapshot");
}

Snapshot SnapshotForTheme(const std::string& galleryRoot, std::string_view themeID, const Moment& moment,
                          const SolarLocation& location) {
  Snapshot s;
  const std::string id = base::trim(themeID);
  // No theme set is not an error: a blank id gives a default snapshot with Error empty.
  if (id.empty()) return s;
  const auto theme = resolveTheme(id, galleryRoot);
  if (!theme) {
    // The id goes back exactly as passed in, surrounding spaces included, whereas a resolved theme
    // reports the trimmed id.
    s.ThemeID = std::string(themeID);
    s.Error = std::string(kUnknownThemeError);
    return s;
  }
  // resolveTheme only finds ids with a safe folder name.
  const std::string dir = base::joinPath(galleryRoot, *themeFolderName(id));
  s.ThemeID = id;
  s.Title = theme->Title;
  s.Mode = theme->Mode;
  s.Slot = slotForTime(moment, location, *theme);
  s.WallpaperPath = findWallpaper(dir, s.Slot);
  // Derived from the path, so the flag and WallpaperPath always agree here.
  s.Installed = !s.WallpaperPath.empty();
  const PanelTokens tokens = panelForSlot(s.Slot, *theme);
  // Without usable tokens both Panel and SurfaceTheme keep their defaults, so a surface theme is
  // never set without its panel.
  if (panelTokensUsable(tokens)) {
    s.Panel = tokens;
    if (theme->Mode == kModeSingle) s.SurfaceTheme = theme->SurfaceTheme;
  }
  return s;
}

}  // namespace vellomar::gallery
