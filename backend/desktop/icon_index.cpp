/*
 * Names icon files after the hash of their PNG bytes and converts the index, which ties item paths
 * and source keys to those names, to and from JSON. decodeIconIndex first tries a strict reader
 * for the exact bytes encodeIconIndex writes and turns to the general JSON parser when that fails.
 * The two must change together: a mismatch sends each read down the slower way. Both readings
 * leave out entries with a blank key or a malformed icon name, so a decoded index holds only names
 * of the fixed form.
 */
#include "desktop/icon_index.h"

#include <charconv>
#include <optional>

#include "base/json.h"
#include "base/text.h"
#include "desktop/content_hash.h"

namespace vellomar::desktop {

namespace {

// Half of the 64 hex digits of a SHA-256 hash, that is 128 bits.
constexpr std::size_t kHashDigits = 32;
constexpr std::string_view kIconExtension = ".png";

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool blank(std::string_view s) { return base::trimView(s).empty(); }

}  // namespace

// Equal bytes give equal names, so the same picture reached from several paths shares one file.
std::string iconFileNameOf(std::string_view png) {
  return sha256Hex(png).substr(0, kHashDigits) + std::string(kIconExtension);
}

// The length check comes first, so the loop cannot run past the end. With 32 digits and ".png" a
// name has 36 characters; capital digits fail, and no path separator can get through.
bool isIconFileName(std::string_view name) {
  if (name.size() != kHashDigits + kIconExtension.size()) return false;
  for (std::size_t i = 0; i < kHashDigits; ++i) {
    if (!isLowerHex(name[i])) return false;
  }
  return name.substr(kHashDigits) == kIconExtension;
}

std::string iconURI(std::string_view name) { return std::string(kIconURIPrefix) + std::string(name); }

std::string iconFileNameFromURI(std::string_view uri) {
  uri = base::trimView(uri);
  if (!base::startsWith(uri, kIconURIPrefix)) return "";
  const std::string_view name = uri.substr(kIconURIPrefix.size());
  return isIconFileName(name) ? std::string(name) : "";
}

std::set<std::string> iconFileNamesIn(std::string_view text) {
  std::set<std::string> names;
  const std::size_t length = kIconURIPrefix.size() + kHashDigits + kIconExtension.size();
  // Looks only at the length a URI must have, so text following the name does not matter. Near the
  // end substr returns less, which then fails the length check. The search resumes one character
  // on, so a false start cannot hide a URI that begins inside it.
  for (std::size_t at = text.find(kIconURIPrefix); at != std::string_view::npos;
       at = text.find(kIconURIPrefix, at + 1)) {
    const std::string name = iconFileNameFromURI(text.substr(at, length));
    if (!name.empty()) names.insert(name);
  }
  return names;
}

// Writes without any blanks or line breaks. Both sections are present even when empty:
// {"paths":{},"sources":{}}.
std::string encodeIconIndex(const IconIndex& index) {
  std::string out = "{\"paths\":{";
  bool first = true;
  // std::map iterates in byte order.
  for (const auto& [path, entry] : index.paths) {
    if (!first) out += ',';
    first = false;
    base::json::appendString(out, path);
    out += ":{\"mtimeUnixNano\":";
    out += std::to_string(entry.MtimeUnixNano);
    out += ",\"isDirectory\":";
    out += entry.IsDirectory ? "true" : "false";
    out += ",\"icon\":";
    base::json::appendString(out, entry.Icon);
    out += '}';
  }
  out += "},\"sources\":{";
  first = true;
  for (const auto& [key, icon] : index.sources) {
    if (!first) out += ',';
    first = false;
    base::json::appendString(out, key);
    out += ':';
    base::json::appendString(out, icon);
  }
  out += "}}";
  return out;
}

namespace {

// Reads the index in exactly the form encodeIconIndex writes, a crowded
// desktop's index many times faster than a JSON tree; nullopt at the first
// byte that differs from that form (the general reading takes over).
class WrittenFormReader {
 public:
  explicit WrittenFormReader(std::string_view text) : text_(text) {}

  std::optional<IconIndex> read() {
    IconIndex index;
    // The steps run from left to right and stop at the first that fails. The text must also end
    // here: a single trailing newline is enough to leave it to the general parser.
    if (!literal("{\"paths\":{") || !members([&] { return pathEntry(index); }) || !literal(",\"sources\":{") ||
        !members([&] { return sourceEntry(index); }) || !literal("}") || pos_ != text_.size()) {
      return std::nullopt;
    }
    return index;
  }

