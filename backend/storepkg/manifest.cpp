/*
 * Turns the manifest.json of a package folder into a normalised Manifest, checks it against the
 * requested type and the files on disk, and encodes the outcome as JSON. Data runs from
 * readManifest through loadManifest, which settles id and type, to validateInstalledFiles;
 * inspectDir drives that chain and turns a failure into the record's error text. A second group of
 * functions maps ids to folder names and uses the manifest's own id to decide whose folder it is.
 * The functions share no changing state and write nothing to disk.
 */
#include "storepkg/manifest.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/files.h"
#include "base/text.h"
#include "gallery/fs_ops.h"
#include "gallery/zip_extract.h"
#include "storepkg/package_type.h"

namespace vellomar::storepkg {

namespace json = base::json;

namespace {

// Used both for a path refused by its text and for one whose links lead out of the folder, so the
// two cases read alike to the caller.
constexpr std::string_view kUnsafeRelativePath = "unsafe relative path";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The overload is picked by the token's type inside tokensToJson. A number set to 0 on purpose
// cannot be told from one never set, and both are left out.
bool isEmptyValue(const std::string& s) { return s.empty(); }
bool isEmptyValue(double v) { return v == 0; }

// Failures collect in the decoder instead of being returned, so the caller must check d.ok()
// before it uses m; by then m may be partly filled.
void decodeManifest(json::Decoder& d, const json::Node& n, Manifest& m) {
  // The inner lambda binds to the Manifest member itself, not to the parameter, so it stays valid
  // after this helper returns for as long as m lives.
  auto text = [](std::string& field) {
    return [&field](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, field); };
  };
  auto texts = [](std::vector<std::string>& field) {
    return [&field](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, field); };
  };
  const json::Fields fields{
      {"id", text(m.ID)},
      {"type", text(m.Type)},
      {"title", text(m.Title)},
      {"titleZh", text(m.TitleZh)},
      {"titleEn", text(m.TitleEn)},
      {"description", text(m.Description)},
      {"version", text(m.Version)},
      {"entry", text(m.Entry)},
      {"styles", texts(m.Styles)},
      {"attrValue", text(m.AttrValue)},
      {"widgetType", text(m.WidgetType)},
      {"eyebrow", text(m.Eyebrow)},
      {"supportedSizes", texts(m.SupportedSizes)},
      {"defaultSize", text(m.DefaultSize)},
      {"className", text(m.ClassName)},
      {"tokens", [&m](json::Decoder& dd, const json::Node& v) { gallery::decode(dd, v, m.Tokens); }},
      {"surfaceTheme", text(m.SurfaceTheme)},
  };
  json::decodeFields(d, n, fields, "storepkg.Manifest");
}

// Keeps the first occurrence and the given order. The search is linear, which suits the short
// lists of a manifest.
void appendUnique(std::vector<std::string>& out, std::string value) {
  if (std::find(out.begin(), out.end(), value) == out.end()) out.push_back(std::move(value));
}

// Type and Tokens are left as read: loadManifest normalises the type, and validatePanelTokens
// ignores blanks by itself. Entry is only trimmed, so an unsafe entry survives to be refused by
// requireFile, whereas an unsafe style is dropped here without an error.
void normalise(Manifest& m) {
  for (std::string* field : {&m.ID, &m.Title, &m.TitleZh, &m.TitleEn, &m.Description, &m.Version, &m.Entry,
                             &m.AttrValue, &m.WidgetType, &m.Eyebrow, &m.DefaultSize, &m.ClassName}) {
    *field = base::trim(*field);
  }
  std::vector<std::string> styles;
  for (const std::string& style : m.Styles) {
    // Cleaning comes before the duplicate check, so "x\a.css" and "x/a.css" count as one style.
    if (auto safe = safeRelativePath(style)) appendUnique(styles, std::move(*safe));
  }
  m.Styles = std::move(styles);
  std::vector<std::string> sizes;
  for (const std::string& size : m.SupportedSizes) {
    std::string trimmed = base::trim(size);
    if (!trimmed.empty()) appendUnique(sizes, std::move(trimmed));
  }
  m.SupportedSizes = std::move(sizes);
  // Any value other than these two becomes "", which toJson then leaves out.
  const std::string surface = base::toLower(base::trim(m.SurfaceTheme));
  m.SurfaceTheme = surface == "dark" || surface == "light" ? surface : "";
}

