/*
 * Answers what a shell item is called, which image files can draw its icon, and what a shortcut
 * points to. An icon request first becomes an ordered list of candidate files, taken from a class
 * id, an application entry, a launcher's own Icon key or the GIO content type. That list is then
 * either turned into a keyed source or drawn at once, using the first candidate that decodes. The
 * per-type caches are shared between threads under one mutex, while locales, directories and the
 * theme object are set up once in the constructor.
 */
#include "shellitems/shell_items.h"

#include <dirent.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <cstring>

#include "base/files.h"
#include "base/text.h"
#include "base/capped_file.h"
#include "xdg/desktop_entry.h"
#include "xdg/key_file.h"
#include "shellitems/pixbuf_icon.h"
#include "shellitems/png_codec.h"
#include "shellitems/shortcut_files.h"
#include "xdg/virtual_items.h"
#include "shellitems/wrap_error.h"

namespace vellomar::shellitems {

namespace {

// Tried only when none of an item's own names is found in any theme of the
// chain: a generic name of the user's theme must not hide a specific icon
// that only hicolor has.
const std::vector<std::string> kGenericIconNames = {"application-x-generic", "text-x-generic", "unknown"};
// Used when an application entry has no Icon, its icon name is not in the theme, or as the spare
// behind an icon given by path.
const std::vector<std::string> kApplicationIconNames = {"application-x-executable", "application-x-generic"};

// The themed names of a GIcon, most specific first; a file icon gives its path.
void collectIconNames(GIcon* icon, std::vector<std::string>& names, std::string& file) {
  // An emblemed icon only wraps another one, so the names come from the inner icon. That pointer
  // is borrowed and is not released here.
  if (G_IS_EMBLEMED_ICON(icon)) icon = g_emblemed_icon_get_icon(G_EMBLEMED_ICON(icon));
  if (G_IS_THEMED_ICON(icon)) {
    for (const gchar* const* n = g_themed_icon_get_names(G_THEMED_ICON(icon)); n != nullptr && *n != nullptr; ++n) {
      names.emplace_back(*n);
    }
  } else if (G_IS_FILE_ICON(icon)) {
    // The path is null for a file with no local path; file then keeps its old value.
    if (gchar* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)))) {
      file = path;
      g_free(path);
    }
  }
}

// GIO's file query: the content type (from the name, else sniffed) and its
// icon, with the special folders' own icons.
base::Result<ContentIcon> queriedContentIcon(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, &error);
  g_object_unref(file);
  if (info == nullptr) {
    // The message is copied into the Error before the GError that owns it is freed.
    base::Error cause(error != nullptr ? error->message : "no file information");
    if (error != nullptr) g_error_free(error);
    return base::Error::wrap("SHGetFileInfoW failed: %w", cause);
  }
  ContentIcon out;
  // The icon belongs to info, so its names must be copied out before info is released.
  if (GIcon* icon = g_file_info_get_icon(info)) collectIconNames(icon, out.names, out.file);
  g_object_unref(info);
  return out;
}

}  // namespace

// A regular file that is not empty and whose name alone tells GIO its
// content type: that type (GIO's query would take it from the name too).
std::optional<std::string> LinuxShellItems::nameContentType(const std::string& path) {
  struct stat st{};
  // stat follows symbolic links, so a link to a regular file counts as one. Folders and empty
  // files are left to GIO's query, which can give them icons the name does not reveal.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return std::nullopt;
  gboolean uncertain = TRUE;
  // With no data passed, the guess rests on the base name alone. An unknown suffix leaves it
  // uncertain, and the caller then takes the query, which may look at the contents.
  gchar* type = g_content_type_guess(base::baseName(path).c_str(), nullptr, 0, &uncertain);
  std::string guessed = type != nullptr ? type : "";
  g_free(type);
  if (uncertain || guessed.empty()) return std::nullopt;
  return guessed;
}

