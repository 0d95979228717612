// The JSON text of a snapshot, made quickly for the states that carry it
// many times over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/item.h"

namespace vellomar::desktop {

struct SnapshotText {
  std::string text;
  // Names the item list's content within this process: the same list has
  // the same revision while it stays the last one encoded; 0 for no list.
  std::uint64_t itemsRevision = 0;
};

// encode(snapshotJson(snapshot)) with "itemsRevision" after "items". The
// item list is the bulk of a snapshot and changes far less often than the
// states that carry it: the text of the last list encoded is kept and used
// again while the list is the same. When the reader already has the list
// (`readerHas` is its revision), "items" is left out. Safe from any thread.
SnapshotText snapshotText(const Snapshot& snapshot, std::optional<std::uint64_t> readerHas = std::nullopt);

}  // namespace vellomar::desktop
