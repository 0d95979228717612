// The running program's wiring on the App rig: what a served request does
// in the panel, the shell's readiness gate and pin reset, the activation
// reactions per mode, the pin operations and the stop of every loop.
#include "app/process_wiring.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "presentation/hover.h"

#include "app/app_test_support.h"
#include "panelproc/panel_presence.h"
#include "panelproc/panel_request.h"
#include "panelproc/panel_test_support.h"
#include "base/queue.h"

namespace vellomar {
namespace {

using namespace std::chrono_literals;
using app_testing::answeringFrames;
using app_testing::Rig;
using panel_testing::eventually;
using platform::Rect;

// A rig whose App runs the process wiring with a recorded activation event
// and launches that only count.
struct WiringRig {
  explicit WiringRig(const std::string& mode) : rig(mode) {
    ProcessWiring::Options options;
    options.signal = [this](std::string_view name) { return event.signal(name); };
    options.launcher.executable = [] { return base::Result<std::string>(std::string("/opt/vellomar/vellomar")); };
    options.launcher.environment = [] { return std::vector<std::string>{"PATH=/usr/bin"}; };
    options.launcher.spawn = [this](const ProcessSpec& spec) -> base::Result<pid_t> {
      std::lock_guard<std::mutex> lock(mu);
      launches.push_back(spec);
      return pid_t(999'999'999);  // no such child: the reaper drops it
    };
    wiring = std::make_shared<ProcessWiring>(options);
    rig.wiringOverride = wiring;
  }

  App& start(bool domReady = true) {
    App& app = rig.build();
    windowshell::ShellOptions options;
    options.bindings = app.bindings();
    rig.shell.load(std::move(options));
    if (activation) app.SetActivationEvents(platform::ActivationNotices(activation));
    app.Startup(rig.shell);
    if (domReady) app.DomReady(rig.shell);
    return app;
  }

  std::size_t launchCount() {
    std::lock_guard<std::mutex> lock(mu);
    return launches.size();
  }
  std::size_t stateEmits() {
    std::size_t n = 0;
    for (const auto& e : rig.shell.emitted()) n += e.event == "vellomar:state" ? 1 : 0;
    return n;
  }
  void writeRequest(panelActivationRequest req) {
    ASSERT_TRUE(writePanelActivationRequest(rig.blocks, rig.folder.clock(), req).ok());
  }
  std::optional<panelActivationRequest> storedRequest() {
    auto req = readPanelActivationRequest(rig.blocks);
    if (!req.ok()) return std::nullopt;
    return req.value();
  }