// Looks the type up in typeIcons_ and asks GIO on a miss. A type without an icon is stored as an
// empty ContentIcon, so it is not asked again. The result is a copy made while the lock is held,
// so callers never hold a reference into the map.
ContentIcon LinuxShellItems::typeIcon(const std::string& type) {
  std::lock_guard<std::mutex> lock(typeIconsMu_);
  auto it = typeIcons_.find(type);
  if (it == typeIcons_.end()) {
    ContentIcon icon;
    if (GIcon* gicon = g_content_type_get_icon(type.c_str())) {
      collectIconNames(gicon, icon.names, icon.file);
      g_object_unref(gicon);
    }
    it = typeIcons_.emplace(type, std::move(icon)).first;
  }
  return it->second;
}

// A file whose name tells its type gets the type's icon, as GIO's query
// would give it, without the query's objects and second look at the file;
// the names of each type are asked once. Every other entry (folders, empty
// files, names that do not tell) goes through the query.
base::Result<ContentIcon> LinuxShellItems::contentTypeIcon(const std::string& path) {
  if (auto type = nameContentType(path)) return typeIcon(*type);
  return queriedContentIcon(path);
}

namespace {

// A theme icon name as a Desktop Entry's Icon key may give it ("foo.png").
std::string iconNameOf(std::string value) {
  // At most one suffix is removed: "foo.png" has 7 characters, loses 4 and becomes "foo", while a
  // dotted name such as "org.example.Editor" stays whole.
  for (const char* ext : {".png", ".svg", ".xpm"}) {
    if (base::endsWith(value, ext)) return value.substr(0, value.size() - std::strlen(ext));
  }
  return value;
}

// Stops at the first real entry, so a large folder costs no more than a small one. A folder that
// is missing or cannot be opened counts as empty.
bool folderHasEntries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (const dirent* entry = ::readdir(d)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      any = true;
      break;
    }
  }
  ::closedir(d);
  return any;
}

// Only the first locale decides, so Chinese further down the user's list does not change the
// built-in names.
bool prefersChinese(const std::vector<std::string>& locales) {
  return !locales.empty() && base::startsWith(locales.front(), "zh");
}

}  // namespace

base::Result<std::string> iconDataURI(const Image& icon) {
  auto png = encodePNG(iconImageAt256(icon));
  if (!png) return png.error();
  return pngDataURI(*png);
}

// env_ is set first because the locales and each directory or theme default below are derived from
// it. An option left empty selects its default, so an empty directory list cannot be used to mean
// "no directories".
LinuxShellItems::LinuxShellItems(ShellItemsOptions options) : env_(options.env ? options.env : base::processEnv()) {
  locales_ = xdg::messageLocales(env_);
  applicationDirs_ = options.applicationDirs.empty() ? xdg::applicationDirs(env_) : options.applicationDirs;
  std::string themeName = options.iconThemeName.empty() ? userIconThemeName(env_) : options.iconThemeName;
  std::vector<std::string> baseDirs = options.iconBaseDirs.empty() ? iconBaseDirs(env_) : options.iconBaseDirs;
  theme_ = std::make_unique<IconTheme>(std::move(themeName), std::move(baseDirs));
}

