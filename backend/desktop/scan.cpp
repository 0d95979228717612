// The scan: every root folder, the shell's built-in desktop icons and the
// pinned applications, de-duplicated and sorted.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/files.h"
#include "base/text.h"
#include "desktop/classify.h"
#include "desktop/order.h"
#include "desktop/service.h"

namespace vellomar::desktop {

namespace {

// The shell's built-in desktop icons that can appear as items, as the
// registry names them, and whether each shows when the registry is silent.
struct VirtualDesktopItem {
  const char* classId;
  bool shownByDefault;
};

constexpr VirtualDesktopItem kVirtualDesktopItems[] = {
    {"{645FF040-5081-101B-9F08-00AA002F954E}", true},   // Recycle Bin
    {"{20D04FE0-3AEA-1069-A2D8-08002B30309D}", false},  // This PC
    {"{5399E694-6CE5-4D6C-8FCE-1D8870FDCBA0}", false},  // Control Panel
    {"{F02C1A0D-BE21-4350-88B0-7367FC96EF3C}", false},  // Network
    {"{59031a47-3f72-44a7-89c5-5595fe6b30ee}", false},  // the user's own files
};

constexpr const char* kHideDesktopIconsKeys[] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\NewStartPanel",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\ClassicStartMenu",
};

// The entry names of a folder in byte order (readdir gives no order, and
// the C library's sorting follows the locale).
base::Result<std::vector<std::string>> listFolder(const std::string& folder, int& dirFd, DIR*& dir) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Error::fromErrno(errno);
  dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int e = errno;
    ::close(fd);
    return base::Error::fromErrno(e);
  }
  dirFd = fd;
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return base::Error::fromErrno(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A first scan longer than this sends what it has so far, then again after
// twice as long each time (a page takes a while over a crowded list, and
// the whole one should not wait behind its parts); checked every few files.
constexpr base::Duration kPartialListInterval = std::chrono::seconds(1);
constexpr std::size_t kFilesBetweenProgress = 64;

}  // namespace

