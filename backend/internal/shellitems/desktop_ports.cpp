/*
 * Wires the Linux shell items into the desktop service's options. One shared shell instance serves
 * the options, the icon cache and the shortcut cache, so all three work on the same object; the
 * environment lookup is passed along too.
 */
#include "shellitems/desktop_ports.h"

#include "desktop/icon_cache.h"
#include "desktop/shortcut_cache.h"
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
  return options;
}

}  // namespace vellomar::shellitems
