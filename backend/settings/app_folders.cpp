/*
 * Keeps the user's app folders in one JSON file for each layout. A load decodes the text,
 * normalises the list and writes it back only when that changed its encoded form. A save
 * normalises the list, sets aside a file that does not decode and then replaces the file. Both
 * take the store's mutex first, run the one-time sweep of temporary files next and only then take
 * the file's lock, which they hold until they return. The functions outside the store keep no
 * state between calls.
 */
#include "settings/app_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "settings/settings_normalize.h"
#include "settings/settings_paths.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/log.h"
#include "base/text.h"

namespace vellomar {

namespace {

namespace json = base::json;

// The path is written even when empty, the other two keys only when they have text, so an entry of
// "/b" without name or icon becomes {"path": "/b"}.
json::Ordered itemJson(const AppFolderItem& item) {
  json::Ordered out = json::Ordered::object();
  out["path"] = item.Path;
  if (!item.Name.empty()) out["name"] = item.Name;
  if (!item.IconDataURI.empty()) out["iconDataURI"] = item.IconDataURI;
  return out;
}

// The order of the assignments is the order of the keys in the file, and loads compare encoded
// text, so moving a line here changes what is written.
json::Ordered folderJson(const AppFolder& folder) {
  json::Ordered out = json::Ordered::object();
  out["id"] = folder.ID;
  out["name"] = folder.Name;
  if (!folder.Scope.empty()) out["scope"] = folder.Scope;
  if (!folder.ItemPaths.empty()) out["itemPaths"] = folder.ItemPaths;
  if (!folder.Items.empty()) {
    json::Ordered items = json::Ordered::array();
    for (const AppFolderItem& item : folder.Items) items.push_back(itemJson(item));
    out["items"] = std::move(items);
  }
  return out;
}

// The ordered set of a folder's entries, keyed by exact trimmed path.
void addEntry(std::vector<AppFolderItem>& entries, std::string_view path, std::string_view name,
              std::string_view icon) {
  // Only the surrounding blanks go: case still counts, so "/apps/editor.desktop" and
  // "/apps/Editor.desktop" stay two entries.
  std::string key = base::trim(path);
  if (key.empty()) return;
  auto it = std::find_if(entries.begin(), entries.end(), [&](const AppFolderItem& e) { return e.Path == key; });
  if (it == entries.end()) {
    entries.push_back(AppFolderItem{std::move(key), "", ""});
    // push_back may move the vector's storage, which would leave the old iterator dangling, so it
    // is taken anew.
    it = entries.end() - 1;
  }
  // Fills gaps only. After ("Editor", no icon), a second entry of the same path with ("Second
  // name", "data:x") leaves "Editor" and adds "data:x".
  if (it->Name.empty()) it->Name = base::trim(name);
  if (it->IconDataURI.empty()) it->IconDataURI = base::trim(icon);
}

// A save never replaces a file that does not decode without keeping it: it
// stays beside the new one as "<file>.corrupt-<unix ms>". A missing file,
// or one the save cannot replace anyway (a folder), keeps nothing.
base::Status keepUndecodableFile(const std::string& path) {
  auto text = base::readFile(path, kAppFoldersFileLimit);
  std::optional<std::string> raw;
  if (text) {
    if (decodeAppFolders(*text)) return base::okStatus();
    // The bytes already read are handed on; for a file refused unread, raw stays unset and the
    // helper has only the path to work with.
    raw = std::move(*text);
  } else if (!base::isRefusedFile(text.error())) {
    return base::okStatus();
  }
  const std::string kept = path + ".corrupt-" + base::formatInt(base::systemClock().unixMillis());
  // An error here ends the save before the old file is replaced, so the only copy is not lost.
  if (auto st = base::keepUnreadableFile(path, kept, raw); !st) {
    return base::Error::wrap("keep undecodable app folders file: %w", st.error());
  }
  base::log::info("app folders file did not decode; kept it as " + kept);
  return base::okStatus();
}

}  // namespace

void decode(base::json::Decoder& d, const base::json::Node& n, AppFolderItem& item) {
  base::json::decodeFields(d, n,
                     {
                         {"path", [&](base::json::Decoder& dd, const base::json::Node& v) { base::json::decode(dd, v, item.Path); }},
                         {"name", [&](base::json::Decoder& dd, const base::json::Node& v) { base::json::decode(dd, v, item.Name); }},
                         {"iconDataURI",
                          [&](base::json::Decoder& dd, const base::json::Node& v) { base::json::decode(dd, v, item.IconDataURI); }},
                     },
                     "main.AppFolderItem");
}

// The "items" value is decoded element by element through the AppFolderItem overload above.
void decode(base::json::Decoder& d, const base::json::Node& n, AppFolder& folder) {
  base::json::decodeFields(d, n,
                     {
                         {"id", [&](base::json::Decoder& dd, const base::json::Node& v) { base::json::decode(dd, v, folder.ID); }},
                         {"name", [&](base::json::Decoder& dd, const base::json::Node& v) { base::json::decode(dd, v, folder.Name); }},
                         {"scope", [&](base::json::Decoder& dd, const base::json::Node& v) { base::json::decode(dd, v, folder.Scope); }},
                         {"itemPaths",
                          [&](base::json::Decoder& dd, const base::json::Node& v) { base::json::decode(dd, v, folder.ItemPaths); }},
                         {"items", [&](base::json::Decoder& dd, const base::json::Node& v) { base::json::decode(dd, v, folder.Items); }},
                     },
                     "main.AppFolder");
}

// An application scope and an invalid one both give "", so callers must look at the flag and not
// at the string.
std::pair<std::string, bool> normalizeAppFolderScope(std::string_view scope) {
  std::string s = base::toLower(base::trimView(scope));
  if (s == "folder" || s == "other") return {s, true};
  if (s == "application" || s.empty()) return {"", true};
  return {"", false};
}

std::vector<AppFolder> normalizeAppFolders(const std::vector<AppFolder>& folders) {
  std::vector<AppFolder> out;
  for (const AppFolder& folder : folders) {
    auto [scope, valid] = normalizeAppFolderScope(folder.Scope);
    // The folder goes with all its entries; the next write of the list no longer holds it.
    if (!valid) continue;
    std::vector<AppFolderItem> entries;
    // Items go in first and so set the order; ItemPaths can only append paths not seen yet. Items
    // [/b] with ItemPaths [/a, /b] give /b, /a.
    for (const AppFolderItem& item : folder.Items) addEntry(entries, item.Path, item.Name, item.IconDataURI);
    for (const std::string& path : folder.ItemPaths) addEntry(entries, path, "", "");
    AppFolder normalized{folder.ID, folder.Name, std::move(scope), {}, std::move(entries)};
    // Rebuilt from the finished set, so both lists name the same paths in the same order and a
    // second pass changes nothing.
    for (const AppFolderItem& e : normalized.Items) normalized.ItemPaths.push_back(e.Path);
    out.push_back(std::move(normalized));
  }
  return out;
}

json::Ordered toJson(const std::vector<AppFolder>& folders) {
  json::Ordered out = json::Ordered::array();
  for (const AppFolder& folder : folders) out.push_back(folderJson(folder));
  return out;
}

std::string encodeAppFolders(const std::vector<AppFolder>& folders) { return json::encode(toJson(folders), 2); }

base::Result<std::vector<AppFolder>> decodeAppFolders(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return parsed.error();
  std::vector<AppFolder> folders;
  json::Decoder d;
  json::decode(d, *parsed, folders);
  // decode reports through d and not by a return value, so d is asked before the list, which may
  // be half filled, is handed out.
  if (!d.ok()) return *d.error();
  return folders;
}

base::Status writeAppFoldersFile(const std::string& path, const std::vector<AppFolder>& folders) {
  return base::writeFileAtomic(path, encodeAppFolders(folders), 0644);
}

base::Result<std::string> AppFolderStore::appFoldersFilePath(std::string_view layout) {
  auto dir = appConfigDir(env_);
  if (!dir) return dir.error();
  // Whatever does not normalise to "workspace" shares the classic file.
  const char* name = normalizeLayoutMode(layout) == "workspace" ? "app_folders_workspace.json" : "app_folders.json";
  return base::joinPath(*dir, name);
}

void AppFolderStore::removeStaleTemporariesOnce() {
  if (swept_) return;
  // Set before the work, so a file whose lock fails below is not tried again by this store's
  // sweep.
  swept_ = true;
  // Each file's leftovers under that file's lock, one lock at a time.
  for (const char* layout : {"classic", "workspace"}) {
    auto path = appFoldersFilePath(layout);
    if (!path) continue;
    // The lock ends with each round of the loop, so none is left when the caller goes on to take
    // its own.
    auto lock = base::FileLock::acquire(*path);
    if (!lock) {
      base::log::warn("failed to lock " + *path + " to remove stale temporary files: " + lock.error().text());
      continue;
    }
    base::removeStaleTempFiles(*path);
  }
}

base::Result<std::vector<AppFolder>> AppFolderStore::loadAppFoldersForLayout(std::string_view layout) {
  std::lock_guard<std::mutex> guard(appFoldersMu_);
  removeStaleTemporariesOnce();
  auto path = appFoldersFilePath(layout);
  if (!path) return path.error();
  // The write-back below is a read-modify-write: the lock spans it whole.
  auto lock = base::FileLock::acquire(*path);
  if (!lock) return lock.error();
  // Runs on each load, not just the first. With the lock held no other load or save of this file
  // is midway through a write, so a temporary file found now is a leftover.
  base::removeStaleTempFiles(*path);
  auto text = base::readFile(*path, kAppFoldersFileLimit);
  if (!text) {
    // A missing file is a normal first start: the caller gets an empty list and no file is
    // created.
    if (text.error().hasErrno(ENOENT)) return std::vector<AppFolder>{};
    if (base::isRefusedFile(text.error())) base::log::warn("failed to read app folders: " + text.error().text());
    return text.error();
  }
  auto read = decodeAppFolders(*text);
  // Returns before the write-back, so the text that failed to decode stays on disk as it was.
  if (!read) return read.error();
  std::vector<AppFolder> normalized = normalizeAppFolders(*read);
  // Compared in their encoded form, so an absent list equals an empty one.
  if (encodeAppFolders(normalized) != encodeAppFolders(*read)) {
    // A failed write-back fails the whole load, although the list itself was read.
    if (auto st = writeAppFoldersFile(*path, normalized); !st) return st.error();
  }
  return normalized;
}

base::Status AppFolderStore::saveAppFoldersForLayout(std::string_view layout, const std::vector<AppFolder>& folders) {
  std::lock_guard<std::mutex> guard(appFoldersMu_);
  removeStaleTemporariesOnce();
  const std::vector<AppFolder> normalized = normalizeAppFolders(folders);
  auto path = appFoldersFilePath(layout);
  if (!path) return path.error();
  auto lock = base::FileLock::acquire(*path);
  if (!lock) return lock.error();
  // Must run under the lock and before the write, since it reads the file that the next line
  // replaces.
  if (auto st = keepUndecodableFile(*path); !st) return st.error();
  return writeAppFoldersFile(*path, normalized);
}

base::Result<std::vector<AppFolder>> AppFolderStore::LoadAppFolders() { return loadAppFoldersForLayout("classic"); }

base::Result<std::vector<AppFolder>> AppFolderStore::LoadWorkspaceAppFolders() {
  return loadAppFoldersForLayout("workspace");
}

base::Status AppFolderStore::SaveAppFolders(const std::vector<AppFolder>& folders) {
  return saveAppFoldersForLayout("classic", folders);
}

base::Status AppFolderStore::SaveWorkspaceAppFolders(const std::vector<AppFolder>& folders) {
  return saveAppFoldersForLayout("workspace", folders);
}

// Takes the mutex but no file lock: a single stat changes nothing, and replaces are atomic.
base::Result<std::int64_t> AppFolderStore::GetAppFoldersModifiedUnixMilli() {
  std::lock_guard<std::mutex> guard(appFoldersMu_);
  auto path = appFoldersFilePath("classic");
  if (!path) return path.error();
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) {
    if (errno == ENOENT) return std::int64_t{0};
    return base::Error::wrap("stat " + *path + ": %w", base::Error::fromErrno(errno));
  }
  // Parts of a millisecond are cut off: 5 s and 999,999,999 ns give 5999.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace vellomar
