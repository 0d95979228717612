// The user actions through the bound surface: the web-address rules, the
// listed-path check, the settling of the windows, the dismiss before the
// settings window, the notes and the extra folders.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/service_factories.h"
#include "app/user_actions.h"
#include "base/json.h"
#include "desktop/service.h"
#include "shellitems/desktop_ports.h"
#include "platform/file_actions_linux.h"
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"

namespace vellomar {
namespace {

using app_testing::answeringFrames;
using app_testing::readyDesktop;
using app_testing::Rig;
using Call = platform::RecordingFileActions::Call;

// A panel process whose desktop-items service lists file0.txt and file1.txt.
App& panelWithItems(Rig& rig) {
  // The App is made ready first and the fake service put in afterwards, so it replaces whatever
  // the start had set. The shell case of the settle test uses this helper too.
  App& app = rig.ready();
  {
    std::lock_guard<std::mutex> lock(rig.desktop->mu);
    rig.desktop->snapshot = readyDesktop(2);
    // This folder is in the service's snapshot only, not in the settings file. Reveal finds it
    // because it asks the service when there is one.
    rig.desktop->snapshot.CustomPaths = {"/srv/extra"};
  }
  app.desktopService().set(rig.desktop);
  return app;
}

// Gives success a text of its own, so one string comparison covers both outcomes and an unexpected
// success shows up as "<ok>" in the failure message.
std::string errorOf(const base::Result<std::string>& r) { return r.ok() ? "<ok>" : r.error().text(); }

// Runs in a settings process, which shows that web addresses need no desktop service. The refused
// cases cover another scheme, no scheme at all, a file address and blanks.
TEST(UserActions, ExternalURLRules) {
  struct Case {
    const char* arg;
    const char* error;  // "" for success
    const char* opened;
  } cases[] = {
      {"  HTTPS://Example.org/A ", "", "HTTPS://Example.org/A"},
      {"http://example.org", "", "http://example.org"},
      {"mailto:x@y", "open external url: unsupported url \"mailto:x@y\"", nullptr},
      {"example.org", "open external url: unsupported url \"example.org\"", nullptr},
      {"file:///etc/passwd", "open external url: unsupported url \"file:///etc/passwd\"", nullptr},
      {"   ", "open external url: empty url", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Rig rig("settings");
    rig.ready();
    // The argument is encoded rather than pasted into a literal, so quotes or backslashes in a
    // case cannot break the JSON.
    auto r = rig.shell.callBound("OpenExternalURL", base::json::encode(base::json::Ordered::array({c.arg}), -1));
    EXPECT_EQ(errorOf(r), *c.error ? c.error : "<ok>");
    // A null opened means that no file action may have been recorded. The accepted cases expect
    // exactly one open, with the surrounding blanks gone and the case of the letters kept.
    const std::vector<Call> want =
        c.opened ? std::vector<Call>{{"open", c.opened}} : std::vector<Call>{};
    EXPECT_EQ(rig.fileActions->calls(), want);
    rig.app->stopTasks();
  }
}

// RevealInExplorer is left out on purpose: it works without a service by falling back to the
// folders in the settings.
TEST(UserActions, SettingsProcessHasNoDesktopService) {
  Rig rig("settings");
  rig.ready();
  // Each call fails at the service lookup, before its path or name is looked at, so the same
  // message is expected from all five.
  for (const auto& [op, args] : std::vector<std::pair<std::string, std::string>>{
           {"OpenDesktopItem", R"(["/home/user/Desktop/file0.txt"])"},
           {"OpenDesktopItemAsAdmin", R"(["/home/user/Desktop/file0.txt"])"},
           {"CreateDesktopItem", R"(["text", "new.txt"])"},
           {"DeleteDesktopItem", R"(["/home/user/Desktop/file0.txt"])"},
           {"RenameDesktopItem", R"(["/home/user/Desktop/file0.txt", "b.txt"])"}}) {
    SCOPED_TRACE(op);
    EXPECT_EQ(errorOf(rig.shell.callBound(op, args)), "desktop service is unavailable");
  }
  rig.app->stopTasks();
}

// The four paths fail for different reasons: one lies outside the listed folders, one climbs out
// through "..", one is inside the desktop folder but names no listed item, and one is a shell name
// instead of a file path.
TEST(UserActions, PathOperationsRefuseWhatIsNotListed) {
  Rig rig("panel");
  panelWithItems(rig);
  for (const char* path : {"/etc/passwd", "/home/user/Desktop/../.ssh/id_rsa", "/home/user/Desktop/missing.txt",
                           "shell:AppsFolder\\evil"}) {
    for (const auto& [op, extra] : std::vector<std::pair<std::string, std::string>>{
             {"OpenDesktopItem", ""}, {"OpenDesktopItemAsAdmin", ""}, {"RevealInExplorer", ""},
             {"DeleteDesktopItem", ""}, {"RenameDesktopItem", "x.txt"}}) {
      SCOPED_TRACE(op + " " + path);
      // Only the rename takes a second argument, so extra is added just for that one. A rename to
      // a valid name shows that the path alone causes the refusal.
      base::json::Ordered args = base::json::Ordered::array({path});
      if (!extra.empty()) args.push_back(extra);
      EXPECT_EQ(errorOf(rig.shell.callBound(op, base::json::encode(args, -1))),
                "path is not a listed desktop item: " + base::quote(path));
    }
  }
  // The error text alone would not prove that nothing happened. These two checks show that no
  // refused call got as far as the service or the file actions.
  EXPECT_TRUE(rig.desktop->actions().empty());
  EXPECT_TRUE(rig.fileActions->calls().empty());
  // Reveal answers a blank path with its own message, because it checks for one before it asks for
  // the listed items.
  EXPECT_EQ(errorOf(rig.shell.callBound("RevealInExplorer", R"(["  "])")), "path is required");
  rig.app->stopTasks();
}

// A blank path is no item: the desktop-items service refuses it in its own
// words (the page shows them), and nothing is opened or changed.
TEST(UserActions, BlankPathsGetTheServicesOwnWords) {
  testing_support::TempDir home;
  std::filesystem::create_directories(home.path() + "/Desktop");
  Rig rig("panel");
  // A real service and real file actions are used here in place of the recording fakes, since the
  // test is about the words they produce themselves.
  auto opens = std::make_shared<platform::LinuxFileActions>();
  // The factory is assigned before ready() because this test never sets a service by hand. The
  // environment is fixed to the temporary folder, so the user's own desktop is not involved.
  rig.desktopFactory = [&](const std::vector<std::string>&) {
    desktop::ServiceOptions options = shellitems::linuxDesktopServiceOptions(
        base::fixedEnv({{"HOME", home.path()}, {"XDG_DESKTOP_DIR", home.path() + "/Desktop"}}));
    options.fileActions = opens;
    return desktopItemsPort(desktop::NewService(std::move(options)));
  };
  rig.ready();
  // Blank paths skip the listed check in listedItem and reach the service as they are. Both the
  // empty string and a string of spaces are tried. The rename has a proper new name, so its
  // refusal comes from the path.
  for (const auto& [op, args, error] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"OpenDesktopItem", R"(["  "])", "ShellExecuteW failed with code 2"},
           {"OpenDesktopItemAsAdmin", R"([""])", "ShellExecuteW failed with code 2"},
           {"RenameDesktopItem", R"([" ", "b.txt"])", "rename desktop item: empty path or name"},
           {"DeleteDesktopItem", R"(["  "])", "delete desktop item: empty path"}}) {
    SCOPED_TRACE(op + " " + args);
    EXPECT_EQ(errorOf(rig.shell.callBound(op, args)), error);
  }
  rig.app->stopTasks();
}

// Every failed open, launch and reveal is logged besides going back to the
// page.
TEST(UserActions, FailedOpensAreLogged) {
  Rig rig("panel");
  panelWithItems(rig);
  // The names given to failWith are the same ones the recorder stores for its calls. The two
  // failures have different codes, so a mixed-up log line would be noticed.
  rig.fileActions->failWith("reveal", base::Error("open explorer: ShellExecuteW failed with code 31"));
  rig.fileActions->failWith("open", base::Error("ShellExecuteW failed with code 0"));
  // The capture has to exist before the calls that log. Both paths pass their checks, which means
  // the failures come from the file actions and not from a refusal.
  testing_support::LogCapture log;
  EXPECT_EQ(errorOf(rig.shell.callBound("RevealInExplorer", R"(["/srv/extra"])")),
            "open explorer: ShellExecuteW failed with code 31");
  EXPECT_EQ(errorOf(rig.shell.callBound("OpenExternalURL", R"(["https://example.org"])")),
            "ShellExecuteW failed with code 0");
  // The line is built from the verb phrase, the quoted path and the error. The captured lines are
  // printed on failure, because a missing match alone would not show what was logged.
  EXPECT_TRUE(log.has("failed to show in the file manager \"/srv/extra\": open explorer: ShellExecuteW failed with code 31"))
      << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(log.has("failed to open \"https://example.org\": ShellExecuteW failed with code 0"))
      << ::testing::PrintToString(log.lines());
  rig.app->stopTasks();
}

// Follows the accepted paths through to the recorded service actions, and counts the state emits
// apart from them.
TEST(UserActions, ListedPathsReachTheService) {
  Rig rig("panel");
  panelWithItems(rig);
  // The page's spelling may differ from the listed one: the service gets
  // the listed path.
  ASSERT_TRUE(rig.shell.callBound("OpenDesktopItem", R"(["/home/user/Desktop//file0.txt"])").ok());
  ASSERT_TRUE(rig.shell.callBound("OpenDesktopItemAsAdmin", R"(["/home/user/Desktop/./file1.txt"])").ok());
  // (The opens emit through the settle of the panel window.)
  const std::size_t emits = rig.stateEmits();
  ASSERT_TRUE(rig.shell.callBound("RenameDesktopItem", R"(["/home/user/Desktop/file1.txt", "b.txt"])").ok());
  ASSERT_TRUE(rig.shell.callBound("DeleteDesktopItem", R"(["/home/user/Desktop/file0.txt"])").ok());
  auto created = rig.shell.callBound("CreateDesktopItem", R"(["text", "new.txt"])");
  ASSERT_TRUE(created.ok());
  EXPECT_NE(created.value().find("\"name\":\"new.txt\""), std::string::npos) << created.value();
  // The whole list is compared in order. It shows "//" and "/./" gone from the opened paths, and
  // it proves that each request reached the service exactly once.
  EXPECT_EQ(rig.desktop->actions(),
            (std::vector<std::string>{"open /home/user/Desktop/file0.txt", "admin /home/user/Desktop/file1.txt",
                                      "rename /home/user/Desktop/file1.txt b.txt",
                                      "delete /home/user/Desktop/file0.txt", "create text new.txt"}));
  EXPECT_EQ(rig.stateEmits() - emits, 3u);  // rename, delete, create
  // Reveal takes the listed folders too.
  ASSERT_TRUE(rig.shell.callBound("RevealInExplorer", R"(["/srv/extra"])").ok());
  ASSERT_TRUE(rig.shell.callBound("RevealInExplorer", R"(["/home/user/Desktop"])").ok());
  // The reveals are recorded by the file actions, not by the service. Neither folder is an item,
  // so an open of the same path would not be accepted.
  EXPECT_EQ(rig.fileActions->calls(),
            (std::vector<Call>{{"reveal", "/srv/extra"}, {"reveal", "/home/user/Desktop"}}));
  rig.app->stopTasks();
}

TEST(UserActions, RevealWithoutAServiceTakesOnlyTheListedFolders) {
  Rig rig("settings");
  // The settings have to be written before the process starts. With no service in this process,
  // they are the only source of "/srv/extra".
  rig.folder.writeSettings(R"({"customPaths": ["/srv/extra"]})");
  rig.ready();
  EXPECT_TRUE(rig.shell.callBound("RevealInExplorer", R"(["/srv/extra/"])").ok());
  EXPECT_TRUE(rig.shell.callBound("RevealInExplorer", R"(["/home/user/Desktop"])").ok());
  // The desktop folder itself is known without a service, but its contents are not listed, so a
  // file in it is refused.
  EXPECT_EQ(errorOf(rig.shell.callBound("RevealInExplorer", R"(["/home/user/Desktop/file0.txt"])")),
            "path is not a listed desktop item: \"/home/user/Desktop/file0.txt\"");
  // Two reveals succeeded and one was refused, so a third call here would mean that the refusal
  // came too late.
  EXPECT_EQ(rig.fileActions->calls().size(), 2u);
  rig.app->stopTasks();
}

// Opens the same item once in a panel and once in a shell, then reveals a folder from a settings
// process to show that its window is left alone.
TEST(UserActions, SettleAfterOpeningPerMode) {
  struct Case {
    const char* mode;
    const char* wantCall;  // the window call the settle makes, "" for none
  } cases[] = {{"panel", "hide"}, {"shell", "showWithoutActivating"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Rig rig(c.mode);
    panelWithItems(rig);
    // Starting up makes window calls of its own. Clearing them here leaves only what the open
    // causes.
    rig.shell.clearCalls();
    // The shell's settle shows the orb, which waits for the page's frame.
    answeringFrames(*rig.app, [&] {
      ASSERT_TRUE(rig.shell.callBound("OpenDesktopItem", R"(["/home/user/Desktop/file0.txt"])").ok());
    });
    // At least one call is asked for rather than an exact number, since the test is about which
    // way the window goes.
    EXPECT_GT(rig.shell.callCount(c.wantCall), 0u);
    rig.app->stopTasks();
  }
  // The settings process settles nothing (it reveals only). Its start's
  // background tasks may still send the page a state meanwhile: only the
  // window's own calls count.
  Rig settings("settings");
  settings.ready();
  settings.shell.clearCalls();
  ASSERT_TRUE(settings.shell.callBound("RevealInExplorer", R"(["/home/user/Desktop"])").ok());
  std::vector<std::string> windowCalls = settings.shell.callNames();
  std::erase(windowCalls, "emit");
  EXPECT_EQ(windowCalls, std::vector<std::string>{});
  settings.app->stopTasks();
}

// Notes the fake clock's time of the settings window's start.
class TimedLaunchWiring final : public app_testing::RecordingWiring {
 public:
  // Put in place of the usual wiring so that the time of the launch can be read. The clock is held
  // by reference and must outlive this object.
  explicit TimedLaunchWiring(base::FakeClock& clock) : clock_(clock) {}
  // The time is stored first and the call then passed to the base class, so the launch is still
  // recorded as usual.
  base::Status launchSettingsWindowWithIntent(App& app, const SettingsLaunchIntent& intent) override {
    launchedAt = clock_.unixMillis();
    return RecordingWiring::launchSettingsWindowWithIntent(app, intent);
  }
  // Atomic because the test thread polls it while the calling thread writes it. The starting value
  // of -1 means that no launch has happened, as the fake clock's times here are zero or more.
  std::atomic<std::int64_t> launchedAt{-1};

 private:
  base::FakeClock& clock_;
};

// The fake clock moves only when the test advances it, so the delay can be measured without
// depending on the speed of the machine.
TEST(UserActions, PanelHidesAndWaitsBeforeTheSettingsWindowStarts) {
  Rig rig("panel");
  base::FakeClock& clock = rig.folder.clock();
  auto wiring = std::make_shared<TimedLaunchWiring>(clock);
  rig.wiring = wiring;
  App& app = rig.ready();
  // Nothing advances the clock between here and the hide, so this is also the time of the hide,
  // from which the 80 ms are counted.
  const std::int64_t start = clock.unixMillis();
  base::Result<std::string> answer = std::string();
  // The call sleeps on the fake clock and would block the test for good if made here, since nobody
  // would be left to advance the clock. It therefore gets a thread of its own.
  std::thread caller([&] { answer = rig.shell.callBound("OpenSettingsWindow"); });
  ASSERT_TRUE(rig.shell.waitForCall("hide"));
  // The clock stood still since the hide; move it on until the window
  // starts, which must be 80 ms after the hide at the earliest.
  for (int i = 0; i < 100 && wiring->launchedAt.load() < 0; ++i) {
    clock.advance(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The answer is written by the other thread, so it may be read only after the join.
  caller.join();
  EXPECT_TRUE(answer.ok());
  ASSERT_GE(wiring->launchedAt.load(), 0) << "the settings window never started";
  // A lower bound and not an exact value: the clock may be advanced again before the woken thread
  // reads it, giving for example 90 instead of 80.
  EXPECT_GE(wiring->launchedAt.load() - start, 80);
  app.stopTasks();

  // The settings process itself does nothing.
  Rig settings("settings");
  settings.ready();
  EXPECT_TRUE(settings.shell.callBound("OpenSettingsWindow").ok());
  // The call reports success in a settings process, so only the empty list of steps shows that no
  // second window was launched.
  EXPECT_TRUE(settings.wiring->steps().empty());
  settings.app->stopTasks();
}

// Each change returns the full list, and the id from the first answer is used to update and delete
// the same note.
TEST(UserActions, NotesRoundTrip) {
  Rig rig("panel");
  rig.ready();
  auto added = rig.shell.callBound("AddSidebarNote", R"(["  buy milk "])");
  ASSERT_TRUE(added.ok()) << added.error().text();
  const auto list = base::json::Ordered::parse(added.value());
  ASSERT_EQ(list.size(), 1u);
  const std::string id = list[0]["id"].get<std::string>();
  // The text was sent with blanks around it, so this shows that they are taken off before the note
  // comes back.
  EXPECT_EQ(list[0]["text"], "buy milk");
  ASSERT_TRUE(rig.shell.callBound("UpdateSidebarNote",
                                  base::json::encode(base::json::Ordered::array({id, "buy oat milk"}), -1))
                  .ok());
  auto all = rig.shell.callBound("GetSidebarNotes");
  ASSERT_TRUE(all.ok());
  // Read again with a separate call, to show that the update was stored and not just echoed in its
  // own answer.
  EXPECT_EQ(base::json::Ordered::parse(all.value())[0]["text"], "buy oat milk");
  auto deleted = rig.shell.callBound("DeleteSidebarNote", base::json::encode(base::json::Ordered::array({id}), -1));
  ASSERT_TRUE(deleted.ok());
  // An empty list is encoded as an array, not as null or an empty string, so a page can parse it
  // like any other list.
  EXPECT_EQ(deleted.value(), "[]");
  // The notes go into a database next to the settings file, which keeps this test inside the rig's
  // own folder.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(rig.folder.settingsPath()).parent_path() / "vellomar.db"));
  rig.app->stopTasks();
}

TEST(UserActions, CustomFolderFlows) {
  {
    // A cancelled picker changes nothing.
    Rig rig("panel");
    rig.folder.writeSettings(R"({"customPaths": ["/srv/a"]})");
    rig.ready();
    const std::string before = rig.folder.readSettings();
    // Blanks are used instead of an empty string, which also shows that the picker's answer is
    // trimmed before it is tested.
    rig.shell.setFolderAnswer(std::string("   "));
    EXPECT_TRUE(rig.shell.callBound("AddCustomDesktopPath").ok());
    EXPECT_EQ(rig.folder.readSettings(), before);
    rig.app->stopTasks();
  }
  {
    // A folder listed already leaves the list as it was, saved and emitted.
    Rig rig("panel");
    rig.folder.writeSettings(R"({"customPaths": ["/srv/a"]})");
    rig.ready();
    // Counted after the start, so the difference below belongs to the add alone.
    const std::size_t emits = rig.stateEmits();
    rig.shell.setFolderAnswer(std::string("/srv//a/"));
    EXPECT_TRUE(rig.shell.callBound("AddCustomDesktopPath").ok());
    // "/srv//a/" and "/srv/a" normalize to the same folder. The list keeps one entry, although the
    // save and the emit still take place.
    EXPECT_EQ(loadAppSettings(rig.folder.ctx()).CustomPaths, std::vector<std::string>{"/srv/a"});
    EXPECT_EQ(rig.stateEmits() - emits, 1u);
    rig.app->stopTasks();
  }
  {
    // The file holds what the service accepted.
    Rig rig("panel");
    rig.folder.writeSettings(R"({"customPaths": ["/srv/refused", "/srv/b"]})");
    App& app = panelWithItems(rig);
    // The fake service leaves this root out but still reports success, so the saved list can
    // differ from the requested one without an error.
    rig.desktop->refusedRoot = "/srv/refused";
    EXPECT_TRUE(rig.shell.callBound("SetCustomDesktopPaths", R"([["/srv/b", "/srv/refused", "/srv/b/"]])").ok());
    // Three entries were sent. "/srv/b/" falls together with "/srv/b", the service drops
    // "/srv/refused", and one folder is left to save.
    EXPECT_EQ(loadAppSettings(rig.folder.ctx()).CustomPaths, std::vector<std::string>{"/srv/b"});
    // Removal matches the comparison key.
    EXPECT_TRUE(rig.shell.callBound("RemoveCustomDesktopPath", R"([" /srv//b/ "])").ok());
    // With the last folder gone, an empty list is saved. The blanks, the double slash and the
    // trailing slash in the request did not prevent the match.
    EXPECT_EQ(loadAppSettings(rig.folder.ctx()).CustomPaths, std::vector<std::string>{});
    app.stopTasks();
  }
  {
    // A service that fails takes nothing and nothing is saved.
    Rig rig("panel");
    rig.folder.writeSettings(R"({"customPaths": ["/srv/a"]})");
    App& app = panelWithItems(rig);
    // This is a failure of the whole call, unlike the single refused root above, so the add
    // returns before the settings are written.
    rig.desktop->rootsError = base::Error("watch /srv/b: permission denied");
    const std::string before = rig.folder.readSettings();
    rig.shell.setFolderAnswer(std::string("/srv/b"));
    EXPECT_EQ(errorOf(rig.shell.callBound("AddCustomDesktopPath")), "watch /srv/b: permission denied");
    // The file is compared as text, so any rewrite that changed it would be noticed, not just a
    // change to the folders.
    EXPECT_EQ(rig.folder.readSettings(), before);
    app.stopTasks();
  }
  {
    // Without the window shell there is no picker.
    Rig rig("panel");
    // The App is built but not made ready, so it has no context yet. The method is called
    // directly, because the bound surface belongs to the shell that is missing here.
    rig.build();
    auto added = UserActions(*rig.app).AddCustomDesktopPath();
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().text(), "application context is unavailable");
    rig.app->stopTasks();
  }
}

// The page cannot widen the listed paths: a folder the user never picked is
// refused, so a file inside it stays out of reach of the item actions.
TEST(UserActions, APageCannotAddAFolderToTheListedPaths) {
  // Real folders and a real service are used, so the refusals come from the actual listing and not
  // from a prepared snapshot.
  testing_support::TempDir home;
  const std::string desk = home.path() + "/Desktop", a = home.path() + "/a", b = home.path() + "/b";
  const std::string ssh = home.path() + "/.ssh", secret = ssh + "/id_test";
  for (const std::string& dir : {desk, a, b, ssh}) std::filesystem::create_directories(dir);
  // The file has to exist. Otherwise the refusal could be put down to a missing file, and the
  // later check that it is still there would mean nothing.
  std::ofstream(secret) << "key";
  // The operation takes one argument that is itself a list, so the paths are wrapped twice:
  // list({a}) gives an array that holds an array with one path.
  const auto list = [](std::initializer_list<std::string> paths) {
    base::json::Ordered inner = base::json::Ordered::array();
    for (const std::string& p : paths) inner.push_back(p);
    return base::json::encode(base::json::Ordered::array({inner}), -1);
  };
  Rig rig("panel");
  rig.folder.writeSettings(R"({"customPaths": )" + base::json::encode(base::json::Ordered::array({a, b}), -1) + "}");
  // Built from the saved folders passed in as roots, so the service starts with a and b.
  // Configuration, data and cache are also kept inside the temporary folder.
  rig.desktopFactory = [&](const std::vector<std::string>& roots) {
    desktop::ServiceOptions options = shellitems::linuxDesktopServiceOptions(base::fixedEnv({
        {"HOME", home.path()},
        {"XDG_DESKTOP_DIR", desk},
        {"XDG_CONFIG_HOME", home.path() + "/config"},
        {"XDG_DATA_HOME", home.path() + "/data"},
        {"XDG_CACHE_HOME", home.path() + "/cache"},
    }));
    // The recorder replaces the real file actions, which lets the test show that no open or reveal
    // was made along the way.
    options.fileActions = rig.fileActions;
    auto port = desktopItemsPort(desktop::NewService(std::move(options)));
    (void)port->SetCustomRoots(roots);
    return port;
  };
  rig.ready();
  const std::string deleteSecret = base::json::encode(base::json::Ordered::array({secret}), -1);
  const std::string notListed = "path is not a listed desktop item: " + base::quote(secret);
  // The first attempt sets the baseline: the file is out of reach before the page tries to add its
  // folder.
  EXPECT_EQ(errorOf(rig.shell.callBound("DeleteDesktopItem", deleteSecret)), notListed);

  const std::string before = rig.folder.readSettings();
  // The list mixes a saved folder with an unknown one. The error names the unknown one, and the
  // file stays as it was, so the saved b is not applied on its own either.
  EXPECT_EQ(errorOf(rig.shell.callBound("SetCustomDesktopPaths", list({b, ssh}))),
            "set custom desktop paths: " + base::quote(ssh) +
                " is not a saved folder; new folders are added through the folder picker");
  EXPECT_EQ(rig.folder.readSettings(), before);
  // The same delete is tried again, because a service that had taken the new root in spite of the
  // error would now list the file.
  EXPECT_EQ(errorOf(rig.shell.callBound("DeleteDesktopItem", deleteSecret)), notListed);
  EXPECT_TRUE(std::filesystem::exists(secret));
  EXPECT_TRUE(rig.fileActions->calls().empty());

  // Dropping and reordering the saved folders is the page's to do.
  EXPECT_TRUE(rig.shell.callBound("SetCustomDesktopPaths", list({b + "/", a})).ok());
  // The page sent b with a trailing slash. It was matched by key and saved in normalized form, in
  // the new order.
  EXPECT_EQ(loadAppSettings(rig.folder.ctx()).CustomPaths, (std::vector<std::string>{b, a}));
  EXPECT_TRUE(rig.shell.callBound("SetCustomDesktopPaths", list({a})).ok());
  // Sending only a drops b. From here on b counts as unknown, and bringing it back would take the
  // folder picker.
  EXPECT_EQ(loadAppSettings(rig.folder.ctx()).CustomPaths, std::vector<std::string>{a});
  rig.app->stopTasks();
}

}  // namespace
}  // namespace vellomar
