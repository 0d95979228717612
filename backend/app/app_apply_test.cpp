// The apply steps of the live settings: what each step stores and whom it
// tells, per launch mode.
#include <gtest/gtest.h>

#include "app/app_test_support.h"

namespace vellomar {
namespace {

using app_testing::FakeGallery;
using app_testing::FakeSidebar;
using app_testing::Rig;

// Runs one apply step at a time on an App built by a Rig and compares what was stored, requested
// and emitted. observe() resets the recorders, runs the step and condenses the traces into an
// Outcome, which the tests check beside the fields they read through readState. Where a service
// matters, a fake is set on the App before the step, because the step looks the service up when it
// runs. Each test stops the App's tasks before its Rig goes away.
struct Outcome {
  std::vector<std::string> steps;  // the wiring's requests
  bool orbLaidOut = false;         // the window got a new size
  std::size_t emits = 0;
};

// Measures a step by difference: the emit count is taken beforehand and subtracted, and the wiring
// and shell records are cleared, so whatever rig.ready() caused is not counted. The records are
// read as soon as the step returns.
template <typename F>
Outcome observe(Rig& rig, F step) {
  const std::size_t before = rig.stateEmits();
  rig.wiring->clear();
  rig.shell.clearCalls();
  step(*rig.app);
  Outcome o;
  // Only these two requests are kept, so other wiring steps can occur without upsetting the
  // expected lists.
  for (const std::string& s : rig.wiring->steps()) {
    if (s == "requestDesktopPanelWindow" || s == "updateGlobalHotkey") o.steps.push_back(s);
  }
  o.orbLaidOut = rig.shell.callCount("setSize") > 0;
  o.emits = rig.stateEmits() - before;
  return o;
}

// Relayout is requested in each row, so the rows differ only in launch mode, desktop panel
// setting, readiness and the percentage already stored. The last row starts at 120 and applies
// 120, which leaves changed false and skips the layout branch.
TEST(LiveApply, UISizePerMode) {
  struct Case {
    const char* name;
    const char* mode;
    const char* settings;
    bool ready;
    int percent;
    std::vector<std::string> steps;
    bool laidOut;
    bool emits;
  } cases[] = {
      {"settings emits only", "settings", "{}", true, 120, {}, false, true},
      {"shell with the desktop panel asks the panel", "shell", R"({"desktopPanelEnabled": true})", true, 120,
       {"requestDesktopPanelWindow"}, false, true},
      {"panel without the desktop panel emits", "panel", "{}", true, 120, {}, false, true},
      // Without the window shell there is no page to tell.
      {"not ready: nothing", "shell", "{}", false, 120, {}, false, false},
      {"the stored value: emit only", "shell", R"({"uiSizePercent": 120})", true, 120, {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.mode);
    // The file is written before the App is built, so the step finds these values already stored.
    rig.folder.writeSettings(c.settings);
    if (c.ready) {
      rig.ready();
    } else {
      rig.build();
    }
    const Outcome o = observe(rig, [&](App& app) { app.applyUISizePercent(c.percent, true); });
    EXPECT_EQ(o.steps, c.steps);
    EXPECT_EQ(o.orbLaidOut, c.laidOut);
    EXPECT_EQ(o.emits > 0, c.emits);
    // Checked for the unready row too: a missing page suppresses the emit but not the storing.
    EXPECT_EQ(rig.app->readState([](const AppStateFields& f) { return f.uiSizePercent; }), c.percent);
    rig.app->stopTasks();
  }
}

// A request of 400 is stored as 300, and the scale follows from the normalised value: 300 / 100 =
// 3.0. The percentage does change on a ready page, so it is the false relayout flag alone that
// keeps the window from being laid out.
TEST(LiveApply, UISizeIsNormalisedAndWithoutRelayoutFlagOnlyEmits) {
  Rig rig("shell");
  rig.ready();
  const Outcome o = observe(rig, [](App& app) { app.applyUISizePercent(400, false); });
  EXPECT_FALSE(o.orbLaidOut);
  EXPECT_EQ(o.emits, 1u);
  EXPECT_EQ(rig.app->readState([](const AppStateFields& f) { return f.uiSizePercent; }), 300);
  EXPECT_DOUBLE_EQ(rig.app->readState([](const AppStateFields& f) { return f.uiScale; }), 3.0);
  rig.app->stopTasks();
}

// The rows cover what normalising does to different input: " DARK " loses its blanks and capitals,
// "bogus" falls back to a default, and a blank style id becomes the default id.
TEST(LiveApply, ValueStepsNormaliseStoreAndEmit) {
  struct Case {
    const char* name;
    std::function<void(App&)> step;
    // Picks the field to compare and returns it as a string of its own, so the check does not
    // refer to the state after readState has ended.
    std::function<std::string(const AppStateFields&)> stored;
    std::string want;
  } cases[] = {
      {"theme", [](App& a) { a.applyThemeMode(" DARK "); }, [](const AppStateFields& f) { return f.themeMode; },
       "dark"},
      {"opacity", [](App& a) { a.applyPanelOpacityMode("bogus"); },
       [](const AppStateFields& f) { return f.panelOpacityMode; }, "standard"},
      {"layout", [](App& a) { a.applyLayoutMode("Workspace"); }, [](const AppStateFields& f) { return f.layoutMode; },
       "workspace"},
      {"orb style blank", [](App& a) { a.applyOrbStyleID("  "); }, [](const AppStateFields& f) { return f.orbStyleID; },
       "vellomar.orb.default"},
      {"tint trimmed", [](App& a) { a.applyPanelTintID(" vellomar.panel.sea "); },
       [](const AppStateFields& f) { return f.panelTintID; }, "vellomar.panel.sea"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig("panel");
    rig.ready();
    const Outcome o = observe(rig, c.step);
    EXPECT_EQ(rig.app->readState(c.stored), c.want);
    // Exactly one emit is expected, so a step that told the page twice would fail here.
    EXPECT_EQ(o.emits, 1u);
    rig.app->stopTasks();
  }
}

TEST(LiveApply, GalleryThemeGoesToTheServiceAndEmitsOnChange) {
  Rig rig("panel");
  App& app = rig.ready();
  auto gallery = std::make_shared<FakeGallery>();
  app.galleryService().set(gallery);
  // This id is not accepted as a gallery theme and normalises to what the state already holds, so
  // the step changes nothing for the page.
  Outcome o = observe(rig, [](App& a) { a.applyGalleryTheme("other.theme.sky"); });
  EXPECT_EQ(app.readState([](const AppStateFields& f) { return f.galleryThemeID; }), "");
  EXPECT_EQ(o.emits, 0u);  // "" was stored already
  o = observe(rig, [](App& a) { a.applyGalleryTheme(" vellomar.theme.sky "); });
  EXPECT_EQ(app.readState([](const AppStateFields& f) { return f.galleryThemeID; }), "vellomar.theme.sky");
  EXPECT_EQ(o.emits, 1u);
  // Two service calls stand against one emit, because SetTheme runs on both steps and emitState
  // only on the second.
  EXPECT_EQ(gallery->calls(), (std::vector<std::string>{"SetTheme \"\"", "SetTheme \"vellomar.theme.sky\""}));
  app.stopTasks();
}

TEST(LiveApply, LanguageHandsTheRenormalisedBlockToTheSidebar) {
  Rig rig("panel");
  App& app = rig.ready();
  auto sidebarService = std::make_shared<FakeSidebar>();
  app.sidebarService().set(sidebarService);
  // The block is untidy on purpose. For zh-CN the unknown source becomes "china", and the
  // categories "AI", "ai" and "weird" shrink to the single entry "ai".
  sidebar::Settings block;
  block.NewsSource = "nonsense";
  block.NewsCategories = {"AI", "ai", "weird"};
  const Outcome o = observe(rig, [&](App& a) { a.applyLanguageMode("zh_Hans", block); });
  EXPECT_EQ(o.emits, 1u);
  EXPECT_EQ(sidebarService->calls(), std::vector<std::string>{"UpdateLocale zh-CN"});
  // The expected block comes from the same function with the same zone name, which lets the whole
  // block be compared. The literal checks below pin the result independently of that function.
  const sidebar::Settings want = sidebar::NormalizeSettings("zh-CN", block, rig.folder.ctx().zoneName);
  EXPECT_TRUE(sidebar::EqualSettings(sidebarService->settings, want));
  EXPECT_EQ(sidebarService->settings.NewsSource, "china");
  EXPECT_EQ(sidebarService->settings.NewsCategories, std::vector<std::string>{"ai"});
  const auto stored = app.readState([](const AppStateFields& f) { return std::make_pair(f.languageMode, f.locale); });
  EXPECT_EQ(stored, std::make_pair(std::string("zh-CN"), std::string("zh-CN")));
  EXPECT_TRUE(sidebar::EqualSettings(app.liveSidebarSettings(), want));
  app.stopTasks();
}

TEST(LiveApply, SidebarBlockReachesGalleryAndSidebarInOrder) {
  for (bool refresh : {true, false}) {
    SCOPED_TRACE(refresh);
    Rig rig("panel");
    App& app = rig.ready();
    auto sidebarService = std::make_shared<FakeSidebar>();
    auto gallery = std::make_shared<FakeGallery>();
    app.sidebarService().set(sidebarService);
    app.galleryService().set(gallery);
    sidebar::Settings block;
    block.NewsCategories = {"world"};
    const Outcome o = observe(rig, [&](App& a) { a.applySidebarSettings(refresh, block); });
    EXPECT_EQ(o.emits, 1u);
    // In panel mode applyGalleryWallpaperIfShell returns early, so ApplyNow is the only apply
    // recorded. In shell mode ApplyNowForced would be called before it.
    EXPECT_EQ(gallery->calls(), std::vector<std::string>{"ApplyNow"});
    // The expected list grows with the flag, which also fixes the order: the settings come first,
    // then the refresh that uses them.
    std::vector<std::string> want{"UpdateSettings"};
    if (refresh) want.push_back("RefreshNow");
    EXPECT_EQ(sidebarService->calls(), want);
    EXPECT_EQ(app.liveSidebarSettings().NewsCategories, std::vector<std::string>{"world"});
    EXPECT_FALSE(app.liveSidebarSettings().NewsSource.empty());  // completed for the locale
    app.stopTasks();
  }
}

// The binding is stored in all three modes, but only the shell asks the wiring to register it.
// "Ctrl+Alt+" names no key after its modifiers, and the step still reports success because the
// default takes its place.
TEST(LiveApply, GlobalHotkeyRegistersOnlyInTheShell) {
  for (const char* mode : {"shell", "panel", "settings"}) {
    SCOPED_TRACE(mode);
    Rig rig(mode);
    App& app = rig.ready();
    const Outcome o = observe(rig, [](App& a) { EXPECT_TRUE(a.applyGlobalHotkey("Ctrl+Alt+").ok()); });
    // An invalid binding falls back to the default.
    EXPECT_EQ(app.readState([](const AppStateFields& f) { return f.globalHotkey; }), "Ctrl+Alt+Space");
    const bool shell = std::string(mode) == "shell";
    EXPECT_EQ(o.steps, shell ? std::vector<std::string>{"updateGlobalHotkey"} : std::vector<std::string>{});
    app.stopTasks();
  }
}

TEST(LiveApply, FailedRegistrationKeepsTheOldBinding) {
  Rig rig("shell");
  rig.folder.writeSettings(R"({"globalHotkey": "Ctrl+Alt+J"})");
  App& app = rig.ready();
  // Set after ready(), so the error meets the update made by the step and not the start-up before
  // it.
  rig.wiring->hotkeyUpdateError = base::Error("global hotkey is already in use by another application");
  // The status is carried out through the capture, since observe() returns only the Outcome.
  base::Status st;
  const Outcome o = observe(rig, [&](App& a) { st = a.applyGlobalHotkey("Ctrl+Alt+K"); });
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "global hotkey is already in use by another application");
  // A refused registration must leave the field alone: Ctrl+Alt+J stays stored, Ctrl+Alt+K is
  // dropped, and the page gets no emit because nothing changed.
  EXPECT_EQ(app.readState([](const AppStateFields& f) { return f.globalHotkey; }), "Ctrl+Alt+J");
  EXPECT_EQ(o.emits, 0u);
  app.stopTasks();
}

}  // namespace
}  // namespace vellomar
