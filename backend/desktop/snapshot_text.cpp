#include "desktop/snapshot_text.h"

#include <memory>
#include <mutex>

#include "base/text.h"

namespace vellomar::desktop {

namespace {

bool isSet(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(std::memory_order_relaxed); }

// The list's text, or nothing when `abandon` was set meanwhile.
std::optional<std::string> encodeItems(const std::vector<Item>& items, const std::atomic<bool>* abandon) {
  constexpr std::size_t kItemsBetweenChecks = 512;
  std::string out = "[";
  out.reserve(items.size() * 512);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i % kItemsBetweenChecks == 0 && isSet(abandon)) return std::nullopt;
    if (i > 0) out += ',';
    appendItemJson(out, items[i]);
  }
  out += ']';
  return out;
}

struct EncodedItems {
  std::shared_ptr<const std::string> text;
  std::uint64_t revision = 0;
};

// The last list encoded (shared with the snapshots that carry it), its
// text and its revision. The text is shared too, so a caller copies it
// outside the lock.
class ItemsTextMemo {
 public:
  std::optional<EncodedItems> textFor(const ItemList& items, const std::atomic<bool>* abandon) {
    std::lock_guard<std::mutex> lock(mu_);
    if (isSet(abandon)) return std::nullopt;
    if (last_.text && items_ == items) {
      items_ = items;  // an equal list published anew: compared by identity next time
      return last_;
    }
    std::optional<std::string> text = encodeItems(*items, abandon);
    if (!text) return std::nullopt;
    items_ = items;
    last_ = EncodedItems{std::make_shared<const std::string>(std::move(*text)), ++revisions_};
    return last_;
  }

 private:
  std::mutex mu_;  // held while a list is written: one list at a time
  ItemList items_;
  EncodedItems last_;
  std::uint64_t revisions_ = 0;
};

ItemsTextMemo& memo() {
  static ItemsTextMemo* m = new ItemsTextMemo();  // never destroyed: used until exit
  return *m;
}

}  // namespace

SnapshotText snapshotText(const Snapshot& snapshot, std::optional<std::uint64_t> readerHas,
                          const std::atomic<bool>* abandon) {
  SnapshotText out;
  std::string& text = out.text;
  text = "{";
  if (snapshot.Items) {
    const std::optional<EncodedItems> items = memo().textFor(snapshot.Items, abandon);
    if (!items) return SnapshotText{"", 0, true};
    out.itemsRevision = items->revision;
    if (readerHas != items->revision) {
      text.reserve(items->text->size() + 512);
      text += "\"items\":";
      text += *items->text;
      text += ',';
    }
    text += "\"itemsRevision\":" + base::formatInt(static_cast<std::int64_t>(items->revision));
  } else {
    text += "\"items\":null";
  }
  // The members after the list ("ready" always among them): {...} without its "{".
  const std::string fields = base::json::encode(snapshotFieldsJson(snapshot), -1);
  text += ',';
  text.append(fields, 1, std::string::npos);
  return out;
}

}  // namespace vellomar::desktop