 private:
  bool literal(std::string_view expected) {
    if (text_.substr(pos_, expected.size()) != expected) return false;
    pos_ += expected.size();
    return true;
  }

  bool string(std::string& out) {
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    // A failure leaves npos in pos_, and a later substr from there would throw. Callers must
    // therefore give up as soon as this returns false.
    pos_ = base::json::readString(text_, pos_, out);
    return pos_ != std::string_view::npos;
  }

  bool integer(std::int64_t& out) {
    const char* begin = text_.data() + pos_;
    // from_chars takes a minus but no plus or leading blank, and reports a number too large for 64
    // bits as an error. For "1.5" it stops at the dot, and the literal expected next then fails.
    const auto [end, ec] = std::from_chars(begin, text_.data() + text_.size(), out);
    if (ec != std::errc() || end == begin) return false;
    pos_ += static_cast<std::size_t>(end - begin);
    return true;
  }

  // The members of an object whose "{" was read, through its "}".
  template <typename Entry>
  bool members(Entry entry) {
    if (literal("}")) return true;
    // A comma promises another entry, so one before the closing brace is refused.
    do {
      if (!entry()) return false;
    } while (literal(","));
    return literal("}");
  }

  bool pathEntry(IconIndex& index) {
    std::string path;
    IconIndexEntry entry;
    if (!string(path) || !literal(":{\"mtimeUnixNano\":") || !integer(entry.MtimeUnixNano) ||
        !literal(",\"isDirectory\":")) {
      return false;
    }
    if (literal("true")) {
      entry.IsDirectory = true;
    } else if (!literal("false")) {
      return false;
    }
    if (!literal(",\"icon\":") || !string(entry.Icon) || !literal("}")) return false;
    // An unusable entry in the right form is passed over and still returns true; false would give
    // up the whole fast reading.
    if (!blank(path) && isIconFileName(entry.Icon)) {
      // The end hint makes each insertion cheap while the keys ascend. Keys out of order still
      // land correctly, and a repeated key takes the later value.
      index.paths.insert_or_assign(index.paths.end(), std::move(path), std::move(entry));  // written in order
    }
    return true;
  }

  bool sourceEntry(IconIndex& index) {
    std::string key, icon;
    if (!string(key) || !literal(":") || !string(icon)) return false;
    if (!blank(key) && isIconFileName(icon)) index.sources.insert_or_assign(index.sources.end(), std::move(key), std::move(icon));
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

base::Result<IconIndex> decodeIconIndex(std::string_view text) {
  if (std::optional<IconIndex> written = WrittenFormReader(text).read()) return std::move(*written);
  auto doc = base::json::parse(text);
  if (!doc) return doc.error();
  if (!doc->isObject()) return base::Error("icon index is not a JSON object");
  IconIndex index;
  base::json::Decoder d;
  // A section that is absent or null counts as empty, while one of another type is an error.
  if (const base::json::Node* paths = doc->find("paths"); paths != nullptr && !paths->isNull()) {
    if (!paths->isObject()) return base::Error("icon index paths are not a JSON object");
    for (const auto& member : paths->members) {
      if (member.value.isNull()) continue;
      IconIndexEntry entry;
      base::json::decodeFields(
          d, member.value,
          {{"mtimeUnixNano", [&](base::json::Decoder& dd, const base::json::Node& n) {
              base::json::decode(dd, n, entry.MtimeUnixNano);
            }},
           {"isDirectory", [&](base::json::Decoder& dd, const base::json::Node& n) {
              base::json::decode(dd, n, entry.IsDirectory);
            }},
           {"icon", [&](base::json::Decoder& dd, const base::json::Node& n) { base::json::decode(dd, n, entry.Icon); }}});
      // Checked before storing, so a later duplicate with a bad icon name leaves the earlier good
      // entry in place.
      if (blank(member.key) || !isIconFileName(entry.Icon)) continue;
      index.paths[member.key] = std::move(entry);  // a later duplicate wins
    }
  }
  if (const base::json::Node* sources = doc->find("sources"); sources != nullptr && !sources->isNull()) {
    if (!sources->isObject()) return base::Error("icon index sources are not a JSON object");
    for (const auto& member : sources->members) {
      std::string icon;
      base::json::decode(d, member.value, icon);
      if (blank(member.key) || !isIconFileName(icon)) continue;
      index.sources[member.key] = std::move(icon);
    }
  }
  // Wrong types found in either section are gathered in the decoder and surface only here, where
  // one of them fails the whole index.
  if (!d.ok()) return *d.error();
  return index;
}

}  // namespace vellomar::desktop
