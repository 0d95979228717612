// The window shell's handlers of the items' images: thumbnail addresses
// ("/vellomar-thumbnails/<name>") and icon addresses ("/vellomar-icons/<name>"),
// served with a year's immutable caching, conditional requests and one byte
// range.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/icon_store.h"
#include "thumbnails/thumbnail_store.h"
#include "windowshell/scheme_router.h"

namespace vellomar::thumbnails {

// Runs on the window shell's request threads; it only reads, except when
// the store makes a file of its current list again.
windowshell::RequestHandler NewThumbnailAssetHandler(std::shared_ptr<ThumbnailStore> store);
// The icon store's PNG files; a name of no icon is answered with 404.
windowshell::RequestHandler NewIconAssetHandler(std::shared_ptr<desktop::IconStore> store);
// Icon addresses to the icon handler, every other request to the
// thumbnails' handler.
windowshell::RequestHandler NewItemAssetHandler(std::shared_ptr<ThumbnailStore> thumbnails,
                                                std::shared_ptr<desktop::IconStore> icons);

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
