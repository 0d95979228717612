/*
 * Table-driven checks of the helpers that turn a directory entry into a desktop item: extension,
 * kind, category, display name, URI, ranks, classifier text and skip rules. Most tests pass
 * literal inputs to one function and compare its exact result, while fakes take the place of
 * shortcut reading and file attributes. The kind test follows a fixed sequence: buildItem fills
 * the item, then the kind is stored in it before classifyCategory receives it.
 */
#include "desktop/classify.h"

#include <gtest/gtest.h>

#include "desktop/test_fakes.h"

namespace vellomar::desktop {
namespace {

// The result keeps its dot and is lower-cased, so "archive.tar.gz" gives ".gz" and "trailing."
// gives just ".". A slash or backslash after the last dot means the dot belongs to a folder, so
// "a.b/c" has no extension. A leading dot counts like any other, which makes ".gitignore" all
// extension.
TEST(Classify, ExtensionIsFromTheLastDotUnlessASeparatorFollows) {
  const std::pair<const char*, const char*> cases[] = {
      {"App.LNK", ".lnk"},       {"archive.tar.gz", ".gz"}, {".gitignore", ".gitignore"},
      {"Tools.new", ".new"},     {"README", ""},            {"a.b\\c", ""},
      {"a.b/c", ""},             {"trailing.", "."},        {"Sketch 2.1.lnk", ".lnk"},
      {"\xC3\x89T\xC3\x89.PDF", ".pdf"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(lowerExtension(name), want) << name;
}

struct ClassifyCase {
  const char* name;
  const char* source;
  bool isDirectory;
  const char* kind;
  const char* category;
  const char* displayName;
  const char* extension;
};

// The same name changes kind with its source: "Word.lnk" is an application from the user folder
// but a shortcut from a custom one, and "Site.url" drops to a plain file there. The folder flag
// outranks the extension, so a directory called "Apps.lnk" stays a folder. A start-pinned entry is
// an application even when it is "notes.txt".
TEST(Classify, KindCategoryNameAndExtensionByEntrySourceAndFolderFlag) {
  const ClassifyCase cases[] = {
      {"Tools.new", kSourceUser, true, kKindFolder, kCategoryFolder, "Tools.new", ".new"},
      {"Apps.lnk", kSourceUser, true, kKindFolder, kCategoryFolder, "Apps.lnk", ".lnk"},
      {"Word.lnk", kSourceUser, false, kKindApplication, kCategoryApplication, "Word", ".lnk"},
      {"Word.lnk", kSourcePublic, false, kKindApplication, kCategoryApplication, "Word", ".lnk"},
      {"Word.lnk", kSourceCustom, false, kKindShortcut, kCategoryOther, "Word", ".lnk"},
      {"Site.url", kSourceCustom, false, kKindFile, kCategoryOther, "Site", ".url"},
      {"Site.url", kSourceUser, false, kKindApplication, kCategoryApplication, "Site", ".url"},
      {"App.appref-ms", kSourceCustom, false, kKindFile, kCategoryOther, "App", ".appref-ms"},
      {"App.appref-ms", kSourceUser, false, kKindApplication, kCategoryApplication, "App", ".appref-ms"},
      {"Tool.exe", kSourceCustom, false, kKindApplication, kCategoryApplication, "Tool.exe", ".exe"},
      {"App.LNK", kSourceUser, false, kKindApplication, kCategoryApplication, "App", ".lnk"},
      {".lnk", kSourceUser, false, kKindApplication, kCategoryApplication, ".lnk", ".lnk"},
      {"report.docx", kSourceUser, false, kKindFile, kCategoryDocument, "report.docx", ".docx"},
      {"archive.tar.gz", kSourceCustom, false, kKindFile, kCategoryArchive, "archive.tar.gz", ".gz"},
      {"photo.JPG", kSourceUser, false, kKindFile, kCategoryImage, "photo.JPG", ".jpg"},
      {".gitignore", kSourceUser, false, kKindFile, kCategoryOther, ".gitignore", ".gitignore"},
      {"README", kSourceUser, false, kKindFile, kCategoryOther, "README", ""},
      {"Editor.desktop", kSourceUser, false, kKindFile, kCategoryOther, "Editor.desktop", ".desktop"},
      {"notes.txt", kSourceStartPinned, false, kKindApplication, kCategoryApplication, "notes.txt", ".txt"},
      {"Word.lnk", kSourceTaskbarPinned, false, kKindApplication, kCategoryApplication, "Word", ".lnk"},
  };
  for (const ClassifyCase& c : cases) {
    FileInfo info;
    info.name = c.name;
    info.isDirectory = c.isDirectory;
    Item item = buildItem(std::string("/home/ann/Desktop/") + c.name, c.source, info);
    item.Kind = classifyKind(item);
    item.Category = classifyCategory(item);
    // Several rows share a name, Word.lnk alone has four, so a failure has to show the source as
    // well.
    SCOPED_TRACE(std::string(c.name) + " in " + c.source);
    EXPECT_EQ(item.Kind, c.kind);
    EXPECT_EQ(item.Category, c.category);
    // Files lose ".lnk", ".url" or ".appref-ms" from the shown name, while "Tool.exe" keeps its
    // ending. A bare ".lnk" stays whole, as cutting it would leave an empty name.
    EXPECT_EQ(item.Name, c.displayName);
    EXPECT_EQ(item.Extension, c.extension);
  }
}

TEST(Classify, BuildItemTakesPathTimeAndURI) {
  FileInfo info;
  info.name = "a b.txt";
  info.mtimeSec = -2;  // before 1970: whole seconds stay floored
  info.mtimeNsec = 500'000'000;
  const Item item = buildItem("/home/ann/a b.txt", kSourceUser, info);
  EXPECT_EQ(item.ID, "/home/ann/a b.txt");
  EXPECT_EQ(item.Path, item.ID);
  // Only the URI is escaped; ID and Path keep the raw blank.
  EXPECT_EQ(item.PathURI, "file:///home/ann/a%20b.txt");
  EXPECT_EQ(item.ModifiedUnix, -2);
  // The nanoseconds count forward from the floored second: -2 s plus 0.5 s is -1.5 s.
  EXPECT_EQ(info.mtimeUnixNano(), -1'500'000'000);
}

// The cut is made at the last dot whatever follows it, so "Sketch 2.1" and "Sketch 2.0" share the
// key "sketch 2", and "Notes.io companion" meets "Notes.io" at "notes". Runs of blanks, tabs and
// no-break spaces become one space, and the ends are trimmed.
TEST(Classify, DisplayNameKeyCutsAnyExtensionFoldsCaseAndSpace) {
  const std::pair<const char*, const char*> cases[] = {
      {"Sketch 2.1", "sketch 2"},
      {"Sketch 2.0", "sketch 2"},
      {"Notes.io companion", "notes"},
      {"Notes.io", "notes"},
      {".lnk", ""},
      {"  Visual\t\tStudio  Code ", "visual studio code"},
      {"\xC3\x89" "cran\xC2\xA0 Principal", "\xC3\xA9" "cran principal"},  // É, no-break space
      {"\xC3\xA9" "cran principal", "\xC3\xA9" "cran principal"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(normalizeDisplayName(name), want) << name;
}

// An empty key is skipped too, which is how ".lnk" and a name of blanks come out true. "Removal
// Crew" stays because it has "remova" where the skipped name has "remove".
TEST(Classify, SkipApplicationNameTestsTheKey) {
  const std::pair<const char*, bool> cases[] = {
      {"Uninstall Foo", true}, {"UNINSTALL.exe", true}, {"Remove Tools", true}, {"\xE5\x8D\xB8\xE8\xBD\xBD" "程序", true},
      {".lnk", true},          {"   ", true},           {"Word", false},       {"Removal Crew", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(shouldSkipApplicationName(name), want) << name;
}

// Backslashes turn into slashes, and a drive path gains the leading slash that a POSIX path
// already has. The percent sign is itself escaped, so "100%" becomes "100%25", and a non-ASCII
// character is escaped byte by byte.
TEST(Classify, FileURIEncodesSegmentsForBothPathStyles) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Users\\ann\\a b.txt", "file:///C:/Users/ann/a%20b.txt"},
      {"/home/ann/a b.txt", "file:///home/ann/a%20b.txt"},
      {"/tmp/100%#?.txt", "file:///tmp/100%25%23%3F.txt"},
      {"/home/ann/\xC3\x89" "cran.png", "file:///home/ann/%C3%89cran.png"},
      {"/a/b&c=d+e@f,g;h$~_-.", "file:///a/b&c=d+e@f,g;h$~_-."},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(fileURI(path), want) << path;
}

TEST(Classify, PathDepthCountsCleanedParts) {
  EXPECT_EQ(pathDepth("."), 0);
  EXPECT_EQ(pathDepth("C:\\Users\\ann\\Desktop\\Tool.lnk"), 5);
  EXPECT_EQ(pathDepth("C:/Users/ann/Desktop/Tool.lnk"), 5);
  EXPECT_EQ(pathDepth("/home/ann/Desktop/Tool.lnk"), 4);
  EXPECT_EQ(pathDepth("/home/ann/./x/../Desktop//Tool.lnk"), 4);
}

// Unknown values still get a rank: an unknown source shares 4 with the custom one, while an
// unknown category gets 7, behind the 5 of the "other" category.
TEST(Classify, RankTables) {
  EXPECT_EQ(categoryRankValue(kCategoryApplication), 0);
  EXPECT_EQ(categoryRankValue(kCategoryOther), 5);
  EXPECT_EQ(categoryRankValue("video"), 7);
  EXPECT_EQ(sourceRank(kSourceTaskbarPinned), 0);
  EXPECT_EQ(sourceRank(kSourceCustom), 4);
  EXPECT_EQ(sourceRank("elsewhere"), 4);
  EXPECT_EQ(applicationExtensionRank(".lnk"), 0);
  EXPECT_EQ(applicationExtensionRank(".url"), 3);
  EXPECT_EQ(applicationExtensionRank(""), 4);
}

TEST(Classify, ClassifierTextDropsEmptyAndCaseBlindRepeats) {
  Item item;
  item.Name = "Word";
  item.Path = "/home/ann/Desktop/Word.lnk";
  ShortcutMetadata md;
  md.TargetPath = " C:\\Program Files\\Microsoft Office\\WINWORD.EXE ";
  md.WorkingDirectory = "C:\\Program Files\\Microsoft Office";
  md.IconLocation = "C:\\Program Files\\Microsoft Office\\WINWORD.EXE,0";
  md.Description = "WORD";  // repeats the name in other letter case
  // The order is name, path, trimmed target, working directory and icon location, then the
  // target's file name and the name of its folder. Whole values are compared, so "WINWORD.EXE" is
  // still added although the full target path contains it.
  EXPECT_EQ(classifierTextFor(item, md),
            "Word /home/ann/Desktop/Word.lnk C:\\Program Files\\Microsoft Office\\WINWORD.EXE "
            "C:\\Program Files\\Microsoft Office C:\\Program Files\\Microsoft Office\\WINWORD.EXE,0 "
            "WINWORD.EXE Microsoft Office");
  item.Name = "\xC3\x89" "cran";
  item.Path = "/d/\xC3\xA9" "cran";
  // With empty metadata only the name and the path remain, each in its own spelling.
  EXPECT_EQ(classifierTextFor(item, {}), "\xC3\x89" "cran /d/\xC3\xA9" "cran");
}

TEST(Classify, PopulateClassifierTextByExtension) {
  testing::RecordingShortcuts shortcuts;
  ShortcutMetadata site;
  site.TargetPath = "https://example.com/docs";
  shortcuts.metadata["/d/Site.url"] = site;
  shortcuts.metadata["/d/notes.txt"] = site;  // never asked: not a shortcut

  Item exe;
  exe.Name = "Tool.exe";
  exe.Path = "/d/Tool.exe";
  exe.Extension = ".exe";
  populateClassifierText(exe, 0, shortcuts);
  // The file name would repeat the item's name, so only the parent folder "d" is added.
  EXPECT_EQ(exe.ClassifierText, "Tool.exe /d/Tool.exe d");

  Item url;
  url.Name = "Site";
  url.Path = "/d/Site.url";
  url.Extension = ".url";
  populateClassifierText(url, 0, shortcuts);
  // The URL is split like a path: its last segment "docs" comes first, then the one before it, the
  // host.
  EXPECT_EQ(url.ClassifierText, "Site /d/Site.url https://example.com/docs docs example.com");

  Item txt;
  txt.Name = "notes.txt";
  txt.Path = "/d/notes.txt";
  txt.Extension = ".txt";
  populateClassifierText(txt, 0, shortcuts);
  EXPECT_EQ(txt.ClassifierText, "notes.txt /d/notes.txt");
}

// There are three outcomes: true to skip, false to keep, and an error when the attributes cannot
// be read. A caller has to test ok() before it takes the value.
TEST(Classify, SkipPathForDesktopIniHiddenSystemAndUnreadable) {
  testing::FakeAttributes attrs;
  attrs.system.insert("pagefile.sys");
  attrs.unreadable.insert("locked.txt");
  EXPECT_TRUE(*shouldSkipPath("/d/desktop.ini", "desktop.ini", attrs));
  EXPECT_TRUE(*shouldSkipPath("/d/Desktop.INI", "Desktop.INI", attrs));
  EXPECT_TRUE(*shouldSkipPath("/d/.profile", ".profile", attrs));
  EXPECT_TRUE(*shouldSkipPath("/d/pagefile.sys", "pagefile.sys", attrs));
  EXPECT_FALSE(shouldSkipPath("/d/locked.txt", "locked.txt", attrs).ok());
  EXPECT_FALSE(*shouldSkipPath("/d/report.docx", "report.docx", attrs));
}

// A blank display name falls back to the path, and the classifier text is trimmed. The shell
// identifier serves unescaped as the URI, and the modification time stays 0.
TEST(Classify, VirtualApplicationItem) {
  const Item item = buildVirtualApplicationItem("::{645FF040-5081-101B-9F08-00AA002F954E}", "  ", " x ", kSourceUser);
  EXPECT_EQ(item.Name, "::{645FF040-5081-101B-9F08-00AA002F954E}");
  EXPECT_EQ(item.PathURI, item.Path);
  EXPECT_EQ(item.ID, item.Path);
  EXPECT_EQ(item.ClassifierText, "x");
  EXPECT_EQ(item.Kind, kKindApplication);
  EXPECT_EQ(item.Category, kCategoryApplication);
  EXPECT_EQ(item.Extension, "");
  EXPECT_EQ(item.ModifiedUnix, 0);
}

}  // namespace
}  // namespace vellomar::desktop
