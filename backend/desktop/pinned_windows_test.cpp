/*
 * Tests the readers of the Windows taskbar and Start pins without a registry or PowerShell. The
 * first tests feed literal text straight to the parsers and the UTF-16 decoder. The later ones go
 * through WindowsPinnedShellSources, whose registry and command runner are fakes shared with the
 * fixture, so a test can change what they answer between calls. The runner also records each call,
 * which lets a test check the command line, the environment and how many runs were made.
 */
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "desktop/windows_pinned_sources.h"
#include "tests/support/tempdir.h"

namespace vellomar::desktop {
namespace {

using vellomar::testing_support::TempDir;

TEST(PinnedWindowsFormats, StartAppsOutput) {
  auto array = parseStartAppsOutput(
      R"([{"Name":" Paint ","AppID":"Microsoft.Paint_8wekyb3d8bbwe!App"},{"Name":"???","AppID":"x"},)"
      R"({"Name":"Empty","AppID":"  "},{"Name":null,"AppID":"y"}])");
  ASSERT_TRUE(array.ok()) << array.error().text();
  ASSERT_EQ(array->size(), 1u);
  EXPECT_EQ((*array)[0], (StartAppEntry{"Paint", "Microsoft.Paint_8wekyb3d8bbwe!App"}));
  // A lone object counts as a list of one, and its keys match in any letter case.
  auto single = parseStartAppsOutput(R"({"name":"Notepad","appid":"notepad.exe"})");
  ASSERT_TRUE(single.ok());
  EXPECT_EQ(*single, (std::vector<StartAppEntry>{{"Notepad", "notepad.exe"}}));
  EXPECT_EQ(parseStartAppsOutput(" \r\n").error().text(), "Get-StartApps returned empty output");
  EXPECT_FALSE(parseStartAppsOutput("[{").ok());
  EXPECT_FALSE(parseStartAppsOutput("42").ok());
}

TEST(PinnedWindowsFormats, StartLayoutJsonAndXml) {
  auto json = parseStartLayoutJSON(
      R"({"pinnedList":[{"desktopAppLink":"%APPDATA%\\x.lnk"},{"DESKTOPAPPLINK":"%appdata%\\X.LNK"},)"
      R"({"packagedAppId":"Microsoft.Paint!App"},{"secondaryTile":{"tileId":"t1","arguments":"--pin-url=https://x.test"}}]})");
  ASSERT_TRUE(json.ok()) << json.error().text();
  // Four entries give three pins: the second repeats the first but for letter case, so index 1 is
  // the packaged app.
  ASSERT_EQ(json->size(), 3u);
  EXPECT_EQ((*json)[1].PackagedAppID, "Microsoft.Paint!App");
  EXPECT_EQ((*json)[2].SecondaryTile->TileID, "t1");

  auto xml = parseStartLayoutXML(
      R"(<?xml version="1.0"?><LayoutModificationTemplate xmlns:start="urn:s" xmlns:defaultlayout="urn:d">)"
      R"(<defaultlayout:StartLayout><start:Group><start:Tile appusermodelid=" Microsoft.Paint!App "/>)"
      R"(<start:DesktopApplicationTile DesktopApplicationLinkPath="%APPDATA%\a.lnk"/>)"
      R"(<start:SecondaryTile x:TILEID="t2" Arguments="--pin-url 'https://y.test'" DisplayName="Y" xmlns:x="urn:x"/>)"
      R"(<start:Tile AppUserModelID="microsoft.paint!app"/><Other/></start:Group></defaultlayout:StartLayout>)"
      R"(</LayoutModificationTemplate>)");
  ASSERT_TRUE(xml.ok()) << xml.error().text();
  // Prefixes and letter case of attribute names do not matter. The last Tile repeats the first in
  // lower case and Other is no pin, so three remain, in document order.
  ASSERT_EQ(xml->size(), 3u);
  EXPECT_EQ((*xml)[0].PackagedAppID, "Microsoft.Paint!App");
  EXPECT_EQ((*xml)[1].DesktopAppLink, "%APPDATA%\\a.lnk");
  EXPECT_EQ((*xml)[2].SecondaryTile->TileID, "t2");
  EXPECT_EQ((*xml)[2].SecondaryTile->DisplayName, "Y");
  EXPECT_FALSE(parseStartLayoutXML("<LayoutModificationTemplate><Tile AppUserModelID=\"a\"").ok());
}

TEST(PinnedWindowsFormats, Utf16LittleEndian) {
  EXPECT_EQ(decodeUTF16LEString(""), "");
  EXPECT_EQ(decodeUTF16LEString("a"), "");
  EXPECT_EQ(decodeUTF16LEString(std::string("a\0b\0c", 5)), "ab");  // odd last byte dropped
  // A surrogate pair: D83D and DE00 join to U+1F600, four bytes in UTF-8.
  EXPECT_EQ(decodeUTF16LEString(std::string("\x3D\xD8\x00\xDE", 4)), "\xF0\x9F\x98\x80");
  // A high surrogate without its partner becomes U+FFFD and the letter after it is kept. The
  // literal is split because "\xD8a" would read as one longer hex escape.
  EXPECT_EQ(decodeUTF16LEString(std::string("\x3D\xD8" "a\0", 4)), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(decodeUTF16LEString(std::string("\x00\xDE", 2)), "\xEF\xBF\xBD");
}

class FakeRegistry final : public RegistryBytesReader {
 public:
  std::map<std::string, std::string> values;
  bool opens = true;
  // Keeps three outcomes apart: an error when the key does not open, nullopt for a missing value,
  // and otherwise the bytes. The key itself is ignored.
  base::Result<std::optional<std::string>> readBinary(const std::string&, const std::string& name) override {
    if (!opens) return base::Error("The system cannot find the file specified.");
    auto it = values.find(name);
    if (it == values.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
};

class FakeRunner final : public CommandRunner {
 public:
  struct Call {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
  };
  std::vector<Call> calls;
  // Must be set before the first run, since calling an empty std::function throws.
  std::function<CommandRun(const Call&)> answer;
  base::Result<CommandRun> run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                               std::chrono::milliseconds deadline) override {
    EXPECT_EQ(deadline, std::chrono::milliseconds(5000));
    calls.push_back({argv, env});
    return answer(calls.back());
  }
};

class PinnedWindowsSources : public ::testing::Test {
 protected:
  std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  TempDir dir;
  // Declared last because members are built in order and this one uses the three above. The folder
  // name holds a curly and a straight apostrophe, both of which PowerShell treats as quotes.
  WindowsPinnedShellSources sources{registry, runner, base::fixedEnv({{"XDG_CACHE_HOME", dir.path() + "/O’Brien's"}})};
};

TEST_F(PinnedWindowsSources, TaskbandValues) {
  EXPECT_EQ(*sources.loadTaskbandSearchText(), "");
  registry->values["Favorites"] = std::string("A\0B\0", 4);
  registry->values["FavoritesResolve"] = "";
  // Seven bytes: the raw value in lower case (4), a newline, then its decoded text "ab" (2). The
  // empty value adds nothing.
  EXPECT_EQ(*sources.loadTaskbandSearchText(), std::string("a\0b\0\nab", 7));
  registry->opens = false;
  EXPECT_FALSE(sources.loadTaskbandSearchText().ok());
}

TEST_F(PinnedWindowsSources, ExportFlowOverTheRunner) {
  // The JSON export times out: the XML export is not tried.
  runner->answer = [](const FakeRunner::Call&) { return CommandRun{"partial", "", 1, true}; };
  auto timedOut = sources.exportStartLayoutPins();
  ASSERT_FALSE(timedOut.ok());
  EXPECT_EQ(timedOut.error().text(), "powershell command timed out");
  ASSERT_EQ(runner->calls.size(), 1u);
  // Refers into the recorded calls, so it is valid only until they are cleared below.
  const auto& first = runner->calls[0];
  EXPECT_EQ(first.argv[0], "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(first.argv.back().substr(first.argv.back().size() - 50), "Export-StartLayout -Path $env:VELLOMAR_LAYOUT_PATH");
  // The path with its quote characters is in the environment only.
  const std::string path = first.env.at("VELLOMAR_LAYOUT_PATH");
  EXPECT_NE(path.find("O’Brien's/Vellomar/start-layout-"), std::string::npos);
  EXPECT_EQ(first.argv.back().find("Brien"), std::string::npos);

  // JSON fails otherwise: the XML export is read, and both files are gone.
  runner->calls.clear();
  runner->answer = [](const FakeRunner::Call& call) {
    const std::string path = call.env.at("VELLOMAR_LAYOUT_PATH");
    if (base::endsWith(path, ".json")) return CommandRun{"", "Export-StartLayout: not supported", 1, false};
    // Plays PowerShell's part by writing the export itself; a bare Tile as the root is enough for
    // one pin.
    EXPECT_TRUE(base::writeFileAtomic(path, "<Tile AppUserModelID=\"A!App\"/>", 0600).ok());
    return CommandRun{"", "", 0, false};
  };
  auto xml = sources.exportStartLayoutPins();
  ASSERT_TRUE(xml.ok()) << xml.error().text();
  ASSERT_EQ(xml->size(), 1u);
  EXPECT_EQ(runner->calls.size(), 2u);
  for (const auto& call : runner->calls) EXPECT_FALSE(base::readFile(call.env.at("VELLOMAR_LAYOUT_PATH")).ok());

  // A run that exits 0 at its deadline is a success.
  runner->answer = [](const FakeRunner::Call&) { return CommandRun{"[]", "", 0, true}; };
  EXPECT_TRUE(sources.loadStartAppEntries().ok());
  runner->answer = [](const FakeRunner::Call&) { return CommandRun{" out ", " err ", 2, false}; };
  // Both outputs are trimmed and joined by a space, standard output first.
  EXPECT_EQ(sources.loadStartAppEntries().error().text(), "powershell command failed: exit status 2: out err");
}

}  // namespace
}  // namespace vellomar::desktop
