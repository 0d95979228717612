/*
 * Collects a Linux desktop's applications and pins from desktop entries, GSettings and the
 * configuration files of Plasma and Whisker Menu. The constructor settles the environment,
 * application folders, settings reader, locales and desktop names once, and the loading methods
 * read the files again at each call. Application entries are first merged by id across the folders
 * and then filtered by entryShown. The dock and menu methods each append ids parsed from
 * configuration files to a GSettings list, and a source that can't be read adds no ids instead of
 * failing the call.
 */
#include "shellitems/linux_pinned_sources.h"

#include <dirent.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "base/files.h"
#include "base/folders.h"
#include "base/text.h"
#include "desktop/pinned_items.h"
#include "base/capped_file.h"
#include "xdg/desktop_entry.h"
#include "xdg/key_file.h"
#include "shellitems/shortcut_files.h"
#include "xdg/virtual_items.h"

namespace vellomar::shellitems {

namespace {

// The top folder is depth 0, so eight levels below it are still read. Links to folders are
// followed, and this limit is what ends a link that leads back to its own parent.
constexpr int kMaxEntryDepth = 8;
// 4 << 20 is 4,194,304 bytes, or 4 MiB.
constexpr std::size_t kMaxConfigBytes = std::size_t{4} << 20;

// Only the exact word counts once blanks are trimmed: a missing value, "1" and "True" all read as
// false.
bool isTrue(const std::optional<std::string>& value) { return value && base::trim(*value) == "true"; }

// Blank parts are dropped, so the usual closing separator does no harm: "X-Cinnamon;GNOME;" gives
// two names. A missing value gives an empty list.
std::vector<std::string> listValue(const std::optional<std::string>& value, char sep) {
  std::vector<std::string> out;
  if (!value) return out;
  for (const std::string& part : base::split(*value, sep)) {
    std::string t = base::trim(part);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Every *.desktop under dir, as (desktop-file id, path).
void collectEntries(const std::string& dir, const std::string& relative, int depth,
                    std::map<std::string, std::string>& out, std::set<std::string>& seenHere) {
  if (depth > kMaxEntryDepth) return;
  // The pointer closes the folder on each way out of the function, including the end of a
  // recursive call.
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    // Besides hidden files this skips "." and "..", which would otherwise be entered as
    // subfolders.
    if (name.empty() || name[0] == '.') continue;
    const std::string path = base::joinPath(dir, name);
    // The path relative to the top folder is carried along because the id is made from it, not
    // from the file name alone.
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat st{};
    // stat follows links, so a linked entry counts like a plain file, and a dangling link fails
    // here and is skipped.
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collectEntries(path, rel, depth + 1, out, seenHere);
    } else if (S_ISREG(st.st_mode) && base::endsWith(name, ".desktop")) {
      // Different files in one folder can share an id: "kde/foo.desktop" and "kde-foo.desktop"
      // both become "kde-foo.desktop". The one that readdir delivers first is then kept.
      const std::string id = desktopFileId(rel);
      // The first folder that has an id wins; within it, the first found.
      if (out.count(id) == 0 && seenHere.insert(id).second) out[id] = path;
    }
  }
}

bool onPath(const std::string& program, const base::EnvLookup& env) {
  // A name with a slash is a path and is tested as it stands, without a search through PATH.
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  for (const std::string& dir : base::split(base::nonEmptyEnv(env, "PATH").value_or("/usr/bin:/bin"), ':')) {
    if (dir.empty()) continue;
    const std::string candidate = base::joinPath(dir, program);
    struct stat st{};
    // The regular-file test is needed because X_OK also succeeds on a folder that may be entered.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

// A failed read gives an empty text, so the parsers treat an unreadable file like one without
// favourites.
std::string readConfig(const std::string& path) {
  auto text = base::readCappedRegularFile(path, kMaxConfigBytes);
  return text ? *text : "";
}

// An empty result means that there is no configuration folder. Callers test for it before they
// join a file name to it.
std::string configHome(const base::EnvLookup& env) {
  auto dir = base::userConfigDir(env);
  return dir ? *dir : "";
}

bool plasmaRunning(const base::EnvLookup& env) {
  // The variable is a colon-separated list, so one matching part is enough, in upper or lower
  // case.
  for (const std::string& name : base::split(base::nonEmptyEnv(env, "XDG_CURRENT_DESKTOP").value_or(""), ':')) {
    if (base::equalFold(base::trim(name), "KDE")) return true;
  }
  return false;
}

// The favourites of Whisker Menu's panel rc files, in file-name order.
std::vector<std::string> whiskerFavorites(const std::string& configDir) {
  std::vector<std::string> out;
  const std::string dir = base::joinPath(configDir, "xfce4/panel");
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
  if (!listing) return out;
  std::vector<std::string> files;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (base::startsWith(name, "whiskermenu-") && base::endsWith(name, ".rc")) files.push_back(name);
  }
  // readdir promises no order, and sorting keeps the favourites in the same order from one read to
  // the next. The comparison is by text, so "whiskermenu-10.rc" comes before "whiskermenu-2.rc".
  std::sort(files.begin(), files.end());
  for (const std::string& name : files) {
    // Whisker's rc keeps its keys without a group header, which the key
    // file reader would drop: the lines are read directly.
    for (const std::string& line : base::split(readConfig(base::joinPath(dir, name)), '\n')) {
      const std::string t = base::trim(line);
      if (base::startsWith(t, "favorites=")) {
        // 10 is the length of "favorites=".
        for (const std::string& id : listValue(t.substr(10), ',')) out.push_back(id);
      }
    }
  }
  return out;
}

}  // namespace

std::string desktopFileId(const std::string& relativePath) {
  std::string id = relativePath;
  std::replace(id.begin(), id.end(), '/', '-');
  return id;
}

// Group headers are ignored, so the launchers of several panels run together in file order, with
// duplicates kept.
std::vector<std::string> plasmaLauncherIds(const std::string& appletsText) {
  std::vector<std::string> out;
  for (const std::string& line : base::split(appletsText, '\n')) {
    const std::string t = base::trim(line);
    if (!base::startsWith(t, "launchers=")) continue;
    for (const std::string& launcher : listValue(t.substr(10), ',')) {
      if (base::startsWith(launcher, "applications:")) {
        out.push_back(launcher.substr(13));
      } else if (base::startsWith(launcher, "file://") && base::endsWith(launcher, ".desktop")) {
        out.push_back(base::baseName(launcher));
      }
    }
  }
  return out;
}

StringListSetting gsettingsStringList(const std::string& schemaDir) {
  // The folder name is captured by copy, so the returned function may outlive the caller's string.
  // The schema is looked up again at each call.
  return [schemaDir](const std::string& schemaId, const std::string& key) -> std::optional<std::vector<std::string>> {
    GSettingsSchemaSource* source = nullptr;
    if (schemaDir.empty()) {
      source = g_settings_schema_source_get_default();
      // The default source is borrowed while the one made from a folder is owned. Taking a
      // reference here lets the single unref below fit both.
      if (source != nullptr) g_settings_schema_source_ref(source);
    } else {
      // No parent source is given, so a schema installed on the machine is not found through this
      // folder.
      source = g_settings_schema_source_new_from_directory(schemaDir.c_str(), nullptr, FALSE, nullptr);
    }
    if (source == nullptr) return std::nullopt;
    // TRUE also searches the parent sources, over which the default source is spread. The schema
    // found holds its own reference, so the source can be released at once.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE);
    g_settings_schema_source_unref(source);
    if (schema == nullptr) return std::nullopt;
    std::optional<std::vector<std::string>> out;
    // GLib aborts the process when asked for a key that the schema lacks, so its presence is
    // tested first.
    if (g_settings_schema_has_key(schema, key.c_str())) {
      GSettingsSchemaKey* k = g_settings_schema_get_key(schema, key.c_str());
      // g_settings_get_strv requires a string array, so a key of another type is left as nullopt.
      const bool strv = g_variant_type_equal(g_settings_schema_key_get_value_type(k), G_VARIANT_TYPE_STRING_ARRAY);
      g_settings_schema_key_unref(k);
      if (strv) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar** values = g_settings_get_strv(settings, key.c_str());
        // The list is created before the loop so that an empty array gives an empty list, which
        // differs from nullopt.
        out.emplace();
        for (gchar** v = values; v != nullptr && *v != nullptr; ++v) out->emplace_back(*v);
        g_strfreev(values);
        g_object_unref(settings);
      }
    }
    g_settings_schema_unref(schema);
    return out;
  };
}

// Members are initialised in the order of their declaration. env_ has to stay first, because the
// default application folders and the locales are read from it.
LinuxPinnedShellSources::LinuxPinnedShellSources(LinuxPinnedSourcesOptions options)
    : env_(options.env ? std::move(options.env) : base::processEnv()),
      applicationDirs_(options.applicationDirs.empty() ? xdg::applicationDirs(env_) : std::move(options.applicationDirs)),
      settings_(options.settings ? std::move(options.settings) : gsettingsStringList()),
      locales_(xdg::messageLocales(env_)) {
  for (const std::string& name : base::split(base::nonEmptyEnv(env_, "XDG_CURRENT_DESKTOP").value_or(""), ':')) {
    if (!base::trim(name).empty()) currentDesktops_.push_back(base::trim(name));
  }
}

bool LinuxPinnedShellSources::entryShown(const xdg::KeyFileGroup& entry) const {
  if (base::trim(entry.get("Type").value_or("")) != "Application") return false;
  if (isTrue(entry.get("Hidden")) || isTrue(entry.get("NoDisplay"))) return false;
  auto listed = [this](const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      // Names are compared with exact case, unlike in plasmaRunning.
      if (std::find(currentDesktops_.begin(), currentDesktops_.end(), n) != currentDesktops_.end()) return true;
    }
    return false;
  };
  // An OnlyShowIn that is present but empty matches no desktop and hides the entry.
  // "X-Cinnamon;GNOME;" shows it under GNOME and hides it under KDE.
  if (const auto only = entry.get("OnlyShowIn"); only && !listed(listValue(only, ';'))) return false;
  if (const auto notShown = entry.get("NotShowIn"); notShown && listed(listValue(notShown, ';'))) return false;
  if (const auto tryExec = entry.get("TryExec")) {
    const std::string program = xdg::unescapeDesktopString(base::trim(*tryExec));
    // An empty TryExec asks for nothing and doesn't hide the entry.
    if (!program.empty() && !onPath(program, env_)) return false;
  }
  return true;
}

