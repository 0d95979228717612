// The tray icon as a StatusNotifierItem on the session bus: the item and its
// menu (com.canonical.dbusmenu) exported under a name of our own and made
// known to the desktop's org.kde.StatusNotifierWatcher. The desktop's panel
// draws the icon and the menu; its clicks and menu choices come back as
// calls, which become the tray's events. Everything runs on the tray thread
// in a main context of its own; when the watcher goes away and comes back
// (the panel restarts), the item registers again. Folder-only.
#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <optional>
#include <string>

#include "base/queue.h"
#include "base/result.h"
#include "platform/tray_manager.h"

namespace vellomar::platform::tray_sni {

inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kMenuPath = "/MenuBar";
// The half side of the rectangle reported around the point of a click.
inline constexpr int kClickHalfSide = 12;

// The event of Activate(x, y): "open_main" with a square around the point,
// all zero when the host gives no point (0, 0).
TrayEvent activateEvent(int x, int y);
// The event of a menu item's Event call; none for other events than
// "clicked" and for ids that are no command.
std::optional<TrayEvent> menuEvent(int id, const std::string& eventId);

// The menu layout as GetLayout returns it, (ia{sv}av): the root (id 0) with
// the entries of trayMenuEntries() in their order, the separator as a
// "separator" item of its own id. Floating reference.
GVariant* menuLayout();
// The icon's images as IconPixmap, a(iiay): each size of the built-in tray
// icon as ARGB32 in network byte order, not premultiplied. Floating.
GVariant* iconPixmaps();

// Whether the session bus is there and a watcher holds its name.
bool watcherPresent();

struct ItemHooks {
  base::BoundedQueue<TrayEvent>* events = nullptr;
  std::function<void(bool registered)> onRegistered;  // on the tray thread
};

// Runs the item on the calling thread until the stop descriptor becomes
// readable: reports on started once the objects are exported and the name
// requested ("Shell_NotifyIconW(NIM_ADD) failed: %w" when that fails), then
// registers with the watcher whenever one appears.
void runItem(const std::string& tooltip, int stopFd, const ItemHooks& hooks, std::promise<base::Status>& started);

}  // namespace vellomar::platform::tray_sni
