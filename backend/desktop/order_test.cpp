/*
 * Runs the de-duplication and the sort on small hand-made lists and compares the paths or names
 * that come out. app() builds its items through buildItem and the classifiers, so the extension
 * counts as it does for a real path. entry() sets the sort fields directly, so a test can choose
 * category, source and time freely. The tests share no state and can run in any order.
 */
#include "desktop/order.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "base/files.h"
#include "desktop/classify.h"

namespace vellomar::desktop {
namespace {

// Kind is set first because classifyCategory is given the item with its Kind filled in. The
// default time is the same for every item, so time decides only in a case that passes its own.
Item app(const std::string& path, const std::string& source, std::int64_t mtime = 100) {
  FileInfo info;
  info.name = base::baseName(path);
  info.mtimeSec = mtime;
  Item item = buildItem(path, source, info);
  item.Kind = classifyKind(item);
  item.Category = classifyCategory(item);
  return item;
}

// Bypasses the classifiers; Kind and the other unset fields keep their defaults. The path comes
// from dir and name, so entries of one name need different folders to get different paths.
Item entry(const std::string& name, const std::string& category, const std::string& source, std::int64_t mtime,
           const std::string& dir = "/d") {
  Item item;
  item.Name = name;
  item.Path = dir + "/" + name;
  item.ID = item.Path;
  item.Category = category;
  item.Source = source;
  item.ModifiedUnix = mtime;
  return item;
}

std::vector<std::string> pathsOf(const std::vector<Item>& items) {
  std::vector<std::string> paths;
  for (const Item& item : items) paths.push_back(item.Path);
  return paths;
}

struct DedupeCase {
  const char* what;
  std::vector<Item> items;  // all of one name key
  std::string winner;
  bool orderMatters;  // the winner depends on which came first
};

TEST(Order, DedupeKeepsOneApplicationPerNameKey) {
  Item pinned = buildVirtualApplicationItem("shell:AppsFolder\\Word", "Word", "", kSourceTaskbarPinned);
  Item recycle = buildVirtualApplicationItem("::{645FF040-5081-101B-9F08-00AA002F954E}", "Tool", "", kSourceUser);
  // Each pair ties on the criteria ahead of the one its text names. In "newer time" source,
  // extension and depth are equal, so 200 beats 100; in "shorter path" the times tie at 100 too,
  // and only the length of /dd against /d is left.
  const DedupeCase cases[] = {
      {"taskbar pin beats desktop shortcut", {app("/d/Word.lnk", kSourceUser), pinned}, pinned.Path, false},
      {"shortcut beats program on one desktop", {app("/d/Tool.exe", kSourceUser), app("/d/Tool.lnk", kSourceUser)},
       "/d/Tool.lnk", false},
      {"virtual item loses to any file of its source rank",
       {recycle, app("/d/Tool.url", kSourceUser)}, "/d/Tool.url", false},
      {"user desktop beats public desktop",
       {app("/p/X.lnk", kSourcePublic), app("/d/X.lnk", kSourceUser)}, "/d/X.lnk", false},
      {"shallower path", {app("/d/a/b/Word.lnk", kSourceUser), app("/d/Word.lnk", kSourceUser)}, "/d/Word.lnk", false},
      {"newer time", {app("/d/Word.lnk", kSourceUser, 100), app("/e/Word.lnk", kSourceUser, 200)}, "/e/Word.lnk",
       false},
      {"shorter path", {app("/dd/Word.lnk", kSourceUser), app("/d/Word.lnk", kSourceUser)}, "/d/Word.lnk", false},
      {"full tie keeps the first", {app("/d/Sketch 2.1.lnk", kSourceUser), app("/d/Sketch 2.0.lnk", kSourceUser)},
       "/d/Sketch 2.1.lnk", true},
  };
  for (const DedupeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto kept = dedupeApplicationItems(c.items);
    // Ends the test on a wrong count, since kept[0] would be out of range in an empty result.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].Path, c.winner);
    if (!c.orderMatters) {
      // The same winner from the reversed list shows that position did not decide. The full tie is
      // left out: the first item stays there, so reversing would make Sketch 2.0 the winner.
      std::vector<Item> reversed(c.items.rbegin(), c.items.rend());
      const auto keptReversed = dedupeApplicationItems(reversed);
      ASSERT_EQ(keptReversed.size(), 1u);
      EXPECT_EQ(keptReversed[0].Path, c.winner);
    }
  }
}

TEST(Order, DedupePassesOtherItemsThroughInOrderBeforeApplications) {
  // Word.lnk and Word.exe share a key and the shortcut wins. b.txt stays ahead of a.txt, which
  // shows that nothing is sorted at this stage.
  std::vector<Item> items = {
      app("/d/Word.lnk", kSourceUser),
      entry("b.txt", kCategoryDocument, kSourceUser, 1),
      app("/d/Word.exe", kSourceUser),
      entry("a.txt", kCategoryDocument, kSourceUser, 1),
      entry("Word", kCategoryFolder, kSourceUser, 1),  // a folder of that name is no application
      app("/d/Paint.lnk", kSourceUser),
  };
  EXPECT_EQ(pathsOf(dedupeApplicationItems(items)),
            (std::vector<std::string>{"/d/b.txt", "/d/a.txt", "/d/Word", "/d/Word.lnk", "/d/Paint.lnk"}));
}

TEST(Order, SortByCategoryThenSourceOrTimeThenNameThenPath) {
  // Applications ignore time: Alpha at 1 comes before beta at 999, and the pinned Zeta precedes
  // both by its source. Documents ignore source: new.txt at 20 comes before old.txt at 10 although
  // it is a custom one.
  std::vector<Item> items = {
      entry("clip.mp4", "video", kSourceUser, 900),
      entry("misc.bin", kCategoryOther, kSourceUser, 900),
      entry("old.zip", kCategoryArchive, kSourceUser, 1),
      entry("pic.png", kCategoryImage, kSourceUser, 1),
      entry("old.txt", kCategoryDocument, kSourceUser, 10),
      entry("new.txt", kCategoryDocument, kSourceCustom, 20),
      entry("Zeta", kCategoryFolder, kSourceUser, 1),
      entry("Alpha", kCategoryFolder, kSourceCustom, 99),  // folders: source before time
      entry("beta", kCategoryApplication, kSourceUser, 999),
      entry("Alpha", kCategoryApplication, kSourceUser, 1),
      entry("Zeta", kCategoryApplication, kSourceTaskbarPinned, 1),
  };
  std::vector<Item> sorted = items;
  sortItems(sorted);
  std::vector<std::string> names;
  for (const Item& item : sorted) names.push_back(item.Name + "/" + item.Category);
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta/application", "Alpha/application", "beta/application",
                                             "Zeta/folder", "Alpha/folder", "new.txt/document", "old.txt/document",
                                             "pic.png/image", "old.zip/archive", "misc.bin/other", "clip.mp4/video"}));
  // lessItem gives the same order as the sort.
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), lessItem));
}

