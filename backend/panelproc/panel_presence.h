// The panel process's presence records ("Local\Vellomar.Panel.Alive" and
// "Local\Vellomar.Panel.Ready"), their freshness, the shell's readiness test
// and the spawn throttle shared by the warm-up and the keeper.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "platform/shared_state.h"
#include "platform/window_system.h"

namespace vellomar {

inline constexpr std::string_view kPanelAliveBlock = "Local\\Vellomar.Panel.Alive";
inline constexpr std::string_view kPanelReadyBlock = "Local\\Vellomar.Panel.Ready";
inline constexpr std::int64_t kPanelPresenceMaxAgeMillis = 3000;
inline constexpr std::int64_t kPanelSpawnThrottleMillis = 3000;

struct panelPresenceState {
  bool active = false;
  std::int64_t updatedAt = 0;  // Unix ms of the write; 0 when inactive
};

// {active, now or 0}.
base::Status writePanelPresenceState(platform::SharedStateBlocks& blocks, base::Clock& clock, std::string_view block,
                                     bool active);
// The record decodes, is active, carries a time above 0 and is at most
// maxAgeMillis old; a maximum age not above 0 accepts any age. A record
// stamped in the future is not fresh: after the clock was set back, a dead
// panel would otherwise stay alive for the keeper.
bool panelPresenceRecently(platform::SharedStateBlocks& blocks, base::Clock& clock, std::string_view block,
                           std::int64_t maxAgeMillis);
// The record as stored: an error when the block is missing or does not decode.
base::Result<panelPresenceState> readPanelPresenceState(platform::SharedStateBlocks& blocks, std::string_view block);
bool panelPresenceFresh(const panelPresenceState& state, std::int64_t nowMillis, std::int64_t maxAgeMillis);

// The shell's test: a fresh Ready record, or else a visible panel window.
// It reads a block and asks the window system, so it is never called under
// the application's state lock.
bool panelReadyForActivation(platform::SharedStateBlocks& blocks, base::Clock& clock,
                             platform::WindowSystem& windows);

// claimPanelSpawn on monotonic milliseconds: refused when the last claim is
// earlier than now and less than 3 s ago; otherwise now becomes the last
// claim.
class PanelSpawnThrottle {
 public:
  bool claim(std::int64_t nowMillis);
  bool claim(base::Clock& clock);

 private:
  std::atomic<std::int64_t> last_{0};
};

}  // namespace vellomar
