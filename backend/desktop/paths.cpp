/*
 * Turns paths into comparison keys and works out from the environment which folders the service
 * reads. The key functions build on each other: normalizePathKey trims and cleans, and the list,
 * root and containment checks compare only its results, so a change to it changes them all. The
 * folder functions report an unknown location as an empty string, which the key functions in turn
 * treat as no path. Nothing here keeps state or checks that a path exists.
 */
#include "desktop/paths.h"

#include "base/files.h"
#include "base/folders.h"
#include "base/path_clean.h"
#include "base/text.h"

namespace vellomar::desktop {

namespace {

char separatorOf(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

// base joined with the parts, or "" when base is unknown or relative (a
// relative result would resolve against the working folder).
std::string joinUnder(const base::Result<std::string>& dir, std::initializer_list<const char*> parts) {
  // The order of the tests matters: the result is read only when it holds a value, and its first
  // character only when it is not empty.
  if (!dir || dir->empty() || (*dir)[0] != '/') return "";
  std::string out = *dir;
  for (const char* part : parts) out = base::joinPath(out, part);
  return base::cleanPosixPath(out);
}

}  // namespace

std::string cleanPath(std::string_view path, PathStyle style) {
  return style == PathStyle::Windows ? base::cleanWindowsPath(path) : base::cleanPosixPath(path);
}

std::string normalizePathKey(std::string_view path, PathStyle style) {
  const std::string_view trimmed = base::trimView(path);
  // Answered before cleaning, so a blank path has the empty key and callers can test for that
  // alone.
  if (trimmed.empty()) return "";
  std::string cleaned = cleanPath(trimmed, style);
  return style == PathStyle::Windows ? base::toLower(cleaned) : cleaned;
}

std::set<std::string> pathSet(const std::vector<std::string>& paths, PathStyle style) {
  std::set<std::string> keys;
  for (const std::string& path : paths) {
    std::string key = normalizePathKey(path, style);
    // Blank entries are skipped, so an unknown folder passed as "" takes no place in the set.
    if (!key.empty()) keys.insert(std::move(key));
  }
  return keys;
}

bool equalPathSlices(const std::vector<std::string>& a, const std::vector<std::string>& b, PathStyle style) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (normalizePathKey(a[i], style) != normalizePathKey(b[i], style)) return false;
  }
  return true;
}

bool pathIsWithinRoot(std::string_view path, std::string_view root, PathStyle style) {
  const std::string pathKey = normalizePathKey(path, style);
  std::string rootKey = normalizePathKey(root, style);
  if (pathKey.empty() || rootKey.empty()) return false;
  // The root itself is settled here, because the prefix built below ends in a separator and the
  // root's own key would not match it.
  if (pathKey == rootKey) return true;
  // A root such as "/" or "c:\" already ends with its separator.
  if (rootKey.back() != separatorOf(style)) rootKey.push_back(separatorOf(style));
  // The separator keeps siblings out: root "/c/LocalState" is compared as "/c/LocalState/", which
  // "/c/LocalStateX" does not start with.
  return base::startsWith(pathKey, rootKey);
}

std::vector<std::string> normalizeCustomRoots(const std::vector<std::string>& folders,
                                              const std::vector<std::string>& reserved, PathStyle style) {
  // Reserved keys and the keys of kept entries share one set, so a single insert tests for both
  // and records the new entry. With "/srv/Work" kept, "/srv/Work/" fails the insert and is
  // dropped.
  std::set<std::string> taken = pathSet(reserved, style);
  std::vector<std::string> kept;
  for (const std::string& folder : folders) {
    const std::string_view trimmed = base::trimView(folder);
    if (trimmed.empty()) continue;
    std::string cleaned = cleanPath(trimmed, style);
    if (cleaned.empty() || cleaned == ".") continue;
    if (!taken.insert(normalizePathKey(cleaned, style)).second) continue;
    kept.push_back(std::move(cleaned));
  }
  return kept;
}

std::string resolveUserDesktopPath(const base::EnvLookup& env) {
  if (auto desktop = base::userDesktopDir(env); desktop && !base::trimView(*desktop).empty()) {
    return base::cleanPosixPath(*desktop);
  }
  // Reached only when the desktop lookup fails or gives a blank path.
  if (auto profile = base::nonEmptyEnv(env, "USERPROFILE")) {
    return joinUnder(*profile, {"Desktop"});
  }
  return "";
}

std::string resolvePublicDesktopPath(const base::EnvLookup& /*env*/) { return ""; }

ServiceFolders resolveServiceFolders(const base::EnvLookup& env) {
  ServiceFolders folders;
  folders.userDesktop = resolveUserDesktopPath(env);
  folders.publicDesktop = resolvePublicDesktopPath(env);
  // These lookups are not checked here; joinUnder turns a failed one into "".
  const auto roaming = base::userConfigDir(env);
  folders.taskbarPinned = joinUnder(roaming, {"Microsoft", "Internet Explorer", "Quick Launch", "User Pinned", "TaskBar"});
  folders.startMenuPinned =
      joinUnder(roaming, {"Microsoft", "Internet Explorer", "Quick Launch", "User Pinned", "StartMenu"});
  const auto local = base::userCacheDir(env);
  // The loop variable is a copy, since the elements of an initializer list are const and cannot be
  // moved from.
  for (std::string dir : {joinUnder(local, {"Packages", "Microsoft.Windows.StartMenuExperienceHost_cw5n1h2txyewy",
                                            "LocalState"}),
                          joinUnder(local, {"Microsoft", "Windows", "Shell"})}) {
    // Both are listed even when unknown, as the two Start-state folders;
    // an empty entry is never watched.
    folders.startStateDirs.push_back(std::move(dir));
  }
  return folders;
}

}  // namespace vellomar::desktop
