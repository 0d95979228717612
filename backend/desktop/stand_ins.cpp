/*
 * Gives a service working ports where the real sources do not exist. Lookups answer with an error,
 * an empty value or an empty list, and prune, flush and refresh requests do nothing. The two
 * uncached classes pass each lookup to their shell and turn its error into an empty result, so
 * callers see a missing icon or empty details and no failure.
 */
#include "desktop/stand_ins.h"

namespace vellomar::desktop {

base::Result<FileAttributes> LinuxFileAttributes::read(const std::string& /*path*/, const std::string& name) {
  FileAttributes attrs;
  // The empty name is ruled out before its first character is read; ".git" is hidden, "a.txt" is
  // not.
  attrs.hidden = !name.empty() && name[0] == '.';
  return attrs;
}

std::optional<std::int64_t> EmptyRegistry::readInteger(const std::string& /*key*/, const std::string& /*valueName*/) {
  return std::nullopt;
}

base::Result<std::string> UnavailableShellItems::ExtractShellItemDisplayName(const std::string& /*parsingName*/) {
  return base::Error("shell item names are not available");
}

base::Result<std::string> UnavailableShellItems::ExtractFileIconDataURI(const std::string& /*path*/) {
  return base::Error("file icons are not available");
}

base::Result<ShortcutMetadata> UnavailableShellItems::ResolveShortcutMetadata(const std::string& /*path*/) {
  return base::Error("shortcut metadata is not available");
}

std::string UncachedIcons::iconFor(const std::string& path, bool /*isDirectory*/,
                                   std::optional<std::int64_t> /*mtimeUnixNano*/) {
  // Here shell_ is used without a null check, so the owner must pass a shell.
  auto icon = shell_->ExtractFileIconDataURI(path);
  return icon ? *icon : "";
}

std::string UncachedIcons::cachedIconFor(const std::string& /*path*/, bool /*isDirectory*/,
                                         std::optional<std::int64_t> /*mtimeUnixNano*/) {
  // Nothing is kept between lookups, so there is never a cached icon to return.
  return "";
}

void UncachedIcons::prune(const std::vector<Item>& /*items*/) {}

void UncachedIcons::flush() {}

ShortcutMetadata UncachedShortcuts::shortcutMetadataFor(const std::string& path, std::int64_t /*mtimeUnixNano*/) {
  if (path.empty()) return {};
  auto metadata = shell_->ResolveShortcutMetadata(path);
  return metadata ? *metadata : ShortcutMetadata{};
}

void UncachedShortcuts::prune(const std::vector<Item>& /*items*/) {}

std::string NoThumbnails::thumbnailFor(const std::string& /*path*/, const FileInfo& /*info*/) { return ""; }

void NoThumbnails::prune(const std::vector<Item>& /*items*/) {}

base::Result<std::vector<Item>> NoPinnedSources::scanPinnedApplicationDir(const std::string& /*folder*/,
                                                                         const std::string& /*source*/) {
  // An empty list counts as success; an error would make the folder look unreadable.
  return std::vector<Item>{};
}

PinnedShellState NoPinnedSources::pinnedShellSnapshot() { return {}; }

std::vector<Item> NoPinnedSources::scanTaskbarPinnedAppIDItems(const PinnedShellState& /*state*/) { return {}; }

std::vector<Item> NoPinnedSources::scanStartMenuPinnedItems(const PinnedShellState& /*state*/) { return {}; }

void NoPinnedSources::requestPinnedShellRefresh(bool /*forced*/) {}

}  // namespace vellomar::desktop
