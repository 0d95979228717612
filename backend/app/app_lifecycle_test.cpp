// The lifecycle per launch mode on a fake window shell and a fake clock,
// and the launch profiles.
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

#include "app/app_test_support.h"
#include "app/build_info.h"
#include "app/launch_profile.h"
#include "base/files.h"

namespace vellomar {
namespace {

using namespace std::chrono_literals;
using app_testing::Rig;

std::vector<std::string> startedSteps(Rig& rig) {
  App& app = rig.build();
  rig.shell.load({});
  app.Startup(rig.shell);
  return rig.wiring->steps();
}

TEST(AppLifecycle, StartupOrderPerMode) {
  Rig shell("shell");
  EXPECT_EQ(startedSteps(shell),
            (std::vector<std::string>{"captureDesktopIconBaseline", "startTray", "startGlobalHotkey",
                                      "startPanelWindowWarmup", "startPanelWarmKeeper", "startNotificationCenter"}));
  Rig panel("panel");
  EXPECT_EQ(startedSteps(panel),
            (std::vector<std::string>{"startShellLifetimeWatcher", "startSharedGallerySnapshotWatcher"}));
  Rig settings("settings");
  EXPECT_EQ(startedSteps(settings), (std::vector<std::string>{"startSharedGallerySnapshotWatcher"}));
  // The settings process read the auto-start entry from the system.
  EXPECT_GE(settings.autoStart->reads.load(), 1);
  for (Rig* r : {&shell, &panel, &settings}) r->app->stopTasks();
}

TEST(AppLifecycle, ShellHidesIconsAndShowsThemOnlyWhenItHidThem) {
  struct Case {
    bool hide;
    bool keep;
    bool alreadyHidden;
    bool hiddenAfterStart;
    bool hiddenAfterShutdown;
  } cases[] = {
      {true, false, false, true, false},   // hid them: shown again
      {true, false, true, true, true},     // already hidden: left so
      {true, true, true, false, false},    // kept: shown at start
      {false, false, true, false, false},  // not wanted hidden: shown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hide) + std::to_string(c.keep) + std::to_string(c.alreadyHidden));
    Rig rig("shell");
    rig.keepDesktopIcons = c.keep;
    rig.folder.writeSettings(std::string("{\"hideDesktopIcons\": ") + (c.hide ? "true" : "false") + "}");
    App& app = rig.build();
    if (c.alreadyHidden) {  // hidden by the user, not by an earlier run
      ASSERT_TRUE(base::writeFileAtomic(rig.folder.configDir() + "/desktop-icons.json", "{\"hidden\":true}", 0644).ok());
    }
    rig.shell.load({});
    app.Startup(rig.shell);
    EXPECT_EQ(app.desktopIcons().hidden().value(), c.hiddenAfterStart);
    EXPECT_EQ(app.currentState().desktopIconsHidden, c.hiddenAfterStart);
    app.Shutdown(rig.shell);
    EXPECT_EQ(app.desktopIcons().hidden().value(), c.hiddenAfterShutdown);
  }
}

// Icons whose state cannot be read are left alone; icons the user hid are
// not the program's to show again at exit, whatever an earlier hide noted.
TEST(AppLifecycle, DesktopIconsThatAreNotTheProgramsToHideOrShow) {
  {
    Rig rig("shell");
    rig.folder.writeSettings(R"({"hideDesktopIcons": true})");
    auto icons = std::make_shared<app_testing::FakeDesktopIcons>();
    icons->readError = base::Error("xfconf-query: no such channel");
    rig.desktopIcons = icons;
    App& app = rig.build();
    rig.shell.load({});
    app.Startup(rig.shell);
    app.Shutdown(rig.shell);
    EXPECT_EQ(icons->hides, 0) << "hidden without knowing whether they were shown";
    EXPECT_EQ(icons->shows, 0);
  }
  {
    Rig rig("shell");
    rig.folder.writeSettings(R"({"hideDesktopIcons": true})");
    auto icons = std::make_shared<app_testing::FakeDesktopIcons>();
    rig.desktopIcons = icons;
    App& app = rig.build();
    rig.shell.load({});
    app.Startup(rig.shell);  // shown at start: hidden, to be shown at exit
    ASSERT_EQ(icons->hides, 1);
    {
      std::lock_guard<std::mutex> lock(icons->mu);
      icons->byProgram = false;  // the user's own hide since
    }
    app.ensureDesktopIconsHidden();
    app.Shutdown(rig.shell);
    EXPECT_EQ(icons->shows, 0) << "icons the user hid were shown at exit";
  }
}

// A shell whose tray never started says it is starting, not disconnected.
TEST(AppLifecycle, AFailedTrayIsNotReportedAsStarted) {
  Rig rig("shell");
  rig.wiring->trayStartError = base::Error("no system tray");
  App& app = rig.build();
  rig.shell.load({});
  app.Startup(rig.shell);
  EXPECT_FALSE(app.initialTrayStarted().load());
  EXPECT_EQ(app.currentState().statusKey, "status.trayStarting");
  app.stopTasks();
}

TEST(AppLifecycle, ShellPageReadyAndDeferredStartsOnTheClock) {
  Rig rig("shell");
  rig.withDesktop = true;
  // The pointer is away from the orb, so the hover poll asks for no panel
  // (which would send the state once more).
  rig.windows.setCursor(platform::Point{-5000, -5000});
  App& app = rig.build();
  rig.shell.load({});
  app.Startup(rig.shell);
  rig.wiring->clear();
  app.DomReady(rig.shell);
  EXPECT_EQ(rig.wiring->steps(), (std::vector<std::string>{"scheduleOrbVisibilityChecks", "startPanelWarmReadinessWatcher"}));
  EXPECT_TRUE(rig.shell.isVisible());
  // The state now, then after 150, 700 and 1500 ms.
  const auto emits = [&] {
    std::size_t n = 0;
    for (const auto& e : rig.shell.emitted()) n += e.event == "vellomar:state" ? 1 : 0;
    return n;
  };
  const std::size_t first = emits();
  EXPECT_GE(first, 1u);
  base::FakeClock& clock = rig.folder.clock();
  const auto eventually = [](const std::function<bool()>& ok) {
    for (int i = 0; i < 400 && !ok(); ++i) std::this_thread::sleep_for(5ms);
    return ok();
  };
  // Asleep: the settings watcher, store refresh, trimmer and hover
  // tickers, the deferred start, the three delayed emits and the orb's
  // start checks.
  ASSERT_TRUE(clock.waitForSleepers(9));
  clock.advance(80ms);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(rig.desktop->mu);
    return rig.desktop->starts == 1;
  }));
  ASSERT_TRUE(clock.waitForSleepers(9));
  clock.advance(70ms);
  EXPECT_TRUE(eventually([&] { return emits() == first + 1; }));
  ASSERT_TRUE(clock.waitForSleepers(8));
  clock.advance(3s);
  EXPECT_TRUE(eventually([&] {
    const auto steps = rig.wiring->steps();
    return std::find(steps.begin(), steps.end(), "launchPanelWindowWithRequest") != steps.end();
  }));
  // The delayed emits at 700 and 1500 ms, and the store refresh's at 1.5 s.
  EXPECT_TRUE(eventually([&] { return emits() == first + 4; }));
  app.Shutdown(rig.shell);
  EXPECT_EQ(app.tasks().size(), 0u);
  EXPECT_EQ(rig.desktop->stops, 1);
}

