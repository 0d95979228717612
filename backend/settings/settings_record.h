// AppSettings: the record of settings.json, its two default records and its
// JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "sidebar/settings.h"

namespace vellomar {

inline constexpr const char* kDefaultPanelTintID = "vellomar.panel.default";
inline constexpr const char* kDefaultOrbStyleID = "vellomar.orb.default";

// Top-left corner of the desktop panel, physical pixels relative to the work
// area of the display named by "desktopPanelMonitorId".
struct WindowPosition {
  int Left = 0;
  int Top = 0;
  bool operator==(const WindowPosition&) const = default;
};

// Top-left corner of the orb in screen coordinates, physical pixels.
struct OrbPosition {
  int Left = 0;
  int Top = 0;
  bool operator==(const OrbPosition&) const = default;
};

// Field order is the key order of the file.
struct AppSettings {
  int UISizePercent = 180;                            // "uiSizePercent"
  std::string GlobalHotkey = "Ctrl+Alt+Space";        // "globalHotkey"
  std::string ThemeMode = "system";                   // "themeMode"
  std::string Language = "system";                    // "language"
  std::string PanelOpacity = "standard";              // "panelOpacity"
  std::string LayoutMode = "classic";                 // "layoutMode"
  std::string OrbStyleID;                             // "orbStyleId", omitted when empty
  std::string PanelTintID = kDefaultPanelTintID;      // "panelTintId", omitted when empty
  bool FloatingOrb = true;                            // "floatingOrbVisible"
  bool AutoHideOrbFullscreen = false;                 // "autoHideOrbFullscreen"
  bool DesktopPanelEnabled = false;                   // "desktopPanelEnabled"
  int DesktopPanelIdleOpacity = 14;                   // "desktopPanelIdleOpacity", percent
  std::string DesktopPanelMonitorID;                  // "desktopPanelMonitorId", omitted when empty
  std::optional<WindowPosition> DesktopPanelPosition; // "desktopPanelPosition", omitted when absent
  std::optional<::vellomar::OrbPosition> OrbPosition; // "orbPosition", omitted when absent
  bool HideDesktopIcons = true;                       // "hideDesktopIcons"
  bool HotkeyOpensSearch = true;                      // "hotkeyOpensSearch"
  std::string GalleryThemeID;                         // "galleryThemeId", always written
  std::vector<std::string> CustomPaths;               // "customPaths", always written as a list
  std::string UpdateNotificationSnoozedVersion;       // omitted when empty
  std::int64_t UpdateNotificationSnoozedUntil = 0;    // Unix ms, omitted when 0
  sidebar::Settings Sidebar;                          // "sidebar"

  bool operator==(const AppSettings& other) const;
};

// The record used when the file is missing or unreadable.
AppSettings defaultAppSettings(const sidebar::Settings& sidebarDefaults);
// The record used when the file exists but is not a settings record: the
// defaults with a dark theme and the hot key opening the spotlight.
AppSettings parseErrorAppSettings(const sidebar::Settings& sidebarDefaults);

// The file's JSON value, keys in file order with the omission rules.
base::json::Ordered toJson(const AppSettings& settings);
// Encoded as the file holds it: two-space indent, no trailing line break.
std::string encodeAppSettings(const AppSettings& settings);

// Decodes an object onto the record with Go's rules. A value of the wrong
// JSON type leaves its key as the record had it (the first such error is
// reported through the decoder); the other keys still decode.
void decode(base::json::Decoder& d, const base::json::Node& n, AppSettings& out);

}  // namespace vellomar
