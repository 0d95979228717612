/*
 * Keeps shortcut details by path and reuses them while the modification time is the same; prune,
 * given a list of items, drops the rest.
 */
#include "desktop/shortcut_cache.h"

#include <set>
#include <string_view>

namespace vellomar::desktop {

ShortcutMetadata ShortcutMetadataCache::shortcutMetadataFor(const std::string& path, std::int64_t mtimeUnixNano) {
  if (path.empty()) return {};
  {
    std::lock_guard<std::mutex> lock(shortcutMu_);
    const auto it = shortcuts_.find(path);
    if (it != shortcuts_.end() && it->second.mtimeUnixNano == mtimeUnixNano) return it->second.metadata;
  }
  // The lock is not held while the shell reads, so lookups of other paths go on; two threads may
  // read one path, and the later store wins.
  auto read = shell_ ? shell_->ResolveShortcutMetadata(path) : base::Result<ShortcutMetadata>(base::Error("no shell"));
  if (!read) return {};
  std::lock_guard<std::mutex> lock(shortcutMu_);
  shortcuts_[path] = Entry{mtimeUnixNano, *read};
  return *read;
}

void ShortcutMetadataCache::prune(const std::vector<Item>& items) {
  // Views into items, valid because items outlives this set.
  std::set<std::string_view> listed;
  for (const auto& item : items) {
    if (item.Extension == ".lnk" || item.Extension == ".url") listed.insert(item.Path);
  }
  std::lock_guard<std::mutex> lock(shortcutMu_);
  for (auto it = shortcuts_.begin(); it != shortcuts_.end();) {
    it = listed.count(it->first) == 0 ? shortcuts_.erase(it) : std::next(it);
  }
}

std::size_t ShortcutMetadataCache::size() const {
  std::lock_guard<std::mutex> lock(shortcutMu_);
  return shortcuts_.size();
}

}  // namespace vellomar::desktop
