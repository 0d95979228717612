#include "panelproc/panel_heartbeat.h"

#include "panelproc/panel_request.h"

namespace vellomar {

PanelHeartbeats::~PanelHeartbeats() {
  std::lock_guard<std::mutex> lock(tasksMu_);
  alive_.stop();
  ready_.stop();
}

void PanelHeartbeats::write(std::string_view block, bool active) {
  // A failed write is ignored: the shell sees the record go stale.
  (void)writePanelPresenceState(blocks_, clock_, block, active);
}

void PanelHeartbeats::startPanelAliveHeartbeat() {
  if (aliveStarted_.exchange(true)) return;
  std::lock_guard<std::mutex> lock(tasksMu_);
  if (stopped_) return;
  write(kPanelReadyBlock, false);
  write(kPanelAliveBlock, true);
  alive_ = base::startTicker(clock_, kPanelHeartbeatPeriod, [this] { write(kPanelAliveBlock, true); });
}

void PanelHeartbeats::startPanelReadyHeartbeat() {
  if (readyStarted_.exchange(true)) return;
  std::lock_guard<std::mutex> lock(tasksMu_);
  if (stopped_) return;
  write(kPanelReadyBlock, true);
  ready_ = base::Task([this](base::StopSignal& stop) {
    base::TimePoint next = clock_.now() + kPanelHeartbeatPeriod;
    while (clock_.sleepUntil(next, stop)) {
      next += kPanelHeartbeatPeriod;
      write(kPanelReadyBlock, true);
    }
    write(kPanelReadyBlock, false);
  });
}

void PanelHeartbeats::shutdown() {
  std::lock_guard<std::mutex> lock(tasksMu_);
  stopped_ = true;
  alive_.stop();
  ready_.stop();
  write(kPanelAliveBlock, false);
  write(kPanelReadyBlock, false);
}

void ShellLifetimeWatcher::startShellLifetimeWatcher() {
  std::lock_guard<std::mutex> lock(taskMu_);
  if (stopped_ || task_.running()) return;
  task_ = base::Task([this](base::StopSignal& stop) {
    int misses = 0;
    base::TimePoint next = clock_.now() + kShellLifetimeCheckPeriod;
    while (clock_.sleepUntil(next, stop)) {
      if (windows_.WindowExists(kShellWindowClass)) {
        misses = 0;
      } else if (++misses >= kShellLifetimeMisses) {
        onShellGone_();
        return;
      }
      // The next check comes a whole period after this one: after a stall
      // (a loaded machine, a suspended session) checks that fell behind do
      // not run back to back and quit the panel beside a shell that runs.
      next = clock_.now() + kShellLifetimeCheckPeriod;
    }
  });
}

void ShellLifetimeWatcher::stop() {
  std::lock_guard<std::mutex> lock(taskMu_);
  stopped_ = true;
  task_.stop();
}

}  // namespace vellomar
