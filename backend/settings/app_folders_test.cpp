/*
 * Checks the app-folder code as pure functions, through the store on real files, and against a
 * list saved by the page's own test. The store tests put bytes or odd files (a FIFO, a symlink, a
 * directory) at a layout's path, call the store and then look at the folder on disk, so rewrites,
 * copies kept aside and leftover temporaries are seen as well as return values. The contract test
 * at the end is skipped unless its fixture can be read.
 */
#include "settings/app_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "settings/settings_test_support.h"
#include "base/files.h"

namespace vellomar {
namespace {

using settings_testing::SettingsFolder;

std::string paths(const AppFolder& f) { return ::testing::PrintToString(f.ItemPaths); }

// An atomic replace puts a new file in place, so an unchanged inode shows that the file was not
// replaced. 0 means that stat failed.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// "widgets" and "Application" both give an empty scope and differ only in the flag, so each case
// checks both parts. "folders" shows that the whole word must match.
TEST(AppFoldersNormalize, Scopes) {
  struct Case {
    const char* scope;
    const char* normalized;
    bool valid;
  };
  const Case cases[] = {
      {"folder", "folder", true},  {" Other ", "other", true}, {"Application", "", true},
      {"", "", true},              {"widgets", "", false},     {"folders", "", false},
  };
  for (const Case& c : cases) {
    const auto [scope, valid] = normalizeAppFolderScope(c.scope);
    EXPECT_EQ(scope, c.normalized) << c.scope;
    EXPECT_EQ(valid, c.valid) << c.scope;
  }
}

// Items come first: the editor entry takes its name from the first item and its icon from the
// second, and the item without a path is skipped. ItemPaths then add term and the capitalised
// Editor, while the blank path falls away, which makes three entries.
TEST(AppFoldersNormalize, EntriesFormAnOrderedSetByExactPath) {
  const std::vector<AppFolder> in{
      {" id 1 ", " Tools ", "Application",
       {"/apps/editor.desktop", " /apps/term.desktop ", "   ", "/apps/Editor.desktop"},
       {{" /apps/editor.desktop ", " Editor ", ""},
        {"/apps/editor.desktop", "Second name", " data:image/png;base64,AA== "},
        {"", "No path", "data:x"}}},
      {"w", "Widgets", "widgets", {"/x"}, {}},
      {"e", "Empty", "other", {}, {}},
  };
  const std::vector<AppFolder> out = normalizeAppFolders(in);
  // The "widgets" folder is dropped for its scope; the folder without entries stays.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].ID, " id 1 ");  // ids and names are kept as given
  EXPECT_EQ(out[0].Name, " Tools ");
  EXPECT_EQ(out[0].Scope, "");
  EXPECT_EQ(paths(out[0]), ::testing::PrintToString(std::vector<std::string>{
                               "/apps/editor.desktop", "/apps/term.desktop", "/apps/Editor.desktop"}));
  ASSERT_EQ(out[0].Items.size(), 3u);
  EXPECT_EQ(out[0].Items[0], (AppFolderItem{"/apps/editor.desktop", "Editor", "data:image/png;base64,AA=="}));
  EXPECT_EQ(out[0].Items[1], (AppFolderItem{"/apps/term.desktop", "", ""}));
  EXPECT_EQ(out[1].ID, "e");
  EXPECT_EQ(out[1].Scope, "other");
  EXPECT_TRUE(out[1].Items.empty());
  // Normalising twice must equal normalising once, or each load would find a difference and
  // rewrite the file.
  EXPECT_EQ(normalizeAppFolders(out), out);
}

TEST(AppFoldersFile, KeyOrderAndOmissions) {
  const std::vector<AppFolder> folders{
      {"f1", "Tools <&>", "folder", {"/a", "/b"}, {{"/a", "A", "data:image/png;base64,AA=="}, {"/b", "", ""}}},
      {"f2", "", "", {}, {}},
  };
  EXPECT_EQ(encodeAppFolders(folders),
            "[\n  {\n    \"id\": \"f1\",\n    \"name\": \"Tools \\u003c\\u0026\\u003e\",\n    \"scope\": \"folder\",\n"
            "    \"itemPaths\": [\n      \"/a\",\n      \"/b\"\n    ],\n    \"items\": [\n      {\n"
            "        \"path\": \"/a\",\n        \"name\": \"A\",\n        \"iconDataURI\": \"data:image/png;base64,AA==\"\n"
            "      },\n      {\n        \"path\": \"/b\"\n      }\n    ]\n  },\n  {\n    \"id\": \"f2\",\n"
            "    \"name\": \"\"\n  }\n]");
  EXPECT_EQ(encodeAppFolders({}), "[]");
  auto back = decodeAppFolders(encodeAppFolders(folders));
  ASSERT_TRUE(back);
  // The keys left out must come back as empty fields for this to hold.
  EXPECT_EQ(*back, folders);
}

class AppFoldersStoreTest : public ::testing::Test {
 protected:
  SettingsFolder folder;
  // Declared after folder, because members are built in that order and the store takes its
  // environment from it.
  AppFolderStore store{folder.ctx().env};
  std::string classic() { return base::joinPath(folder.configDir(), "app_folders.json"); }
  std::string workspace() { return base::joinPath(folder.configDir(), "app_folders_workspace.json"); }
  // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own checks.
  void write(const std::string& path, std::string_view bytes) { ASSERT_TRUE(base::writeFileAtomic(path, bytes, 0644)); }
  std::string read(const std::string& path) {
    auto text = base::readFile(path);
    // A file that cannot be read gives a text no test writes, so a comparison fails with a
    // readable message instead of a crash.
    return text ? *text : "<missing>";
  }
};

TEST_F(AppFoldersStoreTest, MissingFileLoadsEmpty) {
  auto loaded = store.LoadAppFolders();
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->empty());
  // The load must not create the file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(classic()));
  auto modified = store.GetAppFoldersModifiedUnixMilli();
  ASSERT_TRUE(modified);
  EXPECT_EQ(*modified, 0);
}

TEST_F(AppFoldersStoreTest, LoadRewritesOnlyWhenNormalisingChangesTheList) {
  // A valid file, including a folder with neither entry list, is left alone.
  const std::string valid =
      R"([{"id":"a","name":"A","scope":"folder","itemPaths":["/x"],"items":[{"path":"/x","name":"X"}]},)"
      R"({"id":"b","name":"B"}])";
  // This text is compact, unlike the store's indented output. It still stays untouched, because
  // the load compares the encoded lists and not the bytes on disk.
  write(classic(), valid);
  const ino_t before = inodeOf(classic());
  auto loaded = store.LoadAppFolders();
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(loaded->size(), 2u);
  EXPECT_EQ(inodeOf(classic()), before);
  EXPECT_EQ(read(classic()), valid);

  // A folder of an unknown scope is dropped and the file rewritten without it.
  write(classic(), R"([{"id":"a","name":"A","scope":"Application"},{"id":"w","name":"W","scope":"widgets"}])");
  loaded = store.LoadAppFolders();
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0].Scope, "");
  // The first folder changes too: "Application" is stored as the empty scope, so its key
  // disappears.
  EXPECT_EQ(read(classic()), "[\n  {\n    \"id\": \"a\",\n    \"name\": \"A\"\n  }\n]");
  EXPECT_TRUE(settings_testing::namesWithPrefix(folder.configDir(), "app_folders.json.tmp").empty());
}

