/*
 * Normalises the side the orb is tucked to and stores it in the app's state through
 * App::updateState. That is the single write here; the queries answer with constants (hovering
 * enabled, no panel requested, no drag, no peek side) and the tracker keeps no state besides its
 * App reference, so the App must outlive it.
 */
#include "backend/hover.h"

#include "backend/app.h"

namespace vellomar {

HoverTracker::HoverTracker(App& app) : app_(app) {}
HoverTracker::~HoverTracker() = default;

void HoverTracker::pollHoverState() {}
void HoverTracker::suspendHover(base::Duration /*d*/) {}
bool HoverTracker::hoverEnabled() { return true; }
void HoverTracker::resetHoverTracking() {}
void HoverTracker::setHoverPanelRequested(bool /*on*/) {}
bool HoverTracker::hoverPanelRequestedFlag() { return false; }
void HoverTracker::suppressOrbAutoOpenAfterPanelToggle() {}
void HoverTracker::setOrbDragActive(bool /*on*/) {}
bool HoverTracker::orbDragActiveFlag() { return false; }
void HoverTracker::setOrbTuckedSide(const std::string& side) {
  // The match is exact: "Left" or "top" is stored as an empty string, the value for no side.
  const std::string s = (side == "left" || side == "right") ? side : "";
  app_.updateState([&](AppStateFields& f) { f.orbTuckedSide = s; });
}
void HoverTracker::setOrbPeekTuckSide(const std::string& /*side*/) {}
std::string HoverTracker::orbPeekTuckSideFlag() { return {}; }
void HoverTracker::clearOrbPeekTuckSide() {}
void HoverTracker::tuckOrbToEdge(const std::string& /*side*/, const platform::Rect& /*orb*/) {}
void HoverTracker::restoreTuckedOrb() {}

}  // namespace vellomar
