/*
 * Builds application items for what is pinned to the taskbar and the Start menu. The three scan
 * functions at the end are the entry points: one matches the known applications against the
 * Taskband text, one walks the Start layout pins, and one lists a folder of shortcuts. Each leads
 * to one of two builders, for an application id or for a file, apart from secondary tiles with an
 * address, which become items of their own. A builder returns nullopt for an entry that should not
 * be shown, and the scans leave it out. Icons, shortcut data and file attributes come through the
 * context, whose pointers may be null.
 */
#include "desktop/pinned_items.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <set>

#include "base/files.h"
#include "base/path_clean.h"
#include "base/text.h"
#include "desktop/classify.h"

namespace vellomar::desktop {

namespace {

// Matched as substrings of lower-cased text, so an entry must be in lower case, and a short one
// also hits inside longer words: "help" matches "helper". The size must equal the number of
// entries; a larger one would leave null pointers for the search loop.
constexpr std::array<const char*, 24> kAuxiliaryPinnedKeywords = {
    "documentation", "manual", "module docs", "reference", "faq", "readme", "release notes", "revision history",
    "samples", "sample", "example scripts", "examples", "tutorial", "guide", "help", "文档", "手册", "帮助",
    "常见问题", "发行说明", "更新日志", "示例", "教程", "说明"};
// Compared with the result of lowerExtension, hence the dot and the lower case.
constexpr std::array<const char*, 8> kAuxiliaryTargetExtensions = {".md",  ".mht", ".pdf",  ".txt",
                                                                   ".chm", ".htm", ".html", ".mhtml"};
constexpr std::string_view kAppsFolderPrefix = "shell:AppsFolder\\";

// Removes every quote character at either end, matched or not; text made only of quotes becomes
// "".
std::string stripQuotes(std::string_view s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end && (s[begin] == '"' || s[begin] == '\'')) ++begin;
  while (end > begin && (s[end - 1] == '"' || s[end - 1] == '\'')) --end;
  return std::string(s.substr(begin, end - begin));
}

std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  std::string current;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      if (!current.empty()) out.push_back(std::move(current));
      // A string that was moved from has an unspecified value, so it is cleared before it collects
      // the next field.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// The last element of a path in either separator.
std::string lastElement(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string firstNonEmptyTrimmed(std::initializer_list<std::string_view> values) {
  for (std::string_view v : values) {
    std::string t = base::trim(v);
    if (!t.empty()) return t;
  }
  return "";
}

// Lower-cased, so pins whose identifiers differ only in case count as one. A pin with a tile is
// keyed by the tile's fields alone; a blank key means there is nothing to identify the pin by.
std::string pinKey(const StartLayoutPin& pin) {
  if (pin.SecondaryTile) {
    const auto& t = *pin.SecondaryTile;
    return base::toLower(firstNonEmptyTrimmed({t.TileID, t.DisplayName, t.Arguments, t.PackagedAppID}));
  }
  return base::toLower(firstNonEmptyTrimmed({pin.DesktopAppLink, pin.DesktopAppID, pin.PackagedAppID}));
}

std::string environmentValue(const std::string& name, const base::EnvLookup& env) {
  return base::nonEmptyEnv(env, name).value_or("");
}

}  // namespace

bool isPlaceholderDisplayName(std::string_view text) {
  const std::string_view t = base::trimView(text);
  for (std::size_t i = 0; i < t.size();) {
    const auto [cp, n] = base::decodeRune(t, i);
    if (cp != ' ' && cp != '?' && cp != 0xFFFD && cp != '\t' && cp != '\r' && cp != '\n') return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::map<std::string, std::string> startAppNamesByID(const std::vector<StartAppEntry>& entries) {
  std::map<std::string, std::string> names;
  for (const StartAppEntry& entry : entries) {
    const std::string id = base::trim(entry.AppID);
    const std::string name = base::trim(entry.Name);
    if (id.empty() || isPlaceholderDisplayName(name)) continue;
    // Keys are lower-cased, so lookups must lower-case the id too. When an id occurs twice, the
    // later usable name replaces the earlier one.
    names[base::toLower(id)] = name;
  }
  return names;
}

std::vector<StartLayoutPin> normalizeStartLayoutPins(const std::vector<StartLayoutPin>& pins) {
  std::vector<StartLayoutPin> out;
  std::set<std::string> seen;
  for (const StartLayoutPin& pin : pins) {
    const std::string key = pinKey(pin);
    // The first pin of a key is kept, in its original place and spelling; a pin without a key is
    // dropped.
    if (key.empty() || !seen.insert(key).second) continue;
    out.push_back(pin);
  }
  return out;
}

std::string displayNameFromAppID(std::string_view appID) {
  std::string id = base::trim(appID);
  // 8 is the length of ".desktop". The lower-cased copy is only for the test; the cut is made in
  // the original spelling.
  if (base::endsWith(base::asciiLower(id), ".desktop")) id.resize(id.size() - 8);
  // From here "Microsoft.WindowsTerminal_8wekyb3d8bbwe!App" loses "!App", then everything from the
  // underscore, then the 10 characters of "Microsoft.", which leaves "WindowsTerminal".
  if (const std::size_t bang = id.rfind('!'); bang != std::string::npos) id.resize(bang);
  if (const std::size_t underscore = id.find('_'); underscore != std::string::npos) id.resize(underscore);
  if (base::startsWith(id, "Microsoft.")) id.erase(0, 10);
  for (char& c : id) {
    if (c == '.') c = ' ';
  }
  // Splitting and joining again reduces runs of spaces, as left by neighbouring dots, to one.
  const std::string name = base::join(fields(id), " ");
  // An id such as "!App" is cut down to nothing, so the id itself is returned rather than an empty
  // name.
  return name.empty() ? std::string(appID) : name;
}

namespace {

// Whether one line of the text, trimmed, is the id.
bool hasWholeLine(std::string_view text, std::string_view id) {
  std::size_t start = 0;
  // The bound includes the size, so text ending in a line break still has its empty last line
  // looked at; start then passes the size and the loop ends. "\r\n" yields an empty line in
  // between, which cannot equal a non-empty id.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\n\r", start);
    if (end == std::string_view::npos) end = text.size();
    if (base::trimView(text.substr(start, end - start)) == id) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// Only the id is lower-cased here, so the Taskband text must already be in lower case for a match.
// The current caller just tests whether the result is empty.
std::string taskbandMatchToken(std::string_view taskbandText, std::string_view appID) {
  const std::string id = base::toLower(base::trimView(appID));
  if (id.empty()) return "";
  // The exact id on a line of its own comes first; the looser word searches below apply only to a
  // few terminal programs.
  if (hasWholeLine(taskbandText, id)) return id;
  if (id.find("microsoft.windowsterminal_") != std::string::npos && base::endsWith(id, "!app") &&
      taskbandText.find("terminal") != std::string_view::npos) {
    return "terminal";
  }
  // For an id that is a path ending in "\powershell.exe", the file name decides, and the text
  // needs to contain only the word "powershell".
  const std::string last = base::asciiLower(lastElement(id));
  if (last == "powershell.exe" && taskbandText.find("powershell") != std::string_view::npos) return "powershell";
  if (last == "pwsh.exe" && taskbandText.find("pwsh") != std::string_view::npos) return "pwsh";
  return "";
}

std::string expandWindowsEnvironmentPath(std::string_view path, const base::EnvLookup& env) {
  std::string out;
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t open = path.find('%', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = path.find('%', open + 1);
    // Without a closing percent sign nothing more can be expanded, and the rest is copied
    // unchanged after the loop.
    if (close == std::string_view::npos) break;
    out.append(path.substr(i, open - i));
    if (close == open + 1) {  // "%%" names nothing; the second one may open a name
      out += '%';
      // Moves on by one character only. In "%%APPDATA%" the first sign is copied out, and the
      // second then opens the name APPDATA.
      i = open + 1;
      continue;
    }
    const std::string name(path.substr(open + 1, close - open - 1));
    std::string value = environmentValue(name, env);
    // The fallbacks apply only when the variable is unset or empty. With USERPROFILE as
    // C:\Users\ann and no APPDATA, "%APPDATA%\a.lnk" becomes "C:\Users\ann\AppData\Roaming\a.lnk".
    if (value.empty()) {
      const std::string lowered = base::asciiLower(name);
      const std::string profile = environmentValue("USERPROFILE", env);
      if (lowered == "localappdata" && !profile.empty()) value = profile + "\\AppData\\Local";
      if (lowered == "appdata" && !profile.empty()) value = profile + "\\AppData\\Roaming";
      if (lowered == "allusersprofile") value = environmentValue("PROGRAMDATA", env);
    }
    // An unknown name stays in the path with its percent signs. A value that was put in is not
    // searched for further names, since i moves past the closing sign of the source text.
    out += value.empty() ? std::string(path.substr(open, close - open + 1)) : value;
    i = close + 1;
  }
  out.append(path.substr(i));
  return base::cleanWindowsPath(out);
}

std::string urlFromSecondaryTileArguments(std::string_view arguments) {
  const std::vector<std::string> parts = fields(arguments);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string field = stripQuotes(parts[i]);
    const std::string lower = base::asciiLower(field);
    // The option is recognised in any case, but the value is cut from the original field to keep
    // its spelling; 10 is the length of "--pin-url=". Quotes are stripped twice because they may
    // enclose the whole field or just the value.
    if (base::startsWith(lower, "--pin-url=")) return stripQuotes(std::string_view(field).substr(10));
    // The value may also be the next field. If the option comes last there is none, and the search
    // ends with "".
    if (lower == "--pin-url" && i + 1 < parts.size()) return stripQuotes(parts[i + 1]);
  }
  return "";
}

std::string dataURIFromMaybeBase64PNG(std::string_view text) {
  const std::string t = base::trim(text);
  if (t.empty()) return "";
  // Text that is already a data URI is passed on unchanged, so its own media type is kept.
  if (base::startsWith(base::asciiLower(t), "data:")) return t;
  return "data:image/png;base64," + t;
}

bool shouldSkipAuxiliaryPinnedEntry(const Item& item, const ShortcutMetadata& metadata) {
  const std::string target = base::trim(metadata.TargetPath);
  const std::string targetExt = lowerExtension(lastElement(target));
  for (const char* ext : kAuxiliaryTargetExtensions) {
    // The target's extension alone is enough: a shortcut to "readme.html" is skipped whatever its
    // name says.
    if (targetExt == ext) return true;
  }
  // The name, description, target file name and arguments: not the whole
  // path, so a home folder named "guide" hides nothing.
  const std::string text =
      base::toLower(base::join({item.Name, metadata.Description, lastElement(target), metadata.Arguments}, " "));
  if (base::trimView(text).empty()) return false;
  for (const char* keyword : kAuxiliaryPinnedKeywords) {
    if (text.find(keyword) != std::string::npos) return true;
  }
  return false;
}

std::optional<Item> buildAppIDPinnedItem(std::string_view appID, std::string_view displayName,
                                         std::string_view source, const std::map<std::string, std::string>& names,
                                         const PinnedItemContext& context) {
  const std::string id = base::trim(appID);
  if (id.empty()) return std::nullopt;
  std::string name = base::trim(displayName);
  if (name.empty()) {
    // The map is asked only when no display name was given; its keys are lower-case ids.
    if (auto it = names.find(base::toLower(id)); it != names.end()) name = base::trim(it->second);
  }
  if (isPlaceholderDisplayName(name)) name = displayNameFromAppID(id);
  const std::string path = std::string(kAppsFolderPrefix) + id;
  Item item = buildVirtualApplicationItem(path, name, name + " " + id + " " + path, source);
  if (context.icons != nullptr) {
    // The callback is optional, and calling an empty std::function would throw.
    const std::optional<std::int64_t> modified =
        context.appEntryModified ? context.appEntryModified(id) : std::nullopt;
    // Without a modification time there is nothing to date an icon by, so only the cached lookup
    // is used.
    item.IconDataURI = modified ? context.icons->iconFor(path, false, modified)
                                : context.icons->cachedIconFor(path, false, std::nullopt);
  }
  return item;
}

std::optional<Item> buildSecondaryTilePinnedItem(const std::map<std::string, std::string>& names,
                                                 const StartLayoutSecondaryTile& tile,
                                                 const PinnedItemContext& context) {
  const std::string displayName = base::trim(tile.DisplayName);
  const std::string address = urlFromSecondaryTileArguments(tile.Arguments);
  // A tile without an address is treated as a pin of its packaged application; with a blank id as
  // well, the result is nullopt.
  if (address.empty()) return buildAppIDPinnedItem(tile.PackagedAppID, displayName, kSourceStartPinned, names, context);
  // The address doubles as the name when the tile has none, so the item is not left nameless.
  const std::string name = displayName.empty() ? address : displayName;
  Item item = buildVirtualApplicationItem(address, name, name + " " + address + " " + tile.Arguments,
                                          kSourceStartPinned);
  if (!base::trimView(tile.SmallIcon).empty()) item.IconDataURI = dataURIFromMaybeBase64PNG(tile.SmallIcon);
  return item;
}

std::optional<Item> buildApplicationItemFromFile(const std::string& path, const std::string& name,
                                                 std::string_view source, const PinnedItemContext& context) {
  if (context.attributes != nullptr) {
    auto skip = shouldSkipPath(path, name, *context.attributes);
    // A failed attribute check skips the file just as a positive one does.
    if (!skip || *skip) return std::nullopt;
  }
  if (shouldSkipApplicationName(name)) return std::nullopt;
  // The name and extension are tested before the file is opened up to stat and the shortcut
  // reader, so unsuitable names cost no further work.
  if (!isApplicationExtension(lowerExtension(name))) return std::nullopt;
  struct stat st{};
  // stat follows symbolic links, so the time and size are those of the target, and a link to
  // nothing gives no item.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const FileInfo info = fileInfoFromStat(name, st);
  Item item = buildItem(path, source, info);
  item.Kind = classifyKind(item);
  item.Category = classifyCategory(item);
  // Without a shortcut reader the metadata is empty, and the skip test below has only the item's
  // name to go by.
  const ShortcutMetadata metadata =
      context.shortcuts != nullptr ? context.shortcuts->shortcutMetadataFor(path, info.mtimeUnixNano()) : ShortcutMetadata{};
  if (shouldSkipAuxiliaryPinnedEntry(item, metadata)) return std::nullopt;
  item.ClassifierText = classifierTextFor(item, metadata);
  // Fetched last, so an entry that is filtered out costs no icon lookup. The modification time
  // goes along with the path.
  if (context.icons != nullptr) item.IconDataURI = context.icons->iconFor(path, false, info.mtimeUnixNano());
  return item;
}

std::optional<Item> buildStartPinnedItem(const StartLayoutPin& pin, const std::map<std::string, std::string>& names,
                                         const PinnedItemContext& context) {
  // The order is desktop link, then tile, then application id. A link that yields no item ends the
  // search; the other identifiers of the pin are not tried after it.
  if (!base::trimView(pin.DesktopAppLink).empty()) {
    const std::string expanded = expandWindowsEnvironmentPath(base::trim(pin.DesktopAppLink), context.env);
    if (expanded.empty()) return std::nullopt;
    return buildApplicationItemFromFile(expanded, lastElement(expanded), kSourceStartPinned, context);
  }
  if (pin.SecondaryTile) return buildSecondaryTilePinnedItem(names, *pin.SecondaryTile, context);
  // The empty display name makes the builder look in the names map and then derive a name from the
  // id.
  return buildAppIDPinnedItem(firstNonEmptyTrimmed({pin.PackagedAppID, pin.DesktopAppID}), "", kSourceStartPinned,
                              names, context);
}

std::vector<Item> scanTaskbarPinnedAppIDItems(const PinnedShellState& state, const PinnedItemContext& context) {
  std::vector<Item> items;
  // A match needs both sides, the text and the applications, so either one missing gives an empty
  // list.
  if (base::trimView(state.taskbandText).empty() || state.startApps.empty()) return items;
  for (const StartAppEntry& entry : state.startApps) {
    const std::string id = base::trim(entry.AppID);
    if (id.empty() || taskbandMatchToken(state.taskbandText, id).empty()) continue;
    if (auto item = buildAppIDPinnedItem(id, entry.Name, kSourceTaskbarPinned, state.startAppNames, context)) {
      items.push_back(std::move(*item));
    }
  }
  return items;
}

std::vector<Item> scanStartMenuPinnedItems(const PinnedShellState& state, const PinnedItemContext& context) {
  std::vector<Item> items;
  for (const StartLayoutPin& pin : state.startLayoutPins) {
    if (auto item = buildStartPinnedItem(pin, state.startAppNames, context)) items.push_back(std::move(*item));
  }
  return items;
}

base::Result<std::vector<Item>> scanPinnedApplicationDir(const std::string& folder, std::string_view source,
                                                         const PinnedItemContext& context) {
  std::vector<Item> items;
  if (folder.empty()) return items;
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) {
    // A missing folder means nothing is pinned and is no error; any other failure is reported, so
    // the caller can tell it from an empty folder.
    if (errno == ENOENT) return items;
    return base::Error::wrap("stat pinned path " + folder + ": %w", base::Error::fromErrno(errno));
  }
  // Closes the folder on every return below; unique_ptr does not call its deleter for a null
  // pointer.
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return base::Error::wrap("read pinned path " + folder + ": %w", base::Error::fromErrno(errno));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  // readdir returns names in no defined order; sorting gives the same list for the same folder
  // contents.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = base::joinPath(folder, name);
    struct stat entrySt{};
    // An entry that has vanished since the listing is skipped, and subfolders are not entered.
    // lstat looks at the entry itself, so a link passes here and is followed later by the builder.
    if (::lstat(path.c_str(), &entrySt) != 0 || S_ISDIR(entrySt.st_mode)) continue;
    if (auto item = buildApplicationItemFromFile(path, name, source, context)) items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace vellomar::desktop
