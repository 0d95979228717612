// Path keys and the folders the desktop-items service reads and watches.
//
// Paths of this platform follow the POSIX rules: cleaned lexically and
// compared exactly (file systems here are case-sensitive). The Windows rules
// (backslashes, keys compared in lower case) stay available for paths that
// come from Windows data and are tested as such.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"

namespace vellomar::desktop {

enum class PathStyle { Posix, Windows };
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;

// Lexical cleaning in the style's rules.
std::string cleanPath(std::string_view path, PathStyle style = kNativePathStyle);

// The comparison key of a path: "" for a blank path, else the trimmed and
// cleaned path; in the Windows style with backslashes and lower-cased.
std::string normalizePathKey(std::string_view path, PathStyle style = kNativePathStyle);

// The non-empty keys of a list.
std::set<std::string> pathSet(const std::vector<std::string>& paths, PathStyle style = kNativePathStyle);

// Same length and equal keys position by position.
bool equalPathSlices(const std::vector<std::string>& a, const std::vector<std::string>& b,
                     PathStyle style = kNativePathStyle);

// True when both keys are non-empty and the path is the root or inside it.
bool pathIsWithinRoot(std::string_view path, std::string_view root, PathStyle style = kNativePathStyle);

// Each entry trimmed and cleaned; empty results and "." dropped, and so is an
// entry whose key equals one of the reserved folders' keys or an earlier
// entry's key. Kept entries keep their cleaned spelling and their order.
std::vector<std::string> normalizeCustomRoots(const std::vector<std::string>& folders,
                                              const std::vector<std::string>& reserved,
                                              PathStyle style = kNativePathStyle);

// The folders a service reads, resolved once when it is built.
struct ServiceFolders {
  std::string userDesktop;
  std::string publicDesktop;
  std::string taskbarPinned;
  std::string startMenuPinned;
  std::vector<std::string> startStateDirs;
};

// XDG_DESKTOP_DIR (environment or user-dirs.dirs), else $HOME/Desktop, else
// $USERPROFILE/Desktop; "" when none of these is known.
std::string resolveUserDesktopPath(const base::EnvLookup& env);
// Linux has no public desktop: always "".
std::string resolvePublicDesktopPath(const base::EnvLookup& env);
// The roaming application-data folder maps to the XDG configuration folder
// and the local one to the XDG cache folder; an unknown base gives "".
ServiceFolders resolveServiceFolders(const base::EnvLookup& env);

}  // namespace vellomar::desktop
