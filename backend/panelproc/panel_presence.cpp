/*
 * Stores a panel's presence as a small JSON record in a named shared block and judges from its age
 * whether the panel is still there. A reader goes from block to parsed record to freshness test,
 * and a failure on the way counts as not present. Readiness adds a visible window as a second
 * proof. The spawn throttle is separate and keeps one atomic time of the last claim.
 */
#include "panelproc/panel_presence.h"

#include "panelproc/panel_request.h"
#include "base/json.h"

namespace vellomar {

base::Status writePanelPresenceState(platform::SharedStateBlocks& blocks, base::Clock& clock, std::string_view block,
                                     bool active) {
  base::json::Ordered o = base::json::Ordered::object();
  o["active"] = active;
  o["updatedAt"] = active ? clock.unixMillis() : std::int64_t{0};
  return blocks.WriteSharedState(block, base::json::encode(o, -1));
}

// The limit is inclusive: with now at 10000 and a maximum of 3000, a record of 7000 is fresh and
// one of 6999 is not.
bool panelPresenceFresh(const panelPresenceState& state, std::int64_t nowMillis, std::int64_t maxAgeMillis) {
  if (!state.active || state.updatedAt <= 0 || state.updatedAt > nowMillis) return false;
  return maxAgeMillis <= 0 || nowMillis - state.updatedAt <= maxAgeMillis;
}

base::Result<panelPresenceState> readPanelPresenceState(platform::SharedStateBlocks& blocks, std::string_view block) {
  auto payload = blocks.ReadSharedState(block);
  if (!payload.ok()) return payload.error();
  auto node = base::json::parse(*payload);
  if (!node.ok()) return node.error();
  panelPresenceState state;
  base::json::Decoder d;
  base::json::decodeFields(
      d, *node,
      {{"active", [&](base::json::Decoder& dd, const base::json::Node& v) { base::json::decode(dd, v, state.active); }},
       {"updatedAt",
        [&](base::json::Decoder& dd, const base::json::Node& v) { base::json::decode(dd, v, state.updatedAt); }}},
      "panelPresenceState");
  if (!d.ok()) return *d.error();
  return state;
}

bool panelPresenceRecently(platform::SharedStateBlocks& blocks, base::Clock& clock, std::string_view block,
                           std::int64_t maxAgeMillis) {
  auto state = readPanelPresenceState(blocks, block);
  return state.ok() && panelPresenceFresh(*state, clock.unixMillis(), maxAgeMillis);
}

bool panelReadyForActivation(platform::SharedStateBlocks& blocks, base::Clock& clock,
                             platform::WindowSystem& windows) {
  // The window system is asked only when the Ready record is not fresh.
  return panelPresenceRecently(blocks, clock, kPanelReadyBlock, kPanelPresenceMaxAgeMillis) ||
         windows.WindowVisible(kPanelWindowClass);
}

bool PanelSpawnThrottle::claim(std::int64_t nowMillis) {
  std::int64_t last = last_.load();
  for (;;) {
    // Zero means no claim yet. After a claim at 10000, 12999 is refused (2999 ms) and 13000 is
    // granted.
    if (last > 0 && last < nowMillis && nowMillis - last < kPanelSpawnThrottleMillis) return false;
    // A failed exchange loads the current value into last, so the loop judges again against a
    // claim another thread has just made.
    if (last_.compare_exchange_weak(last, nowMillis)) return true;
  }
}

bool PanelSpawnThrottle::claim(base::Clock& clock) {
  return claim(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count());
}

}  // namespace vellomar