TEST_F(AppFoldersStoreTest, DecodeAndReadFailuresAreReturnedAndTheFileKept) {
  // Four ways to fail: JSON cut short, an object where a list belongs, a number as id, and a byte
  // order mark before valid JSON.
  for (const char* bytes : {"[{\"id\": \"a\"", "{\"id\": \"a\"}", "[{\"id\": 5}]", "\xef\xbb\xbf[]"}) {
    write(classic(), bytes);
    auto loaded = store.LoadAppFolders();
    EXPECT_FALSE(loaded) << bytes;
    EXPECT_EQ(read(classic()), bytes);
  }
  ASSERT_EQ(::unlink(classic().c_str()), 0);
  // With a folder at the file's path the read itself fails, and the load must pass on that errno
  // and not report a missing file.
  ASSERT_TRUE(base::mkdirAll(classic()));
  auto loaded = store.LoadAppFolders();
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().hasErrno(EISDIR)) << loaded.error().text();
}

TEST_F(AppFoldersStoreTest, FilesThatAreNoSmallRegularFileAreRefusedAtOnceAndKept) {
  // mkfifo and symlink do not create parent folders, so the configuration folder has to exist
  // first.
  ASSERT_TRUE(base::mkdirAll(folder.configDir()));
  ASSERT_EQ(::mkfifo(classic().c_str(), 0600), 0);  // a reader without a writer must not block
  // /dev/zero never ends, so reading to the end of the file would not return; the load has to
  // refuse it for not being a regular file.
  ASSERT_EQ(::symlink("/dev/zero", workspace().c_str()), 0);
  for (auto load : {&AppFolderStore::LoadAppFolders, &AppFolderStore::LoadWorkspaceAppFolders}) {
    auto loaded = (store.*load)();
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(base::isRefusedFile(loaded.error())) << loaded.error().text();
  }
  ASSERT_EQ(::unlink(classic().c_str()), 0);
  // A valid empty list padded with blanks: nothing but its size, two bytes over the limit, can get
  // it refused.
  write(classic(), "[" + std::string(kAppFoldersFileLimit, ' ') + "]");
  auto big = store.LoadAppFolders();
  ASSERT_FALSE(big);
  EXPECT_TRUE(base::isRefusedFile(big.error())) << big.error().text();
  EXPECT_EQ(std::filesystem::file_size(classic()), kAppFoldersFileLimit + 2) << "a refused file is left as it is";
}

