// The named events of the page bridge, declared once: those the native
// side pushes to the pages and those the pages send to it, each with the
// shape of its payload. Every emit and subscription names its entry here;
// the pages spell the same names in EVENTS (frontend/src/shared/
// themed-select.js), and a page test holds the two lists together.
// windowshell/BRIDGE.md lists them for the page's side. Constants only:
// safe from any thread.
#pragma once

#include <string_view>
#include <vector>

namespace vellomar {

enum class EventDirection {
  ToPage,    // pushed by the native side
  FromPage,  // sent by the page
};

struct BridgeEvent {
  std::string_view name;
  EventDirection direction;
  std::string_view payload;  // the payload's shape, as BRIDGE.md gives it
};

namespace bridge_events {

inline constexpr BridgeEvent kState{"vellomar:state", EventDirection::ToPage, "the whole UIState record"};
inline constexpr BridgeEvent kSettingsIntent{"vellomar:settings-intent", EventDirection::ToPage,
                                             "none: the page takes the intent with ConsumeSettingsIntent"};
inline constexpr BridgeEvent kGalleryDownloadProgress{"vellomar:gallery-download-progress", EventDirection::ToPage,
                                                      "{themeId, received, total, percent}"};
inline constexpr BridgeEvent kStorePackageDownloadProgress{"vellomar:store-package-download-progress",
                                                           EventDirection::ToPage, "{itemId, received, total, percent}"};
inline constexpr BridgeEvent kUpdateDownloadProgress{"vellomar:update-download-progress", EventDirection::ToPage,
                                                     "{version, received, total, percent, done}"};
inline constexpr BridgeEvent kPluginFailed{"vellomar:plugin-failed", EventDirection::ToPage, "{id, error}"};
inline constexpr BridgeEvent kFrameReady{"vellomar:frame-ready", EventDirection::FromPage,
                                         "the number of the state the page has drawn"};
inline constexpr BridgeEvent kPanelReady{"vellomar:panel-ready", EventDirection::FromPage, "none"};
inline constexpr BridgeEvent kTrace{"vellomar:trace", EventDirection::FromPage, "one trace line (text)"};

}  // namespace bridge_events

// Every event above, pushed ones first, in the order BRIDGE.md lists them.
const std::vector<BridgeEvent>& bridgeEvents();

}  // namespace vellomar
