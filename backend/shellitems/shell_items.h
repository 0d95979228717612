// Shell item names, file icons and shortcut details on Linux.
//
// What stands in for the Windows shell here: a file's icon comes from its
// GIO content type (themed icon names, specific to generic) resolved in the
// user's freedesktop icon theme, in place of the system image list and the
// shell item image factory; the built-in desktop icons ("::{class id}")
// come from a table of this program with freedesktop icon names; Start-menu
// applications ("shell:AppsFolder\<id>") are XDG application entries; and
// shortcuts are read by our own readers of .lnk, .url and .desktop files in
// place of WScript.Shell. Nothing here logs or keeps state beyond the icon
// theme's caches, so any thread may call at any time.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/result.h"
#include "desktop/ports.h"
#include "shellitems/icon_image.h"
#include "shellitems/icon_theme.h"

namespace vellomar::xdg {
struct ClassIdItem;
}  // namespace vellomar::xdg

namespace vellomar::shellitems {

// The themed names of a content type's icon (most specific first), or the
// file of a file icon.
struct ContentIcon {
  std::vector<std::string> names;
  std::string file;
};

struct ShellItemsOptions {
  base::EnvLookup env;                        // default: the process environment
  std::string iconThemeName;                  // default: the user's theme
  std::vector<std::string> iconBaseDirs;      // default: from env
  std::vector<std::string> applicationDirs;   // default: from env
};

class LinuxShellItems final : public desktop::ShellItems {
 public:
  explicit LinuxShellItems(ShellItemsOptions options = {});

  // "empty parsing name" for a blank name; a built-in icon's name in the
  // user's language, an application's localised Name, a file's display name.
  base::Result<std::string> ExtractShellItemDisplayName(const std::string& parsingName) override;
  // "shell:AppsFolder\..." and "::{..." (any letter case) take the shell
  // item route; everything else is a file or folder.
  base::Result<std::string> ExtractFileIconDataURI(const std::string& path) override;
  // The same routes, up to the image files the icon is drawn from: the
  // icon a launcher names, else its content type's themed icon (or the
  // icon file GIO gives), each followed by the generic icon. The key names
  // each file with its modification time and size.
  base::Result<desktop::IconSource> FileIconSource(const std::string& path) override;
  // The first of the source's files that decodes, drawn into 256 x 256 and
  // normalised, as PNG.
  base::Result<std::string> RenderIconPNG(const desktop::IconSource& source) override;
  // .lnk, .url and .desktop files.
  base::Result<desktop::ShortcutMetadata> ResolveShortcutMetadata(const std::string& path) override;
  // The localised Name of a .desktop file of Type=Application.
  std::optional<std::string> ApplicationLauncherName(const std::string& path) override;

  // The icon of a shell item; falls back to ExtractFileIconDataURIFromPath.
  base::Result<std::string> extractShellItemIconDataURI(const std::string& parsingName);
  // The icon of the path's content type.
  base::Result<std::string> ExtractFileIconDataURIFromPath(const std::string& path);

 private:
  std::optional<std::string> nameContentType(const std::string& path);
  ContentIcon typeIcon(const std::string& type);
  base::Result<ContentIcon> contentTypeIcon(const std::string& path);
  base::Result<desktop::IconSource> sourceOf(base::Result<std::vector<std::string>> files);
  base::Result<std::vector<std::string>> shellItemFiles(const std::string& parsingName);
  base::Result<std::vector<std::string>> fileRouteFiles(const std::string& path, bool entryIcons);
  // The theme's file of the first name found, else of the first fallback
  // name found, then the generic icon's file.
  void filesFromNames(const std::vector<std::string>& names, const std::vector<std::string>& fallbackNames,
                      std::vector<std::string>& files);
  void filesFromEntryValue(const std::string& iconValue, const std::vector<std::string>& fallbackNames,
                           std::vector<std::string>& files);
  base::Result<std::string> dataURIOf(base::Result<std::vector<std::string>> files);
  std::vector<std::string> classIdIconNames(const xdg::ClassIdItem& item) const;

  base::EnvLookup env_;
  std::vector<std::string> locales_;
  std::vector<std::string> applicationDirs_;
  std::unique_ptr<IconTheme> theme_;
  std::mutex typeIconsMu_;
  std::map<std::string, ContentIcon> typeIcons_;  // content type -> its icon
  // content type -> its source, while the theme's caches of that generation hold
  std::map<std::string, std::pair<std::uint64_t, desktop::IconSource>> typeSources_;
};

// The PNG data URI of a decoded icon: drawn into 256 x 256 and normalised.
base::Result<std::string> iconDataURI(const Image& icon);

}  // namespace vellomar::shellitems