// Tries the trimmed name as a class id, then as an AppsFolder id, then as an absolute path; a
// relative path ends in the last error. Callers can tell the failures apart by the text, which
// names the Windows call that would have failed.
base::Result<std::string> LinuxShellItems::ExtractShellItemDisplayName(const std::string& parsingName) {
  const std::string name = base::trim(parsingName);
  if (name.empty()) return base::Error("empty parsing name");
  if (const xdg::ClassIdItem* item = xdg::findClassIdItem(name)) {
    return std::string(prefersChinese(locales_) ? item->nameZh : item->nameEn);
  }
  if (const auto id = xdg::appsFolderId(name)) {
    const auto path = xdg::findApplicationEntry(applicationDirs_, *id);
    // An id without an entry file and an entry that cannot be read both end as nullopt and share
    // the error below.
    const auto entry = path ? xdg::readApplicationEntry(*path, locales_) : std::nullopt;
    if (!entry) return base::Error("SHCreateItemFromParsingName failed: no such application");
    if (entry->name.empty()) return base::Error("GetDisplayName failed: the application has no name");
    return entry->name;
  }
  if (name.front() == '/') {
    GFile* file = g_file_new_for_path(name.c_str());
    GError* error = nullptr;
    GFileInfo* info =
        g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME, G_FILE_QUERY_INFO_NONE, nullptr, &error);
    g_object_unref(file);
    if (info == nullptr) {
      base::Error cause(error != nullptr ? error->message : "no file information");
      if (error != nullptr) g_error_free(error);
      return base::Error::wrap("SHCreateItemFromParsingName failed: %w", cause);
    }
    // The display name is owned by info, hence the copy before the release.
    std::string display = g_file_info_get_display_name(info);
    g_object_unref(info);
    return display;
  }
  return base::Error("SHCreateItemFromParsingName failed: no such shell item");
}

base::Result<std::string> LinuxShellItems::ExtractFileIconDataURI(const std::string& path) {
  // The trimmed, lower-cased copy serves only to choose the route. The path itself is passed on as
  // given, since case and outer spaces can be part of a real file name.
  const std::string test = base::toLower(base::trim(path));
  if (base::startsWith(test, "shell:appsfolder\\") || base::startsWith(test, "::{")) {
    return extractShellItemIconDataURI(path);
  }
  return dataURIOf(fileRouteFiles(path, /*entryIcons=*/true));
}

// Chooses among the same routes as ExtractFileIconDataURI but draws nothing. Launchers and names
// that do not tell a type are resolved one by one, because their icon depends on the single file.
// The remaining files share one cached source per content type.
base::Result<desktop::IconSource> LinuxShellItems::FileIconSource(const std::string& path) {
  const std::string test = base::toLower(base::trim(path));
  if (base::startsWith(test, "shell:appsfolder\\") || base::startsWith(test, "::{")) return sourceOf(shellItemFiles(path));
  // This must come before the type cache: every launcher has the same content type, yet each can
  // name its own icon.
  if (base::endsWith(test, ".desktop")) return sourceOf(fileRouteFiles(path, /*entryIcons=*/true));
  const auto type = nameContentType(path);
  // Without a type there is no cache key, so the path takes the full route with GIO's query.
  if (!type) return sourceOf(fileRouteFiles(path, /*entryIcons=*/true));
  // Most of a desktop: files whose names tell their type share its source
  // for as long as the theme's caches hold.
  const std::uint64_t generation = theme_->generation();
  {
    // The lock is confined to this block because typeIcon takes the same non-recursive mutex;
    // holding it further would deadlock.
    std::lock_guard<std::mutex> lock(typeIconsMu_);
    if (auto it = typeSources_.find(*type); it != typeSources_.end() && it->second.first == generation) {
      return it->second.second;
    }
  }
  const ContentIcon icon = typeIcon(*type);
  std::vector<std::string> files;
  if (!icon.file.empty()) files.push_back(icon.file);
  filesFromNames(icon.names, kGenericIconNames, files);
  if (files.empty()) return base::Error("could not get icon from image list");
  auto source = sourceOf(std::move(files));
  // The lookups ran unlocked, so two threads may have built the source of one type at the same
  // time. The later one simply overwrites the entry.
  std::lock_guard<std::mutex> lock(typeIconsMu_);
  typeSources_[*type] = {generation, *source};
  return source;
}

// Builds the key from path and stamp pairs in candidate order, one per line: two files give four
// lines. A file replaced under the same path gets another stamp and so another key. An error from
// the route passes through unchanged.
base::Result<desktop::IconSource> LinuxShellItems::sourceOf(base::Result<std::vector<std::string>> files) {
  if (!files) return files.error();
  desktop::IconSource source;
  for (const std::string& file : *files) {
    source.key += file;
    source.key += '\n';
    source.key += theme_->fileStamp(file);
    source.key += '\n';
  }
  source.files = std::move(*files);
  return source;
}

