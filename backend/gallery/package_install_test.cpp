/*
 * Drives installPackage with ZIP archives built in memory and compares whole folder trees before
 * and after. Accepted packages are checked against the exact tree they should produce, refused
 * ones against an unchanged configuration folder and an expected error text. Further tests replace
 * the swap step with a failing one, call the rename-based swap directly, and check entry-name
 * cleaning without touching the disk. The fixture's temporary folder starts with a settings file
 * and an installed theme, so damage to either shows up as a tree difference.
 */
#include "gallery/package_install.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "gallery/test_tree.h"
#include "gallery/test_zip.h"
#include "tests/support/tempdir.h"

namespace vellomar::gallery {
namespace {

using testing::buildZip;
using testing::readTree;
using testing::writeTestFile;
using testing::zipFolder;
using testing::zipSymlink;
using testing_support::TempDir;
using Tree = std::map<std::string, std::string>;

// Repeats the installer's message on purpose: a changed wording there must be changed here too.
constexpr const char* kNoWallpapers =
    "gallery package has no supported wallpapers; expected wallpapers/morning.jpg or morning.jpg in the zip";

// A configuration folder holding the settings file and one installed theme.
class GalleryInstall : public ::testing::Test {
 protected:
  // The old night image and manifest are there to be preserved by a refused install and to vanish
  // after a successful one. AcceptedLayouts also calls this by hand for each case.
  void SetUp() override {
    writeTestFile(config() + "/settings.json", "{}");
    writeTestFile(themeDir() + "/wallpapers/night.jpg", "old night");
    writeTestFile(themeDir() + "/manifest.json", "{\"title\":\"old\"}");
  }
  std::string config() const { return tmp_.path() + "/Vellomar"; }
  std::string root() const { return config() + "/gallery"; }
  std::string themeDir() const { return root() + "/vellomar.theme.a"; }
  Tree themeTree() const { return readTree(themeDir()); }

