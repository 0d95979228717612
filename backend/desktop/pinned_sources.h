// The pinned applications of the desktop: the pinned-shortcut folders, and
// the pinned-shell state (the dock's pins, the applications list and the
// menu's pins), kept in memory and in pinned-shell-cache.json and
// refreshed on a task of the service at most every 90 s unless forced.
//
// pinnedShellMu_ guards the state and the refresh flags and is held only
// to copy or store them; the readers and the rescans run outside it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "desktop/pinned_items.h"
#include "desktop/ports.h"

namespace vellomar::desktop {

struct PinnedSourcesOptions {
  std::shared_ptr<PinnedShellSources> sources;  // required
  std::shared_ptr<IconCache> icons;
  std::shared_ptr<ShortcutCache> shortcuts;
  std::shared_ptr<FileAttributeReader> attributes;
  base::EnvLookup env;
  base::Clock* clock = nullptr;
  // The cache file; empty: pinnedShellCachePath(env), "-": none.
  std::string cachePath;
};

class ShellPinnedSources final : public PinnedSources {
 public:
  explicit ShellPinnedSources(PinnedSourcesOptions options);

  base::Result<std::vector<Item>> scanPinnedApplicationDir(const std::string& folder,
                                                           const std::string& source) override;
  PinnedShellState pinnedShellSnapshot() override;
  std::vector<Item> scanTaskbarPinnedAppIDItems(const PinnedShellState& state) override;
  std::vector<Item> scanStartMenuPinnedItems(const PinnedShellState& state) override;
  // Dropped while a refresh runs (a forced one is noted and the running
  // refresh goes round once more) and, unless forced, within 90 s of the
  // last refresh; a refresh time in the future counts as expired.
  void requestPinnedShellRefresh(bool forced) override;
  void attach(PinnedRefreshHost host) override;

  // The refresher's body (run on the host's task).
  void refreshPinnedShellCache();

 private:
  // Stores and saves a partial result (the refresh goes on) and rescans.
  void updatePinnedShellCache(bool rescan, const PinnedShellState& state);

  std::shared_ptr<PinnedShellSources> sources_;
  std::shared_ptr<IconCache> icons_;
  std::shared_ptr<ShortcutCache> shortcuts_;
  std::shared_ptr<FileAttributeReader> attributes_;
  base::Clock& clock_;
  std::string cachePath_;
  PinnedItemContext context_;
  PinnedRefreshHost host_;

  std::mutex pinnedShellMu_;
  PinnedShellState state_;
  bool refreshing_ = false;
  bool rerun_ = false;
};

}  // namespace vellomar::desktop
