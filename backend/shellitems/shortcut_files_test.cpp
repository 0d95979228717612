/*
 * Checks shortcut reading at two levels: through resolveShortcutFile with real files, and by
 * handing text to the .url and .desktop parsers. The file tests use a temporary folder or stored
 * links, and cover name matching, path trimming and wrapped errors. The parser tests need no disk
 * and take their locales from a fixed environment, so the machine's own language does not matter.
 */
#include "shellitems/shortcut_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "xdg/desktop_entry.h"
#include "shellitems/test_shell_link_writer.h"
#include "tests/support/tempdir.h"

namespace vellomar::shellitems {
namespace {

using desktop::ShortcutMetadata;
using testing_support::TempDir;

// ASSERT_TRUE returns from this helper only; a test that calls it runs on, though it is marked as
// failed.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

TEST(ShortcutFiles, ReadsLinksFromDiskInAnyLetterCase) {
  TempDir dir;
  testing::LinkSpec spec;
  spec.localBasePath = "C:\\Tools\\tool.exe";
  spec.arguments = "-v";
  // The upper-case ending and the spaces added at the call test both kinds of tolerance, while the
  // name on disk keeps its case.
  const std::string path = dir.path() + "/Tool.LNK";
  writeFile(path, testing::buildShellLink(spec));
  auto got = resolveShortcutFile("  " + path + " ", {});
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(got->TargetPath, "C:\\Tools\\tool.exe");
  EXPECT_EQ(got->Arguments, "-v");
}

// The stored bytes do not follow the writer, so a format change made alike in writer and reader
// still shows up here.
TEST(ShortcutFiles, CommittedLinkFixtures) {
  // Small links made by the test writer and committed; they also seed the fuzzer.
  const std::string dir = std::string(VELLOMAR_SHELLITEMS_TESTDATA) + "/lnk/";
  struct Case {
    const char* file;
    ShortcutMetadata want;
  } cases[] = {
      {"unicode-full.lnk",
       {"C:\\Program Files\\Vellomar\\app.exe", "--start", "C:\\Program Files\\Vellomar", "C:\\icons\\app.ico,2",
        "Start Vellomar"}},
      {"ansi.lnk", {"C:\\Spiele\\Schön.exe", "/q", "", "", "Café"}},
      {"environment-only.lnk",
       {"%ProgramFiles%\\Tool\\tool.exe", "", "", "%SystemRoot%\\system32\\shell32.dll,-3", ""}},
      {"unicode-linkinfo-suffix.lnk", {"C:\\Data\\report.docx", "", "C:\\Data", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto got = resolveShortcutFile(dir + c.file, {});
    ASSERT_TRUE(got.ok()) << got.error().text();
    // Compares the whole record, so a field filled by mistake fails as well.
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ShortcutFiles, FailuresNameTheCallAndThePath) {
  TempDir dir;
  // The pipe and the folder end in .lnk to get past the name check, so it is the file reader that
  // refuses them.
  const std::string fifo = dir.path() + "/pipe.lnk";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.path() + "/folder.lnk";
  std::filesystem::create_directory(folder);
  const std::string big = dir.path() + "/big.lnk";
  {
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Sets a length of 1048577, one byte above the limit, without writing any data.
    ASSERT_EQ(::ftruncate(fd, kMaxShortcutBytes + 1), 0);
    ::close(fd);
  }
  const std::string garbage = dir.path() + "/garbage.lnk";
  // 200 bytes are more than the 76 of a header, so the reader gets to the comparison of size and
  // class id instead of reporting truncation.
  writeFile(garbage, std::string(200, 'x'));
  const std::string other = dir.path() + "/notes.txt";
  // The file exists, so the error can come only from its name.
  writeFile(other, "x");

  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {"", "resolve shortcut metadata: empty path"},
      {" \t ", "resolve shortcut metadata: empty path"},
      {dir.path() + "/missing.lnk", "CreateShortcut(" + dir.path() + "/missing.lnk): no such file or directory"},
      {fifo, "CreateShortcut(" + fifo + "): not a regular file"},
      {folder, "CreateShortcut(" + folder + "): not a regular file"},
      {big, "CreateShortcut(" + big + "): file is larger than 1048576 bytes"},
      {garbage, "CreateShortcut(" + garbage + "): not a shell link"},
      {other, "CreateShortcut(" + other + "): not a shortcut file name"},
  };
  const auto started = std::chrono::steady_clock::now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = resolveShortcutFile(c.path, {});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), c.error);
  }
  // The FIFO has no writer: a blocking open would hang here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(ShortcutFiles, UrlShortcutsHaveOnlyATarget) {
  // The cases cover CRLF line ends with icon keys that are dropped, a section and key in lower
  // case after a comment, a missing key, and a URL in another section, which must not count.
  struct Case {
    const char* text;
    const char* target;
  } cases[] = {
      {"[InternetShortcut]\r\nURL=https://example.org/a?b=1\r\nIconFile=C:\\x.ico\r\nIconIndex=1\r\n",
       "https://example.org/a?b=1"},
      {"; comment\n[{000214A0-0000-0000-C000-000000000046}]\nProp3=19,11\n[internetshortcut]\nurl = http://x.test/ \n",
       "http://x.test/"},
      {"[InternetShortcut]\nIconIndex=0\n", ""},
      {"[Other]\nURL=http://not-this.test/\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseUrlShortcut(c.text), (ShortcutMetadata{c.target, "", "", "", ""}));
  }
}

TEST(ShortcutFiles, DesktopEntriesAsShortcuts) {
  // German locales make Comment[de] win over the plain Comment and Icon[de] over Icon.
  const std::vector<std::string> german = xdg::messageLocales(base::fixedEnv({{"LANG", "de_DE.UTF-8"}}));
  // In the first case the file holds "a \\"b\\"" after --name. String unescaping turns each double
  // backslash into one, splitting yields the word a "b", and joining quotes it again as "a \"b\"".
  // The %% comes out as % and %U vanishes.
  struct Case {
    const char* label;
    const char* text;
    ShortcutMetadata want;
  } cases[] = {
      {"quoting undone, field codes dropped",
       "[Desktop Entry]\nType=Application\nName=App\n"
       "Exec=\"/opt/My App/bin/app\" --name \"a \\\\\"b\\\\\"\" --rate=100%% %U\n"
       "Path=/opt/My App\nIcon=my-app\nComment=Does things\nComment[de]=Macht Dinge\n",
       {"/opt/My App/bin/app", "--name \"a \\\"b\\\"\" --rate=100%", "/opt/My App", "my-app", "Macht Dinge"}},
      {"string escapes and no type",
       "# launcher\n[Desktop Entry]\nExec=env\\sVAR=1 tool %f\nIcon=/usr/share/pixmaps/tool.png\n",
       {"env", "VAR=1 tool", "", "/usr/share/pixmaps/tool.png", ""}},
      {"a link targets its URL",
       "[Desktop Entry]\nType=Link\nURL=https://example.org/\nExec=ignored\nComment=Site\n",
       {"https://example.org/", "", "", "", "Site"}},
      {"a localised icon as a localised name",
       "[Desktop Entry]\nExec=app\nIcon=app\nIcon[de]=app-de\nIcon[fr]=app-fr\n", {"app", "", "", "app-de", ""}},
      {"other groups are not read",
       "[Desktop Action new]\nExec=other\n[Desktop Entry]\nExec=main\n", {"main", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = parseDesktopEntryShortcut(c.text, german);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->TargetPath, c.want.TargetPath);
    EXPECT_EQ(got->Arguments, c.want.Arguments);
    EXPECT_EQ(got->WorkingDirectory, c.want.WorkingDirectory);
    EXPECT_EQ(got->IconLocation, c.want.IconLocation);
    EXPECT_EQ(got->Description, c.want.Description);
  }
  // Called directly, the parser gives the bare cause; the path prefix comes from
  // resolveShortcutFile.
  EXPECT_EQ(parseDesktopEntryShortcut("[Desktop Action x]\nExec=a\n", {}).error().text(), "no [Desktop Entry] group");
  EXPECT_EQ(parseDesktopEntryShortcut("[Desktop Entry]\nExec=\"open\n", {}).error().text(),
            "Exec has an unterminated quote");
}

}  // namespace
}  // namespace vellomar::shellitems