base::Result<std::vector<Item>> Service::scanItems() {
  std::vector<std::pair<std::string, const char*>> roots = {{folders_.userDesktop, kSourceUser},
                                                            {folders_.publicDesktop, kSourcePublic}};
  {
    std::shared_lock<std::shared_mutex> lock(mu_);
    for (const std::string& folder : customRoots_) roots.emplace_back(folder, kSourceCustom);
  }
  std::vector<std::string> failures;
  std::vector<Item> items;
  auto append = [&items](std::vector<Item>&& more) {
    if (items.empty()) {
      items = std::move(more);  // the first folder's list, as it is
      return;
    }
    items.insert(items.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  {
    // Only a first scan sends parts: a rescan leaves the list there is
    // until it ends.
    std::shared_lock<std::shared_mutex> lock(mu_);
    nextPartialAt_.reset();
    if (!listPublished_) nextPartialAt_ = clock_.now() + kPartialListInterval;
  }
  partialInterval_ = kPartialListInterval;
  const auto progress = [this, &items](const std::vector<Item>& current) { publishPartialList(items, current); };
  for (const auto& [folder, source] : roots) {
    if (stopping_) return base::Error("desktop service is stopped");
    auto scanned = scanDesktopDir(folder, source, progress);
    if (!scanned) {
      failures.push_back(scanned.error().text());
      continue;
    }
    append(std::move(scanned.value()));
  }
  append(scanVirtualDesktopItems());
  const std::pair<const std::string*, const char*> pinnedFolders[] = {
      {&folders_.taskbarPinned, kSourceTaskbarPinned}, {&folders_.startMenuPinned, kSourceStartPinned}};
  for (const auto& [folder, source] : pinnedFolders) {
    auto scanned = pinned_->scanPinnedApplicationDir(*folder, source);
    if (!scanned) {
      failures.push_back(scanned.error().text());
      continue;
    }
    append(std::move(scanned.value()));
  }
  const PinnedShellState state = pinned_->pinnedShellSnapshot();
  append(pinned_->scanTaskbarPinnedAppIDItems(state));
  append(pinned_->scanStartMenuPinnedItems(state));

  items = dedupeApplicationItems(std::move(items));
  sortItems(items);
  if (!failures.empty() && items.empty()) return base::Error(base::join(failures, "\n"));
  return items;
}

base::Result<std::vector<Item>> Service::scanDesktopDir(const std::string& folder, const std::string& source,
                                                       const std::function<void(const std::vector<Item>&)>& progress) {
  if (folder.empty()) return std::vector<Item>{};
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::vector<Item>{};
    return base::Error::wrap("stat desktop path " + folder + ": %w", base::Error::fromErrno(errno));
  }
  int dirFd = -1;
  DIR* dir = nullptr;
  auto names = listFolder(folder, dirFd, dir);
  struct DirCloser {
    DIR*& d;
    ~DirCloser() {
      if (d != nullptr) ::closedir(d);
    }
  } closer{dir};
  if (!names) return base::Error::wrap("read desktop path " + folder + ": %w", names.error());

  std::vector<Item> items;
  items.reserve(names->size());
  for (const std::string& name : *names) {
    // A crowded folder takes a while: a stopping service ends it between files.
    if (stopping_) return base::Error("desktop service is stopped");
    const std::string path = base::joinPath(folder, name);
    const auto skip = shouldSkipPath(path, name, *attributes_);
    if (!skip || *skip) continue;
    struct stat est{};
    if (::fstatat(dirFd, name.c_str(), &est, 0) != 0) continue;
    items.push_back(completeFileItem(path, source, fileInfoFromStat(name, est)));
    if (progress && items.size() % kFilesBetweenProgress == 0) progress(items);
  }
  return items;
}

void Service::publishPartialList(const std::vector<Item>& earlier, const std::vector<Item>& current) {
  if (stopping_ || !nextPartialAt_ || clock_.now() < *nextPartialAt_) return;
  partialInterval_ *= 2;
  nextPartialAt_ = clock_.now() + partialInterval_;
  std::vector<Item> soFar;
  soFar.reserve(earlier.size() + current.size());
  soFar.insert(soFar.end(), earlier.begin(), earlier.end());
  soFar.insert(soFar.end(), current.begin(), current.end());
  sortItems(soFar);
  desktop::Snapshot copy;
  ChangeCallback callback;
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    snapshot_.Items = std::move(soFar);
    snapshot_.Ready = false;  // not the whole list: nothing is pruned or reconciled against it
    copy = snapshot_;
    callback = onChange_;
  }
  if (callback && !stopping_) callback(copy);
}

Item Service::completeFileItem(const std::string& path, const std::string& source, const FileInfo& info) {
  Item item = buildItem(path, source, info);
  item.Kind = classifyKind(item);
  item.Category = classifyCategory(item);
  // An application's launcher file is a shortcut of that application:
  // listed as an application under the launcher's own name.
  if (!info.isDirectory && item.Extension == ".desktop") {
    if (auto name = shell_->ApplicationLauncherName(path)) {
      if (!base::trimView(*name).empty()) item.Name = base::trim(*name);
      item.Kind = kKindApplication;
      item.Category = kCategoryApplication;
    }
  }
  populateClassifierText(item, info.mtimeUnixNano(), *shortcuts_);
  item.IconDataURI = icons_->iconFor(path, info.isDirectory, info.mtimeUnixNano());
  if (item.Category == kCategoryImage) item.ThumbnailURI = thumbnails_->thumbnailFor(path, info);
  return item;
}

std::vector<Item> Service::scanVirtualDesktopItems() {
  // These icons are asked for "now", so they are extracted at every scan
  // and never kept in the icon cache.
  const std::int64_t nowUnixNano = clock_.unixMillis() * 1'000'000;
  std::vector<Item> items;
  for (const VirtualDesktopItem& row : kVirtualDesktopItems) {
    bool shown = row.shownByDefault;
    for (const char* key : kHideDesktopIconsKeys) {
      if (auto value = registry_->readInteger(key, row.classId)) shown = *value == 0;
    }
    if (!shown) continue;
    const std::string path = std::string("::") + row.classId;
    std::string name;
    if (auto displayName = shell_->ExtractShellItemDisplayName(path)) name = base::trim(*displayName);
    if (name.empty()) name = row.classId;
    Item item = buildVirtualApplicationItem(path, name, "", kSourceUser);
    item.IconDataURI = icons_->iconFor(path, false, nowUnixNano);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace vellomar::desktop
