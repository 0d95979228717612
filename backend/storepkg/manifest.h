// The manifest of a store package, the files each type requires, the safe
// relative paths every file reference must be, and the record that tells
// the pages about one installed package.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "gallery/panel_tokens.h"

namespace vellomar::storepkg {

// A panel tint's colour tokens: the gallery's nineteen fields and keys.
using PanelTokens = gallery::PanelTokens;
// Every key left out when empty or 0.
base::json::Ordered tokensToJson(const PanelTokens& tokens);

struct Manifest {
  std::string ID;
  std::string Type;
  std::string Title;
  std::string TitleZh;
  std::string TitleEn;
  std::string Description;
  std::string Version;
  std::string Entry;
  std::vector<std::string> Styles;
  std::string AttrValue;
  std::string WidgetType;
  std::string Eyebrow;
  std::vector<std::string> SupportedSizes;
  std::string DefaultSize;
  std::string ClassName;
  PanelTokens Tokens;
  std::string SurfaceTheme;

  bool operator==(const Manifest&) const = default;
};
// "id" and "type" always, "tokens" always as an object, every other key
// only when non-empty.
base::json::Ordered toJson(const Manifest& manifest);

struct LocalInstall {
  std::string ID;
  std::string Type;
  bool Ready = false;
  storepkg::Manifest Manifest;
  std::string Error;
};
base::json::Ordered toJson(const LocalInstall& install);
base::json::Ordered toJson(const std::vector<LocalInstall>& installs);

inline constexpr std::string_view kManifestFile = "manifest.json";

// The trimmed id with / \ : * ? " < > | each replaced by "-".
std::string packageDirName(std::string_view id);
// packageDirName of an id that may name a package folder; nullopt for "",
// ".", "..", a name ending ".tmp" (a staging folder) or one holding NUL.
std::optional<std::string> packageFolderName(std::string_view id);
// "unsafe store package id: <id>".
base::Error unsafePackageID(std::string_view id);
// An id that names its folder as it is: letters, digits, ".", "_" and "-"
// only, and neither ".", ".." nor ending ".tmp".
bool isPlainPackageID(std::string_view id);
// A (trimmed) id that a package may be installed under: a plain one. Any
// other is refused before any file is touched: "unsafe store package id:
// <id>" for "", ".", ".." and a staging name, else "unsafe store package id
// <quoted id>: only letters, digits, "." , "_" and "-" are allowed" (ids
// that differ only in / \ : * ? " < > | would share one folder).
base::Status checkNewPackageID(std::string_view id);
// The folder name of an installed package's (trimmed) id: a plain id names
// its own (unless that folder's manifest names another id: "store package
// folder <quoted id> holds the package <quoted other id>"); another id only
// the folder that packageDirName maps it to, and only while that folder's
// manifest names exactly this id (a package installed under it before such
// ids were refused), else checkNewPackageID's refusal.
base::Result<std::string> installedPackageFolder(const std::string& typeDir, std::string_view id);
// The trimmed "id" of the folder's manifest ("" when it names none).
base::Result<std::string> declaredManifestID(const std::string& packageDir);

// Trimmed, "\" read as "/", cleaned; "unsafe relative path" for ".", a text
// starting "..", an absolute path or a Windows volume.
base::Result<std::string> safeRelativePath(std::string_view path);

// The path (as written in the manifest) must be safe and name a file whose
// resolved place lies inside the package folder.
base::Status requireFile(const std::string& packageDir, std::string_view relativePath);

// The path, every link followed, lies inside the package folder (also
// resolved); false when either cannot be resolved.
bool resolvesInside(const std::string& packageDir, const std::string& path);

// Reads and normalises "manifest.json" of the folder; a blank id takes the
// requested one, and a missing or unknown type the requested type.
base::Result<Manifest> loadManifest(const std::string& packageDir, std::string_view type, std::string_view id);

// The first missing required file or token of the type.
base::Status validateInstalledFiles(const std::string& packageDir, std::string_view type, const Manifest& manifest);
base::Status validatePanelTokens(const PanelTokens& tokens);

// The package folder as the pages see it; never fails.
LocalInstall inspectDir(const std::string& packageDir, std::string_view type, std::string_view id);

}  // namespace vellomar::storepkg
