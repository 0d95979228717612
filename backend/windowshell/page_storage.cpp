/*
 * Keeps a versioned key/value store in one JSON file and works out what each page must change to
 * match it. A session starts with startPage, which keeps the file's text undecoded where its form
 * allows. Page changes then go through StoreFile::update, which loads, applies and rewrites the
 * store under a lock, and diffForPage compares the result with the session's copy of the page.
 * That copy, its version and the last acknowledged change number are the state that successive
 * calls build on.
 */
#include "windowshell/page_storage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <functional>

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"

namespace vellomar::windowshell {

using base::Error;

// Checks no limits and counts no version, so it serves both the store and a session's copy of a
// page. Removing an absent key does nothing.
void applyChange(StorageItems& items, const StorageChange& change) {
  switch (change.kind) {
    case StorageChange::Kind::Set:
      items[change.key] = change.value;
      break;
    case StorageChange::Kind::Remove:
      items.erase(change.key);
      break;
    case StorageChange::Kind::Clear:
      items.clear();
      break;
  }
}

std::size_t storeBytes(const StorageItems& items) {
  std::size_t total = 0;
  for (const auto& [key, value] : items) total += key.size() + value.size();
  return total;
}

// `bytes` must equal storeBytes(items): it then includes the old entry, and the subtraction below
// cannot wrap. Totals equal to a limit pass. With a limit of 100 and 90 bytes held, replacing a
// 20-byte entry by a 30-byte one gives 90 - 20 + 30 = 100 and is allowed; 31 bytes are refused.
std::string refusal(const StorageItems& items, std::size_t bytes, const StorageChange& change,
                    const StorageLimits& limits) {
  if (change.kind != StorageChange::Kind::Set) return {};
  const std::size_t size = change.key.size() + change.value.size();
  if (size > limits.maxValueBytes) {
    return "key and value of " + std::to_string(size) + " bytes exceed " + std::to_string(limits.maxValueBytes);
  }
  const auto old = items.find(change.key);
  const std::size_t oldSize = old == items.end() ? 0 : old->first.size() + old->second.size();
  // Only a new key counts against the limit, so a full store still accepts new values for its
  // keys.
  if (old == items.end() && items.size() >= limits.maxKeys) {
    return "the store holds " + std::to_string(limits.maxKeys) + " keys already";
  }
  if (bytes - oldSize + size > limits.maxStoreBytes) {
    return "the store would exceed " + std::to_string(limits.maxStoreBytes) + " bytes";
  }
  return {};
}

StoreState applyToStore(StoreState state, const std::vector<StorageChange>& changes, const StorageLimits& limits,
                        std::vector<std::string>* refused) {
  std::size_t bytes = storeBytes(state.items);
  for (const StorageChange& c : changes) {
    // Counted before the limits are checked, so the version grows by exactly changes.size().
    // writeThrough subtracts that number to find the version before its own changes.
    state.version += 1;
    if (std::string why = refusal(state.items, bytes, c, limits); !why.empty()) {
      if (refused != nullptr) refused->push_back(base::quote(c.key) + ": " + why);
      continue;
    }
    // Keeps the total current without summing the whole store for each change. This has to precede
    // applyChange, which overwrites or erases the old entry measured here.
    if (c.kind == StorageChange::Kind::Set) {
      const auto old = state.items.find(c.key);
      if (old != state.items.end()) bytes -= old->first.size() + old->second.size();
      bytes += c.key.size() + c.value.size();
    } else if (c.kind == StorageChange::Kind::Remove) {
      const auto old = state.items.find(c.key);
      if (old != state.items.end()) bytes -= old->first.size() + old->second.size();
    } else {
      bytes = 0;
    }
    applyChange(state.items, c);
    // From version 7, the changes set, clear, set get versions 8, 9 and 10, and clearedAt becomes
    // 9.
    if (c.kind == StorageChange::Kind::Clear) state.clearedAt = state.version;
  }
  return state;
}

StorageUpdate diffForPage(const StorageItems& page, std::uint64_t knownVersion, const StoreState& current,
                          std::uint64_t versionBeforeOwn) {
  StorageUpdate update;
  // Known version 5, a clear at 8 and own changes from 11 on (versionBeforeOwn 10) give true. A
  // clear at 11 is the page's own and gives false; its copy is already emptied, so the plain
  // comparison suffices.
  update.clear = current.clearedAt > knownVersion && current.clearedAt <= versionBeforeOwn;
  static const StorageItems kEmpty;
  // After a clear the page starts from nothing, so every current item must be sent, even those it
  // held with the same value.
  const StorageItems& base = update.clear ? kEmpty : page;
  // Both maps are sorted: one merge pass finds every difference.
  auto a = base.begin();
  auto b = current.items.begin();
  while (a != base.end() || b != current.items.end()) {
    // Page {a:1, b:2} against store {b:3, c:4} gives a removed, b = 3 and c = 4. The end checks
    // come first because an iterator at its end must not be read.
    if (b == current.items.end() || (a != base.end() && a->first < b->first)) {
      update.changes.emplace_back(a->first, std::nullopt);
      ++a;
    } else if (a == base.end() || b->first < a->first) {
      update.changes.emplace_back(b->first, b->second);
      ++b;
    } else {
      if (a->second != b->second) update.changes.emplace_back(b->first, b->second);
      ++a;
      ++b;
    }
  }
  return update;
}

std::string encodeStore(const StoreState& state) {
  // An estimate for reserve only: 6 per item covers four quotes, a colon and a comma, and the
  // extra eighth leaves room for escapes. One item of 4 bytes gives 74 + 9 = 83.
  std::size_t bytes = 64;
  for (const auto& [key, value] : state.items) bytes += key.size() + value.size() + 6;
  std::string out;
  out.reserve(bytes + bytes / 8);
  out += "{\"version\":" + std::to_string(state.version) + ",\"clearedAt\":" + std::to_string(state.clearedAt) +
         ",\"items\":{";
  bool first = true;
  for (const auto& [key, value] : state.items) {
    if (!first) out.push_back(',');
    first = false;
    base::json::appendString(out, key);
    out.push_back(':');
    base::json::appendString(out, value);
  }
  out += "}}";
  return out;
}

namespace {

// Reads the store as encodeStore writes it, blanks between tokens allowed,
// in one pass: each of "version", "clearedAt" and "items" at most once, in
// any order, the counters plain digits and every value a string. Each item
// goes to `item` in file order (in two buffers that the next item reuses),
// which may refuse it. False for anything else, which the JSON reader then
// decodes (or refuses) under its own rules; what this reads, that reader
// reads alike.
class StoreReader {
 public:
  using Item = std::function<bool(std::string& key, std::string& value)>;