  TempDir tmp_;
};

// Covers the routes through normalizePackageLayout: left as it is, renamed as a whole folder, or
// copied file by file with the sources deleted.
TEST_F(GalleryInstall, AcceptedLayouts) {
  struct Case {
    const char* name;
    std::vector<testing::ZipEntry> entries;
    // Folders appear in a tree with the value "dir" and files with their contents, so a leftover
    // empty folder fails the comparison too.
    Tree want;  // the theme folder afterwards
  };
  // Two cases show the copying route's limits. For a/morning.jpg and b/morning.png the sorted walk
  // reaches b last, so b's file takes the slot and is deleted at its source, while a's file is
  // never touched. With Theme/cover.jpg beside Theme/morning.jpg, the unmatched cover rules out
  // the rename, and Theme survives because cover.jpg still sits in it.
  const Case cases[] = {
      {"wallpapers folder as it is",
       {{"wallpapers/morning.jpg", "m"}, {"wallpapers/night.png", "n"}},
       {{"wallpapers", "dir"}, {"wallpapers/morning.jpg", "m"}, {"wallpapers/night.png", "n"}}},
      {"folder entries and a manifest at the top",
       {{"manifest.json", "{}"}, zipFolder("wallpapers/"), {"wallpapers/default.png", "d"}},
       {{"manifest.json", "{}"}, {"wallpapers", "dir"}, {"wallpapers/default.png", "d"}}},
      {"one folder with every slot is renamed, its manifest moves along",
       {{"Theme/morning.jpg", "m"}, {"Theme/noon.jpg", "o"}, {"Theme/evening.jpg", "e"}, {"Theme/night.jpg", "n"},
        {"Theme/manifest.json", "{}"}},
       {{"wallpapers", "dir"}, {"wallpapers/evening.jpg", "e"}, {"wallpapers/manifest.json", "{}"},
        {"wallpapers/morning.jpg", "m"}, {"wallpapers/night.jpg", "n"}, {"wallpapers/noon.jpg", "o"}}},
      {"Chinese slot names at the top are copied and their sources deleted",
       {{"早晨.jpg", "m"}, {"晚上.png", "n"}, {"傍晚.JPEG", "e"}, {"中午.bmp", "o"}},
       {{"wallpapers", "dir"}, {"wallpapers/evening.jpeg", "e"}, {"wallpapers/morning.jpg", "m"},
        {"wallpapers/night.png", "n"}, {"wallpapers/noon.bmp", "o"}}},
      {"one image with any name becomes the default",
       {{"pics/deep/Photo 1.JPEG", "p"}, {"readme.txt", "r"}},
       {{"readme.txt", "r"}, {"wallpapers", "dir"}, {"wallpapers/default.jpeg", "p"}}},
      {"capital letters at the top", {{"MORNING.JPG", "m"}}, {{"wallpapers", "dir"}, {"wallpapers/morning.jpg", "m"}}},
      {"capital letters inside the wallpapers folder are installed as they are",
       {{"wallpapers/Morning.jpg", "m"}, {"wallpapers/NIGHT.PNG", "n"}},
       {{"wallpapers", "dir"}, {"wallpapers/Morning.jpg", "m"}, {"wallpapers/NIGHT.PNG", "n"}}},
      {"a capitalised wallpapers folder at the top is installed as it is",
       {{"Wallpapers/noon.jpg", "o"}}, {{"Wallpapers", "dir"}, {"Wallpapers/noon.jpg", "o"}}},
      {"a capitalised wallpapers folder below the top is skipped like the lower-case one",
       {{"Theme/Wallpapers/morning.jpg", "skipped"}, {"noon.jpg", "o"}},
       {{"Theme", "dir"}, {"Theme/Wallpapers", "dir"}, {"Theme/Wallpapers/morning.jpg", "skipped"},
        {"wallpapers", "dir"}, {"wallpapers/noon.jpg", "o"}}},
      {"capital letters in a folder are copied under the lower-case name",
       {{"Theme/MORNING.JPG", "m"}, {"Theme/Night.jpg", "n"}},
       {{"wallpapers", "dir"}, {"wallpapers/morning.jpg", "m"}, {"wallpapers/night.jpg", "n"}}},
      {"a name that climbs back inside is cleaned", {{"a/../morning.jpg", "m"}},
       {{"wallpapers", "dir"}, {"wallpapers/morning.jpg", "m"}}},
      {"doubled slashes, dots and backslashes",
       {{"a//b/./noon.png", "o"}, {"c\\evening.jpg", "e"}},
       {{"wallpapers", "dir"}, {"wallpapers/evening.jpg", "e"}, {"wallpapers/noon.png", "o"}}},
      {"a later file of a slot replaces the earlier, which stays",
       {{"a/morning.jpg", "first"}, {"b/morning.png", "second"}},
       {{"a", "dir"}, {"a/morning.jpg", "first"}, {"wallpapers", "dir"}, {"wallpapers/morning.png", "second"}}},
      {"unmatched images stay where they are",
       {{"Theme/morning.jpg", "m"}, {"Theme/cover.jpg", "c"}},
       {{"Theme", "dir"}, {"Theme/cover.jpg", "c"}, {"wallpapers", "dir"}, {"wallpapers/morning.jpg", "m"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Clears what the previous case installed, then puts back just an old night image. If an
    // install merged instead of replacing, that image would turn up in the result.
    ASSERT_TRUE(removeAll(themeDir()).ok());
    writeTestFile(themeDir() + "/wallpapers/night.jpg", "old night");
    const base::Status st = installPackage(themeDir(), buildZip(c.entries));
    ASSERT_TRUE(st.ok()) << st.error().text();
    EXPECT_EQ(themeTree(), c.want);
    EXPECT_FALSE(pathExists(stagingDirFor(themeDir())));
  }
}

// Each case must fail with its expected text and leave every path under the temporary folder as it
// was, staging folder included.
TEST_F(GalleryInstall, RefusedPackagesLeaveTheConfigurationFolderAsItWas) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string wantError;  // exact, or a prefix when it ends with "…"
    ExtractLimits limits{};
  };
  const std::string good = "wallpapers/morning.jpg";
  // The bad entry follows a good one, so the refusal must hold even when the archive starts with a
  // usable wallpaper. The error quotes the name as stored, before any cleaning.
  auto unsafe = [&](const std::string& stored) -> Case {
    return {"", buildZip({{good, "m"}, {stored, "x"}}), "unsafe gallery zip entry: " + stored};
  };
  std::vector<Case> cases;
  // Backslashes count as separators here, and a drive prefix is refused with or without a slash
  // after it. "a/.." climbs no higher than the top but leaves no name, and "..foo.jpg" is refused
  // merely for starting with two dots.
  for (const char* stored : {"../x.jpg", "..\\x.jpg", "a/../../x.jpg", "/x.jpg", "\\x.jpg", "\\\\srv\\s\\x.jpg",
                             "C:/x.jpg", "C:\\x.jpg", "c:x.jpg", "..foo.jpg", "a/..", "\xd4\xe7\\..\\..\\x.jpg"}) {
    cases.push_back(unsafe(stored));
    // The lambda leaves the name empty, so the stored text doubles as the trace label.
    cases.back().name = stored;
  }
  cases.push_back({"the top folder itself", buildZip({zipFolder("./")}), "unsafe gallery zip entry: ./"});
  cases.push_back({"a symlink entry", buildZip({{good, "m"}, zipSymlink("wallpapers/night.jpg", "/etc/passwd")}),
                   "unsafe gallery zip entry: wallpapers/night.jpg"});
  cases.push_back({"not a ZIP", "this is not an archive at all", "open gallery zip: …"});
  cases.push_back({"zero bytes", "", "open gallery zip: …"});
  // Neither name gives a slot, and the single-image rule needs exactly one unmatched image, so no
  // default is chosen.
  cases.push_back({"two anonymous images", buildZip({{"a.jpg", "a"}, {"b.png", "b"}}), kNoWallpapers});
  cases.push_back({"no image at all", buildZip({{"manifest.json", "{}"}}), kNoWallpapers});
  // The walk skips a folder with the wallpapers name, so these names are never translated into
  // slots as they would be at the top.
  cases.push_back({"Chinese names inside the wallpapers folder are skipped",
                   buildZip({{"wallpapers/早晨.jpg", "m"}, {"wallpapers/晚上.jpg", "n"}}), kNoWallpapers});
  // ".jpg" is all extension with an empty stem, yet it still counts as an unmatched image.
  // Together with x.png that makes two, so x.png does not become the default.
  cases.push_back({"a file named only by its extension does not count twice",
                   buildZip({{".jpg", "a"}, {"x.png", "b"}}), kNoWallpapers});
  // 3000 bytes exceed the 2048-byte cap while the entry limit of 10 stays out of play. The message
  // says 0 MB because the cap is below one megabyte.
  cases.push_back({"expands beyond the cap", buildZip({{good, std::string(3000, 'z')}}),
                   "gallery package expands beyond 0 MB", ExtractLimits{2048, 10}});
  // Three entries against a limit of two; the 1 MiB size cap is far out of reach, so the count
  // alone causes the refusal.
  cases.push_back({"too many entries", buildZip({{good, "m"}, {"b", "b"}, {"c", "c"}}),
                   "gallery package has more than 2 entries", ExtractLimits{1 << 20, 2}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tree before = readTree(tmp_.path());
    InstallOptions options;
    options.limits = c.limits;
    const base::Status st = installPackage(themeDir(), c.bytes, options);
    ASSERT_FALSE(st.ok());
    if (base::endsWith(c.wantError, "…")) {
      // The "…" marker takes three bytes in UTF-8; cutting them leaves "open gallery zip: " as the
      // prefix, since the rest of the message comes from the ZIP reader.
      EXPECT_TRUE(base::startsWith(st.error().text(), c.wantError.substr(0, c.wantError.size() - 3)))
          << st.error().text();
    } else {
      EXPECT_EQ(st.error().text(), c.wantError);
    }
    EXPECT_EQ(readTree(tmp_.path()), before);
  }
}

TEST_F(GalleryInstall, AFailedFinalMoveKeepsThePreviousTheme) {
  const Tree before = readTree(tmp_.path());
  InstallOptions options;
  // By the time this runs, staging has been extracted and normalized, so the unchanged tree also
  // proves that staging was removed after the failure.
  options.swap = [](const std::string&, const std::string&) -> base::Status { return base::Error("injected"); };
  const base::Status st = installPackage(themeDir(), buildZip({{"morning.jpg", "new"}}), options);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "injected");
  EXPECT_EQ(readTree(tmp_.path()), before);
}

TEST_F(GalleryInstall, ReplacesTheWholeThemeFolder) {
  ASSERT_TRUE(installPackage(themeDir(), buildZip({{"noon.png", "new"}})).ok());
  // Neither the old night.jpg nor manifest.json may remain: the folder is replaced, not merged.
  EXPECT_EQ(themeTree(), (Tree{{"wallpapers", "dir"}, {"wallpapers/noon.png", "new"}}));
  // A theme that was not installed before.
  const std::string other = root() + "/vellomar.theme.b";
  ASSERT_TRUE(installPackage(other, buildZip({{"night.bmp", "n"}})).ok());
  EXPECT_EQ(readTree(other), (Tree{{"wallpapers", "dir"}, {"wallpapers/night.bmp", "n"}}));
  // Leftovers of an interrupted install are cleared first.
  writeTestFile(stagingDirFor(other) + "/wallpapers/morning.jpg", "stale");
  ASSERT_TRUE(installPackage(other, buildZip({{"evening.jpg", "e"}})).ok());
  // Neither the stale morning.jpg from staging nor the night.bmp installed just before may appear.
  EXPECT_EQ(readTree(other), (Tree{{"wallpapers", "dir"}, {"wallpapers/evening.jpg", "e"}}));
  EXPECT_EQ(readTree(root()).count("vellomar.theme.b.tmp"), 0u);
}

TEST_F(GalleryInstall, SwapByRenamesRestoresTheOldFolderOnFailure) {
  const std::string staging = stagingDirFor(themeDir());
  writeTestFile(staging + "/wallpapers/noon.jpg", "new");
  ASSERT_TRUE(swapFolderByRenames(staging, themeDir()).ok());
  EXPECT_EQ(themeTree(), (Tree{{"wallpapers", "dir"}, {"wallpapers/noon.jpg", "new"}}));
  // Nothing may stay behind under the staging name with a second ".tmp" added.
  EXPECT_FALSE(pathExists(themeDir() + ".tmp.tmp"));
  // A staging folder that vanished: the live folder comes back.
  const Tree before = readTree(tmp_.path());
  // The first swap used up the staging folder, so the same call now has nothing to move in.
  EXPECT_FALSE(swapFolderByRenames(staging, themeDir()).ok());
  EXPECT_EQ(readTree(tmp_.path()), before);
}

// A cleaned name is relative and uses forward slashes; nullopt means the entry is refused.
TEST(GalleryZipNames, Cleaning) {
  struct Case {
    const char* stored;
    std::optional<std::string> want;
  } cases[] = {{"a/../b.jpg", "b.jpg"},         {"a//b/./c.jpg", "a/b/c.jpg"}, {"a\\b.jpg", "a/b.jpg"},
               {"dir/", "dir"},                 {"../x.jpg", std::nullopt},    {"a/../../x", std::nullopt},
               {"/x", std::nullopt},            {"\\\\h\\s\\x", std::nullopt}, {"C:x.jpg", std::nullopt},
               {"", std::nullopt},              {"./", std::nullopt},          {"..foo", std::nullopt},
               {"1:x.jpg", "1:x.jpg"},          {"a/C:/x.jpg", "a/C:/x.jpg"}};
  // "1:x.jpg" passes because a drive prefix needs a letter, and "a/C:/x.jpg" because the prefix is
  // not at the start.
  for (const Case& c : cases) EXPECT_EQ(cleanEntryName(c.stored), c.want) << c.stored;
}

}  // namespace
}  // namespace vellomar::gallery