base::Result<std::string> LinuxShellItems::RenderIconPNG(const desktop::IconSource& source) {
  if (source.files.empty()) return base::Error("could not get icon from image list");
  // The first failure is kept, since it belongs to the preferred candidate rather than to a
  // generic one after it.
  std::optional<base::Error> failure;
  for (const std::string& file : source.files) {
    auto image = decodeIconFile(file);
    if (image) return encodePNG(iconImageAt256(*image));
    if (!failure) failure = image.error();
  }
  // failure is set here: the list was not empty, and each pass either returned or recorded an
  // error.
  return base::Error::wrap("DrawIconEx failed: %w", *failure);
}

base::Result<std::string> LinuxShellItems::dataURIOf(base::Result<std::vector<std::string>> files) {
  if (!files) return files.error();
  // The key stays empty because drawing reads only the files.
  auto png = RenderIconPNG(desktop::IconSource{"", std::move(*files)});
  if (!png) return png.error();
  return pngDataURI(*png);
}

// nullopt means the path is not a readable application launcher. An application without a Name
// gives an empty string instead, so callers must tell the two apart.
std::optional<std::string> LinuxShellItems::ApplicationLauncherName(const std::string& path) {
  if (!base::endsWith(base::asciiLower(path), ".desktop")) return std::nullopt;
  auto text = base::readCappedRegularFile(path, kMaxShortcutBytes);
  if (!text) return std::nullopt;
  const xdg::KeyFile file = xdg::parseKeyFile(*text);
  const xdg::KeyFileGroup* entry = file.group("Desktop Entry");
  if (entry == nullptr || base::trim(entry->get("Type").value_or("")) != "Application") return std::nullopt;
  return base::trim(xdg::localizedValue(*entry, "Name", locales_).value_or(""));
}

base::Result<desktop::ShortcutMetadata> LinuxShellItems::ResolveShortcutMetadata(const std::string& path) {
  return resolveShortcutFile(path, locales_);
}

base::Result<std::string> LinuxShellItems::extractShellItemIconDataURI(const std::string& parsingName) {
  return dataURIOf(shellItemFiles(parsingName));
}

base::Result<std::string> LinuxShellItems::ExtractFileIconDataURIFromPath(const std::string& path) {
  return dataURIOf(fileRouteFiles(path, /*entryIcons=*/false));
}

// Collects the files for a class id or an application entry. When neither yields one, the name
// goes through the file route, whose error is then what the caller sees for an unknown item.
base::Result<std::vector<std::string>> LinuxShellItems::shellItemFiles(const std::string& parsingName) {
  const std::string name = base::trim(parsingName);
  if (name.empty()) return base::Error("extract shell item icon: empty path");
  std::vector<std::string> files;
  if (const xdg::ClassIdItem* item = xdg::findClassIdItem(name)) {
    filesFromNames(classIdIconNames(*item), kGenericIconNames, files);
  } else if (const auto id = xdg::appsFolderId(name)) {
    const auto path = xdg::findApplicationEntry(applicationDirs_, *id);
    if (const auto entry = path ? xdg::readApplicationEntry(*path, locales_) : std::nullopt) {
      filesFromEntryValue(entry->icon, kApplicationIconNames, files);
    }
  }
  if (!files.empty()) return files;
  // The image-list route of the same name.
  return fileRouteFiles(parsingName, /*entryIcons=*/false);
}

