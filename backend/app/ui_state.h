// UIState: the whole state the native side sends to the page, and its JSON
// form (keys in a fixed order, some left out when empty).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "desktop/item.h"
#include "gallery/snapshot.h"
#include "platform/displays.h"
#include "sidebar/settings.h"
#include "sidebar/snapshot.h"

namespace vellomar {

struct UIState {
  std::string stage;
  std::string version;
  std::string appMode;
  std::string viewMode;
  std::string panelPlacement;
  std::string panelPresentation;  // omitted when empty
  int panelFrameWidth = 0;        // omitted when 0
  int panelFrameHeight = 0;       // omitted when 0
  bool windowVisible = false;
  std::uint64_t transitionID = 0;  // omitted when 0
  bool desktopIconsHidden = false;
  bool autoStartEnabled = false;
  bool trayConnected = false;
  bool windowReady = false;
  bool panelReady = false;
  bool panelPinned = false;
  std::string statusLine;  // always written
  std::string statusKey;   // omitted when empty
  int statusItemCount = 0;  // omitted when 0
  std::string locale;
  int popupWidth = 0;
  int popupHeight = 0;
  int orbWidth = 0;   // omitted when 0
  int orbHeight = 0;  // omitted when 0
  int orbLeft = 0;
  int orbTop = 0;
  std::string orbTuckedSide;  // omitted when empty
  std::optional<base::json::Ordered> notification;  // omitted when absent
  bool floatingOrbVisible = false;
  bool autoHideOrbFullscreen = false;
  bool desktopPanelEnabled = false;
  bool desktopPanelIdle = false;
  int desktopPanelIdleOpacity = 0;
  std::string desktopPanelMonitorId;  // always written
  std::vector<platform::DisplayInfo> desktopPanelMonitors;  // omitted when empty
  int uiSizePercent = 0;
  std::string globalHotkey;
  bool globalHotkeyFocusOnly = false;  // omitted when false
  std::string themeMode;
  std::string languageMode;
  std::string panelOpacityMode;
  std::string layoutMode;
  bool hotkeyOpensSearch = false;
  gallery::Snapshot gallery;
  base::json::Ordered galleryInstalls = base::json::Ordered::array();    // omitted when empty
  base::json::Ordered pluginInstalls = base::json::Ordered::array();     // omitted when empty
  base::json::Ordered orbStyleInstalls = base::json::Ordered::array();   // omitted when empty
  std::string orbStyleId;                                                // omitted when empty
  base::json::Ordered panelTintInstalls = base::json::Ordered::array();  // omitted when empty
  std::string panelTintId;                                               // omitted when empty
  desktop::Snapshot desktop;
  sidebar::Snapshot sidebar;
  sidebar::Settings sidebarSettings;
};

base::json::Ordered toJson(const UIState& state);
// The state as compact JSON text with Go's escaping; never fails (invalid
// UTF-8 becomes U+FFFD): toJson's members, with the desktop's
// "itemsRevision" after its "items" (see desktop::snapshotText).
std::string encodeUIState(const UIState& state);

// The same for a push to the page: the desktop's item list is left out when
// the page has it already (`pageHasItems`, its revision), and the page keeps
// the list it has.
// Writing a crowded item list stops soon after `abandon` is set: the text
// is then empty and `abandoned` true.
struct EncodedUIState {
  std::string text;
  std::uint64_t itemsRevision = 0;
  bool abandoned = false;
};
EncodedUIState encodeUIStateForPage(const UIState& state, std::optional<std::uint64_t> pageHasItems,
                                    const std::atomic<bool>* abandon = nullptr);

// The monitor id of the state: the configured one, else the first display
// marked primary, else the first display, else "".
std::string desktopPanelMonitorIdFor(const std::string& configured,
                                     const std::vector<platform::DisplayInfo>& displays);

// The status of the desktop snapshot for the state.
struct StatusFields {
  std::string statusLine;
  std::string statusKey;
  int statusItemCount = 0;
};
StatusFields statusFor(const desktop::Snapshot& snapshot, const std::string& viewMode, bool settingsProcess,
                       const std::string& preliminaryKey);

}  // namespace vellomar
