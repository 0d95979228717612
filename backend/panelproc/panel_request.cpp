/*
 * Encodes and decodes the activation request and the pinned flag that pass through shared blocks
 * as JSON, and decides whether a stored request may still be served. A writer fills in the command
 * and issue time and stores the request. A reader decodes it, bounds its anchor and then tests its
 * age. The issue time also identifies a request for the dedupe, which remembers the one last
 * recorded.
 */
#include "panelproc/panel_request.h"

#include <algorithm>

#include "base/json.h"

namespace vellomar {

namespace {

// The difference of two bounded edges is at most 2^25, so plain int arithmetic on an anchor cannot
// overflow.
constexpr int kAnchorCoordinateLimit = 1 << 24;

int boundCoordinate(int v) { return std::clamp(v, -kAnchorCoordinateLimit, kAnchorCoordinateLimit); }

}  // namespace

std::string encodePanelActivationRequest(const panelActivationRequest& req) {
  base::json::Ordered o = base::json::Ordered::object();
  o["command"] = req.command;
  if (!req.reason.empty()) o["reason"] = req.reason;
  if (!req.presentation.empty()) o["presentation"] = req.presentation;
  if (req.openSearch) o["openSearch"] = true;
  o["anchor"] = platform::toJson(req.anchor);
  o["issuedAt"] = req.issuedAt;
  return base::json::encode(o, -1);
}

base::Result<panelActivationRequest> decodePanelActivationRequest(std::string_view payload) {
  auto node = base::json::parse(payload);
  if (!node.ok()) return node.error();
  panelActivationRequest req;
  base::json::Decoder d;
  using base::json::Decoder;
  using base::json::Node;
  base::json::decodeFields(
      d, *node,
      {{"command", [&](Decoder& dd, const Node& v) { base::json::decode(dd, v, req.command); }},
       {"reason", [&](Decoder& dd, const Node& v) { base::json::decode(dd, v, req.reason); }},
       {"presentation", [&](Decoder& dd, const Node& v) { base::json::decode(dd, v, req.presentation); }},
       {"openSearch", [&](Decoder& dd, const Node& v) { base::json::decode(dd, v, req.openSearch); }},
       {"anchor", [&](Decoder& dd, const Node& v) { platform::decode(dd, v, req.anchor); }},
       {"issuedAt", [&](Decoder& dd, const Node& v) { base::json::decode(dd, v, req.issuedAt); }}},
      "panelActivationRequest");
  if (!d.ok()) return *d.error();
  // The numbers come from a shared block and may be any int: a Left of 2000000000 becomes
  // 16777216. Each edge is bounded by itself, and their order is not checked.
  req.anchor = platform::Rect{boundCoordinate(req.anchor.Left), boundCoordinate(req.anchor.Top),
                              boundCoordinate(req.anchor.Right), boundCoordinate(req.anchor.Bottom)};
  return req;
}

// Fills the missing fields in the caller's own object, so the caller knows the issue time that was
// stored. A time already set is kept, which lets a request written again still count as the same
// one for the dedupe.
base::Status writePanelActivationRequest(platform::SharedStateBlocks& blocks, base::Clock& clock,
                                         panelActivationRequest& req) {
  if (req.command.empty()) req.command = "show";
  if (req.issuedAt == 0) req.issuedAt = clock.unixMillis();
  return blocks.WriteSharedState(kPanelRequestBlock, encodePanelActivationRequest(req));
}

base::Result<panelActivationRequest> readPanelActivationRequest(platform::SharedStateBlocks& blocks) {
  auto payload = blocks.ReadSharedState(kPanelRequestBlock);
  if (!payload.ok()) return payload.error();
  return decodePanelActivationRequest(*payload);
}

base::Status writePanelPinnedState(platform::SharedStateBlocks& blocks, base::Clock& clock, bool pinned) {
  base::json::Ordered o = base::json::Ordered::object();
  o["pinned"] = pinned;
  o["updatedAt"] = clock.unixMillis();
  return blocks.WriteSharedState(kPanelPinnedBlock, base::json::encode(o, -1));
}

// Not pinned is the answer to every failure: a missing block, bad JSON or a field of the wrong
// type.
bool readPanelPinnedState(platform::SharedStateBlocks& blocks) {
  auto payload = blocks.ReadSharedState(kPanelPinnedBlock);
  if (!payload.ok()) return false;
  auto node = base::json::parse(*payload);
  if (!node.ok()) return false;
  bool pinned = false;
  // Decoded only so that a malformed time rejects the record; the age of the flag plays no part.
  std::int64_t updatedAt = 0;
  base::json::Decoder d;
  base::json::decodeFields(
      d, *node,
      {{"pinned", [&](base::json::Decoder& dd, const base::json::Node& v) { base::json::decode(dd, v, pinned); }},
       {"updatedAt",
        [&](base::json::Decoder& dd, const base::json::Node& v) { base::json::decode(dd, v, updatedAt); }}},
      "panelPinnedState");
  return d.ok() && pinned;
}

// Matches exactly, including case, and turns any other value into the empty string.
std::string panelRequestPresentation(std::string_view presentation) {
  if (presentation == "desktop" || presentation == "spotlight" || presentation == "desktop-search") {
    return std::string(presentation);
  }
  return "";
}

panelActivationRequest panelFallbackRequest(const platform::Rect& pointerAnchor) {
  panelActivationRequest req;
  req.command = "show";
  req.reason = "fallback";
  req.anchor = pointerAnchor;
  return req;
}

// Unlike panelPresenceFresh, a maximum age of 0 does not mean any age: it accepts only a request
// issued in this very millisecond. One stamped in the future is refused.
bool panelRequestFresh(const panelActivationRequest& req, std::int64_t nowMillis, std::int64_t maxAgeMillis) {
  if (req.command != "show" && req.command != "toggle") return false;
  if (req.issuedAt <= 0 || req.issuedAt > nowMillis) return false;
  return nowMillis - req.issuedAt <= maxAgeMillis;
}

namespace {
// With 5000 recorded last, a request of 5000 counts as served and one of 5001 is new. One older
// than the window is admitted too, so a clock set far back does not block new requests.
bool servedAlready(std::int64_t last, std::int64_t issuedAt) {
  return last > 0 && last >= issuedAt && last - issuedAt <= kPanelRequestDedupeWindowMillis;
}
}  // namespace

// A request without an issue time cannot be told from another, so it is admitted. The call changes
// nothing; only record() does.
bool PanelRequestDedupe::admits(std::int64_t issuedAt) const {
  return issuedAt <= 0 || !servedAlready(last_.load(), issuedAt);
}

// Replaces the last time even with a smaller one, so after the clock was set back later requests
// are compared with the new time.
void PanelRequestDedupe::record(std::int64_t issuedAt) {
  if (issuedAt > 0) last_.store(issuedAt);
}


}  // namespace vellomar
