// The request record that the shell (and the settings process) leaves for
// the panel process in "Local\Vellomar.Panel.Request", the shared pin
// record, and the panel side's rules for serving a request: the dedupe of
// repeated signals, the fallback for an unreadable block and the freshness
// of a stored request at panel start.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "platform/geometry.h"
#include "platform/shared_state.h"

namespace vellomar {

inline constexpr std::string_view kPanelRequestBlock = "Local\\Vellomar.Panel.Request";
inline constexpr std::string_view kPanelPinnedBlock = "Local\\Vellomar.Panel.Pinned";
inline constexpr std::string_view kPanelActivateEvent = "Local\\Vellomar.Panel.Activate";
inline constexpr std::string_view kPanelWindowClass = "VellomarPanelWindow";
inline constexpr std::string_view kShellWindowClass = "VellomarShellWindow";

// Two requests whose issue times lie at most this far apart, the later one
// served first, count as one.
inline constexpr std::int64_t kPanelRequestDedupeWindowMillis = 5000;
// The age up to which a panel started for a request serves it by itself.
inline constexpr std::int64_t kPanelFreshRequestMaxAgeMillis = 60'000;

struct panelActivationRequest {
  std::string command;       // "show", "toggle", "hide", "quit"
  std::string reason;        // diagnosis only
  std::string presentation;  // "", "spotlight", "desktop"
  bool openSearch = false;
  platform::Rect anchor;
  std::int64_t issuedAt = 0;  // Unix ms

  bool operator==(const panelActivationRequest&) const = default;
};

// Compact JSON, keys in record order; reason and presentation left out when
// empty, openSearch when false.
std::string encodePanelActivationRequest(const panelActivationRequest& req);
// Go's decoding rules; anchor coordinates are held within +-2^24 so that
// widths and heights of a record from another process cannot overflow.
base::Result<panelActivationRequest> decodePanelActivationRequest(std::string_view payload);

// Fills an empty command with "show" and an issue time of 0 with now, then
// writes the block. The caller's record is the filled one afterwards.
base::Status writePanelActivationRequest(platform::SharedStateBlocks& blocks, base::Clock& clock,
                                         panelActivationRequest& req);
base::Result<panelActivationRequest> readPanelActivationRequest(platform::SharedStateBlocks& blocks);

// {"pinned":…,"updatedAt":now}. The shell writes false when it starts, so a
// pin left behind by a crashed run (the block file outlives every process)
// does not make every hide refuse.
base::Status writePanelPinnedState(platform::SharedStateBlocks& blocks, base::Clock& clock, bool pinned);
// False when the block is missing, unreadable or not valid JSON.
bool readPanelPinnedState(platform::SharedStateBlocks& blocks);

// A request's presentation as the panel compares it: "desktop", "spotlight"
// or "desktop-search"; anything else is none.
std::string panelRequestPresentation(std::string_view presentation);

// What an unreadable block is served as: show the detached panel at the
// given orb-sized rectangle around the pointer.
panelActivationRequest panelFallbackRequest(const platform::Rect& pointerAnchor);

// A stored "show" or "toggle" issued at most maxAgeMillis ago. A request
// stamped in the future is not fresh.
bool panelRequestFresh(const panelActivationRequest& req, std::int64_t nowMillis, std::int64_t maxAgeMillis);

// lastHandledPanelRequestAt and its rule. A request with an issue time is
// dropped when the last served one is not earlier and at most 5 s later;
// otherwise its time becomes the last served one (also when it is more than
// 5 s older). A request without an issue time is always served and leaves
// the time as it was.
class PanelRequestDedupe {
 public:
  // True when the request is to be served; changes nothing.
  bool admits(std::int64_t issuedAt) const;
  // Records a served request's time (a request without one leaves it).
  void record(std::int64_t issuedAt);
  std::int64_t lastHandled() const { return last_.load(); }

 private:
  std::atomic<std::int64_t> last_{0};
};

}  // namespace vellomar