std::vector<std::string> LinuxShellItems::classIdIconNames(const xdg::ClassIdItem& item) const {
  std::vector<std::string> names(item.iconNames.begin(), item.iconNames.end());
  // The comparison uses the table's own spelling of the id, not the caller's, so a request in
  // lower case still gets here.
  if (std::strcmp(item.classId, "{645FF040-5081-101B-9F08-00AA002F954E}") == 0) {
    // A trash with something in it shows the full bin, as the desktop does.
    std::optional<std::string> dataHome = base::nonEmptyEnv(env_, "XDG_DATA_HOME");
    if (!dataHome) {
      // The XDG default: with HOME=/home/u the folder examined is
      // /home/u/.local/share/Trash/files.
      if (const auto home = base::nonEmptyEnv(env_, "HOME")) dataHome = base::joinPath(*home, ".local/share");
    }
    if (dataHome && folderHasEntries(base::joinPath(*dataHome, "Trash/files"))) {
      // Put in front while the ordinary names stay behind it, so a theme without a full bin still
      // shows its plain one.
      names.insert(names.begin(), "user-trash-full");
    }
  }
  return names;
}

// Lists candidates from most to least specific: the launcher's own icon if entryIcons is set,
// GIO's icon file, the content type's themed icon, the generic icon. The same file may appear
// twice, which is harmless because drawing stops at the first that decodes.
base::Result<std::vector<std::string>> LinuxShellItems::fileRouteFiles(const std::string& path, bool entryIcons) {
  if (base::trim(path).empty()) return base::Error("SHGetFileInfoW failed: empty path");
  std::vector<std::string> files;
  if (entryIcons && base::endsWith(base::asciiLower(path), ".desktop")) {
    // A launcher shows the icon it names, not that of its file type.
    if (auto text = base::readCappedRegularFile(path, kMaxShortcutBytes)) {
      const xdg::KeyFile file = xdg::parseKeyFile(*text);
      if (const xdg::KeyFileGroup* entry = file.group("Desktop Entry")) {
        const std::string value = xdg::localizedIcon(*entry, locales_);
        // No fallback names are passed: if the launcher's icon is not in the theme, nothing is
        // added and the content type's icon below comes first.
        if (!value.empty()) filesFromEntryValue(value, {}, files);
      }
    }
  }
  auto content = contentTypeIcon(path);
  if (!content) {
    // A launcher that already supplied files survives a failed content type query.
    if (!files.empty()) return files;
    return content.error();
  }
  if (!content->file.empty()) files.push_back(content->file);
  filesFromNames(content->names, kGenericIconNames, files);
  if (files.empty()) return base::Error("could not get icon from image list");
  return files;
}

// Turns an Icon value into candidates. An absolute path is added without checking that it exists;
// a bad one only fails when it is decoded, and the next candidate is tried.
void LinuxShellItems::filesFromEntryValue(const std::string& value, const std::vector<std::string>& fallbackNames,
                                          std::vector<std::string>& files) {
  std::vector<std::string> names;
  if (!value.empty() && value.front() == '/') {
    files.push_back(value);
    // Without fallback names the caller adds its own candidates next. With them, names is still
    // empty and the call below goes on to the fallbacks.
    if (fallbackNames.empty()) return;
  } else if (!value.empty()) {
    names.push_back(iconNameOf(value));
  }
  filesFromNames(names, fallbackNames, files);
}

void LinuxShellItems::filesFromNames(const std::vector<std::string>& names,
                                     const std::vector<std::string>& fallbackNames,
                                     std::vector<std::string>& files) {
  auto file = theme_->lookup(names, kIconSize);
  if (!file && !fallbackNames.empty()) file = theme_->lookup(fallbackNames, kIconSize);
  // The list is left as it was; callers test it for emptiness.
  if (!file) return;
  files.push_back(*file);
  // A broken theme file: the generic icon instead, as the shell falls back
  // to the icon it has.
  const auto generic = theme_->lookup(kGenericIconNames, kIconSize);
  // When the names fell through to the generic ones, both lookups give the same file, which is not
  // listed twice.
  if (generic && *generic != *file) files.push_back(*generic);
}

}  // namespace vellomar::shellitems
