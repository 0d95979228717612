// The shortcut-metadata cache: shortcut details by path and modification
// time, in memory only. A shortcut that cannot be read is not stored, so it
// is read again at every scan.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/item.h"
#include "desktop/ports.h"

namespace vellomar::desktop {

class ShortcutMetadataCache final : public ShortcutCache {
 public:
  explicit ShortcutMetadataCache(std::shared_ptr<ShellItems> shell) : shell_(std::move(shell)) {}

  ShortcutMetadata shortcutMetadataFor(const std::string& path, std::int64_t mtimeUnixNano) override;
  // Keeps only the listed items with the extension ".lnk" or ".url".
  void prune(const std::vector<Item>& items) override;
  std::size_t size() const;

 private:
  struct Entry {
    std::int64_t mtimeUnixNano = 0;
    ShortcutMetadata metadata;
  };
  std::shared_ptr<ShellItems> shell_;
  mutable std::mutex shortcutMu_;
  std::map<std::string, Entry> shortcuts_;
};

}  // namespace vellomar::desktop
