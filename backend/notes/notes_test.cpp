#include "notes/notes.h"

#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"

namespace vellomar::notes {
namespace {

using testing_support::TempDir;

// Ids and times of the test's choosing.
struct FixedSources {
  std::vector<std::string> ids;
  std::size_t next = 0;
  std::int64_t now = 1'700'000'000'000;
  Sources get() {
    return Sources{[this] { return ids.at(next++); }, [this] { return now; }};
  }
};

std::vector<std::string> idsOf(const NoteList& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.id);
  return out;
}

// Names of the tables and indexes in the database file.
std::set<std::string> schemaNames(const std::string& path) {
  sqlite3* db = nullptr;
  std::set<std::string> names;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) names.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return names;
}

TEST(Notes, ListCreatesTheDatabaseWithTableAndIndex) {
  TempDir dir;
  const std::string path = dir.path() + "/vellomar.db";
  auto list = List(path);
  ASSERT_TRUE(list.ok()) << list.error().text();
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(base::json::encode(toJson(*list), -1), "[]");
  const auto names = schemaNames(path);
  EXPECT_TRUE(names.count("sidebar_notes"));
  EXPECT_TRUE(names.count("idx_sidebar_notes_created_at"));
}

TEST(Notes, ErrorsAreSqliteTextsWithNoList) {
  TempDir dir;
  auto missingFolder = List(dir.path() + "/missing/vellomar.db");
  ASSERT_FALSE(missingFolder.ok());
  EXPECT_EQ(missingFolder.error().text(), "unable to open database file");

  const std::string notADatabase = dir.path() + "/garbage.db";
  ASSERT_TRUE(base::writeFileAtomic(notADatabase, std::string(4096, 'g'), 0644).ok());
  auto garbage = Add(notADatabase, "hello");
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error().text(), "file is not a database");
}

TEST(Notes, AddTrimsAndIgnoresBlankText) {
  TempDir dir;
  const std::string path = dir.path() + "/vellomar.db";
  FixedSources src{{"note-00000000000000aa"}};
  auto list = Add(path, " \t\u3000 ", src.get());
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(src.next, 0u);  // no id used

  list = Add(path, "  buy milk \n", src.get());
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0], (Note{"note-00000000000000aa", "buy milk", src.now, src.now}));
  EXPECT_EQ(base::json::encode(toJson((*list)[0]), -1),
            R"({"id":"note-00000000000000aa","text":"buy milk","createdAt":1700000000000,"updatedAt":1700000000000})");
}

TEST(Notes, ListOrderNewestFirstThenIdDescending) {
  TempDir dir;
  const std::string path = dir.path() + "/vellomar.db";
  FixedSources src{{"note-b", "note-c", "note-a", "note-d"}};
  ASSERT_TRUE(Add(path, "first", src.get()).ok());
  ASSERT_TRUE(Add(path, "same ms as first", src.get()).ok());
  ASSERT_TRUE(Add(path, "same ms again", src.get()).ok());
  src.now += 1;
  auto list = Add(path, "newest", src.get());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(idsOf(*list), (std::vector<std::string>{"note-d", "note-c", "note-b", "note-a"}));
}

TEST(Notes, UpdateChangesInsertsOrDeletes) {
  TempDir dir;
  const std::string path = dir.path() + "/vellomar.db";
  FixedSources src{{"note-1"}};
  const std::int64_t created = src.now;
  ASSERT_TRUE(Add(path, "draft", src.get()).ok());

  src.now += 5000;
  auto list = Update(path, " note-1 ", "  final ", src.get());
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0], (Note{"note-1", "final", created, src.now}));

  // The same text again matches the row: nothing is inserted beside it.
  list = Update(path, "note-1", "final", src.get());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 1u);

  // An id no row has (deleted by the other process) is inserted as it is.
  list = Update(path, "note-gone", "recreated", src.get());
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (Note{"note-gone", "recreated", src.now, src.now}));

  // A blank id only lists; a blank text deletes.
  list = Update(path, "  ", "ignored", src.get());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 2u);
  list = Update(path, "note-gone", " ", src.get());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(idsOf(*list), (std::vector<std::string>{"note-1"}));
}

TEST(Notes, DeleteUnknownOrBlankIdKeepsTheList) {
  TempDir dir;
  const std::string path = dir.path() + "/vellomar.db";
  FixedSources src{{"note-1", "note-2"}};
  ASSERT_TRUE(Add(path, "one", src.get()).ok());
  ASSERT_TRUE(Add(path, "two", src.get()).ok());
  for (const char* id : {"note-none", "", "  "}) {
    auto list = Delete(path, id);
    ASSERT_TRUE(list.ok()) << id;
    EXPECT_EQ(list->size(), 2u) << id;
  }
  auto list = Delete(path, " note-1 ");
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(idsOf(*list), (std::vector<std::string>{"note-2"}));
}

