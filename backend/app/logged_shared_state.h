// The App's view of the shared-state blocks: the blocks themselves report
// every failure to their caller and log nothing; this view warns once when
// reads or writes of a block start failing (or fail in another way) and
// says when they work again, so that the failures of every caller are in
// the log without one warning per heartbeat.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/shared_state.h"

namespace vellomar {

class LoggedSharedStateBlocks final : public platform::SharedStateBlocks {
 public:
  explicit LoggedSharedStateBlocks(platform::SharedStateBlocks& blocks) : blocks_(blocks) {}

  base::Status WriteSharedState(std::string_view name, std::string_view payload) override;
  base::Result<std::string> ReadSharedState(std::string_view name) override;

 private:
  void noteOutcome(std::string_view op, std::string_view name, const base::Error* problem);

  platform::SharedStateBlocks& blocks_;
  std::mutex mu_;
  std::map<std::string, std::string> problems_;  // "read shared state <name>" → text
};

// The process's blocks (platform::processSharedStateBlocks) through one
// logged view; never destroyed.
platform::SharedStateBlocks& loggedProcessSharedStateBlocks();

}  // namespace vellomar