// realpath allocates its result with malloc when given no buffer, so it has to go back through
// free, not delete.
struct PathFree {
  void operator()(char* p) const { ::free(p); }
};

// The resolved form of a path (every link followed), or nullopt.
std::optional<std::string> resolved(const std::string& path) {
  std::unique_ptr<char, PathFree> real(::realpath(path.c_str(), nullptr));
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace

// Keys come out in the order in which forEachPanelToken visits them. Without a single set token
// the result is still an object, which toJson relies on.
json::Ordered tokensToJson(const PanelTokens& tokens) {
  json::Ordered out = json::Ordered::object();
  gallery::forEachPanelToken(tokens, [&](const char* key, const auto& value) {
    if (!isEmptyValue(value)) out[key] = value;
  });
  return out;
}

// The order of the calls below is the order of the keys in the output, so moving a line changes
// the encoded text.
json::Ordered toJson(const Manifest& m) {
  json::Ordered out = json::Ordered::object();
  auto put = [&](const char* key, const std::string& value) {
    if (!value.empty()) out[key] = value;
  };
  auto putList = [&](const char* key, const std::vector<std::string>& values) {
    if (!values.empty()) out[key] = values;
  };
  out["id"] = m.ID;
  out["type"] = m.Type;
  put("title", m.Title);
  put("titleZh", m.TitleZh);
  put("titleEn", m.TitleEn);
  put("description", m.Description);
  put("version", m.Version);
  put("entry", m.Entry);
  putList("styles", m.Styles);
  put("attrValue", m.AttrValue);
  put("widgetType", m.WidgetType);
  put("eyebrow", m.Eyebrow);
  putList("supportedSizes", m.SupportedSizes);
  put("defaultSize", m.DefaultSize);
  put("className", m.ClassName);
  out["tokens"] = tokensToJson(m.Tokens);
  put("surfaceTheme", m.SurfaceTheme);
  return out;
}

// After a failed load the manifest is a default one and still appears, with empty id and type;
// "error" is present only when there is a text for it.
json::Ordered toJson(const LocalInstall& install) {
  json::Ordered out = json::Ordered::object();
  out["id"] = install.ID;
  out["type"] = install.Type;
  out["ready"] = install.Ready;
  out["manifest"] = toJson(install.Manifest);
  if (!install.Error.empty()) out["error"] = install.Error;
  return out;
}

json::Ordered toJson(const std::vector<LocalInstall>& installs) {
  json::Ordered out = json::Ordered::array();
  for (const LocalInstall& install : installs) out.push_back(toJson(install));
  return out;
}

// Replaces byte for byte, so different ids can meet in one name: "a/b" and "a:b" both give "a-b".
// Bytes of non-ASCII characters never match the list and stay as they are.
std::string packageDirName(std::string_view id) {
  std::string name = base::trim(id);
  for (char& c : name) {
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '-';
  }
  return name;
}

// The tests run on the mapped, trimmed name, so " . " is refused like ".". The ".tmp" test minds
// case: "x.TMP" passes. A NUL has to be refused because system calls would end the path there.
std::optional<std::string> packageFolderName(std::string_view id) {
  std::string name = packageDirName(id);
  if (name.empty() || name == "." || name == ".." || base::endsWith(name, ".tmp") ||
      name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

base::Error unsafePackageID(std::string_view id) { return base::Error("unsafe store package id: " + std::string(id)); }

// Does not trim, so a blank at either end makes the id not plain. For an id that passes,
// packageFolderName returns the same text, which is why callers may use the id itself as the
// folder name.
bool isPlainPackageID(std::string_view id) {
  if (id.empty() || id == "." || id == ".." || base::endsWith(id, ".tmp")) return false;
  for (const char c : id) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// The folder name test goes first to give "", ".." or "x.tmp" the short message. An id like "a/b"
// passes it as "a-b" and is then refused with the message that lists the allowed characters.
base::Status checkNewPackageID(std::string_view id) {
  if (!packageFolderName(id)) return unsafePackageID(id);
  if (isPlainPackageID(id)) return base::okStatus();
  return base::Error("unsafe store package id " + base::quote(id) +
                     ": only letters, digits, \".\", \"_\" and \"-\" are allowed");
}

// The two branches treat an unreadable manifest in opposite ways: a plain id keeps its folder,
// while an id that needed mapping is refused, since only the manifest can prove that the folder is
// its own.
base::Result<std::string> installedPackageFolder(const std::string& typeDir, std::string_view id) {
  const base::Status plain = checkNewPackageID(id);
  if (plain) {
    // The folder of an older package whose id maps onto this name is not
    // this id's package.
    auto declared = declaredManifestID(base::joinPath(typeDir, std::string(id)));
    // Example: package "a/b" lies in folder "a-b", so a request for "a-b" finds the declared id
    // "a/b" and is refused. A missing folder or a blank declared id does not refuse.
    if (declared && !declared->empty() && *declared != id) {
      return base::Error("store package folder " + base::quote(id) + " holds the package " + base::quote(*declared));
    }
    return std::string(id);
  }
  const auto mapped = packageFolderName(id);
  if (!mapped) return plain.error();
  // Installed before such ids were refused: the folder of the mapped name
  // is this package's only when its manifest names this very id.
  auto declared = declaredManifestID(base::joinPath(typeDir, *mapped));
  if (declared && *declared == id) return *mapped;
  return plain.error();
}

base::Result<std::string> safeRelativePath(std::string_view path) {
  if (auto cleaned = gallery::cleanEntryName(base::trim(path))) return *cleaned;
  return base::Error(std::string(kUnsafeRelativePath));
}

// The order of the checks decides the message: resolvesInside is also false for a path that does
// not exist, so stat must first report a missing file as missing. stat follows links, so a
// dangling link counts as missing too. Messages quote the path as given, not as cleaned.
base::Status requireFile(const std::string& packageDir, std::string_view relativePath) {
  auto safe = safeRelativePath(relativePath);
  if (!safe) return safe.error();
  const std::string path = base::joinPath(packageDir, *safe);
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    // Saved at once, because later calls may overwrite errno.
    const int err = errno;
    // ENOTDIR arises when a middle part of the path is a plain file, as for "a/b" where "a" is a
    // file.
    if (err == ENOENT || err == ENOTDIR) {
      return base::Error("required store package file " + base::quote(relativePath) + " is missing");
    }
    return gallery::fsError("stat", path, err);
  }
  if (S_ISDIR(st.st_mode)) {
    return base::Error("required store package file " + base::quote(relativePath) + " is a directory");
  }
  if (!resolvesInside(packageDir, path)) return base::Error(std::string(kUnsafeRelativePath));
  return base::okStatus();
}

// Both sides are resolved, so a package folder that is itself reached through a link still
// matches. The added "/" keeps "/p/pkg2/x" from counting as inside "/p/pkg", and the folder does
// not count as inside itself.
bool resolvesInside(const std::string& packageDir, const std::string& path) {
  const auto dir = resolved(packageDir);
  const auto file = resolved(path);
  return dir && file && base::startsWith(*file, *dir + "/");
}

namespace {

// The manifest file of the folder, decoded and normalised as it stands.
base::Result<Manifest> readManifest(const std::string& packageDir) {
  auto bytes = base::readFile(base::joinPath(packageDir, kManifestFile));
  if (!bytes) return base::Error::wrap("read store package manifest: %w", bytes.error());
  std::string_view text = *bytes;
  // text is a view into bytes, so the mark is skipped without a copy and bytes must stay alive
  // while text is used.
  if (base::startsWith(text, kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  auto node = json::parse(text);
  if (!node) return base::Error::wrap("parse store package manifest: %w", node.error());
  Manifest m;
  json::Decoder d;
  decodeManifest(d, *node, m);
  if (!d.ok()) return base::Error::wrap("parse store package manifest: %w", *d.error());
  normalise(m);
  return m;
}

}  // namespace

// Goes to readManifest directly, because loadManifest would fill a blank id with the requested one
// and hide that the manifest names none.
base::Result<std::string> declaredManifestID(const std::string& packageDir) {
  auto m = readManifest(packageDir);
  if (!m) return m.error();
  return m->ID;
}

// An id that differs from the requested one is not an error here; the result carries the
// manifest's id, and installedPackageFolder does that comparison.
base::Result<Manifest> loadManifest(const std::string& packageDir, std::string_view type, std::string_view id) {
  auto read = readManifest(packageDir);
  if (!read) return read.error();
  Manifest m = std::move(read).value();
  if (m.ID.empty()) m.ID = base::trim(id);
  // An unknown type normalises to "" and takes the requested type, so only a known but different
  // type can fail the comparison below: "panel.tint" becomes "panel" and does not match "orb".
  const std::string declared = NormalizePackageType(m.Type);
  m.Type = declared.empty() ? std::string(type) : declared;
  if (m.ID.empty()) return base::Error("store package manifest id is empty");
  if (m.Type != type) {
    return base::Error("store package type " + base::quote(m.Type) + " does not match " + base::quote(type));
  }
  return m;
}

// Reports the first blank token in the order of the list. Only blankness is tested; whether the
// text is a colour is not looked at.
base::Status validatePanelTokens(const PanelTokens& t) {
  const std::pair<const char*, const std::string*> required[] = {
      {"accent", &t.Accent}, {"text", &t.Text}, {"bgStrong", &t.BGStrong}, {"bgSoft", &t.BGSoft}, {"border", &t.Border}};
  for (const auto& [key, value] : required) {
    if (base::trimView(*value).empty()) {
      return base::Error(std::string("panel tint manifest tokens.") + key + " is required");
    }
  }
  return base::okStatus();
}

// Expects a manifest from loadManifest, whose styles are already cleaned. An orb that lists no
// style, or only unsafe ones that were dropped, needs "styles.css"; that default is not in
// m.Styles, so the orb branch has to check it. A plugin's entry is checked before its styles, so a
// missing entry is reported first.
base::Status validateInstalledFiles(const std::string& packageDir, std::string_view type, const Manifest& m) {
  if (type == "orb") {
    const std::vector<std::string> styles = m.Styles.empty() ? std::vector<std::string>{"styles.css"} : m.Styles;
    for (const std::string& style : styles) {
      if (auto st = requireFile(packageDir, style); !st) return st;
    }
  } else if (type == "panel") {
    if (auto st = validatePanelTokens(m.Tokens); !st) return st;
  } else if (type == "plugin") {
    if (auto st = requireFile(packageDir, m.Entry.empty() ? std::string("index.js") : m.Entry); !st) return st;
  }
  for (const std::string& style : m.Styles) {
    if (auto st = requireFile(packageDir, style); !st) return st;
  }
  return base::okStatus();
}

// How far the checks got shows in the record: a failed load leaves the trimmed requested id and a
// default Manifest, a failed file check keeps the manifest that was read. Ready turns true only
// after both steps pass.
LocalInstall inspectDir(const std::string& packageDir, std::string_view type, std::string_view id) {
  LocalInstall out;
  out.Type = std::string(type);
  auto manifest = loadManifest(packageDir, type, id);
  if (!manifest) {
    out.ID = base::trim(id);
    out.Error = manifest.error().text();
    return out;
  }
  out.ID = manifest->ID;
  out.Manifest = *manifest;
  if (auto st = validateInstalledFiles(packageDir, type, out.Manifest); !st) {
    out.Error = st.error().text();
    return out;
  }
  out.Ready = true;
  return out;
}

}  // namespace vellomar::storepkg