TEST_F(AppFoldersStoreTest, TheFirstLoadOrSaveRemovesStaleTemporariesOfEveryLayoutsFile) {
  using Op = std::function<bool(AppFolderStore&)>;
  // One start in each layout and one of each kind, since either must clear the files of both
  // layouts.
  const std::vector<std::pair<const char*, Op>> starts = {
      {"classic load", [](AppFolderStore& s) { return s.LoadAppFolders().ok(); }},
      {"workspace save", [](AppFolderStore& s) { return s.SaveWorkspaceAppFolders({}).ok(); }},
  };
  for (const auto& [name, start] : starts) {
    write(classic(), "[]");
    write(classic() + ".tmp-Zx81Qa", "[{");
    write(workspace() + ".tmp-Zx81Qa", "[{");
    // "keep" has four characters where a real suffix such as "Zx81Qa" has six, so this file must
    // survive the sweep.
    write(workspace() + ".tmp-keep", "not a temporary name of ours (six characters follow ours)");
    // The sweep runs once for each store, so each round needs a new one.
    AppFolderStore fresh{folder.ctx().env};
    ASSERT_TRUE(start(fresh)) << name;
    EXPECT_TRUE(settings_testing::namesWithPrefix(folder.configDir(), "app_folders.json.tmp-").empty()) << name;
    EXPECT_EQ(settings_testing::namesWithPrefix(folder.configDir(), "app_folders_workspace.json.tmp-"),
              std::vector<std::string>{"app_folders_workspace.json.tmp-keep"})
        << name;
  }
}

