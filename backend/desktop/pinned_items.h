// The pinned applications as items: shortcuts in the pinned folders,
// applications whose id occurs in the dock's pins ("taskbar_pinned"), and
// the application menu's pins ("start_pinned"), with the rules that leave
// out documentation, help, samples and uninstallers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "desktop/item.h"
#include "desktop/ports.h"

namespace vellomar::desktop {

// What the builders read besides the pinned-shell state.
struct PinnedItemContext {
  IconCache* icons = nullptr;
  ShortcutCache* shortcuts = nullptr;
  FileAttributeReader* attributes = nullptr;
  base::EnvLookup env;
  // The entry file's modification time of an AppID, for its icon.
  std::function<std::optional<std::int64_t>(const std::string& appID)> appEntryModified;
};

// True when the trimmed text is empty or holds only blanks, "?", U+FFFD,
// tabs, carriage returns and line feeds.
bool isPlaceholderDisplayName(std::string_view text);
// Lower-cased AppID -> trimmed name, placeholders left out; a later entry wins.
std::map<std::string, std::string> startAppNamesByID(const std::vector<StartAppEntry>& entries);
// Pins without a key, and pins whose key (lower case) an earlier one has,
// are dropped.
std::vector<StartLayoutPin> normalizeStartLayoutPins(const std::vector<StartLayoutPin>& pins);

// "Acme.PhotoViewer_1x2y!App" -> "Acme PhotoViewer"; a desktop id loses its
// ".desktop" first ("org.gnome.Terminal.desktop" -> "org gnome Terminal").
std::string displayNameFromAppID(std::string_view appID);
// The token by which the AppID occurs in the dock's text, or "". The text is
// the dock's favourites, one id a line: the AppID matches a whole line, never
// a part of one ("xterm.desktop" is not "uxterm.desktop"). The Terminal and
// PowerShell names still match anywhere in it.
std::string taskbandMatchToken(std::string_view taskbandText, std::string_view appID);
// %NAME% parts from the environment (with the Windows fallbacks), then the
// path cleaned by the Windows rules.
std::string expandWindowsEnvironmentPath(std::string_view path, const base::EnvLookup& env);
// The address of a "--pin-url=<address>" or "--pin-url <address>" argument.
std::string urlFromSecondaryTileArguments(std::string_view arguments);
std::string dataURIFromMaybeBase64PNG(std::string_view text);
// True for pinned entries that name documentation, help, samples or an
// uninstaller (by name, description, target file name and arguments) or
// whose target is a document.
bool shouldSkipAuxiliaryPinnedEntry(const Item& item, const ShortcutMetadata& metadata);

std::optional<Item> buildAppIDPinnedItem(std::string_view appID, std::string_view displayName,
                                         std::string_view source, const std::map<std::string, std::string>& names,
                                         const PinnedItemContext& context);
std::optional<Item> buildSecondaryTilePinnedItem(const std::map<std::string, std::string>& names,
                                                 const StartLayoutSecondaryTile& tile,
                                                 const PinnedItemContext& context);
std::optional<Item> buildApplicationItemFromFile(const std::string& path, const std::string& name,
                                                 std::string_view source, const PinnedItemContext& context);
std::optional<Item> buildStartPinnedItem(const StartLayoutPin& pin, const std::map<std::string, std::string>& names,
                                         const PinnedItemContext& context);

std::vector<Item> scanTaskbarPinnedAppIDItems(const PinnedShellState& state, const PinnedItemContext& context);
std::vector<Item> scanStartMenuPinnedItems(const PinnedShellState& state, const PinnedItemContext& context);
// The shortcuts of a pinned folder, one level; a missing folder gives none.
base::Result<std::vector<Item>> scanPinnedApplicationDir(const std::string& folder, std::string_view source,
                                                         const PinnedItemContext& context);

}  // namespace vellomar::desktop
