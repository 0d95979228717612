/*
 * Exercises opening, elevated opening, verb dispatch and the prompts shown to the user, mostly by
 * comparing ShellExecuteW-style error texts. Where a program is really launched, it is a recorder
 * script that writes its arguments beside itself, and the test polls for that output. Elevated
 * runs are captured as argument vectors through an injected spawn function, so no helper is
 * started for them. Tests that depend on installed applications run the action in a child process,
 * because GLib keeps the XDG folders it first reads for the life of a process. Such a child
 * answers by exit code or through a record file.
 */
#include <gio/gio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "platform/file_actions_fake.h"
#include "platform/file_actions_linux.h"
#include "platform/file_actions_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"

namespace vellomar::platform {
namespace {

using testing::waitForFile;
using testing::writeRecorderScript;
using testing::writeText;
using testing_support::TempDir;

// The domain decides as well as the code: G_SPAWN_ERROR_NOENT also speaks of a missing file, yet
// it yields 0 like the G_IO_ERROR values that have no mapping of their own. On a mismatch the
// number printed is the GLib code, not the expected one.
TEST(FileActions, ShellExecuteCodesComeFromGioErrors) {
  struct Row {
    std::uint32_t domain;
    int code;
    int want;
  };
  const Row rows[] = {
      {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, 2},
      {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, 5},
      {G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, 31},
      {G_IO_ERROR, G_IO_ERROR_FAILED, 0},
      {G_IO_ERROR, G_IO_ERROR_IS_DIRECTORY, 0},
      {G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(shellExecuteCode(r.domain, r.code), r.want) << r.code;
  EXPECT_EQ(shellExecuteError(31).text(), "ShellExecuteW failed with code 31");
}

// Dot segments collapse before the URI is built, and a name such as -rf becomes an absolute
// address, so a program that receives it cannot take it for an option. A literal percent sign is
// escaped (100% gives 100%25), while web addresses pass through unchanged, even with a space in
// them. Folder identifiers are accepted in upper or lower case hex, and so is the .desktop suffix.
TEST(FileActions, TargetsAreEscapedUrisAddressesPlacesAndApplications) {
  // The home folder has a space so that the row for the home place also proves escaping, whoever
  // runs the test.
  const base::EnvLookup env = base::fixedEnv({{"HOME", "/home/u ser"}});
  char* cwdRaw = ::getcwd(nullptr, 0);
  const std::string cwd(cwdRaw);
  std::free(cwdRaw);
  struct Row {
    std::string path;
    OpenTarget::Kind kind;
    std::string value;
  };
  const std::vector<Row> rows = {
      {"/tmp/a b/report 100%.txt", OpenTarget::Kind::Uri, "file:///tmp/a%20b/report%20100%25.txt"},
      {"/tmp/x/../-rf", OpenTarget::Kind::Uri, "file:///tmp/-rf"},
      {"-rf", OpenTarget::Kind::Uri, "file://" + cwd + "/-rf"},
      {"/tmp/caf\xc3\xa9", OpenTarget::Kind::Uri, "file:///tmp/caf%C3%A9"},
      {"https://example.com/a?b=c d", OpenTarget::Kind::Uri, "https://example.com/a?b=c d"},
      {"HTTP://example.com", OpenTarget::Kind::Uri, "HTTP://example.com"},
      {"::{645FF040-5081-101B-9F08-00AA002F954E}", OpenTarget::Kind::Uri, "trash:///"},
      {"::{20d04fe0-3aea-1069-a2d8-08002b30309d}", OpenTarget::Kind::Uri, "computer:///"},
      {"::{F02C1A0D-BE21-4350-88B0-7367FC96EF3C}", OpenTarget::Kind::Uri, "network:///"},
      {"::{59031a47-3f72-44a7-89c5-5595fe6b30ee}", OpenTarget::Kind::Uri, "file:///home/u%20ser"},
      {"shell:AppsFolder\\org.gnome.Calculator", OpenTarget::Kind::AppId, "org.gnome.Calculator"},
      {"/home/u/Desktop/Editor.DESKTOP", OpenTarget::Kind::Launcher, "/home/u/Desktop/Editor.DESKTOP"},
  };
  for (const Row& r : rows) {
    auto target = openTargetFor(r.path, env);
    ASSERT_TRUE(target.ok()) << r.path << ": " << target.error().text();
    EXPECT_EQ(target->kind, r.kind) << r.path;
    EXPECT_EQ(target->value, r.value) << r.path;
  }
  // A well-formed identifier that has no place here is unsupported (31), not missing (2).
  auto unknown = openTargetFor("::{5399E694-6CE5-4D6C-8FCE-1D8870FDCBA0}", env);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().text(), "ShellExecuteW failed with code 31");
  // A NUL, an empty or a blank path names nothing (not a file of the
  // working folder).
  for (const std::string& bad : {std::string("/tmp/a\0b", 8), std::string(), std::string("   "), std::string("\t")}) {
    // The explicit length 8 keeps the NUL in the first string: six characters, the NUL, then b.
    // Without it the literal would stop at /tmp/a, which is a usable path.
    auto target = openTargetFor(bad, env);
    ASSERT_FALSE(target.ok()) << base::quote(bad);
    EXPECT_EQ(target.error().text(), "ShellExecuteW failed with code 2");
  }
}

// The same launcher is opened twice with only its mode changed, so the refusal with code 5 can
// come from nothing but the missing execute bit.
TEST(FileActions, LauncherRunsOnlyWhenMarkedExecutable) {
  TempDir dir;
  const std::string script = writeRecorderScript(dir.path());
  const std::string launcher = dir.path() + "/Recorder.desktop";
  writeText(launcher, "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script + " launched\n", 0644);
  LinuxFileActions actions;
  base::Status refused = actions.OpenPath(launcher);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "ShellExecuteW failed with code 5");

  ASSERT_EQ(::chmod(launcher.c_str(), 0755), 0);
  base::Status st = actions.OpenPath(launcher);
  ASSERT_TRUE(st.ok()) << st.error().text();
  // The open may return before the script has written its output, hence the polling. One line
  // holding the word from Exec shows that the launcher's own arguments arrive.
  EXPECT_EQ(waitForFile(script + ".out"), "launched\n");
}

TEST(FileActions, MissingFileFailsWithTheNotFoundCode) {
  TempDir dir;
  LinuxFileActions actions;
  base::Status st = actions.OpenPath(dir.path() + "/missing.txt");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "ShellExecuteW failed with code 2");
}

// Captures elevated launches instead of running them: the spawn hook stores each argument vector
// and reports success. The hook holds a pointer to the fixture, so actions built from these
// options must not call it after the fixture is gone.
class AdminVectors : public ::testing::Test {
 protected:
  AdminVectors() {
    // The space in the second value shows that a variable stays one argument, with no shell
    // quoting added.
    options_.env = base::fixedEnv({{"DISPLAY", ":7"}, {"XAUTHORITY", "/run/x auth"}});
    // A program that exists, so that a check for the helper passes; a later test swaps in a path
    // with nothing behind it.
    options_.pkexecPath = "/bin/true";
    options_.spawn = [this](const std::vector<std::string>& argv) {
      spawned_.push_back(argv);
      return base::okStatus();
    };
  }
  TempDir dir_;
  LinuxFileActionsOptions options_;
  std::vector<std::vector<std::string>> spawned_;
};

// pkexec gives the program a reduced environment, so the display variables travel as arguments to
// env, after a -- that ends env's own options. A launcher and a plain executable must both take
// this route.
TEST_F(AdminVectors, ApplicationsRunThroughPkexecWithTheirDisplay) {
  const std::string launcher = dir_.path() + "/Editor.desktop";
  // The quotes hold the program's path together as one argument. %F stands for files and none are
  // given, so it drops out and --new is the last argument.
  writeText(launcher, "[Desktop Entry]\nType=Application\nName=Editor\nExec=\"/opt/my editor/bin\" --new %F\n");
  // Despite the leading dash in its name the tool is expected as a full path, so neither env nor
  // pkexec can read it as an option.
  const std::string tool = dir_.path() + "/-tool";
  writeText(tool, "#!/bin/sh\n", 0755);
  LinuxFileActions actions(options_);
  ASSERT_TRUE(actions.OpenPathAsAdmin(launcher).ok());
  // The mixed-case verb must lead to the same elevated route as the direct call above.
  ASSERT_TRUE(openPathWithVerb(actions, "RunAs", tool).ok());
  const std::vector<std::vector<std::string>> want = {
      {"/bin/true", "env", "--", "DISPLAY=:7", "XAUTHORITY=/run/x auth", "/opt/my editor/bin", "--new"},
      {"/bin/true", "env", "--", "DISPLAY=:7", "XAUTHORITY=/run/x auth", tool},
  };
  EXPECT_EQ(spawned_, want);
}

// Things that exist or have a known meaning but cannot be run as a program get 31, whereas a path
// with nothing behind it gets 2.
TEST_F(AdminVectors, AnythingButAnApplicationIsNotSupported) {
  const std::string doc = dir_.path() + "/notes.txt";
  writeText(doc, "x");
  const std::string link = dir_.path() + "/Site.desktop";
  writeText(link, "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com\n");
  // env reads each argument with an equals sign as a variable until it meets the program. It would
  // take /opt/a=b/prog for an assignment and never run it, so such a launcher has to be refused.
  const std::string odd = dir_.path() + "/Odd.desktop";
  writeText(odd, "[Desktop Entry]\nType=Application\nName=Odd\nExec=/opt/a=b/prog\n");
  LinuxFileActions actions(options_);
  for (const std::string& path : {doc, link, odd, dir_.path(), std::string("https://example.com"),
                                  std::string("::{645FF040-5081-101B-9F08-00AA002F954E}")}) {
    base::Status st = actions.OpenPathAsAdmin(path);
    ASSERT_FALSE(st.ok()) << path;
    EXPECT_EQ(st.error().text(), "ShellExecuteW failed with code 31") << path;
  }
  base::Status missing = actions.OpenPathAsAdmin(dir_.path() + "/gone");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "ShellExecuteW failed with code 2");

