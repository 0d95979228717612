// The shell's gallery snapshot shared with the panel and settings
// processes through the block "Local\Vellomar.Gallery.Snapshot": written by
// the shell, watched by the others every 500 ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "base/task.h"
#include "gallery/shared_record.h"
#include "platform/shared_state.h"

namespace vellomar {

class App;

base::Status writeSharedGallerySnapshot(platform::SharedStateBlocks& blocks, const gallery::Snapshot& snapshot,
                                        std::int64_t nowMillis);
// The record when a reader of the theme accepts it now.
std::optional<gallery::SharedGalleryRecord> readSharedGallerySnapshot(platform::SharedStateBlocks& blocks,
                                                                      std::string_view themeID,
                                                                      std::int64_t nowMillis);

// The watcher of the panel and settings processes: sends the state when the
// accepted snapshot changes, or whether one is accepted (so that an expired
// record hands the state back to the process's own gallery service).
class SharedGalleryWatcher {
 public:
  ~SharedGalleryWatcher() { stop(); }
  // Once; later calls do nothing.
  void start(App& app);
  void stop();
  // One look at the record (the ticker's body).
  void check(App& app);

 private:
  std::atomic<bool> started_{false};
  std::mutex mu_;
  base::Task ticker_;
  std::optional<gallery::Snapshot> accepted_;
};

}  // namespace vellomar
