/*
 * Turns a folder entry, or a shell object without a file, into an Item and derives its kind,
 * category and search text. Data runs from a stat result through FileInfo to buildItem, whose
 * extension and source then decide the rest. The kind has to be set before the category and the
 * search text, since both of those steps read it. Shortcut details and file attributes come in
 * through a cache and a reader passed by the caller. The rank functions turn sources, categories
 * and extensions into numbers where a smaller one comes first.
 */
#include "desktop/classify.h"

#include <array>
#include <set>

#include "base/path_clean.h"
#include "base/text.h"

namespace vellomar::desktop {

namespace {

// The order matters: applicationExtensionRank returns the position, so ".lnk" ranks 0 and ".url"
// 3. Entries are compared exactly and must be lower case with their dot.
constexpr std::array<std::string_view, 4> kApplicationExtensions = {".lnk", ".appref-ms", ".exe", ".url"};
constexpr std::array<std::string_view, 16> kDocumentExtensions = {
    ".txt", ".md", ".rtf", ".pdf", ".doc", ".docx", ".wps", ".odt",
    ".xls", ".xlsx", ".csv", ".tsv", ".ods", ".ppt", ".pptx", ".odp"};
constexpr std::array<std::string_view, 9> kArchiveExtensions = {".zip", ".rar", ".7z", ".tar", ".gz",
                                                               ".bz2", ".xz", ".cab", ".iso"};
constexpr std::array<std::string_view, 12> kImageExtensions = {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".webp",
                                                              ".svg", ".ico", ".tif", ".tiff", ".heic", ".avif"};
// A category's position is its rank, so moving an entry changes what categoryRankValue returns.
constexpr std::array<std::string_view, 6> kCategoryRank = {kCategoryApplication, kCategoryFolder, kCategoryDocument,
                                                          kCategoryImage,       kCategoryArchive, kCategoryOther};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view value) {
  for (std::string_view entry : table) {
    if (entry == value) return true;
  }
  return false;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Expects the bytes of one rune; an empty view would count as space too.
bool isSpaceRune(std::string_view rune) { return base::trimView(rune).empty(); }

// The last element of a path, "/" and "\" both separating; "" when there is none.
std::string_view lastElement(std::string_view path) {
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  // Trailing separators are already gone, so "C:\Apps\Foo\" gives "Foo" and not an empty name.
  const auto pos = path.find_last_of("/\\");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

// The path up to its last separator; "" when it has none.
std::string_view parentOf(std::string_view path) {
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  const auto pos = path.find_last_of("/\\");
  return pos == std::string_view::npos ? std::string_view() : path.substr(0, pos);
}

// Slash and colon stay so that path separators and the drive letter survive. Blank, "%", "?", "#"
// and bytes from 0x80 on are among those that get encoded.
bool keepsInURIPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '~':
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string extensionOf(std::string_view name) {
  // Searching from the end finds the last dot first: "a.tar.gz" gives ".gz", "a.b/c" gives
  // nothing, and ".profile" is its own extension.
  for (std::size_t i = name.size(); i > 0; --i) {
    const char c = name[i - 1];
    if (isSeparator(c)) return "";
    if (c == '.') return std::string(name.substr(i - 1));
  }
  return "";
}

std::string lowerExtension(std::string_view name) { return base::toLower(extensionOf(name)); }

std::string displayNameFor(std::string_view name, std::string_view lowerExt, bool isDirectory) {
  if (isDirectory || !(lowerExt == ".lnk" || lowerExt == ".url" || lowerExt == ".appref-ms")) {
    return std::string(name);
  }
  // A name that is nothing but its extension, such as ".lnk", is kept, as cutting it would leave
  // an empty label.
  if (lowerExt.size() >= name.size()) return std::string(name);
  return std::string(name.substr(0, name.size() - lowerExt.size()));
}

std::string collapseSpaceLower(std::string_view text) {
  const std::string lower = base::toLower(base::trimView(text));
  std::string out;
  out.reserve(lower.size());
  bool inSpace = false;
  for (std::size_t i = 0; i < lower.size();) {
    // Walks the lower-cased copy, not text, because lower-casing can change byte lengths.
    const auto [cp, n] = base::decodeRune(lower, i);
    const std::string_view rune(lower.data() + i, static_cast<std::size_t>(n));
    if (cp >= 0 && isSpaceRune(rune)) {
      // Only the first rune of a white-space run writes a blank: "Foo \t Bar" becomes "foo bar".
      if (!inSpace) out.push_back(' ');
      inSpace = true;
    } else {
      out.append(rune);
      inSpace = false;
    }
    i += static_cast<std::size_t>(n);
  }
  return out;
}

std::string normalizeDisplayName(std::string_view name) {
  const std::string ext = extensionOf(name);
  // The cut uses the extension in its original letters, whose byte length matches the name; a
  // lower-cased one might differ. Whatever follows the last dot is dropped, so "Node.js" and
  // "Node.lnk" share the key "node".
  return collapseSpaceLower(name.substr(0, name.size() - ext.size()));
}

std::string fileURI(std::string_view path) {
  std::string slashed(path);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  // A drive path has no leading slash; adding one turns "C:/a" into "/C:/a" and so gives three
  // slashes after "file:".
  if (slashed.empty() || slashed[0] != '/') slashed.insert(slashed.begin(), '/');
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  out.reserve(out.size() + slashed.size());
  // Encodes byte by byte, so a two-byte character such as U+00E9 becomes %C3%A9.
  for (char ch : slashed) {
    const auto c = static_cast<unsigned char>(ch);
    if (keepsInURIPath(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

int pathDepth(std::string_view path) {
  const std::string cleaned = base::cleanWindowsPath(path);
  if (cleaned == ".") return 0;
  int depth = 0;
  for (const std::string& part : base::split(cleaned, '\\')) {
    // Empty parts come from leading or doubled separators and do not count. A drive counts as a
    // part, so C:\Users\ann has depth 3.
    if (!part.empty()) ++depth;
  }
  return depth;
}

bool isApplicationExtension(std::string_view lowerExt) { return contains(kApplicationExtensions, lowerExt); }

bool isApplicationSource(std::string_view source) {
  return source == kSourceTaskbarPinned || source == kSourceStartPinned;
}

bool isDesktopApplicationItem(const Item& item) {
  return !item.IsDirectory && (item.Source == kSourceUser || item.Source == kSourcePublic) &&
         isApplicationExtension(item.Extension);
}

int categoryRankValue(std::string_view category) {
  for (std::size_t i = 0; i < kCategoryRank.size(); ++i) {
    if (kCategoryRank[i] == category) return static_cast<int>(i);
  }
  // Known categories rank 0 to 5; an unknown one gets 7 and so sorts behind them.
  return static_cast<int>(kCategoryRank.size()) + 1;
}

int sourceRank(std::string_view source) {
  if (source == kSourceTaskbarPinned) return 0;
  if (source == kSourceStartPinned) return 1;
  if (source == kSourceUser) return 2;
  if (source == kSourcePublic) return 3;
  return 4;
}

int applicationExtensionRank(std::string_view lowerExt) {
  for (std::size_t i = 0; i < kApplicationExtensions.size(); ++i) {
    if (kApplicationExtensions[i] == lowerExt) return static_cast<int>(i);
  }
  return static_cast<int>(kApplicationExtensions.size());
}

Item buildItem(const std::string& path, std::string_view source, const FileInfo& info) {
  Item item;
  item.ID = path;
  item.Path = path;
  item.Extension = lowerExtension(info.name);
  item.Name = displayNameFor(info.name, item.Extension, info.isDirectory);
  item.PathURI = fileURI(path);
  item.Source = std::string(source);
  item.IsDirectory = info.isDirectory;
  item.ModifiedUnix = info.mtimeSec;
  return item;
}

FileInfo fileInfoFromStat(const std::string& name, const struct stat& st) {
  FileInfo info;
  info.name = name;
  info.isDirectory = S_ISDIR(st.st_mode);
  // Whole seconds and the nanosecond remainder are kept apart; buildItem uses only the seconds.
  info.mtimeSec = st.st_mtim.tv_sec;
  info.mtimeNsec = st.st_mtim.tv_nsec;
  info.size = st.st_size;
  return info;
}

Item buildVirtualApplicationItem(const std::string& path, std::string_view name, std::string_view classifierText,
                                 std::string_view source) {
  Item item;
  item.ID = path;
  item.Path = path;
  item.PathURI = path;
  item.Name = base::trim(name);
  // Checked after trimming, so a name of blanks also falls back to the path.
  if (item.Name.empty()) item.Name = path;
  item.ClassifierText = base::trim(classifierText);
  item.Source = std::string(source);
  item.Kind = kKindApplication;
  item.Category = kCategoryApplication;
  return item;
}

std::string classifyKind(const Item& item) {
  // Folders are settled first, so a folder called "x.exe" is still a folder.
  if (item.IsDirectory) return kKindFolder;
  if (isApplicationSource(item.Source)) return kKindApplication;
  if (isDesktopApplicationItem(item)) return kKindApplication;
  if (item.Extension == ".exe") return kKindApplication;
  // Reached only by a ".lnk" that is neither pinned nor from the user or public source; those have
  // already become applications.
  if (item.Extension == ".lnk") return kKindShortcut;
  return kKindFile;
}

std::string classifyCategory(const Item& item) {
  if (item.IsDirectory) return kCategoryFolder;
  if (isApplicationSource(item.Source)) return kCategoryApplication;
  // Needs classifyKind's result in item.Kind. An ".exe" from another source becomes an application
  // only through it, as the extension tables below do not list ".exe".
  if (item.Kind == kKindApplication) return kCategoryApplication;
  if (isDesktopApplicationItem(item)) return kCategoryApplication;
  if (contains(kDocumentExtensions, item.Extension)) return kCategoryDocument;
  if (contains(kArchiveExtensions, item.Extension)) return kCategoryArchive;
  if (contains(kImageExtensions, item.Extension)) return kCategoryImage;
  return kCategoryOther;
}

std::string classifierTextFor(const Item& item, const ShortcutMetadata& metadata) {
  const std::string target = base::trim(metadata.TargetPath);
  std::vector<std::string> candidates = {
      base::trim(item.Name),           base::trim(item.Path),
      target,                          base::trim(metadata.Arguments),
      base::trim(metadata.WorkingDirectory), base::trim(metadata.IconLocation),
      base::trim(metadata.Description),
  };
  if (!target.empty()) {
    // Adds the target's file name and folder name as words of their own: C:\Apps\Foo\foo.exe
    // contributes "foo.exe" and "Foo".
    candidates.emplace_back(lastElement(target));
    candidates.emplace_back(lastElement(parentOf(target)));
  }
  std::set<std::string> seen;
  std::vector<std::string> kept;
  for (std::string& candidate : candidates) {
    if (candidate.empty()) continue;
    // Duplicates are found without regard to letter case; the first spelling is the one kept, so
    // the order of candidates decides.
    if (!seen.insert(base::toLower(candidate)).second) continue;
    kept.push_back(std::move(candidate));
  }
  return base::join(kept, " ");
}

void populateClassifierText(Item& item, std::int64_t mtimeUnixNano, ShortcutCache& shortcuts) {
  ShortcutMetadata metadata;
  if (item.Extension == ".exe") {
    // An executable is its own target, so no shortcut is read. Its path then appears twice among
    // the candidates and is kept once.
    metadata.TargetPath = item.Path;
  } else if (item.Extension == ".lnk" || item.Extension == ".url" ||
             (item.Extension == ".desktop" && item.Kind == kKindApplication)) {
    // A ".desktop" file gets here only when its Kind is already application, so the kind must be
    // set before this call.
    metadata = shortcuts.shortcutMetadataFor(item.Path, mtimeUnixNano);
  }
  item.ClassifierText = classifierTextFor(item, metadata);
}

base::Result<bool> shouldSkipPath(const std::string& path, std::string_view name, FileAttributeReader& attributes) {
  // Decided by name before the attributes are read, so a failing read cannot turn this entry into
  // an error.
  if (base::equalFold(name, "desktop.ini")) return true;
  auto attrs = attributes.read(path, std::string(name));
  if (!attrs) return attrs.error();
  return attrs->hidden || attrs->system;
}

bool shouldSkipApplicationName(std::string_view name) {
  // The key is already lower-cased and has no extension, so "Uninstall Foo.lnk" is tested as
  // "uninstall foo". The words match anywhere in it, even inside a longer word.
  const std::string key = normalizeDisplayName(name);
  return key.empty() || key.find("uninstall") != std::string::npos ||
         key.find("\xE5\x8D\xB8\xE8\xBD\xBD") != std::string::npos ||  // 卸载
         key.find("remove") != std::string::npos;
}

}  // namespace vellomar::desktop