  // The helper is chosen at construction, so a second object is built. The tool is a proper
  // executable, which leaves the absent helper as the only reason for 31.
  options_.pkexecPath = dir_.path() + "/no-pkexec";
  LinuxFileActions withoutHelper(options_);
  const std::string tool = dir_.path() + "/tool";
  writeText(tool, "#!/bin/sh\n", 0755);
  base::Status st = withoutHelper.OpenPathAsAdmin(tool);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "ShellExecuteW failed with code 31");
  // Checked last so that it covers the refusals of both objects: none of them reached the spawn
  // hook.
  EXPECT_TRUE(spawned_.empty());
}

// The verb is matched without regard to case and picks which method of the object is called. The
// refused verb leaves no entry in the fake's record, so it is rejected before the object is
// touched.
TEST(FileActions, VerbsOtherThanOpenAndRunasAreRefused) {
  RecordingFileActions fake;
  ASSERT_TRUE(openPathWithVerb(fake, "OPEN", "/a").ok());
  ASSERT_TRUE(openPathWithVerb(fake, "runas", "/b").ok());
  base::Status st = openPathWithVerb(fake, "print", "/c");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "ShellExecuteW failed with code 31");
  const std::vector<RecordingFileActions::Call> want = {{"open", "/a"}, {"admin", "/b"}};
  EXPECT_EQ(fake.calls(), want);
}

