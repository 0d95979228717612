/*
 * Wires the desktop-items service to its Linux ports. linuxDesktopServiceOptions makes one shell
 * object for the service and its shortcut cache, then hands the same icon store, shortcut cache
 * and attributes to the pinned sources, so service and pins work on shared objects. An icon store
 * built by linuxIconStore gets a shell object of its own.
 */
#include "shellitems/desktop_ports.h"

#include "desktop/pinned_sources.h"
#include "desktop/shortcut_cache.h"
#include "desktop/stand_ins.h"
#include "shellitems/linux_pinned_sources.h"
#include "shellitems/shell_items.h"

namespace vellomar::shellitems {

namespace {

std::shared_ptr<LinuxShellItems> linuxShellItems(const base::EnvLookup& env) {
  ShellItemsOptions shellOptions;
  shellOptions.env = env;
  return std::make_shared<LinuxShellItems>(shellOptions);
}

}  // namespace

std::shared_ptr<desktop::IconStore> linuxIconStore(const base::EnvLookup& env,
                                                   std::vector<std::string> referencingFiles) {
  desktop::IconStoreOptions icons;
  icons.env = env;
  icons.shell = linuxShellItems(env);
  icons.referencingFiles = std::move(referencingFiles);
  return std::make_shared<desktop::IconStore>(std::move(icons));
}

desktop::ServiceOptions linuxDesktopServiceOptions(const base::EnvLookup& env,
                                                   std::shared_ptr<desktop::IconStore> icons) {
  desktop::ServiceOptions options;
  options.env = env;
  auto shell = linuxShellItems(env);
  options.shell = shell;
  // A store passed in is moved from, so the code below must use options.icons, not icons. The
  // store made for null has no referencing files.
  options.icons = icons ? std::move(icons) : linuxIconStore(env);
  options.shortcuts = std::make_shared<desktop::ShortcutMetadataCache>(shell);
  options.attributes = std::make_shared<desktop::LinuxFileAttributes>();
  // The desktop's own pins, refreshed when their places change.
  desktop::ServiceFolders folders = desktop::resolveServiceFolders(env);
  // Set before folders is moved into options; afterwards the local copy must not be used.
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
