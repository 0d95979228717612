/*
 * Keeps a page's key-value storage in a JSON file shared by several writers and works out what
 * each page must change to match it. A write goes through StoreFile::update, which loads, applies
 * the changes within the limits and replaces the file under a lock. StorageSession remembers the
 * items and version its page last had, diffs them against the stored state and returns the
 * difference with an acknowledgement. A session should call startPage first, since later calls
 * diff against what it recorded.
 */
#include "windowshell/page_storage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"

namespace vellomar::windowshell {

using base::Error;

void applyChange(StorageItems& items, const StorageChange& change) {
  // Runs on both the stored items and a session's copy of the page, so both follow the same rules.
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

std::string refusal(const StorageItems& items, std::size_t bytes, const StorageChange& change,
                    const StorageLimits& limits) {
  // Removing and clearing cannot grow the store, so they are never refused.
  if (change.kind != StorageChange::Kind::Set) return {};
  const std::size_t size = change.key.size() + change.value.size();
  if (size > limits.maxValueBytes) {
    return "key and value of " + std::to_string(size) + " bytes exceed " + std::to_string(limits.maxValueBytes);
  }
  const auto old = items.find(change.key);
  const std::size_t oldSize = old == items.end() ? 0 : old->first.size() + old->second.size();
  // A full store still accepts a new value for a key it already has.
  if (old == items.end() && items.size() >= limits.maxKeys) {
    return "the store holds " + std::to_string(limits.maxKeys) + " keys already";
  }
  // The caller's bytes must equal storeBytes(items), which includes the old entry, so the
  // subtraction cannot wrap. With 100 bytes stored, an old entry of 30 and a new one of 50, the
  // result is 120.
  if (bytes - oldSize + size > limits.maxStoreBytes) {
    return "the store would exceed " + std::to_string(limits.maxStoreBytes) + " bytes";
  }
  return {};
}

StoreState applyToStore(StoreState state, const std::vector<StorageChange>& changes, const StorageLimits& limits,
                        std::vector<std::string>* refused) {
  // Counted once and then adjusted per change, so a long batch does not walk the whole store each
  // time.
  std::size_t bytes = storeBytes(state.items);
  for (const StorageChange& c : changes) {
    // A refused change raises the version too. StorageSession::writeThrough relies on this when it
    // subtracts the number of changes to find the version before its own.
    state.version += 1;
    if (std::string why = refusal(state.items, bytes, c, limits); !why.empty()) {
      if (refused != nullptr) refused->push_back(base::quote(c.key) + ": " + why);
      continue;
    }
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
    // Marks the version of this very change, so diffForPage can tell whether a clear came before
    // or after a given version.
    if (c.kind == StorageChange::Kind::Clear) state.clearedAt = state.version;
  }
  return state;
}

StorageUpdate diffForPage(const StorageItems& page, std::uint64_t knownVersion, const StoreState& current,
                          std::uint64_t versionBeforeOwn) {
  StorageUpdate update;
  // Only a clear the page has not seen and did not make itself counts. If the page knows version
  // 5, others wrote up to 7 and its own two changes made 9, a clear at 6 is reported, while its
  // own clear at 8 is not.
  update.clear = current.clearedAt > knownVersion && current.clearedAt <= versionBeforeOwn;
  static const StorageItems kEmpty;
  // After a clear the page starts from nothing, so all current items are listed as changes.
  const StorageItems& base = update.clear ? kEmpty : page;
  // Both maps are sorted: one merge pass finds every difference.
  auto a = base.begin();
  auto b = current.items.begin();
  while (a != base.end() || b != current.items.end()) {
    // A key only in the base was removed, and one only in the current items was added. From {a:1,
    // b:2} to {b:3, c:4} the changes are a removed, b set to 3 and c set to 4.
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
  std::size_t bytes = 64;
  // The 6 bytes are the four quotes, the colon and the comma around an entry. Escapes can need
  // more, for which the reserve adds an eighth; the string still grows if that falls short.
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

base::Result<StoreState> decodeStore(std::string_view text) {
  auto parsed = base::json::parse(text);
  if (!parsed) return parsed.error();
  base::json::Node& root = *parsed;
  if (!root.isObject()) return Error("page storage is not a JSON object");
  StoreState state;
  auto counter = [&](const char* key, std::uint64_t& out) -> base::Status {
    const base::json::Node* n = root.find(key);
    // A missing or null counter keeps its starting value and is no error; a negative or
    // non-integer one is.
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

std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat st {};
  // Follows links; any failure, not only a missing file, gives no stamp.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp s;
  s.inode = st.st_ino;
  s.mtimeNanos = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  s.size = static_cast<std::int64_t>(st.st_size);
  return s;
}

base::Result<StoreState> StoreFile::load() const {
  auto text = base::readFile(path_, base::kLargeFileLimit);
  if (!text) {
    // A store that was never written reads as empty; other read errors are passed on.
    if (text.error().hasErrno(ENOENT)) return StoreState{};
    return Error::wrap("read page storage: %w", text.error());
  }
  auto state = decodeStore(*text);
  if (!state) return Error::wrap("decode page storage " + path_ + ": %w", state.error());
  return state;
}

base::Result<StoreState> StoreFile::update(const std::vector<StorageChange>& changes) const {
  // Held from the load to the write, so that two writers taking this lock cannot both start from
  // the same state and lose one's changes.
  auto lock = base::FileLock::acquire(path_);
  if (!lock) return Error::wrap("lock page storage: %w", lock.error());
  auto current = load();
  if (!current) {
    // An error number at the root means the file could not be read, and its content may be fine,
    // so nothing is moved. Without one, decoding failed.
    if (current.error().root().errnum() != 0) return current.error();
    // Undecodable: keep the bytes beside the store and begin anew.
    const std::string aside = path_ + ".corrupt";
    // A further undecodable store replaces the bytes set aside earlier, as rename overwrites its
    // target.
    if (std::rename(path_.c_str(), aside.c_str()) != 0) {
      return Error::wrap("move aside unreadable page storage: %w", Error::fromErrno(errno));
    }
    current = StoreState{};
  }
  std::vector<std::string> refused;
  StoreState next = applyToStore(std::move(*current), changes, limits_, &refused);
  // Refused changes are only logged; the rest of the batch is still written.
  for (const std::string& r : refused) base::log::warn("failed to store page storage key " + r);
  if (auto st = base::writeFileAtomic(path_, encodeStore(next), 0600); !st) {
    return Error::wrap("write page storage: %w", st.error());
  }
  return next;
}

base::Result<StoreState> StorageSession::startPage() {
  auto state = file_.load();
  ack_ = 0;
  if (!state) {
    // After a failed load the session counts the page as empty at version 0, so the next
    // successful refresh sends whatever the store holds.
    knownVersion_ = 0;
    page_.clear();
    return state.error();
  }
  knownVersion_ = state->version;
  page_ = state->items;
  return state;
}

base::Result<StorageUpdate> StorageSession::writeThrough(const std::vector<StorageChange>& changes) {
  if (changes.empty()) return refresh();
  // If this fails, the page copy, known version and acknowledgement all stay as they were.
  auto current = file_.update(changes);
  if (!current) return current.error();
  for (const StorageChange& c : changes) {
    // The page's own changes go into the copy before the diff, so they are not sent back. One the
    // store refused is then a difference, and the update returns the page to the stored value.
    applyChange(page_, c);
    ack_ = std::max(ack_, c.seq);
  }
  // The version just before this batch, as each change raised it by one: 9 after two changes gives
  // 7.
  const std::uint64_t before = current->version - changes.size();
  StorageUpdate update = diffForPage(page_, knownVersion_, *current, before);
  update.ack = ack_;
  knownVersion_ = current->version;
  page_ = std::move(current->items);
  return update;
}

base::Result<StorageUpdate> StorageSession::refresh() {
  auto current = file_.load();
  if (!current) return current.error();
  // The same version means the same items, so the diff is skipped, but the acknowledgement is
  // still reported.
  if (current->version == knownVersion_) {
    StorageUpdate none;
    none.ack = ack_;
    return none;
  }
  // No changes of the page's own are involved here, so any clear newer than the known version came
  // from elsewhere and the current version serves as the bound.
  StorageUpdate update = diffForPage(page_, knownVersion_, *current, current->version);
  update.ack = ack_;
  knownVersion_ = current->version;
  page_ = std::move(current->items);
  return update;
}

}  // namespace vellomar::windowshell
