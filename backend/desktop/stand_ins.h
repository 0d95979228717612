// The ports a service uses when its owner gives none: the Linux file
// attributes and registry, and plain stand-ins for the shell items, the
// caches, thumbnails and pinned applications until those are built.
#pragma once

#include <memory>

#include "desktop/ports.h"

namespace vellomar::desktop {

// Linux has no hidden or system attribute: a name that begins with "." is
// hidden, nothing is a system file, and reading costs no system call.
class LinuxFileAttributes final : public FileAttributeReader {
 public:
  base::Result<FileAttributes> read(const std::string& path, const std::string& name) override;
};

// Linux has no registry: no key opens, so every reader's default applies.
class EmptyRegistry final : public RegistryReader {
 public:
  std::optional<std::int64_t> readInteger(const std::string& key, const std::string& valueName) override;
};

// No shell: names, icons and shortcut details are unavailable.
class UnavailableShellItems final : public ShellItems {
 public:
  base::Result<std::string> ExtractShellItemDisplayName(const std::string& parsingName) override;
  base::Result<std::string> ExtractFileIconDataURI(const std::string& path) override;
  base::Result<ShortcutMetadata> ResolveShortcutMetadata(const std::string& path) override;
};

// Icons straight from the shell on every lookup; nothing is kept or saved.
class UncachedIcons final : public IconCache {
 public:
  explicit UncachedIcons(std::shared_ptr<ShellItems> shell) : shell_(std::move(shell)) {}
  std::string iconFor(const std::string& path, bool isDirectory, std::optional<std::int64_t> mtimeUnixNano) override;
  std::string cachedIconFor(const std::string& path, bool isDirectory,
                            std::optional<std::int64_t> mtimeUnixNano) override;
  void prune(const std::vector<Item>& items) override;
  void flush() override;

 private:
  std::shared_ptr<ShellItems> shell_;
};

// Shortcut details straight from the shell on every lookup.
class UncachedShortcuts final : public ShortcutCache {
 public:
  explicit UncachedShortcuts(std::shared_ptr<ShellItems> shell) : shell_(std::move(shell)) {}
  ShortcutMetadata shortcutMetadataFor(const std::string& path, std::int64_t mtimeUnixNano) override;
  void prune(const std::vector<Item>& items) override;

 private:
  std::shared_ptr<ShellItems> shell_;
};

class NoThumbnails final : public Thumbnails {
 public:
  std::string thumbnailFor(const std::string& path, const FileInfo& info) override;
  void prune(const std::vector<Item>& items) override;
};

// Nothing is pinned: the pinned folders do not exist on Linux.
class NoPinnedSources final : public PinnedSources {
 public:
  base::Result<std::vector<Item>> scanPinnedApplicationDir(const std::string& folder,
                                                           const std::string& source) override;
  PinnedShellState pinnedShellSnapshot() override;
  std::vector<Item> scanTaskbarPinnedAppIDItems(const PinnedShellState& state) override;
  std::vector<Item> scanStartMenuPinnedItems(const PinnedShellState& state) override;
  void requestPinnedShellRefresh(bool forced) override;
};

}  // namespace vellomar::desktop
