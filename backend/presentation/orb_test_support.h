// A rig for the orb's tests: a shell App past page ready on a fake clock,
// fake displays (one 1920 x 1080 monitor with a 1920 x 1040 work area
// unless told otherwise), and a stand-in for the page that answers every
// frame wait.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app_test_support.h"
#include "presentation/orb_window.h"
#include "presentation/presentation.h"

namespace vellomar::orb_testing {

using namespace std::chrono_literals;

inline platform::MonitorRecord monitorAt(const std::string& name, platform::Rect bounds, platform::Rect work,
                                         bool primary) {
  platform::MonitorRecord m;
  m.deviceName = name;
  m.bounds = bounds;
  m.workArea = work;
  m.primary = primary;
  return m;
}

inline platform::MonitorRecord primaryMonitor() {
  return monitorAt("DP-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true);
}

inline platform::MonitorRecord secondMonitor() {
  return monitorAt("DP-2", {1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}, false);
}

// Answers the frame-ready handshake whenever a task waits on the clock, as
// a page that draws at once.
class FramePump {
 public:
  FramePump(App& app, base::FakeClock& clock)
      : thread_([this, &app, &clock] {
          while (!stop_.load()) {
            if (clock.sleepers() > 0) app.frameReady().signalFrameReady(~std::uint64_t{0} >> 1);
            std::this_thread::sleep_for(1ms);
          }
        }) {}
  ~FramePump() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The App's own tasks are stopped after page ready, so nothing but the
// call under test moves the window or sleeps on the clock.
struct OrbRig {
  explicit OrbRig(std::string mode = "shell", std::vector<platform::MonitorRecord> monitors = {primaryMonitor()})
      : rig(std::move(mode)) {
    rig.windows.setMonitors(std::move(monitors));
    rig.wiring->appNotification = true;
  }

  App& start() {
    App& a = rig.build();
    rig.shell.load({});
    a.Startup(rig.shell);
    a.DomReady(rig.shell);
    a.stopTasks();
    clearCalls();
    app = &a;
    return a;
  }

  void clearCalls() {
    rig.windows.clearCalls();
    rig.shell.clearCalls();
  }

  OrbWindow& orb() { return app->orb(); }
  base::FakeClock& clock() { return rig.folder.clock(); }
  AppStateFields fields() { return app->readState([](const AppStateFields& f) { return f; }); }
  // The orb's stored rectangle at `left, top` with the scaled 63 x 63 orb.
  void placeOrb(int left, int top) { orb().setOrbRect(platform::rectOfSize(left, top, 63, 63)); }
  // Window-shell calls by name, in order.
  std::vector<std::string> shellCalls() {
    std::vector<std::string> out;
    for (const auto& c : rig.shell.calls()) out.push_back(c.args.empty() ? c.name : c.name + "(" + c.args + ")");
    return out;
  }
  std::size_t stateEvents() {
    std::size_t n = 0;
    for (const auto& e : rig.shell.emitted()) n += e.event == "vellomar:state" ? 1 : 0;
    return n;
  }

  app_testing::Rig rig;
  App* app = nullptr;
};

inline AppNotification updateNotification(const std::string& id = "update:1.2.0") {
  AppNotification n;
  n.id = id;
  n.source = "update";
  n.titleKey = "notification.updateFound";
  n.actions = {{"dismiss", "", "notification.dismiss", false}, {"update-now", "", "notification.updateNow", true}};
  n.payload = {{"version", "1.2.0"}};
  return n;
}

}  // namespace vellomar::orb_testing