// Opens argv[0] with a fresh GLib that reads the fixture folders.
VELLOMAR_CHILD_ROLE(open_with_defaults, args) {
  LinuxFileActions actions;
  base::Status st = actions.OpenPath(args.at(0));
  if (!st.ok()) {
    // The parent checks just the exit code, so the reason goes to stderr, where it helps explain a
    // failed run.
    std::fprintf(stderr, "%s\n", st.error().text().c_str());
    return 1;
  }
  return 0;
}

TEST(FileActions, DefaultApplicationReceivesTheOpenedPath) {
  TempDir home;
  const std::string data = home.path() + "/data";
  const std::string config = home.path() + "/config";
  ASSERT_TRUE(base::mkdirAll(data + "/applications").ok());
  ASSERT_TRUE(base::mkdirAll(config).ok());
  const std::string script = writeRecorderScript(home.path());
  writeText(data + "/applications/vellomar-recorder.desktop",
            "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script + " %f\nMimeType=text/plain;\n");
  writeText(config + "/mimeapps.list", "[Default Applications]\ntext/plain=vellomar-recorder.desktop\n");
  // The space and the %1 show that the path is neither split nor expanded a second time. Split at
  // its spaces it would reach the recorder as three arguments and give three lines instead of one.
  const std::string doc = home.path() + "/a b %1.txt";
  writeText(doc, "plain text\n");

  testing_support::Child child = testing_support::spawnSelf(
      "open_with_defaults", {doc}, {{"HOME", home.path()}, {"XDG_DATA_HOME", data}, {"XDG_CONFIG_HOME", config}});
  // Asserted before the output is polled, so a failed open ends the test at once instead of
  // waiting out the deadline.
  ASSERT_EQ(child.wait(), 0);
  EXPECT_EQ(waitForFile(script + ".out"), doc + "\n");
}

// ---- what the user is shown ------------------------------------------------

// Runs one file action with recording prompts in a fresh GLib that reads
// the fixture folders: argv "open"|"reveal", the path, the chooser's
// answer ("-": cancel), the file the prompts' record and the result go to.
VELLOMAR_CHILD_ROLE(file_action_prompts, args) {
  auto prompts = std::make_shared<RecordingFileActionPrompts>();
  // Left unset, the answer means that the chooser was cancelled.
  if (args.at(2) != "-") prompts->answer = args.at(2);
  LinuxFileActionsOptions options;
  options.prompts = prompts;
  LinuxFileActions actions(options);
  const base::Status st = args.at(0) == "reveal" ? actions.RevealPath(args.at(1)) : actions.OpenPath(args.at(1));
  std::string out;
  // The prompts come first, in the order shown, and the action's result is the last line.
  for (const std::string& line : prompts->shown()) out += line + "\n";
  out += st.ok() ? "ok\n" : st.error().text() + "\n";
  // The exit code tells only whether the record was written. A failed action still exits with 0,
  // which lets the parent expect 0 even where it wants an error.
  return base::writeFileAtomic(args.at(3), out, 0644).ok() ? 0 : 1;
}

// Neither application declares a MimeType, so neither becomes a handler by itself and the
// chooser's answer is what brings them in. The second one names a program that is never created.
class FileActionPromptsTest : public ::testing::Test {
 protected:
  FileActionPromptsTest() {
    (void)base::mkdirAll(data_ + "/applications");
    (void)base::mkdirAll(config_);
    (void)base::mkdirAll(home_.path() + "/system");
    script_ = writeRecorderScript(home_.path());
    writeText(data_ + "/applications/vellomar-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script_ + " %f\n");
    writeText(data_ + "/applications/vellomar-gone.desktop",
              "[Desktop Entry]\nType=Application\nName=Gone\nExec=" + home_.path() + "/gone %f\n");
  }
  // What the child showed, then its result.
  std::string run(const std::string& op, const std::string& path, const std::string& answer) {
    // An earlier run's record is removed first; otherwise a child that failed to write would leave
    // the old result to be read as the new one.
    const std::string record = home_.path() + "/record.txt";
    (void)::unlink(record.c_str());
    // The system data folder is empty, so applications installed on the machine stay out of sight,
    // and the bus address points at a socket that does not exist, so no file manager can answer.
    // Both keep the record the same on different machines.
    testing_support::Child child = testing_support::spawnSelf(
        "file_action_prompts", {op, path, answer, record},
        {{"HOME", home_.path()},
         {"XDG_DATA_HOME", data_},
         {"XDG_CONFIG_HOME", config_},
         {"XDG_DATA_DIRS", home_.path() + "/system"},
         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home_.path() + "/no-bus"}});
    // An ASSERT macro returns without a value and so cannot be used in a function that returns a
    // string. The fallback text below makes a lost record visible in the caller's comparison.
    EXPECT_EQ(child.wait(), 0);
    return base::readFile(record).valueOr("<no record>");
  }

  // Must stay ahead of the two folders below: members are initialised in declaration order and
  // their initialisers read this path.
  TempDir home_;
  std::string data_ = home_.path() + "/data";
  std::string config_ = home_.path() + "/config";
  std::string script_;
};

TEST_F(FileActionPromptsTest, AFileNoApplicationHandlesOffersTheChooserWhoseChoiceOpensIt) {
  const std::string blob = home_.path() + "/blob.bin";
  // The length is needed because the first byte is NUL; without it the string, and so the file,
  // would be empty.
  writeText(blob, std::string("\x00\x01\x02\x03", 4));
  EXPECT_EQ(run("open", blob, "vellomar-recorder.desktop"), "choose application/octet-stream " + blob + "\nok\n");
  EXPECT_EQ(waitForFile(script_ + ".out"), blob + "\n");
  // The choice was for this open only.
  EXPECT_FALSE(base::readFile(config_ + "/mimeapps.list").ok());

  // Cancelled: nothing opens, nothing more is shown.
  EXPECT_EQ(run("open", blob, "-"),
            "choose application/octet-stream " + blob + "\nShellExecuteW failed with code 31\n");
  // A choice whose program is gone: the failure is shown.
  const std::string shown = run("open", blob, "vellomar-gone.desktop");
  // Keeps the first two lines and drops the result line. The inner find gives the first newline
  // and the outer one the second: for A, B and C on a line each they sit at 1 and 3, so four
  // characters remain.
  EXPECT_EQ(shown.substr(0, shown.find('\n', shown.find('\n') + 1) + 1),
            "choose application/octet-stream " + blob + "\nfailure open not-started " + blob + "\n");
}

TEST_F(FileActionPromptsTest, AFailedRevealIsShown) {
  const std::string file = home_.path() + "/notes.txt";
  writeText(file, "notes\n");
  // No file manager on the bus and no application for folders.
  const std::string shown = run("reveal", file, "-");
  // The prompt names the file itself, not its folder, and there is exactly one failure line. No
  // chooser line appears, so the answer passed in plays no part.
  EXPECT_EQ(shown, "failure reveal no-application " + file + "\nopen explorer: ShellExecuteW failed with code 31\n");
}

// The prompts object lives through all three opens and its record grows, so the second comparison
// lists both failures and the final count is still 2.
TEST(FileActions, ALauncherWhoseProgramIsMissingIsShownAsNotStarted) {
  TempDir dir;
  auto prompts = std::make_shared<RecordingFileActionPrompts>();
  LinuxFileActionsOptions options;
  options.prompts = prompts;
  LinuxFileActions actions(options);
  const std::string launcher = dir.path() + "/Gone.desktop";
  // The execute bit is set so that the launcher passes that check and fails over its missing
  // program instead.
  writeText(launcher, "[Desktop Entry]\nType=Application\nName=Gone\nExec=" + dir.path() + "/missing-program\n", 0755);
  const base::Status st = actions.OpenPath(launcher);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "ShellExecuteW failed with code 31");
  EXPECT_EQ(prompts->shown(), std::vector<std::string>{"failure launch not-started " + launcher});

  // A missing file is shown as not found; an item that opens shows nothing.
  EXPECT_FALSE(actions.OpenPath(dir.path() + "/missing.txt").ok());
  EXPECT_EQ(prompts->shown(), (std::vector<std::string>{"failure launch not-started " + launcher,
                                                        "failure open not-found " + dir.path() + "/missing.txt"}));
  const std::string script = writeRecorderScript(dir.path());
  const std::string good = dir.path() + "/Good.desktop";
  writeText(good, "[Desktop Entry]\nType=Application\nName=Good\nExec=" + script + " ran\n", 0755);
  ASSERT_TRUE(actions.OpenPath(good).ok());
  EXPECT_EQ(waitForFile(script + ".out"), "ran\n");
  EXPECT_EQ(prompts->shown().size(), 2u);
}

}  // namespace
}  // namespace vellomar::platform
