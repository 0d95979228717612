// The desktop panel's idle switch: the fade to the idle opacity and
// click-through while idle, and the way back to full opacity and clicks.
#include <algorithm>

#include "app/app.h"
#include "app/bridge_hooks.h"
#include "presentation/desktop_panel_place.h"
#include "presentation/desktop_panel_window.h"
#include "base/log.h"

namespace vellomar {

namespace {

// 520 ms over the twelve steps.
constexpr base::Duration kFadeStepPause = std::chrono::nanoseconds(43'333'333);

}  // namespace

void DesktopPanelWindow::setDesktopPanelIdle(bool idle) {
  bool changed = false;
  int idleOpacity = 100;
  app_.updateState([&](AppStateFields& f) {
    if (!(f.desktopPanelEnabled && f.panelPresentation == "desktop" && f.windowVisible)) idle = false;
    changed = f.desktopPanelIdle != idle;
    f.desktopPanelIdle = idle;
    idleOpacity = f.desktopPanelIdleOpacity;
  });
  if (!changed || app_.context() == nullptr || !app_.frontendReady()) return;
  app_.runHook(hookScript("VellomarSetDesktopPanelIdle", {hookFlag(idle), hookInt(idleOpacity)}));
  animateDesktopPanelNativeOpacity(idle ? idleOpacity : 100);
  if (platform::WindowSystem* ws = app_.windows()) {
    // An idle panel lets clicks through to what lies below it.
    if (auto done = ws->SetCurrentWindowMouseTransparent(idle); !done) {
      base::log::warn("failed to update desktop panel mouse transparency: " + done.error().text());
    }
  }
  app_.emitState();
}

bool DesktopPanelWindow::desktopPanelPointHovered(const platform::Point& pointer, const platform::Rect& panel) {
  if (!panel.contains(pointer.x, pointer.y)) return false;
  platform::WindowSystem* ws = app_.windows();
  if (ws == nullptr) return true;
  // Our own click-through panel counts as uncovered: the point then hits
  // the desktop. A query that fails does not keep the panel idle.
  auto uncovered = ws->CurrentWindowPointUncovered(pointer.x, pointer.y);
  return !uncovered.ok() || uncovered.value();
}

void DesktopPanelWindow::resetWindowStyle() {
  if (platform::WindowSystem* ws = app_.windows()) {
    if (auto done = ws->SetCurrentWindowMouseTransparent(false); !done) {
      base::log::warn("failed to update desktop panel mouse transparency: " + done.error().text());
    }
  }
  std::lock_guard<std::mutex> lock(opacityMu_);
  opacityTransition_.fetch_add(1);  // cancels a running fade
  setDesktopPanelNativeOpacity(100);
}

void DesktopPanelWindow::setDesktopPanelNativeOpacity(int percent) {
  percent = std::clamp(percent, 0, 100);
  nativeOpacity_.store(percent);
  platform::WindowSystem* ws = app_.windows();
  if (ws == nullptr) return;
  if (auto done = ws->SetCurrentWindowOpacity(percent); !done) {
    base::log::warn("failed to update desktop panel opacity: " + done.error().text());
  }
}

bool DesktopPanelWindow::setOpacityIfCurrent(std::uint64_t fade, int percent) {
  std::lock_guard<std::mutex> lock(opacityMu_);
  if (opacityTransition_.load() != fade) return false;
  setDesktopPanelNativeOpacity(percent);
  return true;
}

void DesktopPanelWindow::animateDesktopPanelNativeOpacity(int target) {
  target = std::clamp(target, 0, 100);
  std::uint64_t fade = 0;
  int start = 100;
  {
    std::lock_guard<std::mutex> lock(opacityMu_);
    fade = opacityTransition_.fetch_add(1) + 1;
    start = nativeOpacity_.load();
    if (start <= 0) start = 100;  // a panel faded out completely comes back at once
    if (target == start) {
      setDesktopPanelNativeOpacity(target);
      return;
    }
  }
  app_.tasks().spawn([this, fade, start, target](base::StopSignal& stop) {
    for (int i = 1; i <= kDesktopPanelFadeSteps; ++i) {
      if (!setOpacityIfCurrent(fade, desktopPanelFadeValue(start, target, i))) return;
      if (i < kDesktopPanelFadeSteps && !app_.clock().sleepFor(kFadeStepPause, stop)) return;
    }
  });
}

}  // namespace vellomar
