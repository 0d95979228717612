// The desktop icon layer: hide, show, toggle and restore through the state
// file and through a known desktop's own setting, and the start after a
// crash that left the icons hidden.
#include <signal.h>

#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "app/app_desktop_icons.h"
#include "app/app_test_support.h"
#include "base/files.h"
#include "base/text.h"
#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"

namespace vellomar {
namespace {

using app_testing::Rig;

// The folder variables point below the test's temporary root, so that a run neither reads nor
// changes the real settings of whoever starts it. PATH names the system folders because some tests
// run installed tools.
std::map<std::string, std::string> folderVars(const std::string& root) {
  return {{"HOME", root},
          {"XDG_CONFIG_HOME", root + "/config"},
          {"XDG_CACHE_HOME", root + "/cache"},
          {"XDG_RUNTIME_DIR", root + "/run"},
          {"PATH", "/usr/local/bin:/usr/bin:/bin"}};
}

std::string stateFile(const std::string& root) {
  auto text = base::readFile(root + "/config/Vellomar/desktop-icons.json");
  // A file that cannot be read gives a text that is not JSON, so a comparison fails with a
  // readable message.
  return text ? text.value() : "<none>";
}

// A desktop tool that keeps one value; reads fail while `installed` is off
// (the schema or the tool is missing).
struct FakeDesktopTool {
  std::mutex mu;
  std::string value;
  bool installed = true;
  // When set, a write returns this text as its error and leaves value alone, while reads go on
  // working.
  std::optional<std::string> failWrites;
  // The command lines with their words joined by blanks, refused ones included, since each is
  // noted before the tool decides its answer.
  std::vector<std::string> calls;

