// The JSON text of a snapshot, made quickly for the states that carry it
// many times over.
#pragma once

#include <atomic>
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
  // The caller gave up (`abandon` was set) before the list was written:
  // `text` is empty.
  bool abandoned = false;
};

// encode(snapshotJson(snapshot)) with "itemsRevision" after "items". The
// item list is the bulk of a snapshot and changes far less often than the
// states that carry it: the text of the last list encoded is kept and used
// again while the list is the same, and one list is written at a time (a
// second caller for it waits for the first's text). When the reader already
// has the list (`readerHas` is its revision), "items" is left out. Writing
// a crowded list stops soon after `abandon` is set (a process that is
// ending). Safe from any thread.
SnapshotText snapshotText(const Snapshot& snapshot, std::optional<std::uint64_t> readerHas = std::nullopt,
                          const std::atomic<bool>* abandon = nullptr);

}  // namespace vellomar::desktop
