#include "shellitems/desktop_ports.h"

#include "desktop/icon_cache.h"
#include "desktop/pinned_sources.h"
#include "desktop/shortcut_cache.h"
#include "desktop/stand_ins.h"
#include "shellitems/linux_pinned_sources.h"
#include "shellitems/shell_items.h"

namespace vellomar::shellitems {

desktop::ServiceOptions linuxDesktopServiceOptions(const base::EnvLookup& env) {
  desktop::ServiceOptions options;
  options.env = env;
  ShellItemsOptions shellOptions;
  shellOptions.env = env;
  auto shell = std::make_shared<LinuxShellItems>(shellOptions);
  options.shell = shell;
  desktop::IconCacheOptions icons;
  icons.env = env;
  icons.shell = shell;
  options.icons = std::make_shared<desktop::PersistentIconCache>(icons);
  options.shortcuts = std::make_shared<desktop::ShortcutMetadataCache>(shell);
  options.attributes = std::make_shared<desktop::LinuxFileAttributes>();
  // The desktop's own pins, refreshed when their places change.
  desktop::ServiceFolders folders = desktop::resolveServiceFolders(env);
  folders.startStateDirs = linuxPinnedStateDirs(env);
  options.folders = std::move(folders);
  LinuxPinnedSourcesOptions sources;
  sources.env = env;
  desktop::PinnedSourcesOptions pinned;
  pinned.sources = std::make_shared<LinuxPinnedShellSources>(std::move(sources));
  pinned.icons = options.icons;
  pinned.shortcuts = options.shortcuts;
  pinned.attributes = options.attributes;
  pinned.env = env;
  options.pinned = std::make_shared<desktop::ShellPinnedSources>(std::move(pinned));
  return options;
}

}  // namespace vellomar::shellitems
