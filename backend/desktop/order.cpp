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
  std::vector<Item> out;
  out.reserve(items.size());
  std::vector<Item> applications;
  std::unordered_map<std::string, std::size_t> byKey;
  for (Item& item : items) {
    if (item.Category != kCategoryApplication) {
      out.push_back(std::move(item));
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
  for (Item& item : applications) out.push_back(std::move(item));
  return out;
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
  std::vector<Item> sorted;
  sorted.reserve(items.size());
  for (Keyed& k : keyed) sorted.push_back(std::move(*k.item));
  items = std::move(sorted);
}

}  // namespace vellomar::desktop