TEST(Order, EqualItemsAreOrderedByPathWhateverTheInputOrder) {
  // The names are equal in lower case and the times are all 5. The sources differ but do not count
  // for documents, so only the path is left to decide.
  const std::vector<Item> items = {
      entry("Report.txt", kCategoryDocument, kSourceUser, 5, "/home/ann/Desktop"),
      entry("report.txt", kCategoryDocument, kSourceCustom, 5, "/home/ann/Work"),
      entry("REPORT.txt", kCategoryDocument, kSourceCustom, 5, "/home/ann/Archive"),
  };
  const std::vector<std::string> want = {"/home/ann/Archive/REPORT.txt", "/home/ann/Desktop/Report.txt",
                                         "/home/ann/Work/report.txt"};
  std::vector<Item> permutation = items;
  // next_permutation reaches all 6 orders only when it starts from the lowest one under the same
  // comparator.
  std::sort(permutation.begin(), permutation.end(), [](const Item& a, const Item& b) { return a.Path < b.Path; });
  do {
    std::vector<Item> sorted = permutation;
    sortItems(sorted);
    EXPECT_EQ(pathsOf(sorted), want);
  } while (std::next_permutation(permutation.begin(), permutation.end(),
                                 [](const Item& a, const Item& b) { return a.Path < b.Path; }));
}

}  // namespace
}  // namespace vellomar::desktop