base::Result<std::vector<desktop::StartAppEntry>> LinuxPinnedShellSources::loadStartAppEntries() {
  std::map<std::string, std::string> entries;  // id order
  for (const std::string& dir : applicationDirs_) {
    // The folders run from highest to lowest precedence, and an id already in entries is not
    // replaced by a later one.
    std::set<std::string> seenHere;
    collectEntries(dir, "", 0, entries, seenHere);
  }
  std::vector<desktop::StartAppEntry> out;
  for (const auto& [id, path] : entries) {
    auto text = base::readCappedRegularFile(path, kMaxShortcutBytes);
    if (!text) continue;
    const xdg::KeyFile file = xdg::parseKeyFile(*text);
    const xdg::KeyFileGroup* entry = file.group("Desktop Entry");
    // Filtering comes after the merge on purpose of precedence: an entry with Hidden=true in an
    // earlier folder still owns its id, and so also hides a visible copy in a later folder.
    // Filtering while collecting would bring that copy back.
    if (entry == nullptr || !entryShown(*entry)) continue;
    const std::string name = base::trim(xdg::localizedValue(*entry, "Name", locales_).value_or(""));
    if (desktop::isPlaceholderDisplayName(name)) continue;
    out.push_back({name, id});
  }
  return out;
}

base::Result<std::string> LinuxPinnedShellSources::loadTaskbandSearchText() {
  std::vector<std::string> ids;
  // Both docks are read whichever desktop is running, GNOME's favourites first.
  if (auto gnome = settings_("org.gnome.shell", "favorite-apps")) ids = *gnome;
  const std::string config = configHome(env_);
  if (!config.empty()) {
    for (std::string& id : plasmaLauncherIds(readConfig(base::joinPath(config, "plasma-org.kde.plasma.desktop-appletsrc")))) {
      ids.push_back(std::move(id));
    }
  }
  // The text is lower-cased, so ids must be lower-cased before they are looked for in it.
  // "org.gnome.Terminal.desktop" and "firefox.desktop" become two lines, the first starting
  // "org.gnome.terminal".
  return base::toLower(base::join(ids, "\n"));
}

