// The window shell's handler of thumbnail addresses
// ("/vellomar-thumbnails/<name>"): the cache files served as static files
// with a year's immutable caching, conditional requests and one byte range.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "thumbnails/thumbnail_store.h"
#include "windowshell/scheme_router.h"

namespace vellomar::thumbnails {

// Runs on the window shell's request threads; it only reads, except when
// the store makes a file of its current list again.
windowshell::RequestHandler NewThumbnailAssetHandler(std::shared_ptr<ThumbnailStore> store);

// "Mon, 02 Jan 2006 15:04:05 GMT" of Unix seconds.
std::string httpDate(std::int64_t unixSeconds);
// Unix seconds of such a date; nullopt for anything else.
std::optional<std::int64_t> parseHttpDate(std::string_view text);

// One byte range of a file of the given size: "bytes=a-b", "a-" or "-n".
struct ByteRange {
  std::int64_t first = 0;
  std::int64_t last = 0;  // inclusive
};
enum class RangeKind { Whole, Partial, Unsatisfiable };
struct RangeChoice {
  RangeKind kind = RangeKind::Whole;
  ByteRange range;
};
// Whole for no header, several ranges or a header that does not parse.
RangeChoice chooseRange(std::string_view header, std::int64_t size);

}  // namespace vellomar::thumbnails
