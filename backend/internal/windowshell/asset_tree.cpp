/*
 * Holds files in memory under their relative paths, each with its MIME type, in a sorted map.
 * Trees are filled from the embedded file table; a folder view or a tree with another start page
 * is a new tree, and the source stays unchanged.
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
  // The type is taken before the path is moved into the map. A repeated path replaces the earlier
  // entry.
  const std::string_view type = mimeTypeForPath(path);
  files_[std::move(path)] = Asset{bytes, type};
}

std::optional<AssetTree> AssetTree::subTree(std::string_view dir) const {
  std::string prefix(dir);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  // The closing slash keeps "dist" from matching "dist2/app.js"; "dist/app.js" is stored as
  // "app.js".
  prefix += '/';
  AssetTree sub;
  for (auto it = files_.lower_bound(prefix); it != files_.end() && base::startsWith(it->first, prefix); ++it) {
    sub.files_.emplace(it->first.substr(prefix.size()), it->second);
  }
  if (sub.files_.empty()) return std::nullopt;
  return sub;
}

AssetTree AssetTree::withRootEntry(std::string_view entry) const {
  AssetTree wrapped = *this;
  // If the entry is missing, any existing index.html stays.
  if (const Asset* page = find(entry)) wrapped.files_["index.html"] = *page;
  return wrapped;
}

const Asset* AssetTree::find(std::string_view path) const {
  const auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

std::vector<std::string> AssetTree::paths() const {
  std::vector<std::string> out;
  out.reserve(files_.size());
  for (const auto& [path, asset] : files_) out.push_back(path);
  return out;
}

}  // namespace vellomar::windowshell
