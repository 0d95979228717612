// The freedesktop icon theme, looked up from its folders: the theme's
// index.theme (directories with Size, Scale, Type, MinSize, MaxSize and
// Threshold; Inherits), its parents, then Adwaita, gnome and hicolor with
// their parents, then unthemed icons in the base folders. These are the folders and rules GTK's icon theme
// uses; reading them directly lets a scan resolve icons on its own thread,
// where GTK may not be called.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/env.h"

namespace vellomar::shellitems {

// $XDG_DATA_HOME/icons (else ~/.local/share/icons), ~/.icons, icons under
// each $XDG_DATA_DIRS entry (else /usr/local/share and /usr/share), and
// /usr/share/pixmaps, in that order.
std::vector<std::string> iconBaseDirs(const base::EnvLookup& env);

// The icon theme the user chose: gtk-icon-theme-name of
// $XDG_CONFIG_HOME/gtk-3.0/settings.ini, else the desktop's
// org.gnome.desktop.interface icon-theme setting, else "Adwaita".
std::string userIconThemeName(const base::EnvLookup& env);

class IconTheme {
 public:
  IconTheme(std::string themeName, std::vector<std::string> baseDirs);

  // The file of the first of the names (most specific first) that the theme
  // chain has, at the size that fits best: a raster image at exactly the
  // size, else a scalable one, else the nearest size. Within one theme the
  // names are tried in turn before its parents are. Unthemed icons in the
  // base folders come last.
  std::optional<std::string> lookup(const std::vector<std::string>& names, int size);

  // "<modification time in ns> <size>" of a file ("" when it cannot be
  // read), remembered as long as the listings are: what a source key needs
  // of each file an icon is drawn from.
  std::string fileStamp(const std::string& path);
  // Counts the times the caches were read again: what was found under one
  // number holds while the number stays.
  std::uint64_t generation();

 private:
  struct Directory {
    enum class Type { Fixed, Scalable, Threshold };
    std::string path;  // relative to the theme folder
    Type type = Type::Threshold;
    int size = 0;
    int minSize = 0;
    int maxSize = 0;
    int threshold = 2;
    int scale = 1;
    bool matches(int want) const;
    int distance(int want) const;
  };
  struct Theme {
    std::string name;
    std::vector<Directory> directories;
    std::vector<std::string> parents;
  };

  const Theme* theme(const std::string& name);
  std::vector<const Theme*> chain();
  const std::set<std::string>& listing(const std::string& dir);
  std::optional<std::string> findInDir(const std::string& dir, const std::string& name);
  std::optional<std::string> lookupInTheme(const Theme& theme, const std::string& name, int size);
  std::optional<std::string> lookupUncached(const std::vector<std::string>& names, int size);
  void dropStaleCaches();

  const std::string themeName_;
  const std::vector<std::string> baseDirs_;
  std::mutex mu_;
  std::chrono::steady_clock::time_point loadedAt_{};
  std::uint64_t generation_ = 0;
  std::map<std::string, std::optional<Theme>> themes_;
  std::map<std::string, std::set<std::string>> listings_;
  std::map<std::string, std::optional<std::string>> found_;  // size and names -> file
  std::map<std::string, std::string> stamps_;                // file -> its stamp
};

}  // namespace vellomar::shellitems
