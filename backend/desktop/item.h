// The records the desktop-items service publishes: one listed entry (Item)
// and the service's published state (Snapshot), with their JSON form.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace vellomar::desktop {

// Values of Item::source.
inline constexpr const char* kSourceUser = "user";
inline constexpr const char* kSourcePublic = "public";
inline constexpr const char* kSourceCustom = "custom";
inline constexpr const char* kSourceTaskbarPinned = "taskbar_pinned";
inline constexpr const char* kSourceStartPinned = "start_pinned";

// Values of Item::kind.
inline constexpr const char* kKindFolder = "folder";
inline constexpr const char* kKindApplication = "application";
inline constexpr const char* kKindShortcut = "shortcut";
inline constexpr const char* kKindFile = "file";

// Values of Item::category.
inline constexpr const char* kCategoryApplication = "application";
inline constexpr const char* kCategoryFolder = "folder";
inline constexpr const char* kCategoryDocument = "document";
inline constexpr const char* kCategoryImage = "image";
inline constexpr const char* kCategoryArchive = "archive";
inline constexpr const char* kCategoryOther = "other";

struct Item {
  std::string ID;    // always equal to path
  std::string Name;  // display name
  std::string Path;  // file-system path, or a virtual path ("::{class id}", ...)
  std::string PathURI;
  std::string ClassifierText;  // search text; left out of JSON when empty
  std::string Source;
  std::string Kind;
  std::string Category;
  std::string Extension;  // lower case with its dot, "" when none
  bool IsDirectory = false;
  std::int64_t ModifiedUnix = 0;  // Unix seconds; 0 for virtual items
  std::string IconDataURI;
  std::string ThumbnailURI;  // left out of JSON when empty

  bool operator==(const Item&) const = default;
};

// A published item list: a crowded desktop's list is shared by every copy
// of the snapshot that carries it (a state, a page's send, the encoder's
// memo), never copied. It reads like std::optional<std::vector<Item>>; a
// list is never changed once published, only replaced.
class ItemList {
 public:
  ItemList() = default;  // no list
  ItemList(std::nullopt_t) {}
  ItemList(std::vector<Item> items) : items_(std::make_shared<const std::vector<Item>>(std::move(items))) {}

  bool has_value() const { return items_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const std::vector<Item>& operator*() const { return *items_; }
  const std::vector<Item>* operator->() const { return items_.get(); }

  friend bool operator==(const ItemList& a, const ItemList& b) {
    if (a.items_ == b.items_) return true;
    return a.items_ && b.items_ && *a.items_ == *b.items_;
  }

 private:
  std::shared_ptr<const std::vector<Item>> items_;
};

struct Snapshot {
  // none (JSON null) only in DefaultSnapshot, which was never scanned;
  // every snapshot of a service carries a list, empty or not.
  ItemList Items;
  bool Ready = false;     // the last scan reported no error
  bool Watching = false;  // the service has a folder watcher
  std::string Error;
  std::string LastUpdatedLabel;  // "HH:MM:SS", local time
  std::string UserDesktopPath;
  std::string PublicDesktopPath;
  std::vector<std::string> CustomPaths;  // JSON null when empty

  bool operator==(const Snapshot&) const = default;
};

base::json::Ordered itemJson(const Item& item);
// Appends encode(itemJson(item), -1), written directly (a crowded desktop's
// list is written without a tree of its items).
void appendItemJson(std::string& out, const Item& item);
base::json::Ordered snapshotJson(const Snapshot& snapshot);
// The snapshot's members after its item list, in their order.
base::json::Ordered snapshotFieldsJson(const Snapshot& snapshot);

}  // namespace vellomar::desktop
