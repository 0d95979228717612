// A rig for the pointer poll's tests: an App after page ready on a fake
// clock, the pointer, button and window rectangle from the fake window
// system, the other parts' requests recorded, and the shapes' pauses
// taken on the fake clock.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_test_support.h"
#include "presentation/hover.h"
#include "presentation/hover_rules.h"
#include "presentation/orb_window.h"
#include "presentation/presentation.h"

namespace vellomar::hover_testing {

using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;

// The ticker's ticks do nothing (each test ticks by hand) and the orb's
// start checks stay off.
class QuietTickWiring : public app_testing::RecordingWiring {
 public:
  void hoverTick(App&) override {}
  void scheduleOrbVisibilityChecks(App&) override { trace("scheduleOrbVisibilityChecks"); }
};

// Records the requests to the other parts; the orb upkeep still runs.
class RecordingPeers : public HoverPeers {
 public:
  using HoverPeers::HoverPeers;
  bool maintainFloatingOrbVisibility() override {
    return upkeepActs.load() || HoverPeers::maintainFloatingOrbVisibility();
  }
  void expandOrb() override {
    record("ExpandOrb");
    if (panelRequestedOnExpand) app_.hover().setHoverPanelRequested(true);
  }
  void collapsePanel() override { record("CollapsePanel"); }
  void requestPanelHide() override {
    record("requestPanelHide");
    HoverPeers::requestPanelHide();
  }
  void persistOrbPosition(const Rect& r) override { record("persistOrbPosition " + platform::plusV(r)); }
  void setDesktopPanelIdle(bool idle) override { record(idle ? "idle" : "active"); }
  bool desktopPanelPointHovered(const Point&, const Rect&) override { return desktopHovered.load(); }

  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(calls_, {});
  }

  // As ExpandOrb does when it asks for the panel or shows the boot hint.
  std::atomic<bool> panelRequestedOnExpand{false};
  std::atomic<bool> desktopHovered{false};
  // The upkeep acts on every tick (as when it re-asserts topmost).
  std::atomic<bool> upkeepActs{false};

 private:
  void record(std::string call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(call));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

// Runs fn on a thread of its own while the fake clock moves on in small
// steps, so that any wait of the App on that clock ends.
inline void runAdvancing(base::FakeClock& clock, const std::function<void()>& fn) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    fn();
    done.store(true);
  });
  while (!done.load()) {
    clock.advance(10ms);
    std::this_thread::sleep_for(1ms);
  }
  t.join();
}

inline platform::MonitorRecord monitor(Rect bounds, Rect work, bool primary = true) {
  platform::MonitorRecord m;
  m.deviceName = primary ? "DP-1" : "DP-2";
  m.bounds = bounds;
  m.workArea = work;
  m.primary = primary;
  return m;
}

// A pause inside a shape, with what had happened when it began.
struct Pause {
  base::Duration d;
  std::vector<std::string> shellCalls;   // the window shell's calls so far
  std::vector<std::string> windowCalls;  // the window system's calls so far
};

struct HoverRig {
  // `settingsJson`: the settings file the App starts from (the settings
  // watcher keeps the App's copies in line with it).
  explicit HoverRig(std::string mode, const std::string& settingsJson = "") : rig(std::move(mode)) {
    rig.wiring = std::make_shared<QuietTickWiring>();
    if (!settingsJson.empty()) rig.folder.writeSettings(settingsJson);
    App& a = rig.build();
    app = &a;
    rig.windows.setMonitors({monitor(Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040})});
    rig.windows.setWindowVisible(true);
    rig.shell.load({});
    a.Startup(rig.shell);
    runAdvancing(clock(), [&] { a.DomReady(rig.shell); });
    // The page-ready emits, the start-up waits and the first show's frame
    // wait (on a task of its own) are over, and no shape change runs.
    clock().advance(2s);
    for (int i = 0; i < 2000 && a.presentation().transitions().busy(); ++i) {
      clock().advance(10ms);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The orb upkeep has just re-asserted topmost: the next 2 s of ticks
    // are the pointer's.
    a.orb().refreshOrbTopmostIfDue();
    peers = std::make_shared<RecordingPeers>(a);
    a.hover().setPeers(peers);
    a.hover().setPause([this](base::Duration d) {
      Pause p{d, {}, rig.windows.calls()};
      for (const auto& c : rig.shell.calls()) p.shellCalls.push_back(c.name + "(" + c.args + ")");
      {
        std::lock_guard<std::mutex> lock(pausesMu);
        pauses.push_back(std::move(p));
      }
      clock().advance(d);
      return true;
    });
  }
  ~HoverRig() { app->stopTasks(); }

  base::FakeClock& clock() { return rig.folder.clock(); }
  HoverTracker& hover() { return app->hover(); }

  // The free orb of 63 x 63 at `orb` in its 103 x 103 window, shown.
  void showOrbAt(Rect orb) {
    const Rect window = platform::growRect(orb, 20);
    app->updateState([&](AppStateFields& f) {
      f.viewMode = "orb";
      f.windowVisible = true;
      f.orbWidth = f.orbHeight = 63;
      f.currentWidth = f.currentHeight = 103;
      f.orbLeft = f.orbTop = 20;
      f.orbRect = orb;
      f.orbTuckedSide.clear();
    });
    rig.windows.setWindowRect(window);
  }
  void moveWindowTo(Rect window) { rig.windows.setWindowRect(window); }
  void pointer(int x, int y) { rig.windows.setCursor(Point{x, y}); }
  void button(bool down) { rig.windows.setLeftButtonDown(down); }

  // One tick after `after` has passed.
  void tick(base::Duration after = hover::kTick) {
    clock().advance(after);
    hover().pollHoverState();
  }
  // The first tick takes the orb upkeep's topmost re-assertion (due at
  // once) with the pointer away; the next 2 s are free for hover work.
  void warmUp() {
    pointer(1500, 900);
    button(false);
    hover().pollHoverState();
    peers->take();
  }
  std::vector<Pause> takePauses() {
    std::lock_guard<std::mutex> lock(pausesMu);
    return std::exchange(pauses, {});
  }
  void clearCalls() {
    rig.shell.clearCalls();
    rig.windows.clearCalls();
    takePauses();
  }
  std::vector<std::string> shellCalls() {
    std::vector<std::string> out;
    for (const auto& c : rig.shell.calls()) out.push_back(c.name + "(" + c.args + ")");
    return out;
  }
  std::string tuckedSide() {
    return app->readState([](const AppStateFields& f) { return f.orbTuckedSide; });
  }

  app_testing::Rig rig;
  App* app = nullptr;
  std::shared_ptr<RecordingPeers> peers;
  std::mutex pausesMu;
  std::vector<Pause> pauses;
};

}  // namespace vellomar::hover_testing
