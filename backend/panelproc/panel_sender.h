// The sending side of the panel requests: the shell's readiness gate, the
// write of the request block, the panel's activation event, and, when no
// panel process watches that event, the start of one that serves the
// stored request, with the event set again every 150 ms, at most 12 times.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>

#include "panelproc/panel_request.h"
#include "base/clock.h"
#include "base/result.h"
#include "base/task.h"
#include "platform/geometry.h"
#include "platform/shared_state.h"

namespace vellomar {

inline constexpr base::Duration kPanelResignalInterval = std::chrono::milliseconds(150);
inline constexpr int kPanelResignalAttempts = 12;

// How one send ended.
enum class PanelSendOutcome {
  Gated,         // the panel is not ready: nothing written, the hint ran
  WriteFailed,   // "failed to write panel request: %v"
  Signalled,     // a panel process watches the event
  SignalFailed,  // the event exists but could not be set
  LaunchFailed,  // "failed to launch panel window: %v"
  Launched,      // a panel was started; re-signals run beside the sender
};

class PanelRequestSender {
 public:
  struct Deps {
    platform::SharedStateBlocks& blocks;
    base::Clock& clock;
    // Sets a named activation event (platform::SignalActivation); an
    // "OpenEventW failed: ..." error means that no process watches it.
    std::function<base::Status(std::string_view eventName)> signal;
    // Starts a panel process that serves the stored request
    // (PanelProcessLauncher::launchPanelWindowWithRequest(true)); unthrottled.
    std::function<base::Status()> launchPanelForRequest;
    // The shell's readiness gate (panelReadyForActivation) and what runs
    // when it is closed (the orb's boot hint and a state push). Left empty
    // in the other processes, which send without a gate.
    std::function<bool()> panelReady;
    std::function<void()> onPanelNotReady;
  };

  explicit PanelRequestSender(Deps deps);
  ~PanelRequestSender();  // stops the re-signals
  PanelRequestSender(const PanelRequestSender&) = delete;
  PanelRequestSender& operator=(const PanelRequestSender&) = delete;

  // The issue time is left 0, so the writer stamps it.
  PanelSendOutcome sendPanelActivationRequest(std::string_view command, std::string_view reason,
                                              std::string_view presentation, bool openSearch,
                                              const platform::Rect& anchor);
  // "show" for the detached panel; nothing (false) when the anchor has no
  // width or height.
  bool requestPanelWindow(const platform::Rect& anchor, std::string_view reason);
  // "show" with presentation "desktop"; the anchor is the orb-sized
  // rectangle at the pointer (defaultPanelAnchor).
  PanelSendOutcome requestDesktopPanelWindow(std::string_view reason, const platform::Rect& pointerAnchor);
  // Write and signal, failures ignored; never starts a panel.
  void requestPanelQuit();
  // As the quit, but does nothing while the pin record says pinned.
  void requestPanelHide();

  // Ends a running re-signal task; also done by the destructor.
  void stop();

 private:
  void writeAndSignalQuietly(std::string_view command);
  void startResignals();

  Deps deps_;
  std::mutex resignalMu_;
  base::Task resignals_;
};

}  // namespace vellomar
