/*
 * Decides whether a path names an item or folder of a desktop snapshot. The lookups all compare
 * through samePath, which cleans absolute paths by their text alone, so a symbolic link and its
 * target count as different paths.
 */
#include "app/listed_paths.h"

#include <filesystem>

#include "base/text.h"

namespace vellomar {

namespace {

bool samePath(const std::string& listed, const std::string& path) {
  // An unset folder in the snapshot must not match an empty request.
  if (listed.empty()) return false;
  // Cleaning would turn a virtual item or address into a path under the working directory, so
  // these are compared exactly.
  if (listed.front() != '/' || path.empty() || path.front() != '/') return listed == path;
  auto a = cleanAbsolutePath(listed);
  auto b = cleanAbsolutePath(path);
  return a.ok() && b.ok() && *a == *b;
}

}  // namespace

base::Result<std::string> cleanAbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return base::Error(ec.message());
  // lexically_normal keeps a trailing slash: "/srv/a/../x/" becomes "/srv/x/", and the loop then
  // makes it "/srv/x".
  std::string out = abs.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::optional<std::string> listedDesktopItemPath(const desktop::Snapshot& snapshot, const std::string& path) {
  if (!snapshot.Items) return std::nullopt;
  for (const desktop::Item& item : *snapshot.Items) {
    // Returns the snapshot's spelling, not the caller's.
    if (samePath(item.Path, path)) return item.Path;
  }
  return std::nullopt;
}

bool listedDesktopItem(const desktop::Snapshot& snapshot, const std::string& path) {
  return listedDesktopItemPath(snapshot, path).has_value();
}

bool listedDesktopItemOrFolder(const desktop::Snapshot& snapshot, const std::string& path) {
  if (listedDesktopItem(snapshot, path)) return true;
  if (samePath(snapshot.UserDesktopPath, path) || samePath(snapshot.PublicDesktopPath, path)) return true;
  for (const std::string& folder : snapshot.CustomPaths) {
    if (samePath(folder, path)) return true;
  }
  return false;
}

base::Error notListedDesktopItem(const std::string& path) {
  return base::Error("path is not a listed desktop item: " + base::quote(path));
}

}  // namespace vellomar