  Rig rig;
  panel_testing::FakeEvent event;
  std::shared_ptr<base::BoundedQueue<platform::ActivationNotice>> activation;
  std::shared_ptr<ProcessWiring> wiring;
  std::mutex mu;
  std::vector<ProcessSpec> launches;
};

TEST(ProcessWiringPanel, WhatEachActionDoesToTheWindowAndThePage) {
  using A = PanelRequestAction;
  struct Case {
    A action;
    bool activates;
    bool emits;
    bool quits;
  } cases[] = {
      {A::Quit, false, false, true},
      {A::FrontAndState, true, true, false},
      {A::RefreshGalleryAndState, false, true, false},
      {A::RefreshGalleryFrontAndState, true, true, false},
      {A::RefreshGalleryAndFront, true, false, false},  // a repeated show only raises the panel
      {A::Nothing, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    WiringRig w("panel");
    App& app = w.start();
    w.rig.windows.clearCalls();
    w.rig.shell.clearCalls();
    const std::size_t emitsBefore = w.stateEmits();
    w.wiring->performPanelRequest(app, c.action, panelActivationRequest{"show", "hover", "", false, {}, 1});
    EXPECT_EQ(w.rig.windows.callsOf("ForceActivateCurrentWindow").size(), c.activates ? 1u : 0u);
    EXPECT_EQ(w.stateEmits() > emitsBefore, c.emits);
    EXPECT_EQ(w.rig.shell.quitDone(), c.quits);
    EXPECT_EQ(app.allowClose().load(), c.quits);
    app.stopTasks();
  }
}

TEST(ProcessWiringPanel, ActivationSignalsServeTheStoredRequestOnce) {
  WiringRig w("panel");
  w.activation = std::make_shared<base::BoundedQueue<platform::ActivationNotice>>(4);
  App& app = w.start();
  // The panel is shown with the detached presentation: a repeated "show"
  // only brings it to the front, so each serving is one activation.
  app.updateState([](AppStateFields& f) { f.windowVisible = true; });
  // The pointer is away from the panel: keep the hover poll from
  // collapsing it meanwhile.
  app.hover().suspendHover(std::chrono::minutes(1));
  w.writeRequest({"show", "hover", "", false, Rect{928, 508, 991, 571}, 0});
  const std::int64_t issued = w.storedRequest()->issuedAt;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.activation->tryPush({}));
  ASSERT_TRUE(eventually([&] { return w.activation->size() == 0; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(w.rig.windows.callsOf("ForceActivateCurrentWindow").size(), 1u);
  EXPECT_EQ(w.wiring->lastHandledPanelRequestAt(app), issued);

  // A newer request is served again.
  w.rig.folder.clock().advance(1s);
  w.writeRequest({"show", "hover", "", false, Rect{928, 508, 991, 571}, 0});
  ASSERT_TRUE(w.activation->tryPush({}));
  // While the first serving's state push still holds the transition flag the
  // server retries on the clock: move it on while waiting.
  EXPECT_TRUE(eventually([&] {
    w.rig.folder.clock().advance(kPanelServeInterval);
    return w.rig.windows.callsOf("ForceActivateCurrentWindow").size() == 2u;
  }));
  w.activation->close();
  app.stopTasks();
}

TEST(ProcessWiringPanel, PresenceRecordsFollowThePageAndEndInactive) {
  WiringRig w("panel");
  App& app = w.start();
  base::FakeClock& clock = w.rig.folder.clock();
  EXPECT_TRUE(panelPresenceRecently(w.rig.blocks, clock, kPanelAliveBlock, kPanelPresenceMaxAgeMillis));
  EXPECT_FALSE(panelPresenceRecently(w.rig.blocks, clock, kPanelReadyBlock, kPanelPresenceMaxAgeMillis));
  w.rig.shell.firePageEvent("vellomar:panel-ready");
  EXPECT_TRUE(panelPresenceRecently(w.rig.blocks, clock, kPanelReadyBlock, kPanelPresenceMaxAgeMillis));
  app.Shutdown(w.rig.shell);
  EXPECT_FALSE(panelPresenceRecently(w.rig.blocks, clock, kPanelAliveBlock, 0));
  EXPECT_FALSE(panelPresenceRecently(w.rig.blocks, clock, kPanelReadyBlock, 0));
  // Every loop was joined: nothing sleeps on the clock any more.
  EXPECT_EQ(clock.sleepers(), 0);
  EXPECT_EQ(app.tasks().size(), 0u);
}

TEST(ProcessWiringPanel, ShellGoneQuitsThePanelAtTheThirdMiss) {
  WiringRig w("panel");
  w.rig.windows.setOtherWindow(std::string(kShellWindowClass), false);  // hidden orb: still found
  App& app = w.start(false);
  base::FakeClock& clock = w.rig.folder.clock();
  // One heartbeat: wait until it has looked for the shell's window (a call
  // on the window system), not for a fixed time.
  // A heartbeat still on its way to sleep when the clock moved sets its
  // deadline after the move: when no look came within a second, the clock
  // moves once more, which wakes it exactly once.
  const auto tick = [&] {
    ASSERT_TRUE(clock.waitForSleepers(1));
    const std::size_t before = w.rig.windows.calls().size();
    const auto looked = [&] { return w.rig.windows.calls().size() > before || w.rig.shell.quitDone(); };
    clock.advance(2s);
    if (!eventually(looked, 1s)) clock.advance(2s);
    ASSERT_TRUE(eventually(looked));
  };
  tick();
  w.rig.windows.removeOtherWindow(std::string(kShellWindowClass));
  tick();
  tick();
  EXPECT_FALSE(w.rig.shell.quitDone());
  tick();
  EXPECT_TRUE(eventually([&] { return w.rig.shell.quitDone(); }));
  EXPECT_TRUE(app.allowClose().load());
  app.stopTasks();
}

TEST(ProcessWiringShell, StartResetsThePinAndWarmsAPanelUp) {
  WiringRig w("shell");
  ASSERT_TRUE(writePanelPinnedState(w.rig.blocks, w.rig.folder.clock(), true).ok());
  App& app = w.start(false);
  EXPECT_FALSE(readPanelPinnedState(w.rig.blocks));
  EXPECT_FALSE(app.currentState().panelPinned);
  // 200 ms later; the keeper's first checks fall within the throttle's 3 s.
  ASSERT_TRUE(eventually([&] {
    w.rig.folder.clock().advance(20ms);
    return w.launchCount() == 1;
  }));
  {
    std::lock_guard<std::mutex> lock(w.mu);
    EXPECT_EQ(w.launches[0].argv, (std::vector<std::string>{"/opt/vellomar/vellomar", "panel"}));
    EXPECT_EQ(w.launches[0].env, (std::vector<std::string>{"PATH=/usr/bin"}));  // no request to serve
  }
  app.stopTasks();
}

TEST(ProcessWiringShell, ReadinessGateRunsTheBootHintUntilThePanelIsReady) {
  WiringRig w("shell");
  App& app = w.start();
  const Rect orb{928, 508, 991, 571};
  EXPECT_FALSE(app.currentState().panelReady);
  const std::size_t emits = w.stateEmits();
  EXPECT_FALSE(w.wiring->requestPanelWindow(app, orb, "hover"));
  EXPECT_FALSE(w.storedRequest().has_value());
  ASSERT_FALSE(w.rig.shell.scripts().empty());
  EXPECT_EQ(w.rig.shell.scripts().back(), kOrbBootHintScript);
  EXPECT_GT(w.stateEmits(), emits);
  EXPECT_FALSE(w.wiring->requestPanelWindow(app, Rect{}, "hover"));

  // The desktop panel request is not gated: nothing runs, so a panel is
  // started to serve it.
  w.wiring->requestDesktopPanelWindow(app, "activation");
  ASSERT_TRUE(w.storedRequest().has_value());
  EXPECT_EQ(w.storedRequest()->presentation, "desktop");
  EXPECT_EQ(w.launchCount(), 1u);
  {
    std::lock_guard<std::mutex> lock(w.mu);
    EXPECT_EQ(w.launches[0].env.back(), "VELLOMAR_PANEL_SHOW_REQUEST=1");
  }

  // A fresh Ready record opens the gate; a watched event needs no start.
  ASSERT_TRUE(writePanelPresenceState(w.rig.blocks, w.rig.folder.clock(), kPanelReadyBlock, true).ok());
  w.event.watched = true;
  EXPECT_TRUE(app.currentState().panelReady);
  EXPECT_TRUE(w.wiring->requestPanelWindow(app, orb, "hover"));
  EXPECT_EQ(*w.storedRequest(), (panelActivationRequest{"show", "hover", "", false, orb,
                                                        w.rig.folder.clock().unixMillis()}));
  EXPECT_TRUE(w.wiring->requestSpotlightPanel(app, "hotkey", true));
  EXPECT_EQ(w.storedRequest()->command, "toggle");
  EXPECT_TRUE(w.storedRequest()->openSearch);
  EXPECT_EQ(w.launchCount(), 1u);
  app.stopTasks();
}

// Steps the fake clock in small steps (real time passing between them, so
// that the App's tasks keep up) until the condition holds or `limit` of
// fake time has passed. `eachStep` runs before every step.
bool advanceUntil(base::FakeClock& clock, base::Duration limit, const std::function<bool()>& cond,
                  const std::function<void()>& eachStep = {}) {
  for (base::Duration passed{}; passed < limit; passed += 20ms) {
    if (cond()) return true;
    if (eachStep) eachStep();
    clock.advance(20ms);
    std::this_thread::sleep_for(2ms);
  }
  return cond();
}

void advanceFor(base::FakeClock& clock, base::Duration d, const std::function<void()>& eachStep = {}) {
  (void)advanceUntil(clock, d, [] { return false; }, eachStep);
}

// A rest on the orb that begins before the panel is ready runs the boot hint
// and asks for nothing; once the readiness watcher sees the panel ready
// while the pointer still rests there, the panel is asked for, once. A rest
// that ended before the panel became ready asks for nothing.
TEST(ProcessWiringShell, APanelThatBecomesReadyDuringARestIsAskedForOnce) {
  for (const bool stillResting : {true, false}) {
    SCOPED_TRACE(stillResting ? "pointer still on the orb" : "pointer left the orb");
    WiringRig w("shell");
    w.event.watched = true;  // a panel process runs, not yet ready
    w.rig.windows.setWindowVisible(true);
    App& app = w.start();
    base::FakeClock& clock = w.rig.folder.clock();
    platform::Rect window;
    ASSERT_TRUE(advanceUntil(clock, 5s, [&] {
      auto r = w.rig.windows.CurrentProcessWindowRect();
      if (r.ok()) window = *r;
      return r.ok() && !window.empty();
    })) << "the orb was never laid out";
    const platform::Point centre{window.Left + window.width() / 2, window.Top + window.height() / 2};
    const auto bootHints = [&] {
      const std::vector<std::string> scripts = w.rig.shell.scripts();
      return std::count(scripts.begin(), scripts.end(), std::string(kOrbBootHintScript));
    };
    // Past the start's hover cool-down, the pointer comes to rest on the orb.
    advanceFor(clock, 2s);
    w.rig.windows.setCursor(centre);
    const base::TimePoint restBegan = clock.now();
    ASSERT_TRUE(advanceUntil(clock, 3s, [&] { return bootHints() > 0; })) << "the rest ran no boot hint";
    EXPECT_EQ(w.event.delivered.load(), 0) << "a panel that is not ready was asked for";
    if (!stillResting) {
      w.rig.windows.setCursor(platform::Point{window.Right + 400, window.Bottom + 400});
      advanceFor(clock, 1s);
    }
    // The panel's Ready heartbeat begins 5 s after the rest did.
    advanceFor(clock, restBegan + 5s - clock.now());
    const auto heartbeat = [&] {
      ASSERT_TRUE(writePanelPresenceState(w.rig.blocks, clock, kPanelReadyBlock, true).ok());
    };
    const bool asked = advanceUntil(clock, 2s, [&] { return w.event.delivered.load() > 0; }, heartbeat);
    if (!stillResting) {
      EXPECT_FALSE(asked) << "a rest that had ended asked for the panel";
      app.stopTasks();
      continue;
    }
    ASSERT_TRUE(asked) << "the panel became ready under a resting pointer and was never asked for";
    const std::optional<panelActivationRequest> req = w.storedRequest();
    ASSERT_TRUE(req.has_value());
    EXPECT_EQ(req->command, "show");
    EXPECT_EQ(req->reason, "hover");
    EXPECT_TRUE(req->anchor.contains(centre.x, centre.y)) << platform::plusV(req->anchor);
    // Once: the panel going stale and ready again under the same rest asks
    // for nothing more.
    advanceFor(clock, 4s);
    advanceFor(clock, 2s, heartbeat);
    EXPECT_EQ(w.event.delivered.load(), 1);
    app.stopTasks();
  }
}

TEST(ProcessWiringShell, HideAndQuitNeverStartAPanel) {
  WiringRig w("shell");
  App& app = w.start(false);
  ASSERT_TRUE(writePanelPinnedState(w.rig.blocks, w.rig.folder.clock(), true).ok());
  w.wiring->requestPanelHide(app);
  EXPECT_FALSE(w.storedRequest().has_value());  // pinned: nothing
  w.wiring->requestPanelQuit(app);
  EXPECT_EQ(w.storedRequest()->command, "quit");
  EXPECT_EQ(w.launchCount(), 0u);
  app.Shutdown(w.rig.shell);
  EXPECT_EQ(w.rig.folder.clock().sleepers(), 0);
}

TEST(ProcessWiringActivation, SettingsShowsItsWindowBeforeTellingThePage) {
  WiringRig w("settings");
  w.activation = std::make_shared<base::BoundedQueue<platform::ActivationNotice>>(4);
  App& app = w.start(false);
  base::FakeClock& clock = w.rig.folder.clock();
  ASSERT_TRUE(w.activation->tryPush({}));
  // The page is not ready yet: the reaction waits 100 ms at a time. It is
  // asleep before each step of the clock, and before the page comes (it
  // looks at the page only when the clock wakes it).
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(100ms);
  }
  ASSERT_TRUE(clock.waitForSleepers(1));
  app.DomReady(w.rig.shell);  // shows the window once by itself
  const auto intentSent = [&] {
    for (const auto& e : w.rig.shell.emitted()) {
      if (e.event == "vellomar:settings-intent") return true;
    }
    return false;
  };
  ASSERT_TRUE(eventually([&] {
    clock.advance(20ms);
    return intentSent();
  }));
  // The reaction shows the window again, and only then tells the page.
  // Each show waits for the page's frame, so the page's own show may end
  // after the reaction's.
  int shows = 0;
  for (const auto& call : w.rig.shell.calls()) {
    if (call.name == "show") ++shows;
    if (call.name == "emit" && call.args == "vellomar:settings-intent") {
      EXPECT_GE(shows, 1);
      break;
    }
  }
  const auto showsNow = [&] {
    int n = 0;
    for (const auto& call : w.rig.shell.calls()) n += call.name == "show" ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(eventually([&] {
    clock.advance(20ms);
    return showsNow() == 2;
  }));
  w.activation->close();
  app.stopTasks();
}

TEST(ProcessWiringActivation, ShellFollowsTheSettingsFile) {
  struct Case {
    const char* file;
    bool memoryDesktopPanel;
    bool desktopPanelAfter;
    bool orbShown;
    bool desktopRequest;
  } cases[] = {
      {R"({"desktopPanelEnabled": false})", false, false, true, false},  // shows the orb again
      {R"({"desktopPanelEnabled": true})", true, true, false, true},    // asks for the desktop panel
      {R"({"desktopPanelEnabled": true})", false, true, false, false},  // the switch changed elsewhere: apply only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.memoryDesktopPanel ? " on" : " off"));
    WiringRig w("shell");
    App& app = w.start();
    w.rig.folder.writeSettings(c.file);
    app.updateState([&](AppStateFields& f) {
      f.desktopPanelEnabled = c.memoryDesktopPanel;
      f.windowVisible = false;
    });
    w.rig.shell.clearCalls();
    // Showing the orb again waits for the page's frame.
    answeringFrames(app, [&] { w.wiring->onActivation(app); });
    EXPECT_EQ(app.readState([](const AppStateFields& f) { return f.desktopPanelEnabled; }), c.desktopPanelAfter);
    EXPECT_EQ(w.rig.shell.callCount("showWithoutActivating") > 0, c.orbShown);
    const auto req = w.storedRequest();
    EXPECT_EQ(req.has_value() && req->presentation == "desktop" && req->reason == "activation", c.desktopRequest);
    app.stopTasks();
  }
}

TEST(ProcessWiringPin, SetAndToggleThroughTheBoundOperations) {
  WiringRig w("panel");
  w.start();
  const std::size_t emits = w.stateEmits();
  auto pinned = w.rig.shell.callBound("SetPanelPinned", "[true]");
  ASSERT_TRUE(pinned.ok()) << pinned.error().text();
  EXPECT_NE(pinned.value().find("\"panelPinned\":true"), std::string::npos);
  EXPECT_TRUE(readPanelPinnedState(w.rig.blocks));
  EXPECT_EQ(w.stateEmits(), emits + 1);

  auto toggled = w.rig.shell.callBound("TogglePanelPinned");
  ASSERT_TRUE(toggled.ok());
  EXPECT_NE(toggled.value().find("\"panelPinned\":false"), std::string::npos);
  EXPECT_FALSE(readPanelPinnedState(w.rig.blocks));

  // With the desktop panel on a pin is refused quietly: not pinned, no
  // error, no state event.
  w.rig.app->updateState([](AppStateFields& f) { f.desktopPanelEnabled = true; });
  const std::size_t before = w.stateEmits();
  auto refused = w.rig.shell.callBound("TogglePanelPinned");
  ASSERT_TRUE(refused.ok());
  EXPECT_FALSE(readPanelPinnedState(w.rig.blocks));
  EXPECT_EQ(w.stateEmits(), before);

  w.rig.app->updateState([](AppStateFields& f) { f.desktopPanelEnabled = false; });
  w.rig.blocks.failWrites(kPanelPinnedBlock, base::Error("disk full"));
  auto failed = w.rig.shell.callBound("SetPanelPinned", "[true]");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "disk full");
  EXPECT_EQ(w.stateEmits(), before);
  w.rig.app->stopTasks();
}

}  // namespace
}  // namespace vellomar
