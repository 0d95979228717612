// The shell's side of keeping a panel process warm: the warm-up start 200 ms
// after start-up, the keeper that starts a new panel when none is alive
// while the shell shows its orb, and the readiness watcher that keeps the
// page's `panelReady` in step with the panel. Each loop is an owned task.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "panelproc/panel_presence.h"
#include "base/clock.h"
#include "base/task.h"
#include "platform/shared_state.h"
#include "platform/window_system.h"

namespace vellomar {

inline constexpr base::Duration kPanelWarmupDelay = std::chrono::milliseconds(200);
inline constexpr base::Duration kPanelKeeperPeriod = std::chrono::seconds(1);
inline constexpr base::Duration kPanelReadinessPeriod = std::chrono::milliseconds(250);

class ShellPanelKeeper {
 public:
  struct Deps {
    platform::SharedStateBlocks& blocks;
    base::Clock& clock;
    platform::WindowSystem& windows;
    // Starts a panel process without a request
    // (PanelProcessLauncher::launchPanelWindowWithRequest(false)).
    std::function<base::Status()> launchPanel;
    // viewMode is "orb" (shown, tucked or hidden); read under the state lock.
    std::function<bool()> inOrbView;
    // The readiness changed (and once at the watcher's start): send the state.
    std::function<void(bool ready)> onReadiness;
  };

  explicit ShellPanelKeeper(Deps deps);
  ~ShellPanelKeeper();  // stops every loop
  ShellPanelKeeper(const ShellPanelKeeper&) = delete;
  ShellPanelKeeper& operator=(const ShellPanelKeeper&) = delete;

  bool panelReadyForActivation();
  bool claimPanelSpawn() { return throttle_.claim(deps_.clock); }

  // Sleeps 200 ms, then starts a panel when the throttle allows ("panel
  // warmup failed: %v").
  void startPanelWindowWarmup();
  // Once: every 1 s in orb view, without a fresh Alive record or a visible
  // panel window, starts a panel when the throttle allows; failures are
  // not reported.
  void startPanelWarmKeeper();
  // Once: reports the readiness now and then every 250 ms when it changed.
  void startPanelWarmReadinessWatcher();

  // Ends every loop (the application's memoryReclaimStop).
  void stop();

 private:
  void keeperTick();

  Deps deps_;
  PanelSpawnThrottle throttle_;
  std::atomic<bool> keeperStarted_{false};
  std::atomic<bool> readinessStarted_{false};
  std::mutex tasksMu_;
  bool stopped_ = false;
  base::Task warmup_;
  base::Task keeper_;
  base::Task readiness_;
};

}  // namespace vellomar