TEST(Notes, TextWithQuotesSqlAndNulIsStoredAsText) {
  TempDir dir;
  const std::string path = dir.path() + "/vellomar.db";
  const std::string hostile = "it's \"quoted\"'); DROP TABLE sidebar_notes; --";
  const std::string withNul = std::string("before\0after", 12);
  FixedSources src{{"note-x'); DROP TABLE sidebar_notes; --", "note-nul"}};
  ASSERT_TRUE(Add(path, hostile, src.get()).ok());
  ASSERT_TRUE(Add(path, withNul, src.get()).ok());
  auto list = Update(path, "note-x'); DROP TABLE sidebar_notes; --", hostile + " again", src.get());
  ASSERT_TRUE(list.ok()) << list.error().text();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].text, hostile + " again");
  EXPECT_EQ((*list)[1].text, withNul);
  EXPECT_TRUE(schemaNames(path).count("sidebar_notes"));
}

TEST(Notes, NewIdsAreRandomHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = newNoteID();
    ASSERT_EQ(id.size(), 21u) << id;
    EXPECT_TRUE(base::startsWith(id, "note-"));
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 5), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// Adds args[1] notes to the database at args[0]; exits non-zero on the first failure.
VELLOMAR_CHILD_ROLE(notes_writer, args) {
  const int count = static_cast<int>(base::parseInt64(args.at(1)));
  for (int i = 0; i < count; ++i) {
    auto list = Add(args.at(0), "note " + std::to_string(i) + " from " + std::to_string(::getpid()));
    if (!list.ok()) {
      fprintf(stderr, "add %d: %s\n", i, list.error().text().c_str());
      return 1;
    }
  }
  return 0;
}

TEST(NotesMultiProcess, TwoProcessesWritingAtOnceLoseNothing) {
  TempDir dir;
  const std::string path = dir.path() + "/vellomar.db";
  auto a = testing_support::spawnSelf("notes_writer", {path, "200"});
  auto b = testing_support::spawnSelf("notes_writer", {path, "200"});
  EXPECT_EQ(a.wait(), 0);
  EXPECT_EQ(b.wait(), 0);
  auto list = List(path);
  ASSERT_TRUE(list.ok()) << list.error().text();
  EXPECT_EQ(list->size(), 400u);
  std::set<std::string> ids;
  for (const auto& n : *list) ids.insert(n.id);
  EXPECT_EQ(ids.size(), 400u);
}

// Deletes the note args[1] and writes it back args[2] times on the database
// at args[0]. SQLite's lock is polled, so in this tight loop on a loaded
// machine one process can miss it for the whole busy time-out: such a call
// is counted and the loop goes on. Any other failure ends the child with 1;
// more than a tenth of the calls busy ends it with 2.
VELLOMAR_CHILD_ROLE(notes_rewriter, args) {
  const int count = static_cast<int>(base::parseInt64(args.at(2)));
  int busy = 0;
  auto failed = [&](const char* what, int i, const base::Result<NoteList>& list) {
    if (list.ok()) return false;
    if (list.error().text() == "database is locked") return ++busy, false;
    fprintf(stderr, "%s %d: %s\n", what, i, list.error().text().c_str());
    return true;
  };
  for (int i = 0; i < count; ++i) {
    if (failed("delete", i, Delete(args.at(0), args.at(1)))) return 1;
    if (failed("update", i, Update(args.at(0), args.at(1), "text " + std::to_string(i)))) return 1;
  }
  return busy * 10 > count * 2 ? 2 : 0;
}

// The update that finds no row inserts it; with others deleting and writing
// the same id at once, that pair must not race into a duplicate key.
TEST(NotesMultiProcess, FourProcessesRewritingOneNoteNeverClash) {
  // In memory where there is such a folder: the race needs many commits,
  // not a slow disk's syncs.
  TempDir dir(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
  const std::string path = dir.path() + "/vellomar.db";
  std::vector<testing_support::Child> children;
  for (int i = 0; i < 4; ++i) children.push_back(testing_support::spawnSelf("notes_rewriter", {path, "note-1", "1500"}));
  for (auto& c : children) EXPECT_EQ(c.wait(), 0);
  auto list = List(path);
  ASSERT_TRUE(list.ok()) << list.error().text();
  EXPECT_EQ(idsOf(*list), std::vector<std::string>{"note-1"});
}

}  // namespace
}  // namespace vellomar::notes
