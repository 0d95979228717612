#include "desktop/snapshot_text.h"

#include <memory>
#include <mutex>

#include "base/text.h"

namespace vellomar::desktop {

namespace {

std::string encodeItems(const std::vector<Item>& items) {
  std::string out = "[";
  out.reserve(items.size() * 512);
  for (std::size_t i = 0; i < items.size(); ++i) {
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

// The last list encoded, its text and its revision. The text is shared, so
// a caller copies it outside the lock while another list may replace it.
class ItemsTextMemo {
 public:
  EncodedItems textFor(const std::vector<Item>& items) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (last_.text && items_ == items) return last_;
    }
    auto text = std::make_shared<const std::string>(encodeItems(items));
    std::lock_guard<std::mutex> lock(mu_);
    if (last_.text && items_ == items) return last_;  // another thread was first
    items_ = items;
    last_ = EncodedItems{std::move(text), ++revisions_};
    return last_;
  }

 private:
  std::mutex mu_;
  std::vector<Item> items_;
  EncodedItems last_;
  std::uint64_t revisions_ = 0;
};

ItemsTextMemo& memo() {
  static ItemsTextMemo* m = new ItemsTextMemo();  // never destroyed: used until exit
  return *m;
}

}  // namespace

SnapshotText snapshotText(const Snapshot& snapshot, std::optional<std::uint64_t> readerHas) {
  SnapshotText out;
  std::string& text = out.text;
  text = "{";
  if (snapshot.Items) {
    const EncodedItems items = memo().textFor(*snapshot.Items);
    out.itemsRevision = items.revision;
    if (readerHas != items.revision) {
      text.reserve(items.text->size() + 512);
      text += "\"items\":";
      text += *items.text;
      text += ',';
    }
    text += "\"itemsRevision\":" + base::formatInt(static_cast<std::int64_t>(items.revision));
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