TEST(AppLifecycle, PanelAndSettingsPageReady) {
  Rig panel("panel");
  App& p = panel.build();
  panel.shell.load({});
  p.Startup(panel.shell);
  panel.wiring->clear();
  p.DomReady(panel.shell);
  EXPECT_EQ(panel.wiring->steps(), (std::vector<std::string>{"prepareHiddenPanelWindow", "startPanelAliveHeartbeat"}));
  EXPECT_FALSE(panel.shell.isVisible());
  // Only the panel process acts on panel-ready.
  panel.shell.firePageEvent("vellomar:panel-ready");
  EXPECT_EQ(panel.wiring->steps().back(), "startPanelReadyHeartbeat");
  p.stopTasks();

  Rig settings("settings");
  App& s = settings.build();
  settings.shell.load({});
  s.Startup(settings.shell);
  s.DomReady(settings.shell);
  EXPECT_TRUE(settings.shell.isVisible());
  EXPECT_EQ(settings.shell.size(), (windowshell::Size{860, 720}));
  settings.shell.firePageEvent("vellomar:panel-ready");
  EXPECT_NE(settings.wiring->steps().back(), "startPanelReadyHeartbeat");
  s.stopTasks();
}

TEST(AppLifecycle, BeforeClose) {
  struct Case {
    const char* mode;
    bool allow;
    bool keepOpen;
  } cases[] = {{"settings", false, false}, {"shell", true, false}, {"panel", false, true}, {"shell", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.allow ? " allowed" : ""));
    Rig rig(c.mode);
    App& app = rig.build();
    app.allowClose().store(c.allow);
    app.updateState([](AppStateFields& f) { f.windowVisible = true; });
    EXPECT_EQ(app.BeforeClose(rig.shell), c.keepOpen);
    if (c.keepOpen) {
      UIState s = app.currentState();
      EXPECT_FALSE(s.windowVisible);
      if (std::string(c.mode) == "shell") {
        EXPECT_EQ(s.viewMode, "orb");
      }
    }
  }
}

