// The seams of the desktop-items service: what a scan asks of the system
// (shell names and icons, shortcut details, file attributes, the registry),
// the caches it goes through, the pinned-application sources and the folder
// watcher. Each has a Linux implementation or a stand-in (defaults.h) and a
// fake for tests (test_fakes.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "desktop/item.h"

namespace vellomar::desktop {

// The details of a shortcut file; each field trimmed, empty when absent.
struct ShortcutMetadata {
  std::string TargetPath;
  std::string Arguments;
  std::string WorkingDirectory;
  std::string IconLocation;  // as the shortcut gives it: a path, a comma and an index
  std::string Description;

  bool operator==(const ShortcutMetadata&) const = default;
};

// What a scan knows of one folder entry.
struct FileInfo {
  std::string name;  // the entry's own name
  bool isDirectory = false;
  std::int64_t mtimeSec = 0;   // floored Unix seconds
  std::int64_t mtimeNsec = 0;  // 0..999999999
  std::int64_t size = 0;

  std::int64_t mtimeUnixNano() const { return mtimeSec * 1'000'000'000 + mtimeNsec; }
};

// What one icon is made from: the image files it is drawn from, tried in
// turn, and a key that names them with everything that changes the result
// (their modification times). Equal keys make equal icons, so a store makes
// one icon per key and shares it among all the items whose icons come from
// it.
struct IconSource {
  std::string key;
  std::vector<std::string> files;
  bool operator==(const IconSource&) const = default;
};

// Shell item names, icon sources and shortcuts.
class ShellItems {
 public:
  virtual ~ShellItems() = default;
  // The display name of a parsing name such as "::{class id}".
  virtual base::Result<std::string> ExtractShellItemDisplayName(const std::string& parsingName) = 0;
  // A 256-pixel icon as "data:image/png;base64,...".
  virtual base::Result<std::string> ExtractFileIconDataURI(const std::string& path) = 0;
  // Where the icon of a path or parsing name comes from, found without
  // drawing it.
  virtual base::Result<IconSource> FileIconSource(const std::string& /*path*/) {
    return base::Error("icon sources are not available");
  }
  // The icon of a source as the bytes of a 256 x 256 PNG.
  virtual base::Result<std::string> RenderIconPNG(const IconSource& /*source*/) {
    return base::Error("icons are not available");
  }
  virtual base::Result<ShortcutMetadata> ResolveShortcutMetadata(const std::string& path) = 0;
  // The display name of an application launcher file (a desktop entry of
  // type Application), nullopt for any other file.
  virtual std::optional<std::string> ApplicationLauncherName(const std::string& /*path*/) { return std::nullopt; }
};

struct FileAttributes {
  bool hidden = false;
  bool system = false;
};

// The hidden and system attributes of a folder entry.
class FileAttributeReader {
 public:
  virtual ~FileAttributeReader() = default;
  virtual base::Result<FileAttributes> read(const std::string& path, const std::string& name) = 0;
};

// Registry values of the current user.
class RegistryReader {
 public:
  virtual ~RegistryReader() = default;
  // The integer value under the key; nullopt when the key does not open or
  // the value is missing or no integer.
  virtual std::optional<std::int64_t> readInteger(const std::string& key, const std::string& valueName) = 0;
};

// Icons through the icon cache.
class IconCache {
 public:
  virtual ~IconCache() = default;
  // The item's icon through the cache, as the page shows it (an icon
  // address, or a data URI where there is no store); "" when there is none.
  // mtimeUnixNano nullopt means "no time".
  virtual std::string iconFor(const std::string& path, bool isDirectory,
                              std::optional<std::int64_t> mtimeUnixNano) = 0;
  // Lookup only.
  virtual std::string cachedIconFor(const std::string& path, bool isDirectory,
                                    std::optional<std::int64_t> mtimeUnixNano) = 0;
  // Drops the entries of paths that are no longer listed.
  virtual void prune(const std::vector<Item>& items) = 0;
  // Cancels a pending delayed save, waits for one already running, and
  // saves now on the caller's thread what is not saved yet.
  virtual void flush() = 0;
};

// Shortcut details through the shortcut-metadata cache.
class ShortcutCache {
 public:
  virtual ~ShortcutCache() = default;
  // Empty when the shortcut cannot be read.
  virtual ShortcutMetadata shortcutMetadataFor(const std::string& path, std::int64_t mtimeUnixNano) = 0;
  virtual void prune(const std::vector<Item>& items) = 0;
};

// Thumbnails of image items.
class Thumbnails {
 public:
  virtual ~Thumbnails() = default;
  // The "/vellomar-thumbnails/..." address, or "".
  virtual std::string thumbnailFor(const std::string& path, const FileInfo& info) = 0;
  virtual void prune(const std::vector<Item>& items) = 0;
};

// One Start application: its display name and application id (a
// desktop-file id on Linux), both trimmed.
struct StartAppEntry {
  std::string Name;
  std::string AppID;
  bool operator==(const StartAppEntry&) const = default;
};

// A pinned secondary tile of the Start layout (a web site or a sub-tile).
struct StartLayoutSecondaryTile {
  std::string TileID;
  std::string Arguments;
  std::string DisplayName;
  std::string PackagedAppID;
  std::string SmallIcon;  // PNG as Base64 or a data URI
  bool operator==(const StartLayoutSecondaryTile&) const = default;
};

// One pin of the Start layout (the application menu's favourites on Linux).
struct StartLayoutPin {
  std::string DesktopAppLink;  // a shortcut path, may hold %VARIABLE% parts
  std::string DesktopAppID;
  std::string PackagedAppID;
  std::optional<StartLayoutSecondaryTile> SecondaryTile;
  bool operator==(const StartLayoutPin&) const = default;
};

// The last results of the pinned-shell sources. Copies are deep.
struct PinnedShellState {
  std::string taskbandText;                           // lower case; searched, never shown
  std::vector<StartAppEntry> startApps;
  std::map<std::string, std::string> startAppNames;   // lower-cased AppID -> name
  std::vector<StartLayoutPin> startLayoutPins;
  std::optional<std::int64_t> refreshedAtUnixMilli;   // when the last refresh began
  bool operator==(const PinnedShellState&) const = default;
};

// The three readers of the desktop's own pins. They may take seconds and
// run only on the pinned-shell refresher task, never in a scan.
class PinnedShellSources {
 public:
  virtual ~PinnedShellSources() = default;
  // The dock's pins as lower-case searchable text; "" and no error when
  // there are none.
  virtual base::Result<std::string> loadTaskbandSearchText() = 0;
  virtual base::Result<std::vector<StartAppEntry>> loadStartAppEntries() = 0;
  virtual base::Result<std::vector<StartLayoutPin>> exportStartLayoutPins() = 0;
  // The modification time of an application's entry, for its icon; nullopt
  // when it has none.
  virtual std::optional<std::int64_t> appEntryModifiedUnixNano(const std::string& /*appID*/) { return std::nullopt; }
};

// What a service lends its pinned sources: a task it owns (stopped and
// joined by Stop; false when stopping) and its rescan.
struct PinnedRefreshHost {
  std::function<bool(std::function<void(base::StopSignal&)>)> startTask;
  std::function<void()> rescan;
};

// The pinned applications of the taskbar and the Start menu.
class PinnedSources {
 public:
  virtual ~PinnedSources() = default;
  // The items of a pinned-shortcut folder; a missing folder gives none.
  virtual base::Result<std::vector<Item>> scanPinnedApplicationDir(const std::string& folder,
                                                                   const std::string& source) = 0;
  virtual PinnedShellState pinnedShellSnapshot() = 0;
  virtual std::vector<Item> scanTaskbarPinnedAppIDItems(const PinnedShellState& state) = 0;
  virtual std::vector<Item> scanStartMenuPinnedItems(const PinnedShellState& state) = 0;
  virtual void requestPinnedShellRefresh(bool forced) = 0;
  // Called once by the service that uses these sources, before it starts.
  virtual void attach(PinnedRefreshHost /*host*/) {}
};

// What one wait of a folder watcher brought.
struct WatchBatch {
  std::vector<std::string> paths;   // changed entries (or a watched folder itself)
  std::optional<base::Error> error;  // the watcher's own error
  bool closed = false;               // the watcher ended; no more batches
};

// Reports changes of the entries directly inside each watched folder.
// add and remove may run beside a wait on another thread.
class FolderWatcher {
 public:
  virtual ~FolderWatcher() = default;
  virtual base::Status add(const std::string& folder) = 0;
  virtual void remove(const std::string& folder) = 0;
  // Waits until something happens, the deadline passes (nullopt: none) or
  // wake() is called; a batch may be empty.
  virtual WatchBatch wait(std::optional<base::TimePoint> deadline) = 0;
  // Makes the current or the next wait return at once.
  virtual void wake() = 0;
  // Called once no wait runs any more.
  virtual base::Status close() = 0;
};

using WatcherFactory = std::function<base::Result<std::unique_ptr<FolderWatcher>>(base::Clock&)>;

}  // namespace vellomar::desktop