  // The returned function points back at this object, so the tool has to outlive the controller
  // that uses it; the tests declare it first.
  CommandRunner runner() {
    return [this](const std::vector<std::string>& argv) -> base::Result<std::string> {
      std::lock_guard<std::mutex> lock(mu);
      calls.push_back(base::join(argv, " "));
      if (!installed) return base::Error(argv[0] + " exited with status 1: No such schema");
      // Tells a write from a read by its form: either "gsettings set", or "-s" as the word before
      // the last, as in "-t int -s 0". In both the new value comes last. The index needs commands
      // of at least two words.
      const bool write = (argv[0] == "gsettings" && argv[1] == "set") || argv[argv.size() - 2] == "-s";
      // Command-line tools end their output with a newline, so the code that reads the value has
      // to cope with it.
      if (!write) return value + "\n";
      if (failWrites) return base::Error(*failWrites);
      value = argv.back();
      return std::string();
    };
  }
};

TEST(DesktopIconsLayer, StateFileHideShowToggleAndRestore) {
  testing_support::TempDir dir;
  // These variables name no desktop, so the state file alone decides here.
  StateFileDesktopIcons icons(base::fixedEnv(folderVars(dir.path())));
  EXPECT_FALSE(icons.hidden().value());  // nothing recorded yet

  ASSERT_TRUE(icons.hide().ok());
  EXPECT_TRUE(icons.hidden().value());
  EXPECT_TRUE(icons.hiddenByProgram().value());
  ASSERT_TRUE(icons.hide().ok());  // again: succeeds, the note stays
  EXPECT_TRUE(icons.hiddenByProgram().value());

  // A show (the "restore" command is one) clears the note.
  ASSERT_TRUE(icons.show().ok());
  EXPECT_FALSE(icons.hidden().value());
  EXPECT_FALSE(icons.hiddenByProgram().value());
  // Comparing the whole text also proves that the note is gone from the file, not merely set to
  // another value.
  EXPECT_EQ(stateFile(dir.path()), "{\"hidden\":false}");

  // Toggle answers the new visibility.
  EXPECT_FALSE(icons.toggle().value());
  // The answers of toggle() and hidden() have opposite senses: false from the first toggle means
  // hidden, true from the second means shown again.
  EXPECT_TRUE(icons.hidden().value());
  EXPECT_TRUE(icons.toggle().value());
  EXPECT_FALSE(icons.hidden().value());
}

TEST(DesktopIconsLayer, IconsTheUserHidHaveNoNote) {
  testing_support::TempDir dir;
  StateFileDesktopIcons icons(base::fixedEnv(folderVars(dir.path())));
  ASSERT_TRUE(base::mkdirAll(dir.path() + "/config/Vellomar").ok());
  ASSERT_TRUE(base::writeFileAtomic(dir.path() + "/config/Vellomar/desktop-icons.json", "{\"hidden\":true}", 0644).ok());
  // Succeeding must not claim the icons: with a note, a later run would take them for its own and
  // show them at shutdown against the user's choice.
  ASSERT_TRUE(icons.hide().ok());  // already hidden: not ours
  EXPECT_TRUE(icons.hidden().value());
  EXPECT_FALSE(icons.hiddenByProgram().value());
}

TEST(DesktopIconsLayer, BrokenStateFileIsAnError) {
  testing_support::TempDir dir;
  StateFileDesktopIcons icons(base::fixedEnv(folderVars(dir.path())));
  ASSERT_TRUE(base::mkdirAll(dir.path() + "/config/Vellomar").ok());
  // The JSON breaks off after the colon, so the file exists but cannot be parsed.
  ASSERT_TRUE(base::writeFileAtomic(dir.path() + "/config/Vellomar/desktop-icons.json", "{\"hidden\":", 0644).ok());
  auto hidden = icons.hidden();
  ASSERT_FALSE(hidden.ok());
  EXPECT_TRUE(base::startsWith(hidden.error().text(), "read desktop icon state: ")) << hidden.error().text();
  // An unreadable state stops hide() too, since it could not tell whether the icons were already
  // hidden by the user.
  EXPECT_FALSE(icons.hide().ok());
}

TEST(DesktopIconsLayer, KnownDesktops) {
  // The variable is a list separated by colons, matched without regard to case: "KDE:xfce" passes
  // over the first name and finds the second, and "ubuntu:MATE" gives mate. GNOME and an empty
  // text have no setting.
  struct Case {
    std::string current;
    std::string desktop;  // empty: none
  } cases[] = {
      {"XFCE", "xfce"},          {"ubuntu:MATE", "mate"}, {"X-Cinnamon", "cinnamon"},
      {"GNOME", ""},             {"", ""},                {"KDE:xfce", "xfce"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    auto setting = knownDesktopIconSetting(base::fixedEnv({{"XDG_CURRENT_DESKTOP", c.current}}));
    EXPECT_EQ(setting ? setting->desktop : "", c.desktop);
  }
}

TEST(DesktopIconsLayer, XfcePutsBackTheStyleItFound) {
  testing_support::TempDir dir;
  auto vars = folderVars(dir.path());
  vars["XDG_CURRENT_DESKTOP"] = "XFCE";
  FakeDesktopTool tool;
  tool.value = "1";  // icons of minimized windows
  StateFileDesktopIcons icons(base::fixedEnv(vars), tool.runner());

  // Style 1 counts as visible although it differs from the usual 2.
  EXPECT_FALSE(icons.hidden().value());
  ASSERT_TRUE(icons.hide().ok());
  EXPECT_EQ(tool.value, "0");
  // As the last call on record, this also shows that hide() runs no command after its write. With
  // -n and a type, xfconf-query creates the property if it is not there yet.
  EXPECT_EQ(tool.calls.back(), "xfconf-query -c xfce4-desktop -p /desktop-icons/style -n -t int -s 0");
  EXPECT_TRUE(icons.hidden().value());

  ASSERT_TRUE(icons.show().ok());
  EXPECT_EQ(tool.value, "1");  // not a fixed 2
  EXPECT_FALSE(icons.hiddenByProgram().value());

  // Without a noted value the desktop's usual style comes back.
  tool.value = "0";
  // The earlier show used up the noted 1, so there is nothing to put back and the style becomes 2.
  ASSERT_TRUE(icons.show().ok());
  EXPECT_EQ(tool.value, "2");
}

TEST(DesktopIconsLayer, DesktopSettingFailuresAndAbsence) {
  testing_support::TempDir dir;
  auto vars = folderVars(dir.path());
  vars["XDG_CURRENT_DESKTOP"] = "MATE";
  FakeDesktopTool tool;
  tool.value = "true";
  StateFileDesktopIcons icons(base::fixedEnv(vars), tool.runner());

  // A refused write leaves the desktop and the file as they were.
  tool.failWrites = "gsettings exited with status 1: not writable";
  auto refused = icons.hide();
  ASSERT_FALSE(refused.ok());
  // The controller puts the action and the desktop in front of the tool's own message.
  EXPECT_EQ(refused.error().text(), "set mate desktop icons: gsettings exited with status 1: not writable");
  EXPECT_EQ(tool.value, "true");
  // A failed write must leave no note, or the program would count visible icons as hidden by
  // itself.
  EXPECT_FALSE(icons.hiddenByProgram().value());

  // Without the schema the state file alone is in charge.
  tool.failWrites.reset();
  tool.installed = false;
  // Now even reads fail, and hide() takes that as a desktop without the setting and succeeds,
  // whereas the refused write above was passed on as an error.
  ASSERT_TRUE(icons.hide().ok());
  EXPECT_TRUE(icons.hidden().value());
  ASSERT_TRUE(icons.show().ok());
  EXPECT_FALSE(icons.hidden().value());
}

// The real gsettings tool over a schema of our own and the keyfile
// backend, as a MATE session would use it.
TEST(DesktopIconsLayer, MateThroughGsettings) {
  if (!std::filesystem::exists("/usr/bin/gsettings") || !std::filesystem::exists("/usr/bin/glib-compile-schemas")) {
    GTEST_SKIP() << "gsettings not installed";
  }
  testing_support::TempDir dir;
  const std::string schemas = dir.path() + "/schemas";
  ASSERT_TRUE(base::mkdirAll(schemas).ok());
  ASSERT_TRUE(base::writeFileAtomic(schemas + "/org.mate.background.gschema.xml",
                                    "<schemalist><schema id=\"org.mate.background\" "
                                    "path=\"/org/mate/desktop/background/\"><key name=\"show-desktop-icons\" "
                                    "type=\"b\"><default>true</default></key></schema></schemalist>",
                                    0644)
                  .ok());
  // gsettings does not read the XML itself; the schema has to be compiled in this folder before
  // GSETTINGS_SCHEMA_DIR is of use.
  ASSERT_TRUE(programRunner(base::fixedEnv(folderVars(dir.path())))({"glib-compile-schemas", schemas}).ok());
  auto vars = folderVars(dir.path());
  vars["XDG_CURRENT_DESKTOP"] = "MATE";
  // This backend keeps its values in a file below XDG_CONFIG_HOME, here the temporary folder, so
  // the settings of a running session stay untouched.
  vars["GSETTINGS_BACKEND"] = "keyfile";
  vars["GSETTINGS_SCHEMA_DIR"] = schemas;
  const base::EnvLookup env = base::fixedEnv(vars);
  const auto read = [&] {
    auto out = programRunner(env)({"gsettings", "get", "org.mate.background", "show-desktop-icons"});
    // An error comes back as text in angle brackets, so that the comparison fails and shows the
    // reason.
    return out ? base::trim(out.value()) : "<" + out.error().text() + ">";
  };
  // With no runner passed in, the controller starts the real programs.
  StateFileDesktopIcons icons(env);
  ASSERT_TRUE(icons.hide().ok());
  EXPECT_EQ(read(), "false");
  EXPECT_TRUE(icons.hidden().value());
  ASSERT_TRUE(icons.show().ok());
  EXPECT_EQ(read(), "true");
  EXPECT_FALSE(icons.hidden().value());
}

TEST(DesktopIconsLayer, ProgramRunnerReportsFailures) {
  const CommandRunner run = programRunner(base::fixedEnv({{"PATH", "/usr/bin:/bin"}}));
  EXPECT_EQ(run({"echo", "a b", ";", "$HOME"}).value(), "a b ; $HOME\n");  // no shell in between
  // Two failures with different texts: a tool that is not in PATH, and one that runs but ends with
  // a nonzero status.
  auto missing = run({"vellomar-no-such-tool"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "vellomar-no-such-tool: executable file not found in $PATH");
  auto failed = run({"false"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "false exited with status 1");
}

// ---- the shell's start after a crash ------------------------------------------------

// Hides the icons the way the shell does at start, then dies without any
// clean-up.
VELLOMAR_CHILD_ROLE(desktop_icons_hide_then_die, args) {
  (void)args;
  // The parent passes its test folders through the child's environment, so the process environment
  // is the right one here.
  auto icons = NewDesktopIconsController(base::processEnv());
  // SIGKILL cannot be caught, so after this the state file stays just as hide() left it. The
  // return values 2 and 3 let the parent tell a failed hide or a raise that came back from the
  // intended death.
  if (!icons->hide().ok()) return 2;
  ::raise(SIGKILL);
  return 3;
}

struct StartCase {
  const char* name;
  bool userHidHide;   // the icons were hidden by the user before the run
  bool crashedRun;    // a run hid them and was killed
  bool keep;          // VELLOMAR_KEEP_DESKTOP_ICONS
  bool hiddenAtStart;
  bool hiddenAfterShutdown;
};

TEST(DesktopIconsMultiproc, ShellStartAfterACrash) {
  // What shutdown does depends on the note. In the first case the killed run left one, so the next
  // run knows that the icons are its own to show again. In the third the file said hidden before
  // that run, so no note was made and they stay hidden.
  const StartCase cases[] = {
      {"visible baseline, killed run: shown at shutdown", false, true, false, true, false},
      {"hidden by the user: still hidden", true, false, false, true, true},
      {"hidden by the user, then a killed run: still hidden", true, true, false, true, true},
      {"keep: shown at start, never hidden", false, true, true, false, false},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig("shell");
    rig.keepDesktopIcons = c.keep;
    // Each case asks for hidden icons, so the last one shows that keeping them wins over the
    // setting.
    rig.folder.writeSettings("{\"hideDesktopIcons\": true}");
    if (c.userHidHide) {
      // Has to be written before the child starts, so that the child finds the icons already
      // hidden.
      ASSERT_TRUE(base::writeFileAtomic(rig.folder.configDir() + "/desktop-icons.json", "{\"hidden\":true}", 0644).ok());
    }
    if (c.crashedRun) {
      auto vars = rig.folder.vars();
      // An empty value matches no known desktop, so the child cannot change the setting of the
      // session the tests run in.
      vars["XDG_CURRENT_DESKTOP"] = "";  // the state file alone
      testing_support::Child child = testing_support::spawnSelf("desktop_icons_hide_then_die", {}, vars);
      // A child ended by a signal reports 128 plus the signal's number, which is 137 for SIGKILL,
      // number 9.
      ASSERT_EQ(child.wait(), 128 + SIGKILL);
    }
    // Built only now, so that the App starts from the files the user and the killed run left
    // behind.
    App& app = rig.build();
    rig.shell.load({});
    app.Startup(rig.shell);
    EXPECT_EQ(app.desktopIcons().hidden().value(), c.hiddenAtStart);
    app.Shutdown(rig.shell);
    EXPECT_EQ(app.desktopIcons().hidden().value(), c.hiddenAfterShutdown);
    app.stopTasks();
  }
}

TEST(DesktopIconsLayer, ToggleFromThePageRecordsTheChoice) {
  Rig rig("shell");
  rig.folder.writeSettings("{\"hideDesktopIcons\": false}");
  App& app = rig.build();
  windowshell::ShellOptions options;
  // The call goes through the real bindings, so the argument check and the encoded reply are
  // tested along with the toggle.
  options.bindings = app.bindings();
  rig.shell.load(std::move(options));

  auto hidden = rig.shell.callBound("ToggleDesktopIcons");
  ASSERT_TRUE(hidden.ok()) << hidden.error().text();
  EXPECT_NE(hidden.value().find("\"desktopIconsHidden\":true"), std::string::npos);
  EXPECT_TRUE(app.desktopIcons().hidden().value());
  // This flag follows the toggle: set while the icons are hidden, cleared once they are shown
  // again.
  EXPECT_TRUE(app.readState([](const AppStateFields& f) { return f.restoreDesktopIcons; }));
  // The settings file has a blank after the colon and the encoded reply has none, hence the two
  // spellings searched for.
  EXPECT_NE(rig.folder.readSettings().find("\"hideDesktopIcons\": true"), std::string::npos) << rig.folder.readSettings();

  ASSERT_TRUE(rig.shell.callBound("ToggleDesktopIcons").ok());
  EXPECT_FALSE(app.desktopIcons().hidden().value());
  EXPECT_FALSE(app.readState([](const AppStateFields& f) { return f.restoreDesktopIcons; }));
  EXPECT_NE(rig.folder.readSettings().find("\"hideDesktopIcons\": false"), std::string::npos);
  app.stopTasks();
}

}  // namespace
}  // namespace vellomar
