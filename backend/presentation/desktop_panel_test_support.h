// A panel process on fakes for the desktop panel's tests: a fake window
// system with the test's monitors, a fake window shell whose page is ready,
// a fake clock, and no hover poll (the tests drive the idle switch
// themselves).
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include "app/app_test_support.h"
#include "presentation/desktop_panel_window.h"
#include "presentation/presentation.h"

namespace vellomar::desktop_panel_testing {

using namespace std::chrono_literals;

class QuietWiring : public app_testing::RecordingWiring {
 public:
  void hoverTick(App&) override {}
};

inline platform::MonitorRecord monitor(std::string name, platform::Rect bounds, platform::Rect work,
                                       bool primary = false, double scale = 1) {
  return platform::MonitorRecord{std::move(name), bounds, work, scale, primary};
}

// One 1920 x 1080 monitor with a 40 px panel at the bottom.
inline std::vector<platform::MonitorRecord> singleMonitor() {
  return {monitor("DP-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true)};
}

struct PanelRig {
  // `settings` is the file at start; the desktop panel is switched on after
  // the page is ready, so that nothing shows before the test asks.
  explicit PanelRig(std::vector<platform::MonitorRecord> monitors, std::string settings = "{}") : rig("panel") {
    rig.wiring = std::make_shared<QuietWiring>();
    rig.folder.writeSettings(settings);
    rig.windows.setMonitors(std::move(monitors));
    App& a = rig.build();
    rig.shell.load({});
    a.Startup(rig.shell);
    a.DomReady(rig.shell);
    a.updateState([](AppStateFields& f) { f.desktopPanelEnabled = true; });
  }
  ~PanelRig() {
    if (rig.app) rig.app->stopTasks();
  }

  App& app() { return *rig.app; }
  DesktopPanelWindow& panel() { return rig.app->desktopPanel(); }
  base::FakeClock& clock() { return rig.folder.clock(); }

  // Runs f and answers every frame wait at once.
  template <typename F>
  void runAnsweringFrames(F f) {
    app_testing::answeringFrames(app(), f);
  }
  void show() {
    runAnsweringFrames([this] { panel().showDesktopPanelWindow("test"); });
  }

  platform::Rect panelRect() {
    return app().readState([](const AppStateFields& f) { return f.desktopPanelRect; });
  }
  bool dragActive() {
    return app().readState([](const AppStateFields& f) { return f.desktopPanelDragActive; });
  }

  // Moves the fake clock on in 16 ms steps until pred holds (giving up
  // after 5 s of real time: the tasks it wakes may be slow to run).
  template <typename P>
  bool advanceUntil(P pred) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      clock().advance(16ms);
      std::this_thread::sleep_for(1ms);
    }
    return pred();
  }

  app_testing::Rig rig;
};

// Polls in real time (the fake clock does not move).
template <typename P>
bool eventually(P pred, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return pred();
}

// The inode of the file: a save replaces it.
inline ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace vellomar::desktop_panel_testing
