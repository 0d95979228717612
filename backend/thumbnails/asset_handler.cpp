/*
 * Answers requests for cached thumbnails and icons with HTTP semantics: validators, long-lived
 * caching and a single byte range. A handler checks the method, cuts one file name out of the
 * path, checks its form and only then asks its store. Both kinds of image meet in serveImage,
 * thumbnails by way of serveFile, which reads them from disk, and icons directly as bytes from
 * their store. The date and range parsers are free of state, and a header they cannot read is
 * ignored rather than refused.
 */
#include "thumbnails/asset_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>

#include "base/files.h"
#include "base/text.h"
#include "thumbnails/thumbnail_files.h"

namespace vellomar::thumbnails {

namespace {

// English names as HTTP dates require, independent of the locale. The order matters: tm_wday
// counts from Sunday and tm_mon from January, both from 0.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// 4 MiB, the limit serveFile hands to base::readFile; icons do not pass through it.
constexpr std::size_t kMaxThumbnailBytes = std::size_t{4} << 20;

std::optional<std::int64_t> parseDigits(std::string_view s) {
  // At most 18 digits keep the value below 10^18, so the sum cannot overflow 64 bits. A sign or a
  // space is refused by the digit check.
  if (s.empty() || s.size() > 18) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// True when one entity tag of an If-None-Match list is the tag (or "*").
bool etagMatches(std::string_view header, const std::string& etag) {
  for (const std::string& part : base::split(header, ',')) {
    std::string_view tag = base::trimView(part);
    // The weak mark is dropped before comparing, so W/"a.png" matches the tag "a.png"; the quotes
    // are part of the comparison.
    if (base::startsWith(tag, "W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
  }
  return false;
}

// Adds the headers shared by the 200, 206, 304 and 416 answers. Last-Modified is left out when
// mtime is 0, which is how icons arrive.
windowshell::SchemeResponse withHeaders(windowshell::SchemeResponse response, const std::string& contentType,
                                        const std::string& etag, std::int64_t mtime) {
  response.contentType = contentType;
  response.headers.emplace_back("Cache-Control", "public, max-age=31536000, immutable");
  if (mtime > 0) response.headers.emplace_back("Last-Modified", httpDate(mtime));
  response.headers.emplace_back("ETag", etag);
  response.headers.emplace_back("Accept-Ranges", "bytes");
  return response;
}

// One cached image (a thumbnail or an icon, named by its content) with a
// year's immutable caching, conditional requests and one byte range.
windowshell::SchemeResponse serveImage(const windowshell::SchemeRequest& request, const std::string& name,
                                       std::string bytes, std::int64_t mtime) {
  const std::string contentType = base::endsWith(base::asciiLower(name), ".png") ? "image/png" : "image/jpeg";
  // The name serves as the tag because it stands for the content; the quotes are required by the
  // ETag syntax.
  const std::string etag = "\"" + name + "\"";
  windowshell::SchemeResponse response;
  // If-None-Match takes precedence: when it is present but does not match, the date is not
  // consulted and the image is sent.
  if (auto match = request.header("If-None-Match")) {
    if (etagMatches(*match, etag)) {
      response.status = 304;
      return withHeaders(std::move(response), contentType, etag, mtime);
    }
  } else if (auto since = request.header("If-Modified-Since")) {
    // Both sides are whole seconds, so equal times mean unchanged. An unreadable date falls
    // through to the normal answer.
    if (auto at = parseHttpDate(*since); at && mtime <= *at) {
      response.status = 304;
      return withHeaders(std::move(response), contentType, etag, mtime);
    }
  }
  const auto size = static_cast<std::int64_t>(bytes.size());
  const RangeChoice choice = chooseRange(request.header("Range").value_or(""), size);
  if (choice.kind == RangeKind::Unsatisfiable) {
    response.status = 416;
    // The asterisk form tells the client the real size, so that it can ask again with a valid
    // range.
    response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return withHeaders(std::move(response), contentType, etag, mtime);
  }
  if (choice.kind == RangeKind::Partial) {
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(choice.range.first) + "-" +
                                                       std::to_string(choice.range.last) + "/" +
                                                       std::to_string(size));
    // Both ends are inclusive, hence the + 1: 900 to 999 of 1000 bytes is a body of 100 with the
    // header "bytes 900-999/1000".
    response.body = bytes.substr(static_cast<std::size_t>(choice.range.first),
                                 static_cast<std::size_t>(choice.range.last - choice.range.first + 1));
  } else {
    response.body = std::move(bytes);
  }
  // Cleared last, so that HEAD gets the same status and headers as GET would.
  if (request.method == "HEAD") response.body.clear();
  return withHeaders(std::move(response), contentType, etag, mtime);
}

windowshell::SchemeResponse serveFile(const windowshell::SchemeRequest& request, const std::string& name,
                                      const std::string& file) {
  struct stat st{};
  // A folder or device under the name is answered like a missing file. The modification time used
  // later for Last-Modified also comes from this call.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return windowshell::notFound();
  auto bytes = base::readFile(file, kMaxThumbnailBytes);
  if (!bytes) return windowshell::notFound();
  return serveImage(request, name, std::move(*bytes), st.st_mtime);
}

// The name after the prefix when it is one path component; "" otherwise.
std::string_view nameAfter(std::string_view path, std::string_view prefix) {
  if (!base::startsWith(path, prefix)) return {};
  const std::string_view name = path.substr(prefix.size());
  // Refusing both separators keeps a request from reaching into another folder. The result is a
  // view into the request's path, so the handlers copy it before passing it on.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return {};
  return name;
}

}  // namespace

std::string httpDate(std::int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The fixed form takes 29 characters and the terminating zero.
  char out[40];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[static_cast<std::size_t>(tm.tm_wday)],
                tm.tm_mday, kMonths[static_cast<std::size_t>(tm.tm_mon)], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return out;
}

// Accepts just the fixed-length form that httpDate writes, so the fields can be cut out by
// position.
std::optional<std::int64_t> parseHttpDate(std::string_view text) {
  text = base::trimView(text);
  // "Mon, 02 Jan 2006 15:04:05 GMT"
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return std::nullopt;
  const auto day = parseDigits(text.substr(5, 2));
  const auto year = parseDigits(text.substr(12, 4));
  const auto hour = parseDigits(text.substr(17, 2));
  const auto minute = parseDigits(text.substr(20, 2));
  const auto second = parseDigits(text.substr(23, 2));
  if (!day || !year || !hour || !minute || !second || text[19] != ':' || text[22] != ':') return std::nullopt;
  int month = -1;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (text.substr(8, 3) == kMonths[i]) month = static_cast<int>(i);
  }
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (month < 0 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = static_cast<int>(*year) - 1900;
  tm.tm_mon = month;
  tm.tm_mday = static_cast<int>(*day);
  tm.tm_hour = static_cast<int>(*hour);
  tm.tm_min = static_cast<int>(*minute);
  tm.tm_sec = static_cast<int>(*second);
  // timegm reads the fields as UTC, where mktime would apply the local time zone and shift the
  // comparison with the file time.
  return static_cast<std::int64_t>(timegm(&tm));
}

// Picks the bytes to send for a Range header. Other units, several ranges and malformed numbers
// get the same default choice as a missing header. For a size of 1000, "bytes=900-" gives 900 to
// 999, "bytes=900-5000" is cut to the same range, and "bytes=1000-" is unsatisfiable.
RangeChoice chooseRange(std::string_view header, std::int64_t size) {
  header = base::trimView(header);
  if (!base::startsWith(header, "bytes=")) return {};
  std::string_view spec = base::trimView(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return {};
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view from = base::trimView(spec.substr(0, dash));
  const std::string_view to = base::trimView(spec.substr(dash + 1));
  RangeChoice choice;
  // No start means the last bytes: of 1000, "-200" gives 800 to 999, and "-5000" gives the whole 0
  // to 999 because the count is capped at the size.
  if (from.empty()) {
    const auto count = parseDigits(to);
    if (!count) return {};
    if (*count == 0 || size == 0) return {RangeKind::Unsatisfiable, {}};
    choice.range = {size - std::min(*count, size), size - 1};
  } else {
    const auto first = parseDigits(from);
    if (!first) return {};
    std::int64_t last = size - 1;
    if (!to.empty()) {
      const auto parsed = parseDigits(to);
      // Compared before the end is cut to the size. For 1000 bytes, "1500-2000" is well formed and
      // must reach the unsatisfiable case below, while "5-2" is malformed and ignored.
      if (!parsed || *parsed < *first) return {};
      last = std::min(*parsed, size - 1);
    }
    // An empty image ends here even for "bytes=0-", so a partial choice holds at least one byte.
    if (*first >= size) return {RangeKind::Unsatisfiable, {}};
    choice.range = {*first, last};
  }
  choice.kind = RangeKind::Partial;
  return choice;
}

// The returned function shares ownership of the store, which therefore lives at least as long as
// the handler.
windowshell::RequestHandler NewThumbnailAssetHandler(std::shared_ptr<ThumbnailStore> store) {
  return [store = std::move(store)](const windowshell::SchemeRequest& request) -> windowshell::SchemeResponse {
    if (!windowshell::isReadMethod(request.method)) return windowshell::methodNotAllowed();
    const std::string_view name = nameAfter(request.path, kThumbnailURIPrefix);
    if (name.empty() || !isThumbnailCacheFileName(name)) return windowshell::notFound();
    const auto file = store->fileToServe(std::string(name));
    if (!file) return windowshell::notFound();
    return serveFile(request, std::string(name), *file);
  };
}

windowshell::RequestHandler NewIconAssetHandler(std::shared_ptr<desktop::IconStore> store) {
  return [store = std::move(store)](const windowshell::SchemeRequest& request) -> windowshell::SchemeResponse {
    if (!windowshell::isReadMethod(request.method)) return windowshell::methodNotAllowed();
    const std::string_view name = nameAfter(request.path, desktop::kIconURIPrefix);
    if (name.empty() || !desktop::isIconFileName(name)) return windowshell::notFound();
    // The store delivers bytes, not a path, so there is no file time; the 0 passed below also
    // makes a readable If-Modified-Since date from 1970 on yield 304.
    auto bytes = store->iconPNG(std::string(name));
    if (!bytes) return windowshell::notFound();
    // Named by their content: the same name is always the same bytes.
    return serveImage(request, std::string(name), std::move(*bytes), 0);
  };
}

windowshell::RequestHandler NewItemAssetHandler(std::shared_ptr<ThumbnailStore> thumbnails,
                                                std::shared_ptr<desktop::IconStore> icons) {
  auto thumbnailHandler = NewThumbnailAssetHandler(std::move(thumbnails));
  auto iconHandler = NewIconAssetHandler(std::move(icons));
  return [thumbnailHandler = std::move(thumbnailHandler), iconHandler = std::move(iconHandler)](
             const windowshell::SchemeRequest& request) -> windowshell::SchemeResponse {
    // Everything without the icon prefix goes to the thumbnail handler, whose own prefix check
    // answers foreign paths with not found.
    if (base::startsWith(request.path, desktop::kIconURIPrefix)) return iconHandler(request);
    return thumbnailHandler(request);
  };
}

}  // namespace vellomar::thumbnails
