#include "base/path_clean.h"

namespace vellomar::base {

namespace {

bool isWindowsSeparator(char c) { return c == '\\' || c == '/'; }

// The lexical algorithm shared by both styles, applied to the part of the
// path after its volume name. isSep tells separators, sep is written.
template <typename IsSep>
std::string cleanElements(std::string_view path, IsSep isSep, char sep) {
  const std::size_t n = path.size();
  const bool rooted = n > 0 && isSep(path[0]);
  std::string out;
  out.reserve(n);
  std::size_t r = 0;
  std::size_t dotdot = 0;  // where ".." may no longer backtrack
  if (rooted) {
    out.push_back(sep);
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (isSep(path[r])) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || isSep(path[r + 1]))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || isSep(path[r + 2]))) {
      r += 2;
      if (out.size() > dotdot) {
        // Back up to the separator before the last element.
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != sep) --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back(sep);
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(sep);
      while (r < n && !isSep(path[r])) out.push_back(path[r++]);
    }
  }
  if (out.empty()) out = ".";
  return out;
}

}  // namespace

std::string cleanPosixPath(std::string_view path) {
  return cleanElements(path, [](char c) { return c == '/'; }, '/');
}

std::size_t windowsVolumeNameLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    const char c = path[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 2;
  }
  // UNC: two separators, a host, a separator and a share.
  if (path.size() >= 5 && isWindowsSeparator(path[0]) && isWindowsSeparator(path[1]) &&
      !isWindowsSeparator(path[2]) && path[2] != '.') {
    std::size_t i = 3;
    while (i < path.size() && !isWindowsSeparator(path[i])) ++i;
    if (i >= path.size() - 1) return 0;
    ++i;
    if (isWindowsSeparator(path[i])) return 0;
    while (i < path.size() && !isWindowsSeparator(path[i])) ++i;
    return i;
  }
  return 0;
}

std::string cleanWindowsPath(std::string_view path) {
  const std::size_t volLen = windowsVolumeNameLength(path);
  std::string volume(path.substr(0, volLen));
  for (char& c : volume) {
    if (c == '/') c = '\\';
  }
  const std::string_view rest = path.substr(volLen);
  if (rest.empty()) {
    if (volLen > 1 && isWindowsSeparator(path[0])) return volume;  // UNC share alone
    return volume + ".";
  }
  return volume + cleanElements(rest, isWindowsSeparator, '\\');
}

}  // namespace vellomar::base
