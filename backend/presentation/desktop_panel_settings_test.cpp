// The desktop panel switch in the shell and the settings process, and the
// setters' saves.
#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/bridge.h"
#include "panelproc/panel_request.h"
#include "presentation/desktop_panel_test_support.h"
#include "presentation/desktop_panel_window.h"
#include "presentation/presentation.h"

namespace vellomar {
namespace {

using app_testing::Rig;
using desktop_panel_testing::PanelRig;
using desktop_panel_testing::singleMonitor;

// Starts a whole app on the rig, flips the switch through the setter and returns the requests it
// made, in order. Only three kinds of step are kept; the rest of the wiring's record is dropped.
// The rig stays alive, so the caller can still look at its app and files.
std::vector<std::string> switchSteps(Rig& rig, bool on) {
  App& app = rig.build();
  rig.shell.load({});
  app.Startup(rig.shell);
  app.DomReady(rig.shell);
  // Requests made during startup would otherwise be counted as the switch's.
  rig.wiring->clear();
  EXPECT_TRUE(app.desktopPanel().SetDesktopPanelEnabled(on).ok());
  std::vector<std::string> steps;
  for (const std::string& s : rig.wiring->steps()) {
    if (s == "requestDesktopPanelWindow" || s == "requestPanelHide" || s == "hideOrbWindowByPreference") {
      steps.push_back(s);
    }
  }
  app.stopTasks();
  return steps;
}

TEST(DesktopPanelSwitch, ShellAndSettingsProcessAskThePanel) {
  {
    Rig settings("settings");
    EXPECT_EQ(switchSteps(settings, true), (std::vector<std::string>{"requestDesktopPanelWindow"}));
  }
  {
    Rig settings("settings");
    // The file starts with the switch on, as switching off must be a change to send a request.
    settings.folder.writeSettings(R"({"desktopPanelEnabled": true})");
    EXPECT_EQ(switchSteps(settings, false), (std::vector<std::string>{"requestPanelHide"}));
  }
  {
    // The shell drops its desktop-items service and hides the orb.
    Rig shell("shell");
    shell.withDesktop = true;
    // The order is part of the comparison: the orb is hidden before the panel is asked for.
    EXPECT_EQ(switchSteps(shell, true),
              (std::vector<std::string>{"hideOrbWindowByPreference", "requestDesktopPanelWindow"}));
    EXPECT_EQ(shell.app->desktopService().get(), nullptr);
    EXPECT_NE(shell.folder.readSettings().find("\"desktopPanelEnabled\": true"), std::string::npos);
  }
  {
    // Unchanged: nothing is asked.
    Rig shell("shell");
    // The setter still saves, but changed is false, so no request goes out.
    EXPECT_EQ(switchSteps(shell, false), std::vector<std::string>{});
  }
}

TEST(DesktopPanelSwitch, SwitchingOnUnpinsThePanelEvenWhenAlreadyOn) {
  Rig rig("settings");
  rig.folder.writeSettings(R"({"desktopPanelEnabled": true})");
  App& app = rig.build();
  ASSERT_TRUE(writePanelPinnedState(rig.blocks, rig.folder.clock(), true).ok());
  app.desktopPanel().applyDesktopPanelEnabled(true);
  // The unpin does not depend on a change, so the pin is cleared though the switch was on before.
  EXPECT_FALSE(readPanelPinnedState(rig.blocks));
  app.stopTasks();
}

// In the panel process the switch turned off hides the desktop panel; a
// detached panel that a rest on the orb showed in the meantime stays.
TEST(DesktopPanelSwitch, SwitchedOffInThePanelHidesOnlyTheDesktopPanel) {
  struct Case {
    const char* name;
    bool detached;
    bool visibleAfter;
    const char* presentationAfter;
  } cases[] = {
      {"the desktop panel shown", false, false, ""},
      {"the detached panel shown since", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelRig r(singleMonitor());
    r.show();
    // Hides the desktop panel first and then shows the detached one in the same window, as a rest
    // on the orb would.
    if (c.detached) {
      r.panel().hideDesktopPanelWindow("request");
      r.runAnsweringFrames(
          [&] { r.app().presentation().showDetachedPanelWindow(platform::Rect{40, 500, 103, 563}, "hover"); });
    }
    ASSERT_TRUE(r.app().currentState().windowVisible);
    r.panel().applyDesktopPanelEnabled(false);
    const UIState s = r.app().currentState();
    EXPECT_EQ(s.windowVisible, c.visibleAfter);
    // The presentation is empty in both rows, so only the visibility tells the hidden window from
    // the detached panel left alone.
    EXPECT_EQ(s.panelPresentation, c.presentationAfter);
    EXPECT_FALSE(s.desktopPanelEnabled);
  }
}

TEST(DesktopPanelSwitch, IdleOpacitySetterClampsAndSaves) {
  Rig rig("panel");
  App& app = rig.build();
  ASSERT_TRUE(app.desktopPanel().SetDesktopPanelIdleOpacity(-20).ok());
  EXPECT_EQ(app.readState([](const AppStateFields& f) { return f.desktopPanelIdleOpacity; }), 0);
  EXPECT_NE(rig.folder.readSettings().find("\"desktopPanelIdleOpacity\": 0"), std::string::npos)
      << rig.folder.readSettings();

  // A bridge argument beyond 32 bits is Go's 64-bit int, clamped by the setter.
  auto args = base::json::parse("[3000000000]");
  ASSERT_TRUE(args.ok());
  auto percent = BridgeArgs("SetDesktopPanelIdleOpacity", *args).integer(0);
  ASSERT_TRUE(percent.ok()) << percent.error().text();
  ASSERT_TRUE(app.desktopPanel().SetDesktopPanelIdleOpacity(*percent).ok());
  // Cut to 32 bits, 3000000000 would become -1294967296 and be clamped to 0; a result of 100 shows
  // that the sign was kept.
  EXPECT_EQ(app.readState([](const AppStateFields& f) { return f.desktopPanelIdleOpacity; }), 100);

  app.stopTasks();
}

}  // namespace
}  // namespace vellomar
