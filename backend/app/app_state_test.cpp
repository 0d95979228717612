// The App's state: NewApp's initial sizes and copies, the UIState JSON per
// mode (goldens, also written as the pages' contract fixture), the status
// keys and the monitor id.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/bridge_hooks.h"
#include "app/app_test_support.h"
#include "app/service_factories.h"
#include "base/files.h"

namespace vellomar {
namespace {

using app_testing::readyDesktop;
using app_testing::Rig;

// Builds a 1920 by 1080 monitor record whose rectangles hold edges, not sizes, so right is left +
// 1920. monitor("B", 1920, true) spans 1920 to 3840 and sits directly beside one that starts at 0.
// The work area ends 30 pixels above the bottom edge.
platform::MonitorRecord monitor(const std::string& name, int left, bool primary) {
  platform::MonitorRecord m;
  m.deviceName = name;
  m.bounds = platform::Rect{left, 0, left + 1920, 1080};
  m.workArea = platform::Rect{left, 0, left + 1920, 1050};
  m.primary = primary;
  return m;
}

TEST(AppNewApp, InitialSizesFollowTheUISizePercent) {
  // Each size is the unscaled one times the percentage, rounded to the nearest pixel with halves
  // going up: at 250 the orb is 35 * 2.5 = 87.5, so 88, and the panel width 732 * 2.5 = 1830. Zero
  // and negative values give the same sizes as 180. The row for 20 expects the sizes of 50 percent
  // (17.5 becomes 18, 732 becomes 366), so small values are raised to a lower bound rather than
  // used as they are.
  struct Case {
    int percent;
    int orb;
    int panelW, panelH;
  } cases[] = {{180, 63, 1318, 761}, {0, 63, 1318, 761}, {-5, 63, 1318, 761},
               {250, 88, 1830, 1058}, {150, 53, 1098, 635}, {20, 18, 366, 212}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    Rig shell("shell");
    shell.folder.writeSettings("{\"uiSizePercent\": " + std::to_string(c.percent) + "}");
    UIState s = shell.build().currentState();
    EXPECT_EQ(s.viewMode, "orb");
    EXPECT_EQ(s.popupWidth, c.orb);
    EXPECT_EQ(s.popupHeight, c.orb);
    // The per-monitor fields start unscaled.
    EXPECT_EQ(s.orbWidth, 35);
    EXPECT_EQ(s.panelFrameWidth, 732);

    // The panel needs its own rig and folder because one App has one launch mode. The same
    // percentage now has to reach the panel's frame instead of the orb's.
    Rig panel("panel");
    panel.folder.writeSettings("{\"uiSizePercent\": " + std::to_string(c.percent) + "}");
    UIState p = panel.build().currentState();
    EXPECT_EQ(p.viewMode, "panel");
    EXPECT_EQ(p.popupWidth, c.panelW);
    EXPECT_EQ(p.popupHeight, c.panelH);
  }
}

TEST(AppNewApp, SettingsViewIsUnscaled) {
  Rig settings("settings");
  // A percentage far from the default makes any scaling visible: at 250 a scaled width would be
  // 2150, not 860.
  settings.folder.writeSettings("{\"uiSizePercent\": 250}");
  UIState s = settings.build().currentState();
  EXPECT_EQ(s.viewMode, "settings");
  EXPECT_EQ(s.popupWidth, 860);
  EXPECT_EQ(s.popupHeight, 720);

  // A shell asked to show itself on start opens in the settings view, so it must take that view's
  // fixed size and not the orb's, although its launch mode is still shell.
  Rig debugShell("shell", /*showOnStart=*/true);
  UIState d = debugShell.build().currentState();
  EXPECT_EQ(d.viewMode, "settings");
  EXPECT_EQ(d.popupWidth, 860);
}

TEST(AppNewApp, CopiesFromTheFile) {
  Rig rig("shell");
  // Blank values are treated differently per field. A tint of spaces becomes the default tint, an
  // empty orb style stays empty, and the monitor id loses its surrounding spaces.
  rig.folder.writeSettings(
      "{\"panelTintId\": \"  \", \"orbStyleId\": \"\", \"desktopPanelMonitorId\": \" screen-1 \","
      " \"orbPosition\": {\"Left\": 40, \"Top\": 50}}");
  App& app = rig.build();
  UIState s = app.currentState();
  EXPECT_EQ(s.panelTintId, "vellomar.panel.default");
  EXPECT_EQ(s.orbStyleId, "");
  EXPECT_EQ(s.desktopPanelMonitorId, "screen-1");
  const platform::Rect orb = app.readState([](const AppStateFields& f) { return f.orbRect; });
  // Only the corner is stored in the file, so the rectangle starts as a 1 by 1 placeholder at that
  // point: 40 + 1 and 50 + 1 give the right and bottom edges.
  EXPECT_EQ(orb, (platform::Rect{40, 50, 41, 51}));
}

TEST(AppState, StatusKeys) {
  // The rows pin an order of precedence. An error wins over everything and is shown as a plain
  // line without a key. Otherwise the view decides for panel and settings, where a ready desktop
  // also adds the item count to the settings keys. Only the orb view of the shell looks at the
  // tray, and only while the desktop is not ready: not started, then started but not connected,
  // then connected.
  struct Case {
    std::string mode;
    std::string view;
    bool ready;
    std::string error;
    bool trayStarted, trayConnected;
    std::string key;
    int count;
    std::string line;
  } cases[] = {
      {"shell", "orb", false, "scan failed", true, true, "", 0, "scan failed"},
      {"panel", "panel", true, "", false, false, "status.panelExpanded", 0, ""},
      {"settings", "settings", true, "", false, false, "status.settingsSynced", 12, ""},
      {"panel", "settings", true, "", false, false, "status.embeddedSettingsSynced", 12, ""},
      {"shell", "orb", true, "", true, true, "status.orbStandby", 0, ""},
      {"shell", "orb", false, "", false, false, "status.trayStarting", 0, ""},
      {"shell", "orb", false, "", true, false, "status.trayDisconnected", 0, ""},
      {"shell", "orb", false, "", true, true, "status.shellReady", 0, ""},
      {"panel", "panel", false, "", false, false, "status.panelExpanded", 0, ""},
      {"settings", "settings", false, "", false, false, "status.settingsStandalone", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + "/" + c.view + "/" + c.key);
    Rig rig(c.mode);
    App& app = rig.build();
    // All rows have twelve items, so a count of 0 in the table means that this status leaves the
    // count out, not that the desktop is empty.
    desktop::Snapshot snap = readyDesktop(12);
    snap.Ready = c.ready;
    snap.Error = c.error;
    rig.desktop->snapshot = snap;
    // The fake goes straight into the App's slot and is never started. currentState takes its
    // snapshot from there, so the row's Ready and Error are seen without any callback.
    app.desktopService().set(rig.desktop);
    // The view is overwritten after the build because the launch mode alone cannot give every row:
    // the embedded settings are a panel process that shows the settings view.
    app.updateState([&](AppStateFields& f) { f.viewMode = c.view; });
    app.initialTrayStarted().store(c.trayStarted);
    app.trayConnected().store(c.trayConnected);
    UIState s = app.currentState();
    EXPECT_EQ(s.statusKey, c.key);
    EXPECT_EQ(s.statusItemCount, c.count);
    EXPECT_EQ(s.statusLine, c.line);
    const base::json::Ordered j = toJson(s);
    // An empty key and a zero count are left out of the JSON, while the status line is written
    // even when it is empty. Page code therefore has to expect the first two to be absent.
    EXPECT_EQ(j.contains("statusKey"), !c.key.empty());
    EXPECT_EQ(j.contains("statusItemCount"), c.count != 0);
    EXPECT_TRUE(j.contains("statusLine"));
  }
}

TEST(AppState, MonitorIdFallback) {
  using platform::DisplayInfo;
  auto display = [](std::string id, bool primary) {
    DisplayInfo d;
    d.ID = std::move(id);
    d.Primary = primary;
    return d;
  };
  // The order is the configured id, then the primary display, then the first one, then an empty
  // string. A configured id is kept even when no display in the list has it, as "cfg" shows, so
  // unplugging a monitor does not replace the user's choice.
  EXPECT_EQ(desktopPanelMonitorIdFor("cfg", {display("a", true)}), "cfg");
  EXPECT_EQ(desktopPanelMonitorIdFor("", {display("a", false), display("b", true)}), "b");
  EXPECT_EQ(desktopPanelMonitorIdFor("", {display("a", false), display("b", false)}), "a");
  EXPECT_EQ(desktopPanelMonitorIdFor("", {}), "");

  // Through the display port: the second of two is primary.
  Rig rig("panel");
  rig.windows.setMonitors({monitor("A", 0, false), monitor("B", 1920, true)});
  UIState s = rig.build().currentState();
  ASSERT_EQ(s.desktopPanelMonitors.size(), 2u);
  EXPECT_EQ(s.desktopPanelMonitorId, "B");
}

TEST(AppState, FailedDisplayListGivesNoMonitors) {
  Rig rig("panel");
  // A failed listing must not fail the whole state. The monitor list is left out of the JSON, and
  // the id stays present as an empty string because there is nothing to fall back to.
  rig.windows.failOperation("ListDisplays", "no displays");
  const base::json::Ordered j = toJson(rig.build().currentState());
  EXPECT_FALSE(j.contains("desktopPanelMonitors"));
  EXPECT_EQ(j["desktopPanelMonitorId"], "");
}

TEST(AppState, InvalidUtf8InAFileNameStillEncodes) {
  Rig rig("panel");
  App& app = rig.build();
  desktop::Snapshot snap = readyDesktop(1);
  // The byte 0xff cannot occur in valid UTF-8, yet file names on Linux may hold it. The hex escape
  // ends at the "<", which is no hex digit, so the name holds one bad byte followed by the markup
  // characters.
  app_testing::editItems(snap, [](std::vector<desktop::Item>& items) { items[0].Name = std::string("bad\xff</script>&"); });
  rig.desktop->snapshot = snap;
  app.desktopService().set(rig.desktop);
  const std::string text = encodeUIState(app.currentState());
  // The doubled backslashes look for the escape sequences themselves in the encoded text. The bad
  // byte becomes the replacement character U+FFFD, and "<", ">" and "&" are written as escapes
  // too, so a file name cannot close a script element. The slash stays as it is.
  EXPECT_NE(text.find("bad\\ufffd\\u003c/script\\u003e\\u0026"), std::string::npos) << text;
}

// The encoded state is the state's JSON however its item list changes:
// the list's remembered text must never stand for another list.
TEST(AppState, TheEncodedStateFollowsEveryChangeOfTheItems) {
  Rig rig("panel");
  App& app = rig.build();
  app.desktopService().set(rig.desktop);
  // Each edit starts from a fresh three-item snapshot, so a case differs from the plain one by its
  // own edit alone and edits do not add up.
  const auto changed = [](const std::function<void(desktop::Snapshot&)>& edit) {
    desktop::Snapshot s = readyDesktop(3);
    edit(s);
    return s;
  };
  // The order is part of the test, because the revision checks at the end address the cases by
  // index: 2 and 3 are the equal lists, 4 to 6 change the list, and 7 and 8 hold the plain three
  // items again. Insert new cases with those indices in mind.
  const std::pair<const char*, desktop::Snapshot> cases[] = {
      {"never scanned", desktop::Snapshot{}},
      {"empty", readyDesktop(0)},
      {"three items", readyDesktop(3)},
      {"the same three again", readyDesktop(3)},
      {"a name changed", changed([](desktop::Snapshot& s) {
         app_testing::editItems(s, [](std::vector<desktop::Item>& items) { items[1].Name = "renamed.txt"; });
       })},
      {"an icon changed", changed([](desktop::Snapshot& s) {
         app_testing::editItems(s, [](std::vector<desktop::Item>& items) { items[2].IconDataURI = "/vellomar-icons/a.png"; });
       })},
      {"an item gone", changed([](desktop::Snapshot& s) {
         app_testing::editItems(s, [](std::vector<desktop::Item>& items) { items.pop_back(); });
       })},
      {"the fields after the list", changed([](desktop::Snapshot& s) {
         s.Error = "failed";
         s.CustomPaths = {"/srv/shared"};
       })},
      {"three items once more", readyDesktop(3)},
  };
  std::vector<std::int64_t> revisions;
  for (const auto& [name, snapshot] : cases) {
    SCOPED_TRACE(name);
    rig.desktop->snapshot = snapshot;
    const UIState state = app.currentState();
    base::json::Ordered parsed = base::json::Ordered::parse(encodeUIState(state));
    base::json::Ordered& d = parsed["desktop"];
    // A missing revision reads as 0, which stands for no list. A desktop that was never scanned
    // gives 0, while a scanned but empty one has a list and so a revision of its own.
    revisions.push_back(d.value("itemsRevision", std::int64_t{0}));
    EXPECT_EQ(revisions.back() != 0, snapshot.Items.has_value());
    // toJson does not write the revision, so it is removed before the two texts are compared. What
    // remains must match exactly, including the order of the keys.
    d.erase("itemsRevision");
    EXPECT_EQ(base::json::encode(parsed, -1), base::json::encode(toJson(state), -1));
    // A page that has this list is sent the state without it.
    const EncodedUIState forPage = encodeUIStateForPage(state, revisions.back());
    EXPECT_EQ(base::json::Ordered::parse(forPage.text)["desktop"].contains("items"), !snapshot.Items.has_value());
  }
  // One revision per list: the same list keeps it, another gets a new one.
  EXPECT_EQ(revisions[2], revisions[3]);
  // Case 7 has the same items as case 3 but still gets a higher number, since other lists came in
  // between. A revision is never reused for a list that returns, so a page cannot mistake an old
  // copy for the current one.
  for (std::size_t i = 4; i <= 7; ++i) EXPECT_GT(revisions[i], revisions[i - 1]) << i;
  EXPECT_EQ(revisions[8], revisions[7]);  // only the fields after the list differed
}

// A process that is ending gives up writing a list: nothing is sent, and
// what it gave up is not kept as the list's text.
TEST(AppState, AnAbandonedEncodeGivesNothingAndKeepsNoPartText) {
  Rig rig("panel");
  App& app = rig.build();
  app.desktopService().set(rig.desktop);
  // The list is long so that there is real text to give up, and the flag is set before the call,
  // which makes the outcome independent of timing.
  rig.desktop->snapshot = readyDesktop(1200);
  const UIState state = app.currentState();
  std::atomic<bool> ending{true};
  const EncodedUIState given = encodeUIStateForPage(state, std::nullopt, &ending);
  EXPECT_TRUE(given.abandoned);
  EXPECT_EQ(given.text, "");
  // The same state is encoded again with the flag cleared. Had the first call remembered an empty
  // or partial text for this list, it would turn up here and the comparison with toJson would
  // fail.
  ending = false;
  const EncodedUIState whole = encodeUIStateForPage(state, std::nullopt, &ending);
  ASSERT_FALSE(whole.abandoned);
  base::json::Ordered parsed = base::json::Ordered::parse(whole.text);
  parsed["desktop"].erase("itemsRevision");
  EXPECT_EQ(base::json::encode(parsed, -1), base::json::encode(toJson(state), -1));
}

// Builds the rig's App with its page loaded and its desktop service started.
App& startWithDesktop(Rig& rig) {
  App& app = rig.build();
  rig.shell.load({});
  app.Startup(rig.shell);
  app.DomReady(rig.shell);
  // Both calls are harmless when start-up has already made them: ensureDesktopService returns true
  // for a filled slot, and startDesktopService passes its once-flag a single time. The rig needs
  // withDesktop, or there is no factory and the expectation fails.
  EXPECT_TRUE(app.ensureDesktopService({}));
  app.startDesktopService();
  return app;
}

// A service's callback sends the state only when it changed; the App's own
// sends always go, and a new page is sent it again. The page keeps the item
// list it was sent: a state carries the list only when the page lacks it.
TEST(AppState, ServiceCallbacksSendOnlyAChangedState) {
  Rig rig("panel");
  rig.withDesktop = true;
  rig.desktop->snapshot = readyDesktop(2);
  App& app = startWithDesktop(rig);
  // Every state the page was given, in order: the state events and the
  // apply hook's calls.
  const auto states = [&] {
    std::vector<std::string> sent;
    const std::vector<windowshell::FakeWindowShell::Emitted> emitted = rig.shell.emitted();
    // The fake shell keeps two logs: calls has the order of all operations, and emitted has the
    // event payloads. This index pairs them, so it must advance for every emit call, not just for
    // state events, or later payloads would be matched to the wrong call.
    std::size_t e = 0;
    for (const auto& call : rig.shell.calls()) {
      if (call.name == "emit" && e < emitted.size()) {
        if (emitted[e].event == "vellomar:state") sent.push_back(emitted[e].payloadJson.value_or(""));
        ++e;
      } else if (call.name == "evaluate" && call.args.find(std::string(kApplyStateHook) + "(") != std::string::npos) {
        sent.push_back(call.args);
      }
    }
    return sent;
  };
  const auto carries = [](const std::string& state) { return state.find("\"items\":[") != std::string::npos; };
  const auto carriesItems = [&] { return carries(states().back()); };
  rig.desktop->reportChange();  // the first scan's items
  // Counting starts after the first list has arrived, because the number of states sent during
  // start-up is not what this test fixes. Later checks use differences from it.
  const std::size_t before = states().size();
  const std::vector<std::string> first = states();
  EXPECT_EQ(std::count_if(first.begin(), first.end(), carries), 1) << "the first scan's list did not reach the page once";
  rig.desktop->reportChange();
  rig.desktop->reportChange();
  EXPECT_EQ(states().size(), before) << "a rescan that found the same items sent the state";
  rig.desktop->snapshot = readyDesktop(3);
  rig.desktop->reportChange();
  EXPECT_EQ(states().size(), before + 1);
  EXPECT_TRUE(carriesItems()) << "a changed list was left out";
  rig.desktop->reportChange();
  EXPECT_EQ(states().size(), before + 1);
  // emitState goes out without the comparison that emitStateIfChanged makes, so the count grows
  // although nothing changed. The page already has the three items, so the list itself is still
  // left out.
  app.emitState();
  EXPECT_EQ(states().size(), before + 2) << "the App's own send was held back";
  EXPECT_FALSE(carriesItems()) << "the page was sent the list it has";
  app.DomReady(rig.shell);  // the page loaded again
  const std::size_t reloaded = states().size();
  ASSERT_GT(reloaded, before + 2);
  // Index before + 2 is the first state after the reload. The reloaded page has lost its copy, so
  // this very state must carry the list again and not just a revision the page cannot resolve.
  EXPECT_NE(states()[before + 2].find("\"items\":["), std::string::npos) << "a new page was not sent the list";
  rig.desktop->reportChange();
  EXPECT_EQ(states().size(), reloaded);
  app.Shutdown(rig.shell);
}

// A scan's whole list leaves its passing copies in the heap: the heap is
// trimmed once for each new whole list, not for a part or a rescan that
// kept the list.
TEST(AppState, ANewWholeDesktopListTrimsTheHeapOnce) {
  Rig rig("panel");
  rig.withDesktop = true;
  // With Ready false, onDesktopSnapshot leaves its list pointer null and skips the trim, even
  // though three items are present.
  desktop::Snapshot part = readyDesktop(3);
  part.Ready = false;
  rig.desktop->snapshot = part;
  App& app = startWithDesktop(rig);
  // Start-up may trim for its own reasons, so the checks count from here.
  const int atStart = rig.trims.load();
  rig.desktop->reportChange();
  EXPECT_EQ(rig.trims.load(), atStart) << "a part of a first scan trimmed the heap";
  rig.desktop->snapshot = readyDesktop(4);
  rig.desktop->reportChange();
  EXPECT_EQ(rig.trims.load(), atStart + 1);
  // The fake still holds the same snapshot, so the list has the address that onDesktopSnapshot
  // stored last time. The exchange returns that same pointer and no second trim follows. The
  // decision rests on the list's address, not on its contents.
  rig.desktop->reportChange();
  EXPECT_EQ(rig.trims.load(), atStart + 1) << "the same list trimmed the heap again";
  rig.desktop->snapshot = readyDesktop(5);
  rig.desktop->reportChange();
  EXPECT_EQ(rig.trims.load(), atStart + 2);
  app.Shutdown(rig.shell);
}

// The shell's window shows only the orb while the desktop panel is off: its
// page learns that the desktop was scanned, without the list. With the
// desktop panel on the window shows the hot-key search, which searches the
// list: the page is sent it, once.
TEST(AppState, TheShellsPageIsSentTheItemListWhileItCanShowTheHotkeySearch) {
  for (const bool desktopPanel : {false, true}) {
    SCOPED_TRACE(desktopPanel ? "desktop panel on" : "desktop panel off");
    Rig rig("shell");
    rig.withDesktop = true;
    rig.desktop->snapshot = readyDesktop(3);
    rig.folder.writeSettings(desktopPanel ? R"({"desktopPanelEnabled":true})" : R"({"desktopPanelEnabled":false})");
    App& app = startWithDesktop(rig);
    base::json::Ordered state = base::json::Ordered::parse(encodeUIState(app.currentState()));
    EXPECT_EQ(state["desktop"]["ready"], true);
    ASSERT_TRUE(state["desktop"]["items"].is_array());
    // With the desktop panel off the array is present but empty, and ready is still true. The page
    // can tell a scanned desktop from one still waiting, without being sent three items it has no
    // use for.
    EXPECT_EQ(state["desktop"]["items"].size(), desktopPanel ? 3u : 0u);
    // The shell's own actions find its items either way.
    ASSERT_TRUE(app.desktopService().get()->Snapshot().Items);
    EXPECT_EQ(app.desktopService().get()->Snapshot().Items->size(), 3u);
    if (desktopPanel) {
      // Sent once: a later state refers to the list the page has.
      const std::size_t before = rig.shell.emitted().size();
      app.emitState();
      app.emitState();
      const std::vector<windowshell::FakeWindowShell::Emitted> emitted = rig.shell.emitted();
      ASSERT_EQ(emitted.size(), before + 2);
      // value_or returns a new string, and binding it to a const reference keeps it alive to the
      // end of this block.
      const std::string& last = emitted.back().payloadJson.value_or("");
      EXPECT_EQ(last.find("\"items\":"), std::string::npos) << "the page was sent the list it has";
      EXPECT_NE(last.find("\"itemsRevision\":"), std::string::npos);
      bool listSent = false;
      // The search covers every event since the page loaded, because the list may have gone out
      // during start-up, before the two sends counted above.
      for (const auto& e : emitted) listSent |= e.payloadJson.value_or("").find("\"name\":\"file1.txt\"") != std::string::npos;
      EXPECT_TRUE(listSent) << "no state carried the list";
    }
    app.Shutdown(rig.shell);
  }
}

// Without a shared record or a gallery service, the chosen theme's snapshot
// is computed from the gallery folder; a theme already found is kept.
TEST(AppState, GalleryFallsBackToTheChosenThemesFolder) {
  Rig rig("panel");
  rig.folder.writeSettings(R"({"galleryThemeId":"vellomar.theme.a"})");
  std::vector<std::string> asked;
  rig.galleryForTheme = [&](const std::string& id, std::int64_t, const gallery::SolarLocation&) {
    asked.push_back(id);
    gallery::Snapshot s;
    s.ThemeID = id;
    s.Slot = "noon";
    return s;
  };
  const UIState state = rig.build().currentState();
  EXPECT_EQ(state.gallery.ThemeID, "vellomar.theme.a");
  EXPECT_EQ(state.gallery.Slot, "noon");
  // Comparing the whole vector also proves that one state asks the factory only once, which
  // matters as the real one reads the gallery folder.
  EXPECT_EQ(asked, std::vector<std::string>{"vellomar.theme.a"});

  Rig none("panel");
  none.galleryForTheme = [&](const std::string& id, std::int64_t, const gallery::SolarLocation&) {
    asked.push_back(id);
    return gallery::Snapshot{};
  };
  EXPECT_EQ(none.build().currentState().gallery.ThemeID, "");
  // Both rigs append to the same vector, so a size still at 1 means the second App never called
  // its factory.
  EXPECT_EQ(asked.size(), 1u);  // no theme chosen: nothing to compute
}

// The program's own factories compute that fallback: a panel process
// without a gallery service and without the shell's record still shows the
// chosen theme installed in the gallery folder.
TEST(AppState, TheRunningFactoriesComputeTheGalleryFallback) {
  Rig rig("panel");
  // The spaces around the id are deliberate. The folder created below has the trimmed name, so the
  // theme is found only if the id is trimmed on its way to the factory.
  rig.folder.writeSettings(R"({"galleryThemeId":" vellomar.theme.dusk "})");
  const std::string wallpaper = rig.folder.configDir() + "/gallery/vellomar.theme.dusk/wallpapers/default.jpg";
  std::filesystem::create_directories(std::filesystem::path(wallpaper).parent_path());
  ASSERT_TRUE(base::writeFileAtomic(wallpaper, "jpg", 0644).ok());
  // Only this one factory is the real one, and it gets the rig's environment so that it looks in
  // the temporary configuration folder and not in the user's. The other services stay absent,
  // which leaves the fallback as the only source.
  rig.galleryForTheme = runningServiceFactories(rig.folder.ctx().env).galleryForTheme;
  ASSERT_TRUE(rig.galleryForTheme);
  const UIState state = rig.build().currentState();
  EXPECT_EQ(state.gallery.ThemeID, "vellomar.theme.dusk");
  EXPECT_TRUE(state.gallery.Installed);
  EXPECT_EQ(state.gallery.WallpaperPath, wallpaper);
  EXPECT_EQ(state.gallery.Slot, "default");
  rig.app->stopTasks();
}

TEST(AppState, GettersAndString) {
  Rig rig("shell");
  App& app = rig.build();
  EXPECT_EQ(app.GetAppVersion(), "0.1.0");
  EXPECT_EQ(app.GetLaunchMode(), "shell");
  EXPECT_EQ(app.GetSystemLocale(), "en-US");
  EXPECT_EQ(app.String(), "Vellomar(Desktop Orb Surface, hidden=false, tray=false)");
  // The App is built but never started, so there is no monitor to ask. The getter answers with an
  // unready snapshot and a fixed text instead of failing.
  const systemstats::Snapshot none = app.GetSystemMonitorSnapshot();
  EXPECT_FALSE(none.ready);
  EXPECT_EQ(none.error, "system monitor unavailable");
}

// ---- goldens ---------------------------------------------------------------

base::json::Ordered notificationFixture() {
  return base::json::Ordered::parse(R"({"id":"update:1.2.0","source":"update","titleKey":"notification.updateFound",
    "actions":[{"id":"dismiss","labelKey":"notification.dismiss"},
               {"id":"update-now","labelKey":"notification.updateNow","primary":true}],
    "payload":{"version":"1.2.0","downloadUrl":"https://example.invalid/vellomar-1.2.0.deb",
               "sha256":"abababababababababababababababababababababababababababababababab","sizeBytes":"1048576"},
    "left":8,"top":8,"width":176,"height":60,"placement":"left"})");
}

// The name is also the golden's file name without its extension, and the mode is the launch mode
// given to the rig. The arrange step runs last, on an App that has already started.
struct GoldenCase {
  const char* name;
  const char* mode;
  std::function<void(Rig&, App&)> arrange;
};

// One state per case, built from the App with fake services.
std::string goldenState(const GoldenCase& c) {
  Rig rig(c.mode);
  // The language is set before the build so that the App finds it from the start. Settings uses
  // English and the other modes Chinese, so the goldens cover two locales.
  rig.folder.setVar("LANG", std::string(c.mode) == "settings" ? "en_US.UTF-8" : "zh_CN.UTF-8");
  rig.windows.setMonitors({});
  App& app = rig.build();
  rig.shell.load({});
  app.Startup(rig.shell);
  app.DomReady(rig.shell);
  // Tickers and watchers are stopped before the case is arranged. A tick in between could
  // overwrite the arranged fields and make the golden depend on timing.
  app.stopTasks();
  if (std::string(c.mode) != "settings") {
    rig.desktop->snapshot = readyDesktop(0);
    app.desktopService().set(rig.desktop);
  }
  c.arrange(rig, app);
  return base::json::encode(toJson(app.currentState()), 2);
}

const std::vector<GoldenCase>& goldenCases() {
  static const std::vector<GoldenCase> kCases{
      {"shell", "shell", [](Rig&, App&) {}},
      {"shell-notification", "shell",
       [](Rig& rig, App& app) {
         app.initialTrayStarted().store(true);
         app.trayConnected().store(true);
         rig.wiring->panelReady = true;
         rig.wiring->notification = notificationFixture();
         app.updateState([](AppStateFields& f) {
           // The card's hand-made geometry belongs to an orb of 35 x 35.
           f.orbWidth = 35;
           f.orbHeight = 35;
           // The numbers fit the card of the fixture: it spans 8 to 184 across and 8 to 68 down,
           // and the orb follows at 197 to 232, inside a window of 254 by 75.
           f.currentWidth = 254;
           f.currentHeight = 75;
           f.orbLeft = 197;
           f.orbTop = 20;
         });
       }},
      {"shell-tucked", "shell",
       [](Rig& rig, App& app) {
         app.initialTrayStarted().store(true);
         app.trayConnected().store(true);
         rig.wiring->panelReady = true;
         app.transitionID().store(4);
         app.updateState([](AppStateFields& f) {
           f.currentWidth = 12;
           f.orbTuckedSide = "right";
         });
       }},
      {"panel", "panel",
       [](Rig& rig, App& app) {
         rig.windows.setMonitors({monitor("Virtual-1", 0, true)});
         rig.wiring->panelReady = true;
         app.transitionID().store(7);
         app.updateState([](AppStateFields& f) {
           f.panelPlacement = "right";
           f.panelWidth = 1318;
           f.panelHeight = 761;
           f.windowVisible = true;
         });
       }},
      {"panel-spotlight", "panel",
       [](Rig& rig, App& app) {
         rig.wiring->panelReady = true;
         app.transitionID().store(9);
         app.updateState([](AppStateFields& f) {
           f.panelPlacement = "center";
           f.panelPresentation = "spotlight";
           f.panelWidth = 1318;
           f.panelHeight = 761;
           // In the spotlight the window is larger than the panel it shows: 1920 by 1050 is a
           // whole work area, while the panel keeps its 1318 by 761.
           f.currentWidth = 1920;
           f.currentHeight = 1050;
           f.windowVisible = true;
           f.hotkeyOpensSearch = true;
         });
       }},
      {"panel-desktop", "panel",
       [](Rig& rig, App& app) {
         rig.wiring->panelReady = true;
         rig.wiring->panelPinned = true;
         app.transitionID().store(12);
         app.updateState([](AppStateFields& f) {
           f.panelPlacement = "desktop";
           f.panelPresentation = "desktop";
           f.panelWidth = 1318;
           f.panelHeight = 761;
           f.windowVisible = true;
           f.desktopPanelEnabled = true;
           f.desktopPanelIdle = true;
           f.desktopPanelIdleOpacity = 30;
         });
       }},
      {"settings", "settings", [](Rig&, App&) {}},
  };
  return kCases;
}

std::string goldenDir() { return std::string(VELLOMAR_BACKEND_SOURCE_DIR) + "/app_testdata/uistate"; }

TEST(AppUIStateGolden, EveryModeMatchesItsGolden) {
  // Only the presence of the variable counts, so even an empty value rewrites the goldens. In that
  // mode each file is written and then read back, so the comparison passes and the changed files
  // have to be checked by hand.
  const bool update = std::getenv("VELLOMAR_UPDATE_GOLDENS") != nullptr;
  const char* out = std::getenv("VELLOMAR_UISTATE_FIXTURES_OUT");
  if (out != nullptr) {
    ASSERT_TRUE(base::mkdirAll(out));
  }
  for (const GoldenCase& c : goldenCases()) {
    SCOPED_TRACE(c.name);
    const std::string text = goldenState(c) + "\n";
    const std::string path = goldenDir() + "/" + c.name + ".json";
    if (update) {
      ASSERT_TRUE(base::writeFileAtomic(path, text, 0644));
    }
    auto want = base::readFile(path);
    ASSERT_TRUE(want.ok()) << path;
    EXPECT_EQ(text, want.value());
    // A mismatch above is recorded without ending the loop, so the fixture is still written, from
    // the current output and not from the golden.
    if (out != nullptr) {
      ASSERT_TRUE(base::writeFileAtomic(base::joinPath(out, std::string(c.name) + ".json"), text, 0644));
    }
  }
}

}  // namespace
}  // namespace vellomar
