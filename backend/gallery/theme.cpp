/*
 * Builds theme records from a manifest or from the id alone, fits them to the wallpapers on disk
 * and picks the tokens of a slot. resolveTheme joins the steps: it checks the id, derives the
 * folder, loads the manifest or falls back to the built-in theme, then lets the wallpapers settle
 * the mode. No state is kept between calls, and an unreadable manifest or root leads to a fallback
 * or an empty result.
 */
#include "gallery/theme.h"

#include <algorithm>
#include <set>

#include "base/files.h"
#include "base/text.h"
#include "gallery/fs_ops.h"
#include "gallery/theme_id.h"
#include "gallery/wallpapers.h"

namespace vellomar::gallery {

namespace json = base::json;

namespace {

// Must stay equal to kStoreThemeIDPrefix, so that titles lose the same prefix that the id check
// demands.
constexpr std::string_view kStorePrefix = "vellomar.theme.";
constexpr std::string_view kManifestFile = "manifest.json";
constexpr std::string_view kStagingSuffix = ".tmp";

std::vector<std::string> defaultSlotsFor(std::string_view mode) {
  if (mode == kModeSingle) return {std::string(kSlotDefault)};
  return {kDaySlots.begin(), kDaySlots.end()};
}

// Trims, drops empty names and keeps the first of each duplicate in order: " noon", "", "noon",
// "evening" becomes "noon", "evening".
std::vector<std::string> cleanSlots(const std::vector<std::string>& raw) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& s : raw) {
    std::string slot = base::trim(s);
    if (slot.empty() || !seen.insert(slot).second) continue;
    out.push_back(std::move(slot));
  }
  return out;
}

std::string normaliseSurface(std::string_view surface) {
  std::string s = base::toLower(base::trimView(surface));
  return (s == "dark" || s == "light") ? s : std::string();
}

bool hasDefaultOnly(const std::vector<std::string>& slots) { return slots.size() == 1 && slots[0] == kSlotDefault; }

}  // namespace

std::optional<themeManifest> parseThemeManifest(std::string_view bytes) {
  auto node = json::parse(bytes);
  if (!node) return std::nullopt;
  themeManifest m;
  json::Decoder d;
  json::decodeFields(
      d, *node,
      {{"id", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, m.ID); }},
       {"title", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, m.Title); }},
       {"version", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, m.Version); }},
       {"mode", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, m.Mode); }},
       {"slots", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, m.Slots); }},
       {"surfaceTheme", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, m.SurfaceTheme); }},
       {"default", [&](json::Decoder& dd, const json::Node& v) { decode(dd, v, m.Default); }},
       {"panel", [&](json::Decoder& dd, const json::Node& v) { decode(dd, v, m.Panel); }}},
      "gallery.themeManifest");
  // Absent fields keep their defaults, but one field of the wrong type rejects the whole manifest.
  if (!d.ok()) return std::nullopt;
  return m;
}

// Different ids can share a folder: "a/b" and "a:b" both become "a-b".
std::string sanitizeThemeID(std::string_view id) {
  std::string out = base::trim(id);
  for (char& c : out) {
    switch (c) {
      case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        c = '-';
        break;
      default:
        break;
    }
  }
  return out;
}