  explicit StoreReader(std::string_view text) : s_(text) {}

  // Good for one call per reader, as the position is not reset. On false the counters may already
  // be set and items already delivered, so callers must discard them.
  bool read(std::uint64_t& version, std::uint64_t& clearedAt, const Item& item) {
    bool seenVersion = false;
    bool seenClearedAt = false;
    bool seenItems = false;
    if (!take('{')) return false;
    if (!take('}')) {
      do {
        std::string key;
        if (!string(key) || !take(':')) return false;
        // Stays false for an unknown or repeated name, which ends the read.
        bool ok = false;
        if (key == "version" && !seenVersion) {
          seenVersion = true;
          ok = counter(version);
        } else if (key == "clearedAt" && !seenClearedAt) {
          seenClearedAt = true;
          ok = counter(clearedAt);
        } else if (key == "items" && !seenItems) {
          seenItems = true;
          ok = items(item);
        }
        if (!ok) return false;
      } while (take(','));
      if (!take('}')) return false;
    }
    skipSpace();
    return pos_ == s_.size();
  }

 private:
  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  bool take(char c) {
    skipSpace();
    if (pos_ >= s_.size() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool string(std::string& out) {
    skipSpace();
    // The item callback may have moved the string away; clearing makes it usable again.
    out.clear();
    pos_ = base::json::readString(s_, pos_, out);
    return pos_ != std::string_view::npos;
  }
  bool counter(std::uint64_t& out) {
    skipSpace();
    const std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    // A lone 0 is fine, but 07 is refused, as JSON allows no leading zeros. A number beyond 64
    // bits fails in from_chars.
    if (pos_ == start || (s_[start] == '0' && pos_ - start > 1)) return false;
    const auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, out);
    return ec == std::errc() && end == s_.data() + pos_;
  }
  bool items(const Item& item) {
    if (!take('{')) return false;
    if (take('}')) return true;
    std::string key;
    std::string value;
    do {
      if (!string(key) || !take(':') || !string(value) || !item(key, value)) return false;
    } while (take(','));
    return take('}');
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// The store from a text in the form encodeStore writes, or nullopt.
std::optional<StoreState> readStore(std::string_view text) {
  StoreState state;
  const bool ok = StoreReader(text).read(state.version, state.clearedAt, [&](std::string& key, std::string& value) {
    // The store writes its keys in order: each lands at the end in one
    // step. A later duplicate wins.
    state.items.insert_or_assign(state.items.end(), std::move(key), std::move(value));
    return true;
  });
  if (!ok) return std::nullopt;
  return state;
}

}  // namespace

std::optional<StoreText> StoreText::from(std::string&& text) {
  StoreText out;
  std::string last;
  bool first = true;
  const bool ok = StoreReader(text).read(out.version_, out.clearedAt_, [&](std::string& key, std::string&) {
    // Refuses duplicates as well as keys out of order. `first` is needed because the first key may
    // be empty and would compare equal to the initial `last`.
    if (!first && key <= last) return false;
    first = false;
    last = key;
    return true;
  });
  if (!ok) return std::nullopt;
  // Moved only after the reader, which looks into `text`, is done. A refused text thus stays with
  // the caller, and startPage goes on to decode it.
  out.text_ = std::move(text);
  return out;
}

StoreView viewOf(const StoreState& state) {
  // The lambda refers to `state` rather than copying it. The size adds 8 per item to the raw
  // bytes: one item of 4 bytes counts as 12.
  return StoreView{state.version, storeBytes(state.items) + 8 * state.items.size(), [&state](const ItemVisitor& visit) {
                     for (const auto& [key, value] : state.items) visit(key, value);
                   }};
}

// Reads the text again on each call. The result can be ignored because from() accepted the same
// text under the same grammar.
void StoreText::forEachItem(const ItemVisitor& visit) const {
  std::uint64_t version = 0;
  std::uint64_t clearedAt = 0;
  (void)StoreReader(text_).read(version, clearedAt, [&](std::string& key, std::string& value) {
    visit(key, value);
    return true;
  });
}

StoreState StoreText::decode() const {
  auto state = readStore(text_);
  return state ? std::move(*state) : StoreState{};
}

base::Result<StoreState> decodeStore(std::string_view text) {
  // The one-pass reader handles the usual form; other text goes to the general parser, which also
  // supplies the error.
  if (auto state = readStore(text)) return std::move(*state);
  auto parsed = base::json::parse(text);
  if (!parsed) return parsed.error();
  base::json::Node& root = *parsed;
  if (!root.isObject()) return Error("page storage is not a JSON object");
  StoreState state;
  auto counter = [&](const char* key, std::uint64_t& out) -> base::Status {
    const base::json::Node* n = root.find(key);
    // A missing or null counter keeps its default of 0.
    if (n == nullptr || n->isNull()) return base::okStatus();
    if (n->kind == base::json::Node::Kind::Uint) {
      out = n->unsignedInteger;
    } else if (n->kind == base::json::Node::Kind::Int && n->integer >= 0) {
      out = static_cast<std::uint64_t>(n->integer);
    } else {
      return Error(std::string("page storage ") + key + " is not a counter");
    }
    return base::okStatus();
  };
  if (auto st = counter("version", state.version); !st) return st.error();
  if (auto st = counter("clearedAt", state.clearedAt); !st) return st.error();
  // The tree is ours: its texts move into the items.
  if (auto* items = const_cast<base::json::Node*>(root.find("items")); items != nullptr && !items->isNull()) {
    if (!items->isObject()) return Error("page storage items are not an object");
    for (auto& [key, value] : items->members) {
      if (!value.isString()) return Error("page storage value of " + key + " is not a string");
      // The store writes its keys in order: each lands at the end in one
      // step. A later duplicate wins.
      state.items.insert_or_assign(state.items.end(), std::move(key), std::move(value.text));
    }
  }
  return state;
}

// Gives nullopt whenever stat fails, not just for a missing file. The seconds are widened before
// multiplying: 2 s and 5 ns become 2000000005.
std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp s;
  s.inode = st.st_ino;
  s.mtimeNanos = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  s.size = static_cast<std::int64_t>(st.st_size);
  return s;
}

base::Result<std::optional<std::string>> StoreFile::loadText() const {
  auto text = base::readFile(path_, base::kLargeFileLimit);
  if (!text) {
    // Only a missing file counts as the empty store; other read failures remain errors, so they
    // can't pass for empty storage.
    if (text.error().hasErrno(ENOENT)) return std::optional<std::string>();
    return Error::wrap("read page storage: %w", text.error());
  }
  return std::optional<std::string>(std::move(*text));
}

base::Result<StoreState> StoreFile::decode(std::string_view text) const {
  auto state = decodeStore(text);
  if (!state) return Error::wrap("decode page storage " + path_ + ": %w", state.error());
  return state;
}

base::Result<StoreState> StoreFile::load() const {
  auto text = loadText();
  if (!text) return text.error();
  if (!*text) return StoreState{};
  return decode(**text);
}

base::Result<StoreState> StoreFile::update(const std::vector<StorageChange>& changes) const {
  // Held until the function returns, so no other holder of the lock can write between the load and
  // the replacement.
  auto lock = base::FileLock::acquire(path_);
  if (!lock) return Error::wrap("lock page storage: %w", lock.error());
  auto current = load();
  if (!current) {
    // An errno means the file could not be read, which says nothing about its content, so it must
    // not be moved aside.
    if (current.error().root().errnum() != 0) return current.error();
    // Undecodable: keep the bytes beside the store and begin anew.
    const std::string aside = path_ + ".corrupt";
    // If the rename fails, returning here keeps the write below from replacing the undecodable
    // bytes.
    if (std::rename(path_.c_str(), aside.c_str()) != 0) {
      return Error::wrap("move aside unreadable page storage: %w", Error::fromErrno(errno));
    }
    current = StoreState{};
  }
  std::vector<std::string> refused;
  StoreState next = applyToStore(std::move(*current), changes, limits_, &refused);
  for (const std::string& r : refused) base::log::warn("failed to store page storage key " + r);
  // Written even if every change was refused, because the version has still advanced.
  if (auto st = base::writeFileAtomic(path_, encodeStore(next), 0600); !st) {
    return Error::wrap("write page storage: %w", st.error());
  }
  return next;
}

base::Status StorageSession::startPage() {
  // Reset before loading, so a failure leaves an empty page at version 0.
  ack_ = 0;
  page_ = {};
  undecoded_.reset();
  auto text = file_.loadText();
  if (!text) return text.error();
  if (!*text) return base::okStatus();
  if ((undecoded_ = StoreText::from(std::move(**text)))) {
    // Only the counters are copied, so knownVersion() needs no decoding; page_.items stays empty
    // until decoded() fills it.
    page_.version = undecoded_->version();
    page_.clearedAt = undecoded_->clearedAt();
    return base::okStatus();
  }
  auto state = file_.decode(**text);
  if (!state) return state.error();
  page_ = std::move(*state);
  return base::okStatus();
}

StoreView StorageSession::startView() const {
  if (!undecoded_) return viewOf(page_);
  const StoreText& text = *undecoded_;
  return StoreView{page_.version, text.size(), [&text](const ItemVisitor& visit) { text.forEachItem(visit); }};
}

// Code that needs page_.items must come through here while undecoded_ is set. Doing so ends any
// view startView made from that text.
StoreState& StorageSession::decoded() {
  if (undecoded_) {
    page_.items = undecoded_->decode().items;
    undecoded_.reset();
  }
  return page_;
}

base::Result<StorageUpdate> StorageSession::writeThrough(const std::vector<StorageChange>& changes) {
  if (changes.empty()) return refresh();
  // Done before the session is touched: on an error, page_ and ack_ stay as they were.
  auto current = file_.update(changes);
  if (!current) return current.error();
  StoreState& page = decoded();
  for (const StorageChange& c : changes) {
    // Refused changes are applied too, because the page already shows them. If a new key was
    // refused, the comparison finds it only in the page's copy and sends its removal.
    applyChange(page.items, c);
    ack_ = std::max(ack_, c.seq);
  }
  // The lock makes the page's changes the latest versions in a row: 3 changes ending at version 13
  // give 10.
  const std::uint64_t before = current->version - changes.size();
  // Needs the old page version, and `page` refers to page_, so this must run before page_ is
  // replaced.
  StorageUpdate update = diffForPage(page.items, page.version, *current, before);
  update.ack = ack_;
  page_ = std::move(*current);
  return update;
}

base::Result<StorageUpdate> StorageSession::refresh() {
  auto current = file_.load();
  if (!current) return current.error();
  // Tests for equality, not for a greater version, since a store begun anew restarts at a lower
  // one. A missing file loads as version 0, and a page at version 5 then gets each of its items
  // back as removed.
  if (current->version == page_.version) {
    StorageUpdate none;
    none.ack = ack_;
    return none;
  }
  // Passing the current version as versionBeforeOwn says that no change is the page's own, so a
  // clear newer than the known version is reported.
  StorageUpdate update = diffForPage(decoded().items, page_.version, *current, current->version);
  update.ack = ack_;
  page_ = std::move(*current);
  return update;
}

}  // namespace vellomar::windowshell
