/*
 * Builds the page's state as JSON and derives two of its parts, the monitor id and the status.
 * headJson writes the members before the desktop snapshot, and both forms share it: toJson adds
 * the rest as a JSON object, while encodeUIStateForPage joins texts, because the desktop's text
 * comes ready-made and may lack its item list. Keep the two in step, as a member added to the tail
 * of one has to be added to the other.
 */
#include "app/ui_state.h"

#include "desktop/snapshot_text.h"

namespace vellomar {

namespace {

// Null counts as empty, but a value that is neither null nor a list does not and is written as it
// is.
bool isEmptyList(const base::json::Ordered& v) { return v.is_null() || (v.is_array() && v.empty()); }

// Every member before the desktop snapshot.
base::json::Ordered headJson(const UIState& s) {
  // The object keeps its insertion order, so the order of these lines is the order of the keys in
  // the text.
  base::json::Ordered o = base::json::Ordered::object();
  o["stage"] = s.stage;
  o["version"] = s.version;
  o["appMode"] = s.appMode;
  o["viewMode"] = s.viewMode;
  o["panelPlacement"] = s.panelPlacement;
  if (!s.panelPresentation.empty()) o["panelPresentation"] = s.panelPresentation;
  if (s.panelFrameWidth != 0) o["panelFrameWidth"] = s.panelFrameWidth;
  if (s.panelFrameHeight != 0) o["panelFrameHeight"] = s.panelFrameHeight;
  o["windowVisible"] = s.windowVisible;
  if (s.transitionID != 0) o["transitionID"] = s.transitionID;
  o["desktopIconsHidden"] = s.desktopIconsHidden;
  o["autoStartEnabled"] = s.autoStartEnabled;
  o["trayConnected"] = s.trayConnected;
  o["windowReady"] = s.windowReady;
  o["panelReady"] = s.panelReady;
  o["panelPinned"] = s.panelPinned;
  o["statusLine"] = s.statusLine;
  if (!s.statusKey.empty()) o["statusKey"] = s.statusKey;
  if (s.statusItemCount != 0) o["statusItemCount"] = s.statusItemCount;
  o["locale"] = s.locale;
  o["popupWidth"] = s.popupWidth;
  o["popupHeight"] = s.popupHeight;
  if (s.orbWidth != 0) o["orbWidth"] = s.orbWidth;
  if (s.orbHeight != 0) o["orbHeight"] = s.orbHeight;
  o["orbLeft"] = s.orbLeft;
  o["orbTop"] = s.orbTop;
  if (!s.orbTuckedSide.empty()) o["orbTuckedSide"] = s.orbTuckedSide;
  // A notification that is present but null is left out like an absent one, so the page never gets
  // "notification": null.
  if (s.notification && !s.notification->is_null()) o["notification"] = *s.notification;
  o["floatingOrbVisible"] = s.floatingOrbVisible;
  o["autoHideOrbFullscreen"] = s.autoHideOrbFullscreen;
  o["desktopPanelEnabled"] = s.desktopPanelEnabled;
  o["desktopPanelIdle"] = s.desktopPanelIdle;
  o["desktopPanelIdleOpacity"] = s.desktopPanelIdleOpacity;
  o["desktopPanelMonitorId"] = s.desktopPanelMonitorId;
  if (!s.desktopPanelMonitors.empty()) {
    base::json::Ordered list = base::json::Ordered::array();
    for (const auto& d : s.desktopPanelMonitors) list.push_back(platform::toJson(d));
    o["desktopPanelMonitors"] = std::move(list);
  }
  o["uiSizePercent"] = s.uiSizePercent;
  o["globalHotkey"] = s.globalHotkey;
  if (s.globalHotkeyFocusOnly) o["globalHotkeyFocusOnly"] = true;
  o["themeMode"] = s.themeMode;
  o["languageMode"] = s.languageMode;
  o["panelOpacityMode"] = s.panelOpacityMode;
  o["layoutMode"] = s.layoutMode;
  o["hotkeyOpensSearch"] = s.hotkeyOpensSearch;
  o["gallery"] = gallery::toJson(s.gallery);
  if (!isEmptyList(s.galleryInstalls)) o["galleryInstalls"] = s.galleryInstalls;
  if (!isEmptyList(s.pluginInstalls)) o["pluginInstalls"] = s.pluginInstalls;
  if (!isEmptyList(s.orbStyleInstalls)) o["orbStyleInstalls"] = s.orbStyleInstalls;
  if (!s.orbStyleId.empty()) o["orbStyleId"] = s.orbStyleId;
  if (!isEmptyList(s.panelTintInstalls)) o["panelTintInstalls"] = s.panelTintInstalls;
  if (!s.panelTintId.empty()) o["panelTintId"] = s.panelTintId;
  return o;
}

}  // namespace

base::json::Ordered toJson(const UIState& s) {
  base::json::Ordered o = headJson(s);
  o["desktop"] = desktop::snapshotJson(s.desktop);
  o["sidebar"] = sidebar::toJson(s.sidebar);
  o["sidebarSettings"] = sidebar::toJson(s.sidebarSettings);
  return o;
}

EncodedUIState encodeUIStateForPage(const UIState& state, std::optional<std::uint64_t> pageHasItems,
                                    const std::atomic<bool>* abandon) {
  // The desktop part is made first, since it is the one that can be abandoned; the other parts are
  // then not encoded for nothing.
  desktop::SnapshotText snapshot = desktop::snapshotText(state.desktop, pageHasItems, abandon);
  if (snapshot.abandoned) return EncodedUIState{"", 0, true};
  EncodedUIState out;
  std::string& text = out.text;
  text = base::json::encode(headJson(state), -1);  // {...}, never empty
  // Removes the closing brace so that more members can follow: {"stage":"x"} becomes {"stage":"x"
  // and goes on with ,"desktop":. The leading comma is right because headJson always writes some
  // members. The brace is put back at the end.
  text.pop_back();
  out.itemsRevision = snapshot.itemsRevision;
  text += ",\"desktop\":";
  text += snapshot.text;
  text += ",\"sidebar\":";
  text += base::json::encode(sidebar::toJson(state.sidebar), -1);
  text += ",\"sidebarSettings\":";
  text += base::json::encode(sidebar::toJson(state.sidebarSettings), -1);
  text += '}';
  return out;
}

// Without a revision the item list is written in full, and without an abandon flag the result is
// always complete, so the text alone is enough.
std::string encodeUIState(const UIState& state) { return encodeUIStateForPage(state, std::nullopt).text; }

std::string desktopPanelMonitorIdFor(const std::string& configured,
                                     const std::vector<platform::DisplayInfo>& displays) {
  // The configured id is returned even when no display in the list has it. With displays A and B,
  // B being primary, an empty setting gives B and a setting of C stays C.
  if (!configured.empty()) return configured;
  for (const auto& d : displays) {
    if (d.Primary) return d.ID;
  }
  if (!displays.empty()) return displays.front().ID;
  return "";
}

StatusFields statusFor(const desktop::Snapshot& snapshot, const std::string& viewMode, bool settingsProcess,
                       const std::string& preliminaryKey) {
  StatusFields out;
  // An error goes out as plain text with no key and no count, whatever the view and even if the
  // snapshot is ready.
  if (!snapshot.Error.empty()) {
    out.statusLine = snapshot.Error;
    return out;
  }
  out.statusKey = preliminaryKey;
  // Until the snapshot is ready the caller's preliminary key stands, and the view is not looked
  // at.
  if (!snapshot.Ready) return out;
  if (viewMode == "panel") {
    out.statusKey = "status.panelExpanded";
  } else if (viewMode == "settings") {
    out.statusKey = settingsProcess ? "status.settingsSynced" : "status.embeddedSettingsSynced";
    // Only the settings view has a count: 12 items give 12, and a missing list gives 0. The
    // process flag matters only in this view, where it picks the key.
    out.statusItemCount = snapshot.Items ? static_cast<int>(snapshot.Items->size()) : 0;
  } else {
    // Any view other than "panel" and "settings" ends here, an empty name included.
    out.statusKey = "status.orbStandby";
  }
  return out;
}

}  // namespace vellomar