base::Result<std::vector<desktop::StartLayoutPin>> LinuxPinnedShellSources::exportStartLayoutPins() {
  std::vector<std::string> ids;
  if (auto cinnamon = settings_("org.cinnamon", "favorite-apps")) ids = *cinnamon;
  const std::string config = configHome(env_);
  if (!config.empty()) {
    for (std::string& id : whiskerFavorites(config)) ids.push_back(std::move(id));
  }
  std::vector<desktop::StartLayoutPin> pins;
  for (const std::string& id : ids) {
    desktop::StartLayoutPin pin;
    pin.DesktopAppID = id;
    pins.push_back(std::move(pin));
  }
  // The ids keep their case up to here. Repeats between Cinnamon's and Whisker's lists are left to
  // the normalising step.
  return desktop::normalizeStartLayoutPins(pins);
}

std::optional<std::int64_t> LinuxPinnedShellSources::appEntryModifiedUnixNano(const std::string& appID) {
  const auto path = xdg::findApplicationEntry(applicationDirs_, appID);
  if (!path) return std::nullopt;
  struct stat st{};
  if (::stat(path->c_str(), &st) != 0) return std::nullopt;
  // The seconds are widened before the multiplication, so it is done in 64 bits. 2 s and 5 ns give
  // 2,000,000,005.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::vector<std::string> linuxPinnedStateDirs(const base::EnvLookup& env) {
  std::vector<std::string> dirs = xdg::applicationDirs(env);
  const std::string config = configHome(env);
  if (!config.empty()) {
    dirs.push_back(base::joinPath(config, "dconf"));
    dirs.push_back(base::joinPath(config, "xfce4/panel"));
    // Plasma's applets file lies directly in the configuration folder. Other programs write there
    // too, so watching it on other desktops would cause needless reads.
    if (plasmaRunning(env)) dirs.push_back(config);
  }
  return dirs;
}

}  // namespace vellomar::shellitems
