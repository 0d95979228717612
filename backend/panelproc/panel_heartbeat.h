// The panel process's own loops: the Alive and Ready presence records,
// written every 800 ms, and the shell-lifetime watcher that ends the panel
// when three checks 2 s apart find no shell window.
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

inline constexpr base::Duration kPanelHeartbeatPeriod = std::chrono::milliseconds(800);
inline constexpr base::Duration kShellLifetimeCheckPeriod = std::chrono::seconds(2);
inline constexpr int kShellLifetimeMisses = 3;

class PanelHeartbeats {
 public:
  PanelHeartbeats(platform::SharedStateBlocks& blocks, base::Clock& clock) : blocks_(blocks), clock_(clock) {}
  ~PanelHeartbeats();  // stops the loops
  PanelHeartbeats(const PanelHeartbeats&) = delete;
  PanelHeartbeats& operator=(const PanelHeartbeats&) = delete;

  // Once, at page ready: Ready inactive, Alive active, then Alive every 800 ms.
  void startPanelAliveHeartbeat();
  // Once, on "vellomar:panel-ready": Ready active every 800 ms; Ready
  // inactive when the loop ends.
  void startPanelReadyHeartbeat();
  // Shutdown: ends both loops first (so no late tick writes a record active
  // again), then writes Alive and Ready inactive.
  void shutdown();

 private:
  void write(std::string_view block, bool active);

  platform::SharedStateBlocks& blocks_;
  base::Clock& clock_;
  std::atomic<bool> aliveStarted_{false};
  std::atomic<bool> readyStarted_{false};
  std::mutex tasksMu_;
  bool stopped_ = false;
  base::Task alive_;
  base::Task ready_;
};

class ShellLifetimeWatcher {
 public:
  // onShellGone sets allowClose and quits the panel through the window shell.
  ShellLifetimeWatcher(base::Clock& clock, platform::WindowSystem& windows, std::function<void()> onShellGone)
      : clock_(clock), windows_(windows), onShellGone_(std::move(onShellGone)) {}
  ~ShellLifetimeWatcher() { stop(); }
  ShellLifetimeWatcher(const ShellLifetimeWatcher&) = delete;
  ShellLifetimeWatcher& operator=(const ShellLifetimeWatcher&) = delete;

  // Every 2 s looks for a shell window, visible or not; a window found
  // resets the count of misses, the third miss in a row ends the panel.
  void startShellLifetimeWatcher();
  void stop();

 private:
  base::Clock& clock_;
  platform::WindowSystem& windows_;
  std::function<void()> onShellGone_;
  std::mutex taskMu_;
  bool stopped_ = false;
  base::Task task_;
};

}  // namespace vellomar
