// The page storage that every process of the program shares.
//
// Each process's page keeps its own copy of the storage (WebKit's
// localStorage, which lives only as long as the page) and forwards every
// change to the native side, which writes it through to one store file in
// the configuration folder. Changes that other processes wrote reach the
// page as updates that the page runtime applies and announces as `storage`
// events.
//
// The store file, {"version": n, "clearedAt": n, "items": {key: value}}, is
// replaced whole (temporary sibling created 0600, then renamed) under the
// lock file beside it. Every write is a read-modify-write of single keys, so
// two processes that change different keys at once both keep their change.
// "version" counts the changes; "clearedAt" is the version of the last
// clear, so a process that missed a clear still announces it as one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vellomar::windowshell {

using StorageItems = std::map<std::string, std::string>;

struct StoreState {
  std::uint64_t version = 0;
  std::uint64_t clearedAt = 0;
  StorageItems items;
};

struct StorageChange {
  enum class Kind { Set, Remove, Clear };
  Kind kind = Kind::Set;
  std::string key;
  std::string value;
  // The page's own number of the change; the update that carries it back
  // acknowledges it.
  std::uint64_t seq = 0;
};

// What a page must apply to its copy: an optional clear first, then the
// keys whose value changed (nullopt: removed). `ack` is the number of the
// page's last change that the store already holds; the page keeps its own
// value for a key it changed after that.
struct StorageUpdate {
  bool clear = false;
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  std::uint64_t ack = 0;
  bool empty() const { return !clear && changes.empty(); }
};

// What one store may hold. A write past a limit is refused (and logged);
// the rest of the store and of the same batch stays as it is.
struct StorageLimits {
  std::size_t maxKeys = 10'000;
  // Of one key and its value, in bytes.
  std::size_t maxValueBytes = 512 << 10;
  // Of every key and value together, in bytes. Even with every byte
  // escaped in the file (6 bytes for one), the store file stays inside the
  // 16 MiB the program reads back.
  std::size_t maxStoreBytes = 2 << 20;
};

// Why `change` may not go into `items` (which hold `storeBytes` bytes of
// keys and values), or "" when it may.
std::string refusal(const StorageItems& items, std::size_t storeBytes, const StorageChange& change,
                    const StorageLimits& limits);
std::size_t storeBytes(const StorageItems& items);

void applyChange(StorageItems& items, const StorageChange& change);
// The store after the changes, in order; each change counts one version,
// also one the limits refuse (which changes nothing and is listed in
// `refused` as "<key>: <reason>").
StoreState applyToStore(StoreState state, const std::vector<StorageChange>& changes,
                        const StorageLimits& limits = {}, std::vector<std::string>* refused = nullptr);
// The update that turns `page` (what the page holds: the store at
// `knownVersion` plus the page's own changes, if any) into the store
// `current`. The page's own changes are the versions after
// `versionBeforeOwn` (current.version when there are none); a clear among
// them is the page's own and is not sent back.
StorageUpdate diffForPage(const StorageItems& page, std::uint64_t knownVersion, const StoreState& current,
                          std::uint64_t versionBeforeOwn);

// Written in one pass over the items, in key order.
std::string encodeStore(const StoreState& state);
base::Result<StoreState> decodeStore(std::string_view text);

// Calls `visit` with each key and value of a store, in key order.
using ItemVisitor = std::function<void(std::string_view key, std::string_view value)>;

// What a page starts with: the store's version and its items, valid as
// long as what it was made of stays as it is.
struct StoreView {
  std::uint64_t version = 0;
  // About how many bytes the keys and values take.
  std::size_t bytes = 0;
  std::function<void(const ItemVisitor&)> forEachItem;
};
StoreView viewOf(const StoreState& state);

// A store file's text in the form encodeStore writes it, keys in order and
// each once: its items can be visited straight from the text, without a
// map of them.
class StoreText {
 public:
  // nullopt (and `text` left as it was) for a text in any other form,
  // which decodeStore reads.
  static std::optional<StoreText> from(std::string&& text);

  std::uint64_t version() const { return version_; }
  std::uint64_t clearedAt() const { return clearedAt_; }
  std::size_t size() const { return text_.size(); }
  void forEachItem(const ItemVisitor& visit) const;
  StoreState decode() const;

 private:
  std::string text_;
  std::uint64_t version_ = 0;
  std::uint64_t clearedAt_ = 0;
};

// Identity of the file's current version (a replace makes a new inode).
struct FileStamp {
  ino_t inode = 0;
  std::int64_t mtimeNanos = 0;
  std::int64_t size = -1;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> fileStamp(const std::string& path);

class StoreFile {
 public:
  explicit StoreFile(std::string path, StorageLimits limits = {}) : path_(std::move(path)), limits_(limits) {}
  const std::string& path() const { return path_; }
  // A missing file is the empty store. A file that cannot be decoded is an
  // error (and is left as it is).
  base::Result<StoreState> load() const;
  // The file's text; nullopt when there is none (the empty store).
  base::Result<std::optional<std::string>> loadText() const;
  base::Result<StoreState> decode(std::string_view text) const;
  // Under the lock: load, apply, write back. A file that cannot be decoded
  // is moved aside to "<path>.corrupt" first, so nothing of it is lost, and
  // the changes start a fresh store. Changes past the limits are refused
  // with a warning each.
  base::Result<StoreState> update(const std::vector<StorageChange>& changes) const;

 private:
  std::string path_;
  StorageLimits limits_;
};

// One page's view of the store.
class StorageSession {
 public:
  explicit StorageSession(std::string path, StorageLimits limits = {}) : file_(std::move(path), limits) {}

  // Loads the store for a page that starts now: startView() is then the
  // page's starting copy. A store that cannot be read starts the page
  // empty. A store in the form this program writes is decoded only when a
  // change or a refresh first needs it.
  base::Status startPage();
  // The page's starting copy, valid until the session's next call.
  StoreView startView() const;
  // Writes the page's changes through (already applied to its copy) and
  // returns what else the page must apply: changes other processes made.
  base::Result<StorageUpdate> writeThrough(const std::vector<StorageChange>& changes);
  // Reads the store again; the update holds other processes' changes.
  base::Result<StorageUpdate> refresh();

  // What the page holds as far as the store knows: the store at version
  // page().version with the page's changes written so far.
  const StoreState& page() { return decoded(); }
  std::uint64_t knownVersion() const { return page_.version; }
  const std::string& path() const { return file_.path(); }

 private:
  StoreState& decoded();

  StoreFile file_;
  StoreState page_;
  // The page's items while they are not decoded into page_ yet.
  std::optional<StoreText> undecoded_;
  std::uint64_t ack_ = 0;
};

}  // namespace vellomar::windowshell
