// Test helpers: small folder trees written and read back whole.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/files.h"
#include "gallery/fs_ops.h"

namespace vellomar::gallery::testing {

// A failed ASSERT here returns from this helper only, and the calling test goes on. Missing parent
// folders are created first.
inline void writeTestFile(const std::string& path, const std::string& bytes = "img") {
  ASSERT_TRUE(base::mkdirAll(base::dirName(path)).ok()) << path;
  ASSERT_TRUE(base::writeFileAtomic(path, bytes, 0644).ok()) << path;
}

inline void makeTestDir(const std::string& path) { ASSERT_TRUE(base::mkdirAll(path).ok()) << path; }

// Every path below the root (relative) with "dir", "link -> target" or the
// file's bytes.
inline std::map<std::string, std::string> readTree(const std::string& root) {
  std::map<std::string, std::string> out;
  // The lambda receives itself as an argument, since it cannot name itself while its type is still
  // being deduced.
  auto walk = [&](auto&& self, const std::string& dir, const std::string& rel) -> void {
    auto entries = listDirSorted(dir);
    // A folder that cannot be listed adds nothing below it, so a missing root reads as an empty
    // map.
    if (!entries) return;
    for (const DirEntry& e : *entries) {
      const std::string path = base::joinPath(dir, e.name);
      const std::string relPath = rel.empty() ? e.name : rel + "/" + e.name;
      struct stat st{};
      // lstat keeps links as links: a link to a folder is recorded, not entered, so the walk stays
      // inside the root.
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        char buf[4096];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        // readlink adds no closing NUL, so its count sets the length.
        out[relPath] = "link -> " + std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
      } else if (S_ISDIR(st.st_mode)) {
        out[relPath] = "dir";
        self(self, path, relPath);
      } else {
        auto bytes = base::readFile(path);
        out[relPath] = bytes ? *bytes : "<unreadable>";
      }
    }
  };
  walk(walk, root, "");
  return out;
}

}  // namespace vellomar::gallery::testing
