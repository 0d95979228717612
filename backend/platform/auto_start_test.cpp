/*
 * Exercises the autostart entry on a real file system inside a temporary folder, checking both the
 * exact bytes written and how entries are read back. The fixture points the configuration folder
 * at that temporary folder, and the tests reach the same file either through autoStart_ or
 * directly through entryPath(). GLib serves as an independent reader, to show that the escaping of
 * awkward paths comes out as the original path.
 */
#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "platform/auto_start.h"
#include "tests/support/tempdir.h"

namespace vellomar::platform {
namespace {

using testing_support::TempDir;

class AutoStartTest : public ::testing::Test {
 protected:
  // Lower case although the tests pass "Vellomar", since the file name is the lowered value name.
  std::string entryPath() const { return dir_.path() + "/config/autostart/vellomar.desktop"; }
  // Must stay declared before autoStart_, whose initializer calls dir_.path(); members are built
  // in declaration order.
  TempDir dir_;
  XdgAutoStart autoStart_{base::fixedEnv({{"HOME", dir_.path()}, {"XDG_CONFIG_HOME", dir_.path() + "/config"}})};
};

TEST_F(AutoStartTest, OnWritesTheEntryAndOffRemovesIt) {
  auto before = autoStart_.IsAutoStartEnabled("Vellomar");
  ASSERT_TRUE(before.ok()) << before.error().text();
  EXPECT_FALSE(*before);

  ASSERT_TRUE(autoStart_.SetAutoStartEnabled("Vellomar", "/opt/vellomar/vellomar", true).ok());
  EXPECT_EQ(base::readFile(entryPath()).valueOr(""),
            "[Desktop Entry]\nType=Application\nName=Vellomar\nExec=\"/opt/vellomar/vellomar\"\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  struct stat st {};
  ASSERT_EQ(::stat(entryPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(autoStart_.IsAutoStartEnabled("Vellomar").valueOr(false));

  // The first call removes the entry and the second finds none, which must also succeed. The empty
  // path is fine because turning off does not use it.
  ASSERT_TRUE(autoStart_.SetAutoStartEnabled("Vellomar", "", false).ok());
  ASSERT_TRUE(autoStart_.SetAutoStartEnabled("Vellomar", "", false).ok());
  EXPECT_NE(::access(entryPath().c_str(), F_OK), 0);
  auto after = autoStart_.IsAutoStartEnabled("Vellomar");
  ASSERT_TRUE(after.ok()) << after.error().text();
  EXPECT_FALSE(*after);
}

TEST_F(AutoStartTest, EntriesThatDoNotRunReadOff) {
  ASSERT_TRUE(base::mkdirAll(dir_.path() + "/config/autostart").ok());
  const std::string head = "[Desktop Entry]\nType=Application\nName=Vellomar\n";
  struct Row {
    std::string text;
    bool on;
  };
  // Each row replaces the same file. The third row's text holds a backslash and an s, which
  // unescapes to a space and so reads as blank; the fourth has no Exec at all.
  const Row rows[] = {
      {head + "Exec=/opt/v\n", true},
      {head + "Exec=  \n", false},
      {head + "Exec=\\s\n", false},
      {head, false},
      {head + "Exec=/opt/v\nHidden=true\n", false},
      {head + "Exec=/opt/v\nX-GNOME-Autostart-enabled=false\n", false},
      {head + "Exec=/opt/v\nHidden=false\n", true},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(base::writeFileAtomic(entryPath(), r.text, 0644).ok());
    auto on = autoStart_.IsAutoStartEnabled("Vellomar");
    ASSERT_TRUE(on.ok()) << r.text;
    EXPECT_EQ(*on, r.on) << r.text;
  }
  // Text without the group is reported as an error, unlike a missing file, which reads as off.
  ASSERT_TRUE(base::writeFileAtomic(entryPath(), "not a key file", 0644).ok());
  auto garbage = autoStart_.IsAutoStartEnabled("Vellomar");
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().text(), "read run registry value: the entry has no [Desktop Entry] group");
}

TEST_F(AutoStartTest, AwkwardPathsSurviveTheEntryAndGlibsParse) {
  // GLib loads an entry only when its program exists.
  const std::vector<std::string> paths = {
      dir_.path() + "/au to/we$ird\"q\\x`b/prog.sh",
      dir_.path() + "/Vellomar $HOME \"it's\"/vellomar",
      dir_.path() + "/plain",
  };
  for (const std::string& path : paths) {
    ASSERT_TRUE(base::mkdirAll(base::dirName(path)).ok());
    // The mode matters: GLib looks for an executable program, so a plain 0644 file would make the
    // load below return null.
    ASSERT_TRUE(base::writeFileAtomic(path, "#!/bin/sh\n", 0755).ok());
    ASSERT_TRUE(autoStart_.SetAutoStartEnabled("Vellomar", path, true).ok()) << path;
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entryPath().c_str());
    ASSERT_NE(info, nullptr) << path;
    gchar** argv = nullptr;
    gint argc = 0;
    // Loading the entry has already undone the doubled backslashes; this shell-style parse undoes
    // the quotes and the remaining escapes. A single argument shows that the spaces in the path
    // did not split it.
    ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), &argc, &argv, nullptr)) << path;
    ASSERT_EQ(argc, 1) << path;
    EXPECT_EQ(std::string(argv[0]), path);
    g_strfreev(argv);
    g_object_unref(info);
  }
  // Pins the raw form: in the file '$' reads \\$, the quote reads \\" and the one backslash has
  // become four.
  EXPECT_EQ(desktopExecForPath("/opt/au to/we$ird\"q\\x`b/prog.sh").valueOr(""),
            "\"/opt/au to/we\\\\$ird\\\\\"q\\\\\\\\x\\\\`b/prog.sh\"");
}

TEST_F(AutoStartTest, PathsAnEntryCannotHoldAreRefused) {
  // One path for each kind of refusal: a percent sign and a control character.
  for (const std::string path : {"/opt/100%/v", "/opt/a\nb/v"}) {
    base::Status st = autoStart_.SetAutoStartEnabled("Vellomar", path, true);
    ASSERT_FALSE(st.ok()) << path;
    EXPECT_EQ(st.error().text(),
              "write run registry value: the executable path cannot be written into an autostart entry");
  }
  // The refusals came before the write, so no entry was left behind.
  EXPECT_NE(::access(entryPath().c_str(), F_OK), 0);
}

TEST_F(AutoStartTest, AnUnreadableFolderIsAnError) {
  // Root bypasses permission bits, so the expected failure would not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  ASSERT_TRUE(base::mkdirAll(dir_.path() + "/config/autostart").ok());
  ASSERT_TRUE(autoStart_.SetAutoStartEnabled("Vellomar", "/opt/v", true).ok());
  // With mode 0 the folder itself can still be examined through its parent, but no file in it can
  // be opened. The error therefore comes from reading the entry, not from the folder check.
  ASSERT_EQ(::chmod((dir_.path() + "/config/autostart").c_str(), 0), 0);
  auto on = autoStart_.IsAutoStartEnabled("Vellomar");
  // Restored ahead of the checks, because a failed ASSERT returns at once and would leave the
  // folder at mode 0.
  ASSERT_EQ(::chmod((dir_.path() + "/config/autostart").c_str(), 0755), 0);
  ASSERT_FALSE(on.ok());
  EXPECT_TRUE(base::startsWith(on.error().text(), "read run registry value: open ")) << on.error().text();
  EXPECT_TRUE(on.error().hasErrno(EACCES));
}

}  // namespace
}  // namespace vellomar::platform
