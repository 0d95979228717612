/*
 * Keeps a panel process at hand for the shell through three tasks: a delayed first start, a
 * periodic keeper and a readiness watcher. The first two share one spawn throttle, so a warm-up
 * and a keeper tick close together do not both start a panel. Once stop has run, the start methods
 * do nothing.
 */
#include "panelproc/panel_keeper.h"

#include "panelproc/panel_request.h"
#include "base/log.h"

namespace vellomar {

ShellPanelKeeper::ShellPanelKeeper(Deps deps) : deps_(std::move(deps)) {}

ShellPanelKeeper::~ShellPanelKeeper() { stop(); }

bool ShellPanelKeeper::panelReadyForActivation() {
  return vellomar::panelReadyForActivation(deps_.blocks, deps_.clock, deps_.windows);
}

void ShellPanelKeeper::startPanelWindowWarmup() {
  std::lock_guard<std::mutex> lock(tasksMu_);
  // Checked under the same lock that stop holds, so no task can be started after stop has ended
  // them.
  if (stopped_) return;
  warmup_ = base::startDelayed(deps_.clock, kPanelWarmupDelay, [this] {
    if (!claimPanelSpawn()) return;
    if (auto st = deps_.launchPanel(); !st.ok()) base::log::warn("panel warmup failed: " + st.error().text());
  });
}

void ShellPanelKeeper::startPanelWarmKeeper() {
  if (keeperStarted_.exchange(true)) return;
  std::lock_guard<std::mutex> lock(tasksMu_);
  if (stopped_) return;
  keeper_ = base::startTicker(deps_.clock, kPanelKeeperPeriod, [this] { keeperTick(); });
}

void ShellPanelKeeper::keeperTick() {
  if (!deps_.inOrbView()) return;
  if (panelPresenceRecently(deps_.blocks, deps_.clock, kPanelAliveBlock, kPanelPresenceMaxAgeMillis)) return;
  if (deps_.windows.WindowVisible(kPanelWindowClass)) return;
  // Claimed last, so a tick that finds a panel alive or visible does not use up the throttle's
  // claim.
  if (!claimPanelSpawn()) return;
  (void)deps_.launchPanel();
}

void ShellPanelKeeper::startPanelWarmReadinessWatcher() {
  if (readinessStarted_.exchange(true)) return;
  std::lock_guard<std::mutex> lock(tasksMu_);
  if (stopped_) return;
  readiness_ = base::Task([this](base::StopSignal& stop) {
    // The first value is reported unconditionally, which gives later checks a baseline to compare
    // with.
    bool last = panelReadyForActivation();
    deps_.onReadiness(last);
    base::TimePoint next = deps_.clock.now() + kPanelReadinessPeriod;
    while (deps_.clock.sleepUntil(next, stop)) {
      next += kPanelReadinessPeriod;
      const bool now = panelReadyForActivation();
      if (now != last) {
        last = now;
        deps_.onReadiness(now);
      }
    }
  });
}

void ShellPanelKeeper::stop() {
  std::lock_guard<std::mutex> lock(tasksMu_);
  stopped_ = true;
  warmup_.stop();
  keeper_.stop();
  readiness_.stop();
}

}  // namespace vellomar
