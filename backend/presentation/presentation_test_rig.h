// A rig for the presentation's tests: an App whose context is set and whose
// page is ready, on a fake clock, with a 1920 x 1080 primary monitor, and
// logs of what reached the window system and the page.
#pragma once

#include <algorithm>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "presentation/presentation.h"
#include "platform/geometry.h"

namespace vellomar::presentation_testing {

using namespace std::chrono_literals;

// The wiring of the tests: the page-ready steps of the other parts only
// record, the hover poll does nothing, and the shell's requests succeed.
class ShapeWiring : public app_testing::RecordingWiring {
 public:
  void hoverTick(App&) override {}
  void prepareHiddenPanelWindow(App&) override { trace("prepareHiddenPanelWindow"); }
  void showDesktopPanelWindowWhenReady(App&, std::string_view) override { trace("showDesktopPanelWindowWhenReady"); }
  void hideOrbWindowByPreference(App&) override { trace("hideOrbWindowByPreference"); }
  void scheduleOrbVisibilityChecks(App&) override { trace("scheduleOrbVisibilityChecks"); }
  bool requestPanelWindow(App&, const platform::Rect& anchor, std::string_view reason) override {
    trace("requestPanelWindow " + platform::plusV(anchor) + " " + std::string(reason));
    if (onRequest) onRequest();
    return true;
  }
  platform::Rect currentShellOrbAnchor(App&) override { return orbAnchor; }
  void requestPanelQuit(App&) override {
    trace("requestPanelQuit");
    if (onQuitRequest) onQuitRequest();
  }