TEST(AppLifecycle, HiddenPanelIsTrimmedAfter30sUnlessShownAgain) {
  Rig rig("panel");
  App& app = rig.build();
  base::FakeClock& clock = rig.folder.clock();
  app.updateState([](AppStateFields& f) { f.windowVisible = false; });
  app.scheduleHiddenPanelMemoryReclaim();
  ASSERT_TRUE(clock.waitForSleepers(1));
  clock.advance(30s);
  for (int i = 0; i < 200 && rig.trims.load() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(rig.trims.load(), 1);

  app.scheduleHiddenPanelMemoryReclaim();
  ASSERT_TRUE(clock.waitForSleepers(1));
  app.updateState([](AppStateFields& f) { f.windowVisible = true; });
  clock.advance(30s);
  app.stopTasks();
  EXPECT_EQ(rig.trims.load(), 1);
}

TEST(AppLifecycle, ShutdownStopsEverythingAndLogsStopFailures) {
  Rig rig("shell");
  rig.withDesktop = true;
  rig.wiring->trayStopError = base::Error("tray gone");
  rig.desktop->stopError = base::Error("still scanning");
  App& app = rig.build();
  rig.shell.load({});
  app.Startup(rig.shell);
  app.DomReady(rig.shell);
  app.Shutdown(rig.shell);
  EXPECT_EQ(app.tasks().size(), 0u);
  const std::vector<std::string> errors = rig.shell.errors();
  EXPECT_NE(std::find(errors.begin(), errors.end(), "failed to stop tray manager: tray gone"), errors.end());
  // The desktop service of the deferred start may not exist yet; when it
  // does, its stop failure is logged.
  if (rig.desktop->stops > 0) {
    EXPECT_NE(std::find(errors.begin(), errors.end(), "failed to stop desktop service: still scanning"),
              errors.end());
  }
  // Nothing sleeps on the clock any more: every task was joined.
  EXPECT_EQ(rig.folder.clock().sleepers(), 0);
}

// A binding changed in the file while the shell shuts down is not registered
// after the hot key has stopped: the settings watcher stops first.
TEST(AppLifecycle, NoHotkeyRegistrationAfterTheHotkeyStopped) {
  Rig rig("shell");
  App& app = rig.build();
  rig.shell.load({});
  app.Startup(rig.shell);
  base::FakeClock& clock = rig.folder.clock();
  rig.wiring->duringHotkeyStop = [&] {
    // A watcher still running would read this on its next tick.
    const int sleeping = clock.sleepers();
    rig.folder.writeSettings(R"({"globalHotkey": "Ctrl+Alt+J"})");
    clock.advance(1s);
    EXPECT_TRUE(clock.waitForSleepers(sleeping));
  };
  app.Shutdown(rig.shell);
  const std::vector<std::string> steps = rig.wiring->steps();
  const auto stopped = std::find(steps.begin(), steps.end(), "stopGlobalHotkey");
  ASSERT_NE(stopped, steps.end());
  EXPECT_EQ(std::find(stopped, steps.end(), "updateGlobalHotkey"), steps.end());
}

// ---- launch profiles ---------------------------------------------------------

TEST(LaunchProfile, FirstArgumentPicksTheProfile) {
  const auto env = base::fixedEnv({});
  struct Case {
    std::vector<std::string> args;
    const char* mode;
  } cases[] = {{{}, "shell"},         {{"panel"}, "panel"},       {{" PaNeL "}, "panel"},
               {{"--panel"}, "shell"}, {{"settings"}, "settings"}, {{"\u00a0Settings"}, "settings"},
               {{"other"}, "shell"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "<none>" : c.args[0]);
    EXPECT_EQ(currentLaunchProfile(c.args, env, 1).mode, c.mode);
  }
  EXPECT_TRUE(isRestoreCommand({" ReStOrE "}));
  EXPECT_FALSE(isRestoreCommand({"restore-now"}));
  const LaunchProfile s = currentLaunchProfile({"settings", "--settings-section=updates"}, env, 1000);
  EXPECT_EQ(s.settingsIntent.Section, "updates");
  EXPECT_EQ(s.settingsIntent.IssuedAt, 1000);
  EXPECT_EQ(s.maxWidth, 860);
  const LaunchProfile p = panelProfile();
  EXPECT_FALSE(p.signalExisting);
  EXPECT_FALSE(p.activateExisting);
  EXPECT_EQ(shellProfile(false).windowClass, "VellomarShellWindow");
}

TEST(LaunchProfile, ShowWindowOnStartAndEnvFlags) {
  struct Case {
    std::map<std::string, std::string> vars;
    bool show;
  } cases[] = {{{{"VELLOMAR_DEBUG_SHOW", "yes"}}, true},
               {{{"VELLOMAR_DEBUG_SHOW", " true "}}, true},
               {{{"VELLOMAR_DEBUG_SHOW", "yes\u00a0"}}, true},
               {{{"VELLOMAR_DEBUG_SHOW", "Yes"}}, false},
               {{{"VELLOMAR_DEBUG_SHOW", "True"}}, false},
               {{{"VELLOMAR_DEBUG_SHOW", "y"}}, false},
               {{{"VELLOMAR_DEBUG_SHOW", ""}}, false},
               {{}, false},
               {{{"VELLOMAR_DEBUG_SHOW", "1"}, {"VELLOMAR_START_HIDDEN", "1"}}, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(showWindowOnStart(base::fixedEnv(c.vars)), c.show)
        << (c.vars.empty() ? "<unset>" : c.vars.begin()->second);
  }
  EXPECT_TRUE(currentLaunchProfile({}, base::fixedEnv({{"VELLOMAR_DEBUG_SHOW", "on"}}), 1).showAtStart);
}

// A run logs what the window shell's log takes, errors; the App's warnings
// only with a debug log. The entry point's own messages are written always.
TEST(LaunchProfile, TheRunLogsErrorsOnlyUnlessADebugLogIsAsked) {
  using base::log::Level;
  EXPECT_EQ(runLogLevel(base::fixedEnv({})), Level::Error);
  EXPECT_EQ(runLogLevel(base::fixedEnv({{"VELLOMAR_DEBUG_LOG", "True"}})), Level::Error);
  EXPECT_EQ(runLogLevel(base::fixedEnv({{"VELLOMAR_DEBUG_LOG", "1"}})), Level::Debug);

  const Level before = base::log::level();
  std::vector<std::string> lines;
  {
    testing_support::LogCapture log;
    base::log::setLevel(runLogLevel(base::fixedEnv({})));
    base::log::warn("failed to read news feed: remote service unavailable");
    base::log::debug("search {}");
    base::log::error("web process crashed");
    base::log::always("failed to signal existing Vellomar instance: gone");
    base::log::setLevel(before);
    lines = log.lines();
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"web process crashed", "failed to signal existing Vellomar instance: gone"}));
}

TEST(LaunchProfile, AppVersionFallbacks) {
  EXPECT_EQ(appVersion(" 1.1.0 ", "x"), "1.1.0");
  EXPECT_EQ(appVersion("  ", "1.1.0\n"), "1.1.0");
  EXPECT_EQ(appVersion("", " \n"), "0.0.0-dev");
}

TEST(LaunchProfile, TheBuiltVersionIsTheReleaseVersion) {
  // The one version setting of the build: what GetAppVersion, the state and
  // the update check report.
  EXPECT_STREQ(kAppVersion, "1.1.0");
  EXPECT_EQ(appVersion(), "1.1.0");
}

}  // namespace
}  // namespace vellomar
