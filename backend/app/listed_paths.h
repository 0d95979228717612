// Which paths a page may act on: the items of the current desktop snapshot
// and the folders the state lists. Pages also run downloaded widget code,
// so an open, reveal, rename, delete or paste names something the native
// side listed, or nothing happens.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "desktop/item.h"

namespace vellomar {

// An absolute, cleaned path: "." and ".." resolved lexically, no doubled or
// trailing separator (the root stays "/").
base::Result<std::string> cleanAbsolutePath(const std::string& path);

// Whether the path names an item of the snapshot: file-system paths are
// compared cleaned and absolute, virtual items and web tiles exactly.
bool listedDesktopItem(const desktop::Snapshot& snapshot, const std::string& path);
// The listed item's own path for the page's spelling of it; nullopt when
// the snapshot does not list it.
std::optional<std::string> listedDesktopItemPath(const desktop::Snapshot& snapshot, const std::string& path);

// An item, or one of the listed folders (the user's and the public
// desktop, the custom folders).
bool listedDesktopItemOrFolder(const desktop::Snapshot& snapshot, const std::string& path);

// "path is not a listed desktop item: %q"
base::Error notListedDesktopItem(const std::string& path);

}  // namespace vellomar