TEST_F(AppFoldersStoreTest, ASaveOverAFileThatDoesNotDecodeKeepsItAsideFirst) {
  const std::vector<AppFolder> list = {{"a", "A", "", {"/a"}, {}}};
  const auto kept = [&] { return settings_testing::namesWithPrefix(folder.configDir(), "app_folders.json.corrupt-"); };
  // The first text is broken JSON, the second is valid JSON of the wrong shape; a save must keep
  // both aside.
  for (const char* bytes : {"[{\"id\": \"a\"", "{\"id\": 5}"}) {
    write(classic(), bytes);
    ASSERT_TRUE(store.SaveAppFolders(list)) << bytes;
    ASSERT_EQ(kept().size(), 1u) << bytes;
    EXPECT_EQ(read(base::joinPath(folder.configDir(), kept()[0])), bytes);
    auto back = store.LoadAppFolders();
    ASSERT_TRUE(back) << bytes;
    EXPECT_EQ(back->size(), 1u);
    // Clears the copy so that the next round can again expect exactly one.
    ASSERT_EQ(::unlink(base::joinPath(folder.configDir(), kept()[0]).c_str()), 0);
  }
  // A file refused unread (a FIFO here) is moved aside whole.
  ASSERT_EQ(::unlink(classic().c_str()), 0);
  ASSERT_EQ(::mkfifo(classic().c_str(), 0600), 0);
  ASSERT_TRUE(store.SaveAppFolders(list));
  ASSERT_EQ(kept().size(), 1u);
  struct stat st {};
  // lstat looks at the entry without opening it; finding a FIFO proves that the file itself was
  // moved and not copied.
  ASSERT_EQ(::lstat(base::joinPath(folder.configDir(), kept()[0]).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::unlink(base::joinPath(folder.configDir(), kept()[0]).c_str()), 0);
  // Over a file that decodes, or none, nothing is kept.
  ASSERT_TRUE(store.SaveAppFolders({}));
  // The save just before ran over a file that decodes; with that file gone, the next one covers
  // the case of no file.
  ASSERT_EQ(::unlink(classic().c_str()), 0);
  ASSERT_TRUE(store.SaveAppFolders(list));
  EXPECT_TRUE(kept().empty());
}

// Earlier versions kept each entry's icon inline as a data address of 11-22
// KB, so a file of a hundred entries is a few MB. Such a file loads, and a
// save over it keeps nothing aside: every folder and entry stays.
TEST_F(AppFoldersStoreTest, AFileOfInlineIconsOfSomeMegabytesLoadsAndSavesWhole) {
  std::vector<AppFolder> folders;
  for (int f = 0; f < 5; ++f) {
    // This local hides the fixture's folder until the end of the loop body.
    AppFolder folder{"app-folder-" + std::to_string(f), "Folder " + std::to_string(f), f == 4 ? "other" : "", {}, {}};
    for (int e = 0; e < 20; ++e) {
      const std::string path = "/apps/app-" + std::to_string(f) + "-" + std::to_string(e) + ".desktop";
      // Length and letter differ between the entries of a folder, from 20,000 times A to 21,900
      // times T, so a cut or swapped icon shows up.
      const std::string icon = "data:image/png;base64," + std::string(20'000 + 100 * e, static_cast<char>('A' + e));
      folder.Items.push_back({path, "App " + std::to_string(e), icon});
      // Filled in the same order as Items, so the list is already normal and the load has no
      // reason to rewrite it.
      folder.ItemPaths.push_back(path);
    }
    folders.push_back(std::move(folder));
  }
  const std::string bytes = encodeAppFolders(folders);
  // The letters alone come to 5 * (20 * 20,000 + 100 * 190) = 2,095,000 bytes, just short of the
  // 2,097,152 asked for; the prefixes, paths and JSON around them carry the file over.
  ASSERT_GT(bytes.size(), std::size_t{2} << 20);
  write(classic(), bytes);

  auto loaded = store.LoadAppFolders();
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(*loaded, folders);
  EXPECT_EQ(read(classic()), bytes) << "a file already normalised is not rewritten";

  std::vector<AppFolder> edited = *loaded;
  edited[0].Name = "Renamed";
  ASSERT_TRUE(store.SaveAppFolders(edited));
  // The old file decodes despite its size, so the save must replace it without a copy.
  EXPECT_TRUE(settings_testing::namesWithPrefix(folder.configDir(), "app_folders.json.corrupt-").empty());
  auto back = store.LoadAppFolders();
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, edited);
}

TEST_F(AppFoldersStoreTest, LayoutsUseTheirOwnFiles) {
  ASSERT_TRUE(store.SaveWorkspaceAppFolders({{"w", "W", "", {"/w"}, {}}}));
  // An unknown layout name such as "tabs" falls back to the classic file, and so does the empty
  // name below; "Workspace " with its capital and blank still finds the workspace file.
  ASSERT_TRUE(store.saveAppFoldersForLayout("tabs", {{"c", "C", "", {}, {}}}));
  auto ws = store.loadAppFoldersForLayout("Workspace ");
  ASSERT_TRUE(ws);
  ASSERT_EQ(ws->size(), 1u);
  EXPECT_EQ((*ws)[0].ID, "w");
  // The list was saved with ItemPaths only; the matching item was added by the save.
  EXPECT_EQ((*ws)[0].Items.size(), 1u);  // saved normalised
  auto cl = store.loadAppFoldersForLayout("");
  ASSERT_TRUE(cl);
  ASSERT_EQ(cl->size(), 1u);
  EXPECT_EQ((*cl)[0].ID, "c");
  EXPECT_TRUE(std::filesystem::exists(workspace()));
  EXPECT_TRUE(std::filesystem::exists(classic()));
}

TEST_F(AppFoldersStoreTest, SavingAnEmptyListWritesBrackets) {
  ASSERT_TRUE(store.SaveAppFolders({}));
  EXPECT_EQ(read(classic()), "[]");
  struct stat st {};
  ASSERT_EQ(::stat(classic().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  auto modified = store.GetAppFoldersModifiedUnixMilli();
  ASSERT_TRUE(modified);
  // The expected value repeats the method's own rounding, down to whole milliseconds.
  EXPECT_EQ(*modified, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000);
}

TEST_F(AppFoldersStoreTest, FailedReplaceKeepsTheTarget) {
  // A folder that is not empty cannot be replaced by a file, so the write fails at its last step,
  // after the temporary file was made.
  ASSERT_TRUE(base::mkdirAll(base::joinPath(classic(), "inner")));
  EXPECT_FALSE(store.SaveAppFolders({{"a", "A", "", {}, {}}}));
  EXPECT_TRUE(std::filesystem::is_directory(base::joinPath(classic(), "inner")));
  // The failed write has to clean up after itself; no later load is run here to do it.
  EXPECT_TRUE(settings_testing::namesWithPrefix(folder.configDir(), "app_folders.json.tmp").empty());
}

}  // namespace
}  // namespace vellomar

namespace vellomar {
namespace {

// The pages' side of the contract: the list the folder page test saved last
// (VELLOMAR_PAGE_APP_FOLDERS) reads back unchanged.
TEST(PageAppFoldersContract, ReadsThePagesSavedListUnchanged) {
  const char* file = std::getenv("VELLOMAR_PAGE_APP_FOLDERS");
  // The null test comes first because the next one reads through the pointer. Without a readable
  // fixture the test is skipped and does not fail.
  if (file == nullptr || *file == '\0' || ::access(file, R_OK) != 0) {
    GTEST_SKIP() << "no page fixture (the pages_folders_dom test writes it)";
  }
  auto text = base::readFile(file);
  ASSERT_TRUE(text) << text.error().text();
  auto list = decodeAppFolders(text.value());
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(list.value().size(), 1u);
  const AppFolder& folder = list.value()[0];
  EXPECT_EQ(folder.ID, "app-folder-1-aaaaaa");
  EXPECT_EQ(folder.Name, "E");
  EXPECT_EQ(folder.ItemPaths, (std::vector<std::string>{"/apps/Google Chrome.lnk", "/apps/WeChat.lnk"}));
  ASSERT_EQ(folder.Items.size(), 2u);
  EXPECT_EQ(folder.Items[0].Name, "Google Chrome.lnk");
  EXPECT_EQ(folder.Items[1].Path, "/apps/WeChat.lnk");
  // If the page wrote a list that is not yet normal, the next load would rewrite the page's file.
  EXPECT_EQ(normalizeAppFolders(list.value()), list.value()) << "the reader's normaliser changes the page's list";
  auto again = decodeAppFolders(encodeAppFolders(list.value()));
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value(), list.value());
}

}  // namespace
}  // namespace vellomar
