// What stands in on Linux for the shell's pins: the visible XDG
// application entries as the Start applications (desktop-file ids as
// AppIDs, localised names), the dock's favourites as the Taskband text
// (GNOME-family shells' "favorite-apps", KDE Plasma's task-manager
// "launchers="), and the application menu's favourites as the Start layout
// pins (Cinnamon's "favorite-apps", Xfce Whisker Menu's "favorites=").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/env.h"
#include "desktop/ports.h"
#include "xdg/key_file.h"

namespace vellomar::shellitems {

// The string list of a GSettings key; nullopt when the schema is not
// installed or lacks the key (never aborting, as g_settings_new would).
using StringListSetting =
    std::function<std::optional<std::vector<std::string>>(const std::string& schema, const std::string& key)>;

// GSettings through the schemas of schemaDir (empty: the default source).
StringListSetting gsettingsStringList(const std::string& schemaDir = "");

struct LinuxPinnedSourcesOptions {
  base::EnvLookup env;                      // default: the process environment
  std::vector<std::string> applicationDirs;  // default: from env
  StringListSetting settings;                // default: gsettingsStringList()
};

// The desktop-file id of a file under an applications folder
// ("kde/foo.desktop" -> "kde-foo.desktop").
std::string desktopFileId(const std::string& relativePath);

// The dock ids of a Plasma applets file's "launchers=" values.
std::vector<std::string> plasmaLauncherIds(const std::string& appletsText);

class LinuxPinnedShellSources final : public desktop::PinnedShellSources {
 public:
  explicit LinuxPinnedShellSources(LinuxPinnedSourcesOptions options = {});

  base::Result<std::string> loadTaskbandSearchText() override;
  base::Result<std::vector<desktop::StartAppEntry>> loadStartAppEntries() override;
  base::Result<std::vector<desktop::StartLayoutPin>> exportStartLayoutPins() override;
  std::optional<std::int64_t> appEntryModifiedUnixNano(const std::string& appID) override;

 private:
  bool entryShown(const xdg::KeyFileGroup& entry) const;

  base::EnvLookup env_;
  std::vector<std::string> applicationDirs_;
  StringListSetting settings_;
  std::vector<std::string> locales_;
  std::vector<std::string> currentDesktops_;
};

// The places whose changes make the pins be read again: the applications
// folders, $XDG_CONFIG_HOME/dconf and xfce4/panel, and $XDG_CONFIG_HOME
// itself when KDE Plasma is the running desktop.
std::vector<std::string> linuxPinnedStateDirs(const base::EnvLookup& env);

}  // namespace vellomar::shellitems