  platform::Rect orbAnchor{100, 200, 163, 263};
  std::function<void()> onRequest;
  std::function<void()> onQuitRequest;
};

inline const platform::Rect kScreen{0, 0, 1920, 1080};
inline const platform::Rect kWorkArea{0, 0, 1920, 1040};

// Polls (real time) until the condition holds.
inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct PresRig {
  // `custom`: a wiring of the test's own instead of a plain ShapeWiring.
  explicit PresRig(const char* mode, std::shared_ptr<ShapeWiring> custom = nullptr) : rig(mode) {
    if (custom) wiring = std::move(custom);
    rig.wiring = wiring;
    rig.withDesktop = true;
    rig.windows.setMonitors({platform::MonitorRecord{"DP-1", kScreen, kWorkArea, 1, true}});
    // The shell's page ready shows the orb unless the desktop panel is on.
    const bool shell = std::string(mode) == "shell";
    if (shell) rig.folder.writeSettings(R"({"desktopPanelEnabled":true})");
    App& a = rig.build();
    windowshell::ShellOptions options;
    options.bindings = a.bindings();
    rig.shell.load(std::move(options));
    a.Startup(rig.shell);
    const std::size_t before = stateEmits();
    a.DomReady(rig.shell);
    // Let the delayed state emits of page ready pass, so that they do not
    // mix with what a test drives.
    // The settings process sends its state once, from the settings shape.
    const std::size_t want = before + (a.isSettings() ? 1 : 4);
    // Also let every one-shot task of start-up and page ready end (the
    // last, the shell's second panel launch, after 3.08 s), so that only
    // the tickers sleep at rest.
    // Under load the woken tasks may lag the clock: keep stepping (up to a
    // few real seconds) until they have run. A lagging task may also begin
    // its sleep only after the steps passed its deadline, or still be at
    // work when they end (the store packages' refresh ends with a state of
    // its own): the steps go on until none is left.
    const auto settling = [&] { return stateEmits() < want || a.tasks().size() > 0; };
    for (int i = 0; i < 200 || (settling() && i < 3000); ++i) {
      clock().advance(20ms);
      std::this_thread::sleep_for(1ms);
    }
    if (stateEmits() < want) ADD_FAILURE() << "the delayed state emits of page ready did not run";
    if (a.tasks().size() > 0) ADD_FAILURE() << "a one-shot task of start-up did not end";
    if (shell) setDesktopPanel(false);
    // At rest once the number of sleepers has held for 300 ms of real time:
    // a woken task on its way back to sleep, or a one-shot task on its way
    // out, would otherwise be miscounted (on a loaded machine such a task
    // can lag for more than 100 ms).
    idle = -1;
    for (int stable = 0, i = 0; stable < 30 && i < 1000; ++i) {
      std::this_thread::sleep_for(10ms);
      const int now = clock().sleepers();
      stable = now == idle ? stable + 1 : 0;
      idle = now;
    }
    clear();
  }

  // Switches the desktop panel in the settings file and in memory alike, so
  // that the settings watcher sees nothing to apply.
  void setDesktopPanel(bool on) {
    rig.folder.writeSettings(on ? R"({"desktopPanelEnabled":true})" : R"({"desktopPanelEnabled":false})");
    rig.app->updateState([on](AppStateFields& f) { f.desktopPanelEnabled = on; });
  }

  // Whether no shape change holds the transition flag, waiting a while for
  // one a background task of the rig may have started (on a loaded machine
  // such a task can still be in its show when a test looks).
  bool transitionsIdle() {
    for (int i = 0; i < 2000 && pres().transitions().busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !pres().transitions().busy();
  }

  // Waits until one task more than at rest sleeps on the clock.
  // Generous: on a loaded machine a shape can take seconds to reach its sleep.
  bool waitForShapeSleep() { return clock().waitForSleepers(idle + 1, std::chrono::seconds(30)); }
  ~PresRig() {
    if (rig.app) rig.app->stopTasks();
  }

  App& app() { return *rig.app; }
  Presentation& pres() { return rig.app->presentation(); }
  base::FakeClock& clock() { return rig.folder.clock(); }
  testing_support::FakeWindowSystem& windows() { return rig.windows; }
  windowshell::FakeWindowShell& shell() { return rig.shell; }

  void clear() {
    rig.windows.clearCalls();
    rig.shell.clearCalls();
    wiring->clear();
  }

  std::size_t stateEmits() {
    std::size_t n = 0;
    for (const auto& e : rig.shell.emitted()) n += e.event == "vellomar:state" ? 1 : 0;
    return n;
  }

  using Stamped = std::vector<std::pair<std::uint64_t, std::string>>;

  // The window system's acting calls in order; queries (monitors, scale,
  // pointer, window rectangle) and the desktop panel's style reset are left
  // out.
  Stamped stampedWindowActs() {
    static const std::vector<std::string> kLeftOut = {
        "monitorInfoForRect(",  "CurrentWindowScale(",        "CursorPosition(",
        "CurrentProcessWindowRect(", "CurrentProcessWindowVisible(", "ListDisplays(",
        "SetCurrentWindowMouseTransparent(", "SetCurrentWindowOpacity(", "WindowVisible(", "WindowExists("};
    Stamped out;
    for (auto& [stamp, c] : rig.windows.stampedCalls()) {
      bool skip = false;
      for (const std::string& p : kLeftOut) skip = skip || c.rfind(p, 0) == 0;
      if (!skip) out.emplace_back(stamp, std::move(c));
    }
    return out;
  }
  std::vector<std::string> windowActs() { return texts(stampedWindowActs()); }

  // The page's and the shell window's calls in order: hooks with their
  // script text (the state push as "VellomarApplyState"), emitted events,
  // and the window calls with their arguments.
  Stamped stampedPageActs() {
    Stamped out;
    for (const auto& c : rig.shell.calls()) {
      if (c.name == "evaluate") {
        out.emplace_back(c.stamp,
                         c.args.rfind("window.VellomarApplyState && ", 0) == 0 ? "VellomarApplyState" : c.args);
      } else if (c.name == "emit") {
        out.emplace_back(c.stamp, "emit " + c.args);
      } else if (c.name == "on" || c.name == "logError") {
        continue;
      } else {
        out.emplace_back(c.stamp, c.args.empty() ? c.name : c.name + " " + c.args);
      }
    }
    return out;
  }
  std::vector<std::string> pageActs() { return texts(stampedPageActs()); }

  // Both in the one order they were made in, each marked "window: " or
  // "page: ".
  std::vector<std::string> interleavedActs() {
    Stamped all;
    for (auto& [stamp, c] : stampedWindowActs()) all.emplace_back(stamp, "window: " + c);
    for (auto& [stamp, c] : stampedPageActs()) all.emplace_back(stamp, "page: " + c);
    std::sort(all.begin(), all.end());
    return texts(all);
  }

  static std::vector<std::string> texts(const Stamped& stamped) {
    std::vector<std::string> out;
    for (const auto& entry : stamped) out.push_back(entry.second);
    return out;
  }

  std::shared_ptr<ShapeWiring> wiring = std::make_shared<ShapeWiring>();
  app_testing::Rig rig;
  int idle = 0;  // tasks asleep on the clock at rest
};

// Runs a shape change on a worker, as bound calls and requests do. When a
// test ends early, the worker's waits are released before it is joined.
class Worker {
 public:
  Worker(PresRig& rig, std::function<void()> body)
      : rig_(rig), thread_([this, body = std::move(body)] {
          body();
          done_.store(true);
        }) {}
  ~Worker() {
    while (!done_.load()) {
      rig_.app().frameReady().signalFrameReady(~std::uint64_t{0});
      rig_.clock().advance(1s);
      std::this_thread::sleep_for(1ms);
    }
    join();
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_.load(); }

 private:
  PresRig& rig_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

inline std::string hook(const std::string& name, const std::string& args = "") {
  return "window." + name + " && window." + name + "(" + args + ");";
}

}  // namespace vellomar::presentation_testing
