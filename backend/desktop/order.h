// De-duplication of applications and the order of the published list.
#pragma once

#include <vector>

#include "desktop/item.h"

namespace vellomar::desktop {

// True when the candidate should replace the kept item of the same name key:
// the better source, then the better application extension, the shallower
// path, the newer modification time, the shorter path; a full tie keeps.
bool preferApplicationItem(const Item& candidate, const Item& kept);

// Applications grouped by the key of their name, one kept per key; every
// other item passes through. Result: the passed-through items in input
// order, then the kept applications.
std::vector<Item> dedupeApplicationItems(std::vector<Item> items);

// Category rank; then the source for applications and folders, the newer
// modification time for the rest; then the lower-case name; then the path,
// byte by byte, so equal items come out the same in every scan.
bool lessItem(const Item& a, const Item& b);

void sortItems(std::vector<Item>& items);

}  // namespace vellomar::desktop
