// File-system steps of the gallery: sorted folder listings, removal, and
// regular-file writes that never follow a link. Failures carry the
// platform's own text ("open <path>: permission denied").
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vellomar::gallery {

struct DirEntry {
  std::string name;
  bool isDir = false;  // a real folder (a link to one does not count)
};

// The entries of a folder without "." and "..", sorted by name as bytes.
base::Result<std::vector<DirEntry>> listDirSorted(const std::string& dir);

// "<op> <path>: <errno text>".
base::Error fsError(std::string_view op, const std::string& path, int errnum);

// lstat: true for a real folder.
bool isRealDir(const std::string& path);
bool pathExists(const std::string& path);

// Removes the path with everything below it; a missing path is fine.
base::Status removeAll(const std::string& path);

// A folder with no entries; false when it cannot be read.
bool isDirEmpty(const std::string& dir);

// Creates or truncates a regular file (never through a link, close-on-exec)
// and returns its descriptor.
base::Result<int> createRegularFile(const std::string& path, mode_t mode = 0644);
// Writes all bytes to the descriptor.
base::Status writeAll(int fd, const std::string& path, std::string_view bytes);

// Copies a regular file's bytes to a new or truncated destination.
base::Status copyFile(const std::string& source, const std::string& dest);

}  // namespace vellomar::gallery
