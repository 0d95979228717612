#include "desktop/order.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/text.h"
#include "desktop/classify.h"

namespace vellomar::desktop {

bool preferApplicationItem(const Item& candidate, const Item& kept) {
  const int sourceA = sourceRank(candidate.Source);
  const int sourceB = sourceRank(kept.Source);
  if (sourceA != sourceB) return sourceA < sourceB;
  const int extA = applicationExtensionRank(candidate.Extension);
  const int extB = applicationExtensionRank(kept.Extension);
  if (extA != extB) return extA < extB;
  const int depthA = pathDepth(candidate.Path);
  const int depthB = pathDepth(kept.Path);
  if (depthA != depthB) return depthA < depthB;
  if (candidate.ModifiedUnix != kept.ModifiedUnix) return candidate.ModifiedUnix > kept.ModifiedUnix;
  return candidate.Path.size() < kept.Path.size();
}

std::vector<Item> dedupeApplicationItems(std::vector<Item> items) {
  // The other items close up in place (a crowded desktop is mostly files);
  // only the applications move out and back.
  std::size_t kept = 0;
  std::vector<Item> applications;
  std::unordered_map<std::string, std::size_t> byKey;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    if (item.Category != kCategoryApplication) {
      if (kept != i) items[kept] = std::move(item);
      ++kept;
      continue;
    }
    std::string key = normalizeDisplayName(item.Name);
    const auto it = byKey.find(key);
    if (it == byKey.end()) {
      byKey.emplace(std::move(key), applications.size());
      applications.push_back(std::move(item));
    } else if (preferApplicationItem(item, applications[it->second])) {
      applications[it->second] = std::move(item);
    }
  }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
  for (Item& item : applications) items.push_back(std::move(item));
  return items;
}

namespace {

// The rules before the name: category rank, then the source of applications
// and folders or the newer time of the rest. <0: a first, >0: b first.
int compareRankAndTime(const Item& a, const Item& b) {
  const int rankA = categoryRankValue(a.Category);
  const int rankB = categoryRankValue(b.Category);
  if (rankA != rankB) return rankA < rankB ? -1 : 1;
  if (a.Category == kCategoryApplication || a.Category == kCategoryFolder) {
    const int sourceA = sourceRank(a.Source);
    const int sourceB = sourceRank(b.Source);
    if (sourceA != sourceB) return sourceA < sourceB ? -1 : 1;
  } else if (a.ModifiedUnix != b.ModifiedUnix) {
    return a.ModifiedUnix > b.ModifiedUnix ? -1 : 1;
  }
  return 0;
}

bool lessWithLowerNames(const Item& a, const std::string& lowerA, const Item& b, const std::string& lowerB) {
  if (const int c = compareRankAndTime(a, b); c != 0) return c < 0;
  if (lowerA != lowerB) return lowerA < lowerB;
  return a.Path < b.Path;
}

}  // namespace

bool lessItem(const Item& a, const Item& b) {
  return lessWithLowerNames(a, base::toLower(a.Name), b, base::toLower(b.Name));
}

void sortItems(std::vector<Item>& items) {
  // Sorting light references and lower-casing each name once keeps the
  // sort from moving whole items and from lower-casing per comparison.
  struct Keyed {
    std::string lowerName;
    Item* item;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(items.size());
  for (Item& item : items) keyed.push_back({base::toLower(item.Name), &item});
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
    return lessWithLowerNames(*x.item, x.lowerName, *y.item, y.lowerName);
  });
  // Each item moves once, along the cycles of the permutation, within its
  // own vector.
  const Item* const first = items.data();
  std::vector<std::size_t> from(items.size());
  for (std::size_t to = 0; to < keyed.size(); ++to) from[to] = static_cast<std::size_t>(keyed[to].item - first);
  std::vector<bool> placed(items.size(), false);
  for (std::size_t start = 0; start < items.size(); ++start) {
    if (placed[start] || from[start] == start) continue;
    Item held = std::move(items[start]);
    std::size_t to = start;
    while (from[to] != start) {
      items[to] = std::move(items[from[to]]);
      placed[to] = true;
      to = from[to];
    }
    items[to] = std::move(held);
    placed[to] = true;
  }
}

}  // namespace vellomar::desktop
