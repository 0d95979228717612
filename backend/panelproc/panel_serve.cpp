#include "panelproc/panel_serve.h"

namespace vellomar {

PanelRequestAction panelRequestAction(const panelActivationRequest& req, const PanelRequestView& view) {
  using A = PanelRequestAction;
  if (req.command == "quit") return A::Quit;
  if (req.command == "hide") {
    if (view.desktopPanelShown) return A::HideDesktopPanel;
    return view.pinned ? A::FrontAndState : A::HidePanel;
  }
  const bool toggle = req.command == "toggle";
  if (!toggle && req.command != "show") return A::Nothing;
  const std::string presentation = panelRequestPresentation(req.presentation);
  if (!view.visible || presentation != view.presentation) return A::Present;
  if (presentation == "desktop") return A::RefreshGalleryAndState;
  if (!toggle) return A::RefreshGalleryAndFront;
  return view.pinned ? A::RefreshGalleryFrontAndState : A::HidePanel;
}

platform::Rect panelPresentAnchor(const platform::Rect& anchor, const platform::Rect& pointerAnchor) {
  return anchor.empty() ? pointerAnchor : anchor;
}

// A hide, and a toggle that hides, run whatever holds the transition flag;
// a request that presents waits for it, or the shape change would drop it
// after it was recorded as served.
bool PanelRequestServer::waitsForFlag() {
  auto req = readPanelActivationRequest(deps_.blocks);
  if (!req.ok()) return true;  // served as the fallback show
  if (req->command == "hide") return false;
  if (req->command != "toggle") return true;
  return panelRequestAction(*req, deps_.view()) == PanelRequestAction::Present;
}

bool PanelRequestServer::showPanelWindowWhenReady(base::StopSignal& stop) {
  for (int i = 0; i < kPanelServeAttempts; ++i) {
    if (deps_.pageReady() && (!deps_.transitionBusy() || !waitsForFlag())) {
      handlePanelActivationRequest();
      return true;
    }
    if (i + 1 < kPanelServeAttempts && !deps_.clock.sleepFor(kPanelServeInterval, stop)) return false;
  }
  return false;
}

PanelRequestAction PanelRequestServer::handlePanelActivationRequest() {
  auto req = readPanelActivationRequest(deps_.blocks);
  return serve(req.ok() ? *req : panelFallbackRequest(deps_.pointerAnchor()));
}

bool PanelRequestServer::showPanelWindowFromFreshRequest(std::int64_t maxAgeMillis) {
  auto req = readPanelActivationRequest(deps_.blocks);
  if (!req.ok() || !panelRequestFresh(*req, deps_.clock.unixMillis(), maxAgeMillis)) return false;
  serve(*req);
  return true;
}

PanelRequestAction PanelRequestServer::serve(panelActivationRequest req) {
  std::lock_guard<std::mutex> lock(serveMu_);
  if (!dedupe_.admits(req.issuedAt)) return PanelRequestAction::Nothing;
  const PanelRequestAction action = panelRequestAction(req, deps_.view());
  if (action == PanelRequestAction::Present) req.anchor = panelPresentAnchor(req.anchor, deps_.pointerAnchor());
  // A present that met another shape change is not served: the sender's
  // next signal of the same request tries again.
  if (action != PanelRequestAction::Nothing && !deps_.perform(action, req)) return PanelRequestAction::Nothing;
  dedupe_.record(req.issuedAt);
  return action;
}

}  // namespace vellomar
