/*
 * Keeps embedded files by path and looks them up for the window. A tree is filled from a file
 * list, may be narrowed to a directory, and may be given a root entry that stands in for
 * index.html. Setting that entry also switches lookups from exact paths to normalised ones.
 */
#include "windowshell/asset_tree.h"

#include "base/text.h"
#include "windowshell/mime.h"

namespace vellomar::windowshell {

AssetTree AssetTree::fromFiles(std::span<const EmbeddedFile> files) {
  AssetTree tree;
  for (const EmbeddedFile& f : files) {
    tree.add(f.path, std::string_view(reinterpret_cast<const char*>(f.data), f.size));
  }
  return tree;
}

void AssetTree::add(std::string path, std::string_view bytes) {
  // Must come before the insert, which moves path away.
  const std::string_view type = mimeTypeForPath(path);
  files_[std::move(path)] = Asset{bytes, type};
}

std::optional<AssetTree> AssetTree::subTree(std::string_view dir) const {
  std::string prefix(dir);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  // Ending in exactly one slash keeps "dist" from matching "dist2/a.js". Paths with the same
  // prefix are neighbours in the ordered map, so the loop stops at the first mismatch.
  prefix += '/';
  AssetTree sub;
  for (auto it = files_.lower_bound(prefix); it != files_.end() && base::startsWith(it->first, prefix); ++it) {
    sub.files_.emplace(it->first.substr(prefix.size()), it->second);
  }
  if (sub.files_.empty()) return std::nullopt;
  return sub;
}

RootEntryName rootEntryName(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty() || path == ".") return {RootEntryName::Kind::kRoot, ""};
  std::string_view rest(path);
  while (true) {
    const std::size_t slash = rest.find('/');
    // Compares whole segments: "a/../b" is refused, while "a..b" is an ordinary name.
    if (rest.substr(0, slash) == "..") return {RootEntryName::Kind::kRefused, ""};
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return {RootEntryName::Kind::kFile, std::move(path)};
}

AssetTree AssetTree::withRootEntry(std::string_view entry) const {
  AssetTree wrapped = *this;
  wrapped.rootEntry_ = std::string(entry);
  return wrapped;
}

const Asset* AssetTree::findExact(std::string_view path) const {
  const auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

const Asset* AssetTree::find(std::string_view path) const {
  // Without a root entry the path is looked up exactly as given, with no slash clean-up.
  if (rootEntry_.empty()) return findExact(path);
  const RootEntryName name = rootEntryName(path);
  switch (name.kind) {
    case RootEntryName::Kind::kRefused:
      return nullptr;
    case RootEntryName::Kind::kRoot:
      // Recurses once: "index.html" is classed as a file, and the root entry is applied below.
      return find("index.html");
    case RootEntryName::Kind::kFile:
      break;
  }
  if (name.path == "index.html") {
    // If the root entry is not in the tree, the real index.html is tried instead.
    if (const Asset* entry = findExact(rootEntry_)) return entry;
  }
  return findExact(name.path);
}

std::vector<std::string> AssetTree::paths() const {
  std::vector<std::string> out;
  out.reserve(files_.size());
  for (const auto& [path, asset] : files_) out.push_back(path);
  return out;
}

}  // namespace vellomar::windowshell
