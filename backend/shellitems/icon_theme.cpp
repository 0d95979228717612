/*
 * Resolves icon names to files by walking theme folders and keeps what it reads in four caches. A
 * lookup builds the chain of themes, tries the names in one theme after another and ends with
 * loose files in the base folders. The three public methods of the class take the mutex and drop
 * stale caches before anything else; the private ones rely on that lock and hand out pointers and
 * references into the caches, which stay valid until the next drop. Folder listings are read
 * whole, so testing for a file is a set lookup and not a disk access.
 */
#include "shellitems/icon_theme.h"

#include <dirent.h>
#include <sys/stat.h>
#include <gio/gio.h>

#include <climits>
#include <cstdlib>

#include "base/files.h"
#include "base/text.h"
#include "base/capped_file.h"
#include "xdg/key_file.h"

namespace vellomar::shellitems {

namespace {

// Theme folders change rarely; the cached indexes and listings are read
// again once they are this old, as GTK rescans its theme folders.
constexpr std::chrono::seconds kCacheLifetime(5);
// 1 MiB, used as the read limit for index.theme and for the user's settings.ini.
constexpr std::size_t kMaxIndexBytes = 1 << 20;
// The order is the preference within one folder: a .png wins over an .svg of the same name.
constexpr const char* kExtensions[] = {".png", ".svg", ".xpm"};

// A missing, non-numeric, negative or over-large value counts as not given. Size=-5 with fallback
// 0 gives 0, for instance, and the theme loader then skips that directory.
int intValue(const xdg::KeyFileGroup& group, const char* key, int fallback) {
  const auto v = group.get(key);
  if (!v) return fallback;
  const auto n = base::parseInt64Strict(base::trim(*v));
  if (!n || *n < 0 || *n > 100000) return fallback;
  return static_cast<int>(*n);
}

// Items are trimmed and empty ones dropped, so "a, ,b," gives a and b. A missing key gives an
// empty list.
std::vector<std::string> listValue(const xdg::KeyFileGroup& group, const char* key) {
  std::vector<std::string> out;
  for (const auto& part : base::split(group.get(key).value_or(""), ',')) {
    std::string item = base::trim(part);
    if (!item.empty()) out.push_back(std::move(item));
  }
  return out;
}

std::optional<std::string> gsettingsIconTheme() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return std::nullopt;
  // GSettings ends the process when asked for a schema or key that is not installed, so both are
  // looked up first. The source is GLib's own and is not released here, while the schema found is.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (schema == nullptr) return std::nullopt;
  std::optional<std::string> out;
  if (g_settings_schema_has_key(schema, "icon-theme")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar* value = g_settings_get_string(settings, "icon-theme");
    // The string is copied here, before g_free releases it. An empty setting counts as none.
    if (value != nullptr && *value != '\0') out = value;
    g_free(value);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return out;
}

}  // namespace

// The order is the search order: for the same theme folder and name, an earlier base folder wins
// over a later one, so the user's own icons come before the system's. Without HOME the two folders
// under it are left out.
std::vector<std::string> iconBaseDirs(const base::EnvLookup& env) {
  std::vector<std::string> out;
  const auto home = base::nonEmptyEnv(env, "HOME");
  if (const auto dataHome = base::nonEmptyEnv(env, "XDG_DATA_HOME")) {
    out.push_back(base::joinPath(*dataHome, "icons"));
  } else if (home) {
    out.push_back(base::joinPath(*home, ".local/share/icons"));
  }
  if (home) out.push_back(base::joinPath(*home, ".icons"));
  const std::string dataDirs = base::nonEmptyEnv(env, "XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
  for (const auto& dir : base::split(dataDirs, ':')) {
    if (!dir.empty()) out.push_back(base::joinPath(dir, "icons"));
  }
  out.push_back("/usr/share/pixmaps");
  return out;
}

std::string userIconThemeName(const base::EnvLookup& env) {
  std::optional<std::string> configHome = base::nonEmptyEnv(env, "XDG_CONFIG_HOME");
  if (!configHome) {
    if (const auto home = base::nonEmptyEnv(env, "HOME")) configHome = base::joinPath(*home, ".config");
  }
  // Each step that yields nothing falls through to the next: no configuration folder, no readable
  // file, no Settings group or an empty name all lead on to the desktop setting.
  if (configHome) {
    if (auto text = base::readCappedRegularFile(base::joinPath(*configHome, "gtk-3.0/settings.ini"), kMaxIndexBytes)) {
      const xdg::KeyFile file = xdg::parseKeyFile(*text, /*iniComments=*/true);
      if (const xdg::KeyFileGroup* settings = file.group("Settings")) {
        std::string name = base::trim(settings->get("gtk-icon-theme-name").value_or(""));
        // The length check matters for a lone quote, which is both first and last character:
        // size() - 2 would wrap around. A pair of quotes with nothing between becomes empty and is
        // passed over below.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        if (!name.empty()) return name;
      }
    }
  }
  if (auto name = gsettingsIconTheme()) return *name;
  return "Adwaita";
}

bool IconTheme::Directory::matches(int want) const {
  // Directories for scaled displays never count as an exact fit. They can still be chosen as the
  // nearest one through distance(), which works in scaled pixels.
  if (scale != 1) return false;
  switch (type) {
    case Type::Fixed: return size == want;
    case Type::Scalable: return minSize <= want && want <= maxSize;
    // With Size 48 and Threshold 2, wanted sizes from 46 to 50 match.
    case Type::Threshold: return size - threshold <= want && want <= size + threshold;
  }
  return false;
}

// Gives how many pixels the wanted size lies outside the directory's range, 0 inside it. A Fixed
// directory of size 24 at scale 2 is at distance 0 from 48; a Threshold one of size 32 with
// threshold 2 at scale 1 is 48 - 34 = 14 away.
int IconTheme::Directory::distance(int want) const {
  switch (type) {
    case Type::Fixed: return std::abs(size * scale - want);
    case Type::Scalable:
      if (want < minSize * scale) return minSize * scale - want;
      if (want > maxSize * scale) return want - maxSize * scale;
      return 0;
    case Type::Threshold:
      if (want < (size - threshold) * scale) return (size - threshold) * scale - want;
      if (want > (size + threshold) * scale) return want - (size + threshold) * scale;
      return 0;
  }
  // INT_MAX never beats the starting value in lookupInTheme, so such a directory is not picked.
  return INT_MAX;
}

IconTheme::IconTheme(std::string themeName, std::vector<std::string> baseDirs)
    : themeName_(std::move(themeName)), baseDirs_(std::move(baseDirs)) {}

// Call with mu_ held and before taking a pointer or reference from the caches, since clearing them
// invalidates both. Age counts from the last drop, not the last use. The four caches go together,
// so a found path does not outlive the listing it came from.
void IconTheme::dropStaleCaches() {
  const auto now = std::chrono::steady_clock::now();
  if (now - loadedAt_ < kCacheLifetime) return;
  themes_.clear();
  listings_.clear();
  found_.clear();
  stamps_.clear();
  loadedAt_ = now;
  ++generation_;
}

const IconTheme::Theme* IconTheme::theme(const std::string& name) {
  // An empty entry records that the theme was not found, which saves searching the base folders
  // again until the caches are dropped.
  if (const auto it = themes_.find(name); it != themes_.end()) return it->second ? &*it->second : nullptr;
  std::optional<Theme> loaded;
  // A theme name is one folder name.
  if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") {
    // The first base folder with a usable index.theme describes the theme and later ones are not
    // merged in. The icons themselves are still looked for under all base folders.
    for (const auto& base : baseDirs_) {
      auto text = base::readCappedRegularFile(base::joinPath(base::joinPath(base, name), "index.theme"), kMaxIndexBytes);
      if (!text) continue;
      const xdg::KeyFile file = xdg::parseKeyFile(*text);
      const xdg::KeyFileGroup* header = file.group("Icon Theme");
      if (header == nullptr) continue;
      Theme t;
      t.name = name;
      t.parents = listValue(*header, "Inherits");
      std::vector<std::string> dirs = listValue(*header, "Directories");
      for (auto& scaled : listValue(*header, "ScaledDirectories")) dirs.push_back(std::move(scaled));
      for (const auto& dirName : dirs) {
        const xdg::KeyFileGroup* group = file.group(dirName);
        if (group == nullptr) continue;
        Directory d;
        d.path = dirName;
        d.size = intValue(*group, "Size", 0);
        if (d.size <= 0) continue;
        // At least 1, because a scale of 0 would turn the ranges in distance() into 0.
        d.scale = std::max(intValue(*group, "Scale", 1), 1);
        // Both limits default to the size, so a Scalable directory that names no range matches its
        // own size only.
        d.minSize = intValue(*group, "MinSize", d.size);
        d.maxSize = intValue(*group, "MaxSize", d.size);
        d.threshold = intValue(*group, "Threshold", 2);
        const std::string type = group->get("Type").value_or("Threshold");
        d.type = type == "Fixed" ? Directory::Type::Fixed
                 : type == "Scalable" ? Directory::Type::Scalable
                                      : Directory::Type::Threshold;
        t.directories.push_back(std::move(d));
      }
      loaded = std::move(t);
      break;
    }
  }
  auto [it, inserted] = themes_.emplace(name, std::move(loaded));
  (void)inserted;
  // The pointer goes to the map's own entry. Map nodes do not move on insertion, so chain() can
  // collect several such pointers while more themes load.
  return it->second ? &*it->second : nullptr;
}

std::vector<const IconTheme::Theme*> IconTheme::chain() {
  std::vector<const Theme*> out;
  std::set<std::string> seen;
  // Depth first: a theme, then each parent with its own parents; after the
  // user's theme come Adwaita, gnome and hicolor with theirs, as GTK 3
  // searches them for any theme.
  std::vector<std::string> stack{"hicolor", "gnome", "Adwaita", themeName_};
  while (!stack.empty() && out.size() < 32) {
    const std::string name = stack.back();
    stack.pop_back();
    // A name is handled once, which ends cycles of themes that inherit from each other and avoids
    // repeated work on shared parents.
    if (!seen.insert(name).second) continue;
    const Theme* t = theme(name);
    if (t == nullptr) continue;
    out.push_back(t);
    // Pushed in reverse, so the first parent is popped first. If the user's theme inherits B and
    // C, and B inherits D, the order is the theme, B, D, C, then Adwaita.
    for (auto it = t->parents.rbegin(); it != t->parents.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

const std::set<std::string>& IconTheme::listing(const std::string& dir) {
  if (const auto it = listings_.find(dir); it != listings_.end()) return it->second;
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(d)) names.insert(entry->d_name);
    ::closedir(d);
  }
  // A folder that cannot be opened is remembered as an empty set, so the many theme folders absent
  // from a given base folder cost one attempt per cache period.
  return listings_.emplace(dir, std::move(names)).first->second;
}

std::optional<std::string> IconTheme::findInDir(const std::string& dir, const std::string& name) {
  const auto& names = listing(dir);
  for (const char* ext : kExtensions) {
    const std::string file = name + ext;
    if (names.count(file) != 0) return base::joinPath(dir, file);
  }
  return std::nullopt;
}

// Exact fits are kept apart by directory type, not by file extension: Fixed and Threshold matches
// share one slot and go before Scalable ones. For size 48, a Fixed 48 directory wins even if a
// Scalable one covering 48 is listed earlier.
std::optional<std::string> IconTheme::lookupInTheme(const Theme& t, const std::string& name, int size) {
  std::optional<std::string> exactRaster, exactScalable, closest;
  int closestDistance = INT_MAX;
  for (const auto& dir : t.directories) {
    for (const auto& base : baseDirs_) {
      const auto file = findInDir(base::joinPath(base::joinPath(base, t.name), dir.path), name);
      if (!file) continue;
      if (dir.matches(size)) {
        auto& slot = dir.type == Directory::Type::Scalable ? exactScalable : exactRaster;
        if (!slot) slot = file;
      } else if (const int d = dir.distance(size); d < closestDistance) {
        // The comparison is strict, so of two directories equally far away the one listed first
        // stays.
        closestDistance = d;
        closest = file;
      }
      // Leaves only the loop over base folders: the first one holding the file speaks for this
      // directory, and the next directory is still examined.
      break;
    }
  }
  if (exactRaster) return exactRaster;
  if (exactScalable) return exactScalable;
  return closest;
}

std::optional<std::string> IconTheme::lookup(const std::vector<std::string>& names, int size) {
  std::lock_guard<std::mutex> lock(mu_);
  dropStaleCaches();
  // A desktop asks for the same few names over and over.
  std::string key = std::to_string(size);
  for (const auto& name : names) {
    // The zero byte keeps lists apart that would otherwise join to the same text, such as "ab" and
    // "a" followed by "b".
    key += '\0';
    key += name;
  }
  if (const auto it = found_.find(key); it != found_.end()) return it->second;
  auto file = lookupUncached(names, size);
  // A failed lookup is stored as well, so an icon installed later can go unnoticed until the
  // caches are dropped.
  found_.emplace(std::move(key), file);
  return file;
}

std::uint64_t IconTheme::generation() {
  std::lock_guard<std::mutex> lock(mu_);
  // Dropping first lets the number advance even when no lookup has been made in the meantime.
  dropStaleCaches();
  return generation_;
}

std::string IconTheme::fileStamp(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  dropStaleCaches();
  if (const auto it = stamps_.find(path); it != stamps_.end()) return it->second;
  struct stat st{};
  std::string stamp;
  if (::stat(path.c_str(), &st) == 0) {
    // A file changed 2 s and 5 ns after the epoch with 10 bytes gives "2000000005 10". stat
    // follows symbolic links, so the stamp is that of the target.
    stamp = std::to_string(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec) + " " +
            std::to_string(static_cast<std::int64_t>(st.st_size));
  }
  stamps_.emplace(path, stamp);
  return stamp;
}

std::optional<std::string> IconTheme::lookupUncached(const std::vector<std::string>& names, int size) {
  // Names become part of a path, so a slash or a dot name, which could lead to another folder, is
  // skipped while the remaining names are still tried.
  auto valid = [](const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
  };
  // Themes are the outer loop, so a general name found in the user's theme is taken before a more
  // specific one that only a parent has.
  for (const Theme* t : chain()) {
    for (const auto& name : names) {
      if (!valid(name)) continue;
      if (auto file = lookupInTheme(*t, name, size)) return file;
    }
  }
  for (const auto& name : names) {
    if (!valid(name)) continue;
    for (const auto& base : baseDirs_) {
      if (auto file = findInDir(base, name)) return file;
    }
  }
  return std::nullopt;
}

}  // namespace vellomar::shellitems
