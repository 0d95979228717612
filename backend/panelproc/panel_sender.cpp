/*
 * Passes requests to the panel process: the request is written to the shared block, then the
 * activation event is set to make the panel read it. The write has to come first, because the
 * event carries no data and a newly started panel also looks in the block. When the event does not
 * exist, a panel is started and a background task repeats the signal until it gets through or the
 * tries run out. Quit and hide use a shorter path without gate, launch or repeats.
 */
#include "panelproc/panel_sender.h"

#include "base/log.h"

namespace vellomar {

namespace {

// Recognizes a missing panel by the start of the error text alone. If the signal function worded
// that error differently, the send would end as SignalFailed and no panel would be started.
bool eventMissing(const base::Error& e) { return e.text().starts_with("OpenEventW failed"); }

}  // namespace

PanelRequestSender::PanelRequestSender(Deps deps) : deps_(std::move(deps)) {}

PanelRequestSender::~PanelRequestSender() { stop(); }

PanelSendOutcome PanelRequestSender::sendPanelActivationRequest(std::string_view command, std::string_view reason,
                                                                std::string_view presentation, bool openSearch,
                                                                const platform::Rect& anchor) {
  // Hide, quit and the desktop panel pass even while the panel is not ready.
  const bool gated = (command == "show" || command == "toggle") && presentation != "desktop";
  if (gated && deps_.panelReady && !deps_.panelReady()) {
    if (deps_.onPanelNotReady) deps_.onPanelNotReady();
    return PanelSendOutcome::Gated;
  }
  panelActivationRequest req{std::string(command), std::string(reason), std::string(presentation), openSearch, anchor,
                             0};
  if (auto st = writePanelActivationRequest(deps_.blocks, deps_.clock, req); !st.ok()) {
    base::log::warn("failed to write panel request: " + st.error().text());
    return PanelSendOutcome::WriteFailed;
  }
  auto signalled = deps_.signal(kPanelActivateEvent);
  if (signalled.ok()) return PanelSendOutcome::Signalled;
  if (!eventMissing(signalled.error())) {
    base::log::warn("failed to signal panel window: " + signalled.error().text());
    return PanelSendOutcome::SignalFailed;
  }
  if (auto st = deps_.launchPanelForRequest(); !st.ok()) {
    base::log::warn("failed to launch panel window: " + st.error().text());
    return PanelSendOutcome::LaunchFailed;
  }
  startResignals();
  return PanelSendOutcome::Launched;
}

bool PanelRequestSender::requestPanelWindow(const platform::Rect& anchor, std::string_view reason) {
  // Sent on, an empty anchor would be replaced by the pointer rectangle on the panel side. The
  // true below says only that the anchor was usable; a gated or failed send returns true as well.
  if (anchor.empty()) return false;
  sendPanelActivationRequest("show", reason, "", false, anchor);
  return true;
}

PanelSendOutcome PanelRequestSender::requestDesktopPanelWindow(std::string_view reason,
                                                               const platform::Rect& pointerAnchor) {
  return sendPanelActivationRequest("show", reason, "desktop", false, pointerAnchor);
}

void PanelRequestSender::requestPanelQuit() { writeAndSignalQuietly("quit"); }

void PanelRequestSender::requestPanelHide() {
  if (readPanelPinnedState(deps_.blocks)) return;
  writeAndSignalQuietly("hide");
}

void PanelRequestSender::writeAndSignalQuietly(std::string_view command) {
  panelActivationRequest req;
  req.command = std::string(command);
  (void)writePanelActivationRequest(deps_.blocks, deps_.clock, req);
  (void)deps_.signal(kPanelActivateEvent);
}

void PanelRequestSender::startResignals() {
  std::lock_guard<std::mutex> lock(resignalMu_);
  // A newer start replaces the older one: the block holds only the newest
  // request anyway.
  resignals_ = base::Task([this](base::StopSignal& stop) {
    // The sleep comes first because the send has just tried the event. The signals fall at 150,
    // 300 and so on up to 1800 ms.
    for (int i = 0; i < kPanelResignalAttempts; ++i) {
      if (!deps_.clock.sleepFor(kPanelResignalInterval, stop)) return;
      if (deps_.signal(kPanelActivateEvent).ok()) return;
    }
  });
}

void PanelRequestSender::stop() {
  std::lock_guard<std::mutex> lock(resignalMu_);
  resignals_.stop();
}

}  // namespace vellomar
