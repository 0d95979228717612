/*
 * Converts the settings record to and from JSON, compares two records and builds the default ones.
 * toJson and decode are two halves of one format and must name the same keys. decode writes into a
 * record the caller supplies, so what the file leaves out keeps the value that record came with.
 * Ranges and unknown words are not checked here; integers are only made to fit their type, and the
 * normalisers do the rest.
 */
#include "settings/settings_record.h"

#include <limits>

namespace vellomar {

namespace {

namespace json = base::json;

// An integer key of a record that is clamped later: Go reads any int64.
void decodeClampedInt(json::Decoder& d, const json::Node& n, int& out) {
  // Starts from the current value, so if the decoder leaves v alone, out keeps what it had.
  std::int64_t v = out;
  json::decode(d, n, v);
  constexpr std::int64_t lo = std::numeric_limits<int>::min();
  constexpr std::int64_t hi = std::numeric_limits<int>::max();
  // Stops at the ends of int instead of wrapping: 5000000000 becomes 2147483647, which
  // normalizeUISizePercent then brings down to 300. A wrapped number could land inside the valid
  // range and look like a real choice.
  out = static_cast<int>(v < lo ? lo : (v > hi ? hi : v));
}

// The callbacks hold a reference to p, so the list must not outlive the position; decodePosition
// uses it up within one call.
template <typename Position>
json::Fields positionFields(Position& p) {
  return {
      {"left", [&p](json::Decoder& d, const json::Node& v) { json::decode(d, v, p.Left); }},
      {"top", [&p](json::Decoder& d, const json::Node& v) { json::decode(d, v, p.Top); }},
  };
}

// null clears the position; an object creates it (at 0,0) and merges; any
// other value is a type error that leaves the position as it was.
template <typename Position>
void decodePosition(json::Decoder& d, const json::Node& n, std::optional<Position>& out, const char* goType) {
  if (n.isNull()) {
    out.reset();
    return;
  }
  // Checked before the position is created, so a wrong type can't turn an unset position into one
  // at 0,0.
  if (!n.isObject()) {
    d.typeError(n, goType);
    return;
  }
  // Created only when unset, so a partial object merges: {"left": 5} turns (1, 2) into (5, 2), and
  // an unset position into (5, 0).
  if (!out) out.emplace();
  json::decodeFields(d, n, positionFields(*out), goType);
}

template <typename Position>
json::Ordered positionJson(const Position& p) {
  json::Ordered out = json::Ordered::object();
  out["left"] = p.Left;
  out["top"] = p.Top;
  return out;
}

}  // namespace

// Lists the fields by hand, so a new field must be added here too; without it, two records that
// differ only in that field would compare as equal. The sidebar has its own comparison.
bool AppSettings::operator==(const AppSettings& o) const {
  return UISizePercent == o.UISizePercent && GlobalHotkey == o.GlobalHotkey && ThemeMode == o.ThemeMode &&
         Language == o.Language && PanelOpacity == o.PanelOpacity && LayoutMode == o.LayoutMode &&
         OrbStyleID == o.OrbStyleID && PanelTintID == o.PanelTintID && FloatingOrb == o.FloatingOrb &&
         AutoHideOrbFullscreen == o.AutoHideOrbFullscreen && DesktopPanelEnabled == o.DesktopPanelEnabled &&
         DesktopPanelIdleOpacity == o.DesktopPanelIdleOpacity && DesktopPanelMonitorID == o.DesktopPanelMonitorID &&
         DesktopPanelPosition == o.DesktopPanelPosition && OrbPosition == o.OrbPosition &&
         HideDesktopIcons == o.HideDesktopIcons && HotkeyOpensSearch == o.HotkeyOpensSearch &&
         GalleryThemeID == o.GalleryThemeID && CustomPaths == o.CustomPaths &&
         UpdateNotificationSnoozedVersion == o.UpdateNotificationSnoozedVersion &&
         UpdateNotificationSnoozedUntil == o.UpdateNotificationSnoozedUntil &&
         sidebar::EqualSettings(Sidebar, o.Sidebar);
}

// Fields other than the sidebar keep the values of a freshly made AppSettings. The sidebar's
// defaults are passed in by the caller.
AppSettings defaultAppSettings(const sidebar::Settings& sidebarDefaults) {
  AppSettings s;
  s.Sidebar = sidebarDefaults;
  return s;
}

// Differs from the normal defaults in just two fields, the dark theme and the hotkey not opening
// search, so a new default reaches both records.
AppSettings parseErrorAppSettings(const sidebar::Settings& sidebarDefaults) {
  AppSettings s = defaultAppSettings(sidebarDefaults);
  s.ThemeMode = "dark";
  s.HotkeyOpensSearch = false;
  return s;
}

json::Ordered toJson(const AppSettings& s) {
  json::Ordered out = json::Ordered::object();
  out["uiSizePercent"] = s.UISizePercent;
  out["globalHotkey"] = s.GlobalHotkey;
  out["themeMode"] = s.ThemeMode;
  out["language"] = s.Language;
  out["panelOpacity"] = s.PanelOpacity;
  out["layoutMode"] = s.LayoutMode;
  // Empty ids and unset positions are left out of the file instead of being written as empty
  // values. When read back, a missing key leaves the target record as it was.
  if (!s.OrbStyleID.empty()) out["orbStyleId"] = s.OrbStyleID;
  if (!s.PanelTintID.empty()) out["panelTintId"] = s.PanelTintID;
  out["floatingOrbVisible"] = s.FloatingOrb;
  out["autoHideOrbFullscreen"] = s.AutoHideOrbFullscreen;
  out["desktopPanelEnabled"] = s.DesktopPanelEnabled;
  out["desktopPanelIdleOpacity"] = s.DesktopPanelIdleOpacity;
  if (!s.DesktopPanelMonitorID.empty()) out["desktopPanelMonitorId"] = s.DesktopPanelMonitorID;
  if (s.DesktopPanelPosition) out["desktopPanelPosition"] = positionJson(*s.DesktopPanelPosition);
  if (s.OrbPosition) out["orbPosition"] = positionJson(*s.OrbPosition);
  out["hideDesktopIcons"] = s.HideDesktopIcons;
  out["hotkeyOpensSearch"] = s.HotkeyOpensSearch;
  // Written even when empty, unlike the two store ids above.
  out["galleryThemeId"] = s.GalleryThemeID;
  // Assigned before the loop so that an empty list is still written, as an empty array.
  out["customPaths"] = json::Ordered::array();
  for (const std::string& p : s.CustomPaths) out["customPaths"].push_back(p);
  if (!s.UpdateNotificationSnoozedVersion.empty()) {
    out["updateNotificationSnoozedVersion"] = s.UpdateNotificationSnoozedVersion;
  }
  // 0 means that there is no snooze, the value that normalizeUpdateNotificationSnooze sets when it
  // clears one.
  if (s.UpdateNotificationSnoozedUntil != 0) out["updateNotificationSnoozedUntil"] = s.UpdateNotificationSnoozedUntil;
  out["sidebar"] = sidebar::toJson(s.Sidebar);
  return out;
}

// Writes the record as it stands, without normalising it; a caller that wants clean values must
// run normalizeAppSettings first.
std::string encodeAppSettings(const AppSettings& settings) { return json::encode(toJson(settings), 2); }

// Merges the object into s key by key, so pass in a record that already holds the wanted defaults.
// A key added to toJson needs an entry here as well, or it would be saved but not loaded again.
void decode(json::Decoder& d, const json::Node& n, AppSettings& s) {
  using D = json::Decoder;
  using N = json::Node;
  // Each entry pairs a key with a callback that writes straight into its field of s. The two
  // integers that have a range go through decodeClampedInt, and the positions through
  // decodePosition so that null can clear them.
  json::decodeFields(
      d, n,
      {
          {"uiSizePercent", [&](D& dd, const N& v) { decodeClampedInt(dd, v, s.UISizePercent); }},
          {"globalHotkey", [&](D& dd, const N& v) { json::decode(dd, v, s.GlobalHotkey); }},
          {"themeMode", [&](D& dd, const N& v) { json::decode(dd, v, s.ThemeMode); }},
          {"language", [&](D& dd, const N& v) { json::decode(dd, v, s.Language); }},
          {"panelOpacity", [&](D& dd, const N& v) { json::decode(dd, v, s.PanelOpacity); }},
          {"layoutMode", [&](D& dd, const N& v) { json::decode(dd, v, s.LayoutMode); }},
          {"orbStyleId", [&](D& dd, const N& v) { json::decode(dd, v, s.OrbStyleID); }},
          {"panelTintId", [&](D& dd, const N& v) { json::decode(dd, v, s.PanelTintID); }},
          {"floatingOrbVisible", [&](D& dd, const N& v) { json::decode(dd, v, s.FloatingOrb); }},
          {"autoHideOrbFullscreen", [&](D& dd, const N& v) { json::decode(dd, v, s.AutoHideOrbFullscreen); }},
          {"desktopPanelEnabled", [&](D& dd, const N& v) { json::decode(dd, v, s.DesktopPanelEnabled); }},
          {"desktopPanelIdleOpacity", [&](D& dd, const N& v) { decodeClampedInt(dd, v, s.DesktopPanelIdleOpacity); }},
          {"desktopPanelMonitorId", [&](D& dd, const N& v) { json::decode(dd, v, s.DesktopPanelMonitorID); }},
          {"desktopPanelPosition",
           [&](D& dd, const N& v) { decodePosition(dd, v, s.DesktopPanelPosition, "main.WindowPosition"); }},
          {"orbPosition", [&](D& dd, const N& v) { decodePosition(dd, v, s.OrbPosition, "main.OrbPosition"); }},
          {"hideDesktopIcons", [&](D& dd, const N& v) { json::decode(dd, v, s.HideDesktopIcons); }},
          {"hotkeyOpensSearch", [&](D& dd, const N& v) { json::decode(dd, v, s.HotkeyOpensSearch); }},
          {"galleryThemeId", [&](D& dd, const N& v) { json::decode(dd, v, s.GalleryThemeID); }},
          {"customPaths", [&](D& dd, const N& v) { json::decode(dd, v, s.CustomPaths); }},
          {"updateNotificationSnoozedVersion",
           [&](D& dd, const N& v) { json::decode(dd, v, s.UpdateNotificationSnoozedVersion); }},
          {"updateNotificationSnoozedUntil",
           [&](D& dd, const N& v) { json::decode(dd, v, s.UpdateNotificationSnoozedUntil); }},
          {"sidebar", [&](D& dd, const N& v) { sidebar::decode(dd, v, s.Sidebar); }},
      },
      "main.AppSettings");
}

}  // namespace vellomar
