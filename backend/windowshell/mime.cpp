/*
 * Finds a content type from the last extension of a path: the path is cut to its last segment,
 * then to the text after the last dot, which is lower-cased and looked up in a fixed table. The
 * returned views point at string literals, so they stay valid whatever happens to the path passed
 * in.
 */
#include "windowshell/mime.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace vellomar::windowshell {

namespace {

// Module scripts only run when served with a script type, so .js and .mjs
// must never fall through to the default.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain; charset=utf-8"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"xml", "application/xml"},
}};

}  // namespace

std::string_view mimeTypeForPath(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  // Cutting to the last segment first keeps a dot in a folder name out of it: "v1.2/readme" has no
  // extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  // The second test catches a trailing dot: "file." has its dot at 4 and size 5, leaving nothing
  // to look up.
  if (dot == std::string_view::npos || dot + 1 >= name.size()) return "application/octet-stream";
  const std::string ext = base::asciiLower(name.substr(dot + 1));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace vellomar::windowshell
