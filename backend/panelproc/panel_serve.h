// The panel process's serving of requests: the wait for its page and for a
// running shape change, the re-read of the block (so the newest request is
// served), the fallback for an unreadable block, the dedupe, and the choice
// of what to do with the request in the panel's present state.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "panelproc/panel_request.h"
#include "base/clock.h"
#include "platform/geometry.h"
#include "platform/shared_state.h"

namespace vellomar {

enum class PanelRequestAction {
  Nothing,
  Quit,                        // allowClose, quit through the window shell
  HideDesktopPanel,            // hideDesktopPanelWindow
  HidePanel,                   // hidePanelWindow
  FrontAndState,               // ForceActivateCurrentWindow, send the state
  Present,                     // presentPanelFromRequest
  RefreshGalleryAndState,      // refreshPanelGalleryState, send the state
  RefreshGalleryFrontAndState, // refresh, ForceActivateCurrentWindow, send the state
  RefreshGalleryAndFront,      // refresh, ForceActivateCurrentWindow; no state
};

// What the dispatch looks at.
struct PanelRequestView {
  bool desktopPanelShown = false;
  bool pinned = false;
  // panelShouldRespondAsVisible: the system reports the window visible, or
  // else the state's windowVisible is set.
  bool visible = false;
  std::string presentation;  // the current panelPresentation
};

PanelRequestAction panelRequestAction(const panelActivationRequest& req, const PanelRequestView& view);

// An anchor without width or height is replaced by the rectangle at the
// pointer before the request is presented.
platform::Rect panelPresentAnchor(const platform::Rect& anchor, const platform::Rect& pointerAnchor);

inline constexpr int kPanelServeAttempts = 60;
inline constexpr base::Duration kPanelServeInterval = std::chrono::milliseconds(50);

class PanelRequestServer {
 public:
  struct Deps {
    platform::SharedStateBlocks& blocks;
    base::Clock& clock;
    std::function<bool()> pageReady;        // the context is set and the page has reported ready
    std::function<bool()> transitionBusy;   // animationInProgress
    std::function<platform::Rect()> pointerAnchor;  // defaultPanelAnchor
    std::function<PanelRequestView()> view;
    // Carries out the action; the request's anchor is already resolved.
    // False when a present met another shape change and did nothing.
    std::function<bool(PanelRequestAction, const panelActivationRequest&)> perform;
  };

  explicit PanelRequestServer(Deps deps) : deps_(std::move(deps)) {}

  // showPanelWindowWhenReady, run on the activation task for each signal.
  // False when the signal was dropped (no page, or a shape change kept
  // running, within 3 s) or the stop signal closed.
  bool showPanelWindowWhenReady(base::StopSignal& stop);
  // handlePanelActivationRequest. Returns the action taken (Nothing when
  // the dedupe dropped the request).
  PanelRequestAction handlePanelActivationRequest();
  // showPanelWindowFromFreshRequest at panel start: serves the stored
  // request when it is a show or toggle issued at most maxAge ago.
  bool showPanelWindowFromFreshRequest(std::int64_t maxAgeMillis);

  std::int64_t lastHandledPanelRequestAt() const { return dedupe_.lastHandled(); }

 private:
  PanelRequestAction serve(panelActivationRequest req);
  bool waitsForFlag();

  Deps deps_;
  // One request at a time, so that a request served twice at once (its
  // stored copy at start and a signal) runs once.
  std::mutex serveMu_;
  PanelRequestDedupe dedupe_;
};

}  // namespace vellomar
