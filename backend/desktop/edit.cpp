// Creating, renaming, deleting and opening desktop items.
#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"
#include "base/text.h"
#include "desktop/create.h"
#include "desktop/service.h"

namespace vellomar::desktop {

// Kind and desktop path are checked before the disk is touched. The returned item is built from a
// stat of the new entry, so the caller has it without waiting for the rescan. Each failure returns
// before refreshInBackground and therefore starts none.
base::Result<Item> Service::Create(const std::string& kind, const std::string& name) {
  const std::optional<CreateSpec> spec = createDesktopItemSpecFor(kind);
  if (!spec) return base::Error("unsupported desktop item kind " + base::quote(kind));
  const std::string desktop = base::trim(folders_.userDesktop);
  if (desktop.empty()) return base::Error("user desktop path is unavailable");
  base::Status prepared = base::mkdirAll(desktop, 0755);
  if (!prepared.ok()) return base::Error::wrap("prepare desktop: %w", prepared.error());

  std::string baseName = sanitizeCreatedItemBaseName(name);
  if (baseName.empty()) baseName = spec->defaultName;
  const std::string& ext = spec->extension;
  // Removes an extension the user typed, in any letter case, because the kind's own is added
  // later; otherwise "Report.DOCX" would become "Report.DOCX.docx".
  if (!ext.empty() && baseName.size() >= ext.size() &&
      base::asciiLower(baseName.substr(baseName.size() - ext.size())) == ext) {
    baseName.resize(baseName.size() - ext.size());
  }
  // Cleaned again because the cut can expose a blank or dot: "Plan .txt" leaves "Plan ", which
  // becomes "Plan".
  baseName = sanitizeCreatedItemBaseName(baseName);
  if (baseName.empty()) baseName = spec->defaultName;

  auto path = nextAvailableDesktopItemPath(desktop, baseName, ext);
  if (!path.ok()) return path.error();
  // Must stay between the search and the creation, so that a hook can take the name that was just
  // found free.
  if (beforeCreateItem_) beforeCreateItem_(*path);
  base::Status made = createDesktopItemAt(*spec, *path, clock_.unixMillis() / 1000);
  if (!made.ok()) return base::Error::wrap("create desktop item: %w", made.error());

  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) {
    return base::Error::wrap("stat created desktop item: %w",
                             base::Error("stat " + *path + ": " + base::errnoText(errno)));
  }
  FileInfo info;
  info.name = base::baseName(*path);
  info.isDirectory = S_ISDIR(st.st_mode);
  info.mtimeSec = st.st_mtim.tv_sec;
  info.mtimeNsec = st.st_mtim.tv_nsec;
  info.size = st.st_size;
  Item item = completeFileItem(*path, "user", info);
  refreshInBackground();
  return item;
}

// The extension is restored before the name is checked, so the check sees the final name while the
// error quotes what the caller typed.
base::Status Service::Rename(const std::string& path, const std::string& newName) {
  if (base::trim(path).empty() || base::trim(newName).empty()) {
    return base::Error("rename desktop item: empty path or name");
  }
  const std::string name = renamedItemName(path, newName);
  // The name must stay in the item's folder.
  if (!isSinglePathComponent(name)) return base::Error("rename desktop item: invalid name " + base::quote(newName));
  const std::string target = base::joinPath(base::dirName(path), name);
  // An unchanged name succeeds without a rescan; renameNoReplace would find the item itself and
  // report the name as taken.
  if (target == path) return base::okStatus();
  base::Status renamed = renameNoReplace(path, target);
  if (!renamed.ok()) return renamed;
  refreshInBackground();
  return base::okStatus();
}

// Moves the item to the recycle bin and passes a failure on as it came. Only a successful move
// starts a rescan.
base::Status Service::Delete(const std::string& path) {
  if (base::trim(path).empty()) return base::Error("delete desktop item: empty path");
  base::Status recycled = fileActions_->MoveToRecycleBin(path);
  if (!recycled.ok()) return recycled;
  refreshInBackground();
  return base::okStatus();
}

// Passes the path on unchecked and starts no rescan, unlike the editing methods above.
base::Status Service::Open(const std::string& path) { return fileActions_->OpenPath(path); }

base::Status Service::OpenAsAdmin(const std::string& path) { return fileActions_->OpenPathAsAdmin(path); }

}  // namespace vellomar::desktop
