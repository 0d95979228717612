// The page tree a window serves: file paths mapped to their bytes and
// content types. The bytes are views of built-in data and are never copied.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "windowshell/embedded_files.h"

namespace vellomar::windowshell {

struct Asset {
  std::string_view bytes;
  std::string_view contentType;
};

// How a requested name opens in a tree that has a root entry: backslashes
// become "/", one leading "/" is cut, "" and "." name the root, and a name
// with a ".." element is refused.
struct RootEntryName {
  enum class Kind { kRoot, kFile, kRefused };
  Kind kind = Kind::kRefused;
  std::string path;  // the tree path for kFile
};
RootEntryName rootEntryName(std::string_view name);

class AssetTree {
 public:
  AssetTree() = default;
  static AssetTree fromFiles(std::span<const EmbeddedFile> files);

  // The files under the folder `dir` ("frontend/dist"), with that prefix
  // removed; nullopt when the tree has no file under it.
  std::optional<AssetTree> subTree(std::string_view dir) const;
  // The tree whose "index.html" (and root) opens the file `entry`, the start
  // page of a window that opens another page than the default one; only when
  // `entry` is missing does "index.html" open itself. Names are read by
  // rootEntryName's rules.
  AssetTree withRootEntry(std::string_view entry) const;

  // `path` is relative to the root, without a leading "/".
  const Asset* find(std::string_view path) const;
  std::size_t size() const { return files_.size(); }
  std::vector<std::string> paths() const;

  void add(std::string path, std::string_view bytes);

 private:
  const Asset* findExact(std::string_view path) const;

  std::map<std::string, Asset, std::less<>> files_;
  std::string rootEntry_;
};

}  // namespace vellomar::windowshell
