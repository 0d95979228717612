// The orb's upkeep: the full-screen hide and return, the topmost
// re-assertion, the start checks, and the apply steps of the orb's two
// settings.
#include <chrono>

#include "app/app.h"
#include "presentation/orb_window.h"
#include "presentation/presentation.h"

namespace vellomar {

using namespace std::chrono_literals;

namespace {

// Compares what the state says about the orb with what the system and the foreground window show,
// and hides, shows, lays out or restacks the orb to match. A maintain pass settles full screen
// first, then a lost or hidden window, then an owed relayout, and last the topmost refresh,
// stopping at the first step that acts. The start checks enter the same pass from a task, and the
// two settings store their value before they touch the window. `orbHiddenForFullscreen_` links
// these paths: it tells a hide made for full screen from one made by the switch.
constexpr std::int64_t kTopmostEveryMillis = 2000;
constexpr base::Duration kFirstCheck = 350ms;
constexpr base::Duration kSecondCheck = 1500ms;

struct OrbView {
  std::string viewMode;
  bool visible = false;
  bool tucked = false;
};

OrbView orbView(App& app) {
  // One read for the three fields, so they belong to the same moment.
  return app.readState(
      [](const AppStateFields& f) { return OrbView{f.viewMode, f.windowVisible, !f.orbTuckedSide.empty()}; });
}

std::int64_t monotonicMillis(base::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
}

}  // namespace

bool OrbWindow::orbHiddenForFullscreenFlag() {
  std::lock_guard<std::mutex> lock(mu_);
  return orbHiddenForFullscreen_;
}

// With no stored orb rectangle the current window's is used. No window system, no rectangle or a
// failed query counts as not covered, so the orb stays shown.
bool OrbWindow::foregroundFullscreenOnOrbMonitor() {
  platform::WindowSystem* ws = app_.windows();
  if (ws == nullptr) return false;
  platform::Rect r = app_.readState([](const AppStateFields& f) { return f.orbRect; });
  if (r.empty()) r = app_.presentation().currentWindowRect();
  if (r.empty()) return false;
  auto covered = ws->ForegroundWindowFullscreenOnSameMonitor(r);
  return covered.ok() && covered.value();
}

bool OrbWindow::systemReportsVisible() {
  platform::WindowSystem* ws = app_.windows();
  if (ws == nullptr) return true;  // nothing to ask: take the state's word
  auto visible = ws->CurrentProcessWindowVisible();
  // A failed query counts as not visible, which makes the caller show the orb again.
  return visible.ok() && visible.value();
}

bool OrbWindow::syncFullscreenOrbVisibility(bool visible) { return syncFullscreen(visible, nullptr); }

bool OrbWindow::syncFullscreen(bool visible, base::StopSignal* stop) {
  Presentation& p = app_.presentation();
  if (!p.floatingOrbVisibleFlag()) return false;
  if (p.autoHideOrbFullscreenFlag() && foregroundFullscreenOnOrbMonitor()) {
    // An orb already hidden for full screen is not hidden again on each tick, unless the state
    // says it is visible.
    if (visible || !orbHiddenForFullscreenFlag()) hideOrbWindowForFullscreen();
    return true;
  }
  {
    // Tested and cleared under one lock, so only one caller brings the orb back. The lock ends
    // before showOrb, which takes `mu_` itself.
    std::lock_guard<std::mutex> lock(mu_);
    if (!orbHiddenForFullscreen_) return false;
    orbHiddenForFullscreen_ = false;
  }
  showOrb(FrameWait::Block, stop);
  return true;
}

bool OrbWindow::maintainFloatingOrbVisibility() { return maintain(nullptr); }

bool OrbWindow::maintain(base::StopSignal* stop) {
  Presentation& p = app_.presentation();
  if (!app_.isShell() || !p.floatingOrbVisibleFlag()) return false;
  const OrbView v = orbView(app_);
  if (v.viewMode != "orb") return false;
  // Runs before the visible test because an orb hidden for full screen also reads as not visible
  // there.
  if (syncFullscreen(v.visible, stop)) return true;
  if (!v.visible) {
    showOrb(FrameWait::Block, stop);
    return true;
  }
  // A relayout hides the window while it holds the flag; asking the system at that moment would
  // take it for a lost window.
  if (p.transitions().busy()) return false;
  // A card change that came while another change ran is laid out now.
  if (relayoutPending() && relayoutVisibleOrbSurface()) return true;
  if (systemReportsVisible()) return refreshOrbTopmostIfDue();
  showOrb(FrameWait::Block, stop);
  return true;
}

bool OrbWindow::refreshOrbTopmostIfDue() {
  const std::int64_t now = monotonicMillis(app_.clock());
  // With a last stamp of 5000, a call at 6999 is skipped and one at 7000 goes on. Zero means never
  // refreshed.
  std::int64_t last = lastOrbTopmostRefresh_.load();
  // A stamp in the future counts as recent.
  if (last > 0 && (now < last || now - last < kTopmostEveryMillis)) return false;
  // Of two callers that read the same stamp only one goes on. The stamp is set before the window
  // call, so a failed call also waits out the interval.
  if (!lastOrbTopmostRefresh_.compare_exchange_strong(last, now)) return false;
  platform::WindowSystem* ws = app_.windows();
  return ws != nullptr && ws->ShowCurrentWindowTopmost().ok();
}

void OrbWindow::scheduleOrbVisibilityChecks() {
  if (!app_.isShell()) return;
  app_.tasks().spawn([this](base::StopSignal& stop) {
    base::Clock& clock = app_.clock();
    if (!clock.sleepFor(kFirstCheck, stop) || !startCheck(stop)) return;
    if (!clock.sleepFor(kSecondCheck, stop)) return;
    startCheck(stop);
  });
}

// True lets the second check follow, even when nothing was done because a full screen covers the
// orb; false ends the checks.
bool OrbWindow::startCheck(base::StopSignal& stop) {
  if (app_.context() == nullptr || !app_.frontendReady()) return false;
  const OrbView v = orbView(app_);
  if (v.viewMode != "orb" || v.tucked) return false;
  if (orbHiddenForFullscreenFlag()) return true;
  if (app_.presentation().autoHideOrbFullscreenFlag() && foregroundFullscreenOnOrbMonitor()) return true;
  if (!systemReportsVisible()) maintain(&stop);
  return true;
}

void OrbWindow::applyFloatingOrbVisible(bool visible, bool forced) {
  bool previous = false;
  app_.updateState([&](AppStateFields& f) {
    previous = f.floatingOrbVisible;
    f.floatingOrbVisible = visible;
  });
  // An unchanged value leaves the window alone unless forced. Before the page is ready the setting
  // is only stored and the state sent.
  if ((previous != visible || forced) && app_.isShell() && app_.context() != nullptr && app_.frontendReady()) {
    // Both emit the state themselves.
    if (visible) {
      showOrbWindow();
    } else {
      hideOrbWindowByPreference();
    }
    return;
  }
  app_.emitState();
}

void OrbWindow::applyAutoHideOrbFullscreen(bool on) {
  bool previous = false;
  OrbView v;
  app_.updateState([&](AppStateFields& f) {
    previous = f.autoHideOrbFullscreen;
    f.autoHideOrbFullscreen = on;
    v = OrbView{f.viewMode, f.windowVisible, !f.orbTuckedSide.empty()};
  });
  bool wasHiddenForFullscreen = false;
  if (!on) {
    std::lock_guard<std::mutex> lock(mu_);
    // Cleared even when the window can't be shown yet, and the old value kept, since
    // syncFullscreen would no longer find the flag and bring the orb back.
    wasHiddenForFullscreen = std::exchange(orbHiddenForFullscreen_, false);
  }
  const bool ready = app_.isShell() && app_.context() != nullptr && app_.frontendReady();
  if (previous != on && ready && app_.presentation().floatingOrbVisibleFlag() && v.viewMode == "orb") {
    // False here means no full screen covers the orb and none had hidden it, so the state still
    // has to be sent below.
    if (on && syncFullscreenOrbVisibility(v.visible)) return;
    if (!on && wasHiddenForFullscreen) {
      showOrbWindow();
      return;
    }
  }
  app_.emitState();
}

}  // namespace vellomar
