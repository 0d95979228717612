/*
 * Runs the desktop service's scan against real files in a temporary folder and compares the items
 * it returns. The tests arrange files, fake attributes, registry values or shortcut metadata on a
 * ServiceRig, build the service with rig.make() and then scan, through SetCustomRoots or
 * RefreshNow for the whole list, or through scanDesktopDir and scanVirtualDesktopItems for one
 * part of it. Start is not called, so nothing is watched and the result comes back on the calling
 * thread. Lists are compared whole and in order, so an extra, missing or moved item fails the
 * test.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "desktop/service.h"
#include "desktop/test_rig.h"

namespace vellomar::desktop {
namespace {

using testing::makeDir;
using testing::kRecycleBin;
using ScanRig = testing::ServiceRig;
using testing::touch;

constexpr const char* kThisPC = "{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
constexpr const char* kNewStartPanel =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\NewStartPanel";
constexpr const char* kClassicStartMenu =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\ClassicStartMenu";

// Flattens an item to its name, source, kind and category, so that a failed comparison prints
// readable rows; paths, times and icons are checked separately.
std::vector<std::string> describe(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& item : items) out.push_back(item.Name + "|" + item.Source + "|" + item.Kind + "|" + item.Category);
  return out;
}

TEST(Scan, FixtureTreeListsOneLevelSkipsHiddenSystemAndDesktopIniAndDedupes) {
  ScanRig rig;
  const std::string d = rig.folders.userDesktop;
  const std::string p = rig.folders.publicDesktop;
  const std::string c = rig.tmp.path() + "/Work";
  makeDir(d + "/Projects");
  // Must stay out of the list: the scan does not descend into Projects.
  touch(d + "/Projects/inner.txt");
  touch(d + "/desktop.ini");
  // A second file on a case-sensitive file system; both spellings must be skipped.
  touch(d + "/Desktop.INI");
  touch(d + "/.hidden.txt");
  touch(d + "/pagefile.sys");
  rig.attributes->system.insert("pagefile.sys");
  touch(d + "/locked.txt");
  // An entry whose attributes cannot be read is left out without failing the scan, as r.ok() below
  // confirms.
  rig.attributes->unreadable.insert("locked.txt");
  // The target is never created, so the link dangles; it too is dropped without an error.
  ASSERT_EQ(::symlink((d + "/nowhere").c_str(), (d + "/dangling.txt").c_str()), 0);
  ASSERT_EQ(::symlink((d + "/Projects").c_str(), (d + "/Projects link").c_str()), 0);
  touch(d + "/Word.lnk");
  touch(d + "/Tool.exe");
  touch(d + "/Tool.lnk");
  // The two versions collapse into one entry. 2.1 is created first, yet 2.0, the lower name in
  // byte order, is the one expected to remain.
  touch(d + "/Sketch 2.1.lnk");
  touch(d + "/Sketch 2.0.lnk");
  touch(d + "/report.docx", 1'600'000'100);
  touch(d + "/pic.png");
  touch(d + "/Notes.url");
  makeDir(p);
  touch(p + "/Word.lnk");
  touch(p + "/Visual  Studio.lnk");
  makeDir(c);
  // Unlike the public Word.lnk, this one survives beside the user's Word: it is listed with source
  // custom and kind shortcut.
  touch(c + "/Word.lnk");
  touch(c + "/Site.url");
  touch(c + "/build.exe");

  ShortcutMetadata notes;
  notes.TargetPath = "https://notes.example/app";
  rig.shortcuts->metadata[d + "/Notes.url"] = notes;

  auto service = rig.make();
  const SnapshotResult r = service->SetCustomRoots({c});
  ASSERT_TRUE(r.ok()) << r.error->text();
  ASSERT_TRUE(r.snapshot.Items.has_value());
  EXPECT_TRUE(r.snapshot.Ready);
  // The groups come in the order application, folder, document, image, other. Within the
  // applications the user desktop precedes the public one and the custom folder, and names ascend
  // within each source.
  EXPECT_EQ(describe(*r.snapshot.Items), (std::vector<std::string>{
                                             "Notes|user|application|application",
                                             "Recycle Bin|user|application|application",
                                             "Sketch 2.0|user|application|application",
                                             "Tool|user|application|application",
                                             "Word|user|application|application",
                                             "Visual  Studio|public|application|application",
                                             "build.exe|custom|application|application",
                                             "Projects|user|folder|folder",
                                             "Projects link|user|folder|folder",
                                             "report.docx|user|file|document",
                                             "pic.png|user|file|image",
                                             "Site|custom|file|other",
                                             "Word|custom|shortcut|other",
                                         }));
  const auto& items = *r.snapshot.Items;
  const auto find = [&](const std::string& path) -> const Item* {
    for (const Item& item : items) {
      if (item.Path == path) return &item;
    }
    return nullptr;
  };
  ASSERT_NE(find(d + "/Tool.lnk"), nullptr);  // the shortcut beat the program
  ASSERT_NE(find(d + "/Word.lnk"), nullptr);  // the user desktop beat the public one
  const Item* pic = find(d + "/pic.png");
  ASSERT_NE(pic, nullptr);
  EXPECT_FALSE(pic->ThumbnailURI.empty());
  // ModifiedUnix holds whole seconds, while the icon request below carries the same time as
  // nanoseconds, including the .123456789 part.
  EXPECT_EQ(pic->ModifiedUnix, 1'600'000'000);
  EXPECT_EQ(find(d + "/report.docx")->ThumbnailURI, "");
  EXPECT_EQ(find(d + "/Notes.url")->ClassifierText,
            "Notes " + d + "/Notes.url https://notes.example/app app notes.example");

  // Icons are asked with the full modification time; the shell icon with now.
  bool sawPic = false;
  bool sawBin = false;
  for (const auto& [path, mtime] : rig.icons->iconRequests()) {
    if (path == d + "/pic.png") {
      sawPic = true;
      EXPECT_EQ(mtime, 1'600'000'000'123'456'789);
    }
    if (path == kRecycleBin) {
      sawBin = true;
      EXPECT_EQ(mtime, 1'700'000'000'000'000'000);
    }
  }
  // Without these flags the loop would pass silently if an icon had not been requested at all.
  EXPECT_TRUE(sawPic);
  EXPECT_TRUE(sawBin);
}

struct ErrorCase {
  const char* what;
  std::function<void(ScanRig&)> arrange;
  std::vector<std::string> names;
  bool ready;
  std::string error;  // with "$T" for the temporary folder
};

TEST(Scan, ErrorOnlyWhenSomethingFailedAndNothingIsListed) {
  // Folders that do not exist are no failure: the first two rows stay ready with an empty error,
  // even when the list itself is empty.
  const ErrorCase cases[] = {
      {"nothing on disk", [](ScanRig&) {}, {"Recycle Bin"}, true, ""},
      {"nothing on disk, Recycle Bin hidden",
       [](ScanRig& rig) { rig.registry->set(kClassicStartMenu, kRecycleBin + 2, std::int64_t{1}); }, {}, true, ""},
      {"every root fails, Recycle Bin hidden",
       [](ScanRig& rig) {
         // A regular file stands where a folder is expected. Reading it, or looking up a path
         // below it, fails with "not a directory", which counts as an error where a missing folder
         // does not.
         touch(rig.tmp.path() + "/file");
         rig.folders.userDesktop = rig.tmp.path() + "/file";
         rig.folders.publicDesktop = rig.tmp.path() + "/file/Public";
         rig.registry->set(kNewStartPanel, kRecycleBin + 2, std::int64_t{1});
         rig.pinned->failingFolders.emplace(rig.folders.taskbarPinned, base::Error("read pinned path x: boom"));
       },
       {},
       false,
       "read desktop path $T/file: not a directory\nstat desktop path $T/file/Public: not a directory\n"
       "read pinned path x: boom"},
      {"public fails, user desktop holds a file",
       [](ScanRig& rig) {
         touch(rig.tmp.path() + "/file");
         rig.folders.publicDesktop = rig.tmp.path() + "/file/Public";
         makeDir(rig.folders.userDesktop);
         // One listed item is enough to suppress the public desktop's error and keep the snapshot
         // ready.
         touch(rig.folders.userDesktop + "/a.txt");
         rig.registry->set(kNewStartPanel, kRecycleBin + 2, std::int64_t{1});
       },
       {"a.txt"},
       true,
       ""},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScanRig rig;
    // Must run before make(): the service's folders are fixed when it is constructed.
    c.arrange(rig);
    auto service = rig.make();
    const SnapshotResult r = service->RefreshNow();
    std::vector<std::string> names;
    // Items can be dereferenced even after a failed scan, because refresh then publishes an empty
    // list, not an absent one.
    for (const Item& item : *r.snapshot.Items) names.push_back(item.Name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(r.snapshot.Ready, c.ready);
    std::string want = c.error;
    // Replaces each "$T", searching from the start again after every replacement; the third row
    // holds two of them.
    for (auto pos = want.find("$T"); pos != std::string::npos; pos = want.find("$T")) {
      want.replace(pos, 2, rig.tmp.path());
    }
    EXPECT_EQ(r.snapshot.Error, want);
    EXPECT_EQ(r.ok(), want.empty());
  }
}

TEST(Scan, ShellIconsFollowTheRegistry) {
  struct Row {
    const char* what;
    std::vector<std::tuple<const char*, std::string, testing::FixtureRegistry::Value>> values;
    std::vector<std::string> paths;
  };
  // Registry value names are the bare class id, so the leading "::" of the item path is skipped. A
  // value of 1 hides the icon and 0 shows it.
  const std::string bin = std::string(kRecycleBin + 2);
  const Row rows[] = {
      {"no values: the Recycle Bin only", {}, {kRecycleBin}},
      {"This PC shown by NewStartPanel",
       {{kNewStartPanel, kThisPC, std::int64_t{0}}},
       {kRecycleBin, std::string("::") + kThisPC}},
      {"ClassicStartMenu overrides NewStartPanel",
       {{kNewStartPanel, bin, std::int64_t{0}}, {kClassicStartMenu, bin, std::int64_t{1}}},
       {}},
      {"a text value is ignored", {{kNewStartPanel, bin, std::string("1")}}, {kRecycleBin}},
      {"value names match without regard to case",
       {{kNewStartPanel, "{645ff040-5081-101b-9f08-00aa002f954e}", std::int64_t{1}}},
       {}},
      {"the lower-case class id", {{kNewStartPanel, "{59031a47-3f72-44a7-89c5-5595fe6b30ee}", std::int64_t{0}}},
       {kRecycleBin, "::{59031a47-3f72-44a7-89c5-5595fe6b30ee}"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScanRig rig;
    // An empty row sets nothing and so tests the defaults: Recycle Bin shown, the other icons
    // hidden.
    for (const auto& [key, name, value] : row.values) rig.registry->set(key, name, value);
    auto service = rig.make();
    std::vector<std::string> paths;
    for (const Item& item : service->scanVirtualDesktopItems()) paths.push_back(item.Path);
    EXPECT_EQ(paths, row.paths);
  }

  ScanRig rig;
  rig.registry->set(kNewStartPanel, kThisPC, std::int64_t{0});
  auto service = rig.make();
  const auto items = service->scanVirtualDesktopItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Name, "Recycle Bin");
  EXPECT_EQ(items[1].Name, kThisPC);  // no display name: the class id
  EXPECT_EQ(items[1].Source, kSourceUser);
  EXPECT_EQ(items[1].PathURI, items[1].Path);
  EXPECT_EQ(items[1].ModifiedUnix, 0);
  EXPECT_FALSE(items[1].IconDataURI.empty());
}

TEST(Scan, EntriesAreTakenInByteOrderWhateverTheLocale) {
  ScanRig rig;
  const std::string d = rig.folders.userDesktop;
  makeDir(d);
  // Created out of order on purpose. By first byte the names sort as B (0x42), _ (0x5F), a (0x61)
  // and the UTF-8 lead byte 0xC3; a locale-aware collation could put a.txt before B.txt.
  for (const char* name : {"a.txt", "\xC3\x89t\xC3\xA9.txt", "_x.txt", "B.txt"}) touch(d + "/" + name);
  auto service = rig.make();
  // Calls the folder scan directly, so the order checked is the one in which entries are taken,
  // before the whole list is sorted.
  auto listed = service->scanDesktopDir(d, kSourceUser);
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> names;
  for (const Item& item : *listed) names.push_back(item.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"B.txt", "_x.txt", "a.txt", "\xC3\x89t\xC3\xA9.txt"}));
}

}  // namespace
}  // namespace vellomar::desktop