// The checks run on the cleaned name, because trimming can expose a bad one: " .. " becomes "..".
// A NUL would cut the path short in system calls.
std::optional<std::string> themeFolderName(std::string_view id) {
  std::string name = sanitizeThemeID(id);
  if (name.empty() || name == "." || name == ".." || base::endsWith(name, kStagingSuffix) ||
      name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

// A time theme gets the shared tokens and loses the manifest's own. A single theme keeps its
// default tokens and surface only when those tokens are usable.
void applySharedGalleryPanels(Theme& theme) {
  if (theme.Mode == kModeTime) {
    theme.SurfaceTheme.clear();
    theme.Default = DefaultLightPanelTokens();
    theme.Panel = SharedTimeGalleryPanelTokens();
    return;
  }
  if (panelTokensUsable(theme.Default)) {
    theme.SurfaceTheme = normaliseSurface(theme.SurfaceTheme);
  } else {
    theme.SurfaceTheme.clear();
    theme.Default = PanelTokens{};
  }
  theme.Panel.clear();
}

Theme StoreGalleryTheme(std::string_view id) {
  Theme t;
  t.ID = std::string(id);
  std::string_view rest = base::trimView(id);
  if (base::startsWith(rest, kStorePrefix)) rest.remove_prefix(kStorePrefix.size());
  // "vellomar.theme.aurora" gets the title "aurora"; an id with nothing after the prefix is its
  // own title.
  t.Title = rest.empty() ? std::string(id) : std::string(rest);
  t.Mode = std::string(kModeTime);
  t.Slots = defaultSlotsFor(kModeTime);
  applySharedGalleryPanels(t);
  return t;
}

Theme themeFromManifest(std::string_view requestedID, const themeManifest& m) {
  Theme t;
  t.ID = base::trim(m.ID);
  // The manifest's id wins over the requested one, so the result's ID can differ from the id asked
  // for.
  if (t.ID.empty()) t.ID = base::trim(requestedID);
  t.Title = base::trim(m.Title);
  if (t.Title.empty()) {
    t.Title = base::startsWith(t.ID, kStorePrefix) ? t.ID.substr(kStorePrefix.size()) : t.ID;
  }
  // Any mode but "single", a missing one included, counts as time.
  t.Mode = std::string(base::trimView(m.Mode) == kModeSingle ? kModeSingle : kModeTime);
  t.Slots = cleanSlots(m.Slots);
  if (t.Slots.empty()) t.Slots = defaultSlotsFor(t.Mode);
  t.SurfaceTheme = m.SurfaceTheme;
  t.Default = m.Default;
  t.Panel = m.Panel;
  // Has to run after Mode and the tokens are set, since it chooses by Mode and overwrites what was
  // copied.
  applySharedGalleryPanels(t);
  return t;
}

std::optional<Theme> LoadThemeFromManifest(std::string_view requestedID, const std::string& themeDir) {
  auto bytes = base::readFile(base::joinPath(themeDir, kManifestFile));
  if (!bytes) return std::nullopt;
  auto manifest = parseThemeManifest(*bytes);
  if (!manifest) return std::nullopt;
  return themeFromManifest(requestedID, *manifest);
}

// Day wallpapers win when both kinds are present; with neither, the theme stays as it was.
Theme refineThemeModeFromWallpapers(const std::string& themeDir, Theme theme) {
  const bool hasDefault = !findWallpaperExact(themeDir, kSlotDefault).empty();
  const bool hasDay = hasTimeWallpapers(themeDir);
  if (hasDefault && !hasDay) {
    theme.Mode = std::string(kModeSingle);
    theme.Slots = {std::string(kSlotDefault)};
  } else if (hasDay) {
    theme.Mode = std::string(kModeTime);
    // A slot list of the manifest's own survives. An empty list, or "default" alone, names no day
    // slot and is replaced.
    if (theme.Slots.empty() || hasDefaultOnly(theme.Slots)) theme.Slots = defaultSlotsFor(kModeTime);
  }
  return theme;
}

std::optional<Theme> resolveTheme(std::string_view id, const std::string& galleryRoot) {
  if (!IsStoreGalleryThemeID(id)) return std::nullopt;
  const auto folder = themeFolderName(id);
  if (!folder) return std::nullopt;
  const std::string dir = base::joinPath(galleryRoot, *folder);
  Theme theme = LoadThemeFromManifest(id, dir).value_or(StoreGalleryTheme(id));
  return refineThemeModeFromWallpapers(dir, std::move(theme));
}

PanelTokens panelForSlot(std::string_view slot, const Theme& theme) {
  if (theme.Mode == kModeSingle) return panelTokensUsable(theme.Default) ? theme.Default : PanelTokens{};
  if (theme.Mode != kModeTime) return {};
  if (auto it = theme.Panel.find(std::string(slot)); it != theme.Panel.end()) return it->second;
  // Reached when Panel lacks the slot, as for a single theme that its wallpapers turned into a
  // time theme. The shared map must hold each day slot, since at() throws otherwise.
  if (isDaySlot(slot)) return SharedTimeGalleryPanelTokens().at(std::string(slot));
  return SharedSingleGalleryPanelTokens();
}

json::Ordered toJson(const LocalInstall& install) {
  json::Ordered out = json::Ordered::object();
  out["themeId"] = install.ThemeID;
  out["ready"] = install.Ready;
  return out;
}

std::vector<LocalInstall> ListLocalInstalls(const std::string& galleryRoot) {
  std::vector<LocalInstall> out;
  auto entries = listDirSorted(galleryRoot);
  if (!entries) return out;
  for (const DirEntry& e : *entries) {
    if (!e.isDir || base::endsWith(e.name, kStagingSuffix)) continue;
    // ThemeID is the folder name, which can differ from the id in the manifest; the manifest is
    // not read here.
    out.push_back({e.name, hasAnyWallpaper(base::joinPath(galleryRoot, e.name))});
  }
  return out;
}

}  // namespace vellomar::gallery
