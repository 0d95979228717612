// App folders: the user's groups of launcher entries, one JSON file per
// layout in the configuration folder ("app_folders.json" for the classic
// layout, "app_folders_workspace.json" for the workspace layout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "base/result.h"

namespace vellomar {

// The largest app-folder file that is read. Earlier versions kept each
// entry's icon inline as a data address (11 to 22 KB each), so a valid file
// of a hundred entries is a few MB.
inline constexpr std::size_t kAppFoldersFileLimit = base::kLargeFileLimit;

struct AppFolderItem {
  std::string Path;         // "path": the entry's identity within its folder
  std::string Name;         // "name", omitted when empty
  std::string IconDataURI;  // "iconDataURI", omitted when empty
  bool operator==(const AppFolderItem&) const = default;
};

struct AppFolder {
  std::string ID;                      // "id", as the page made it
  std::string Name;                    // "name"
  std::string Scope;                   // "scope": "folder", "other" or "" (application folders); omitted when empty
  std::vector<std::string> ItemPaths;  // "itemPaths", omitted when empty
  std::vector<AppFolderItem> Items;    // "items", the same entries in the same order; omitted when empty
  bool operator==(const AppFolder&) const = default;
};

// Trimmed and lower-cased; "folder" and "other" as such, "application" and
// "" as ""; anything else is invalid (second = false).
std::pair<std::string, bool> normalizeAppFolderScope(std::string_view scope);

// Drops folders of an invalid scope; gathers each folder's entries (Items
// first, then ItemPaths) into an ordered set by exact trimmed path, where the
// first non-empty name and icon win; blank paths are skipped.
std::vector<AppFolder> normalizeAppFolders(const std::vector<AppFolder>& folders);

base::json::Ordered toJson(const std::vector<AppFolder>& folders);
void decode(base::json::Decoder& d, const base::json::Node& n, AppFolderItem& item);
void decode(base::json::Decoder& d, const base::json::Node& n, AppFolder& folder);
// Two-space indent; an empty list is "[]".
std::string encodeAppFolders(const std::vector<AppFolder>& folders);
base::Result<std::vector<AppFolder>> decodeAppFolders(std::string_view text);

// The app-folder files of one configuration folder. Loads and saves of a
// process run one at a time (appFoldersMu); across processes every
// read-modify-write holds the file's lock file, and every replace is atomic.
// The first load or save removes the stale temporary files of both layouts'
// files (a start in one layout would otherwise never clear the other's); a
// save over a file that does not decode keeps that file aside first.
class AppFolderStore {
 public:
  explicit AppFolderStore(base::EnvLookup env) : env_(std::move(env)) {}

  base::Result<std::vector<AppFolder>> LoadAppFolders();
  base::Result<std::vector<AppFolder>> LoadWorkspaceAppFolders();
  base::Status SaveAppFolders(const std::vector<AppFolder>& folders);
  base::Status SaveWorkspaceAppFolders(const std::vector<AppFolder>& folders);
  // The classic file's modification time in Unix ms; 0 and no error when
  // the file is missing.
  base::Result<std::int64_t> GetAppFoldersModifiedUnixMilli();

  // The layout name goes through normalizeLayoutMode.
  base::Result<std::vector<AppFolder>> loadAppFoldersForLayout(std::string_view layout);
  base::Status saveAppFoldersForLayout(std::string_view layout, const std::vector<AppFolder>& folders);
  base::Result<std::string> appFoldersFilePath(std::string_view layout);

 private:
  void removeStaleTemporariesOnce();  // under appFoldersMu_

  base::EnvLookup env_;
  std::mutex appFoldersMu_;
  bool swept_ = false;  // guarded by appFoldersMu_
};

// Replaces the file atomically (mode 0644); the caller holds the file's lock.
base::Status writeAppFoldersFile(const std::string& path, const std::vector<AppFolder>& folders);

}  // namespace vellomar
