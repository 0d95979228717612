/*
 * Checks the shared page storage from its pure functions up to several processes writing one file.
 * The first tests apply changes to a state in memory, work out what a page must be told, and
 * decode many forms of the JSON text. Later ones go through the file on disk, with its permissions
 * and the setting aside of stores that cannot be read. The last ones run sessions side by side, in
 * one thread, in two threads and in two processes; a session there calls startPage before it
 * writes or refreshes.
 */
#include "windowshell/page_storage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "base/files.h"
#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"

namespace vellomar::windowshell {
namespace {

using Kind = StorageChange::Kind;
using testing_support::TempDir;

StorageChange set(std::string key, std::string value, std::uint64_t seq = 0) {
  return StorageChange{Kind::Set, std::move(key), std::move(value), seq};
}
// Carries no value; the empty braces leave that field at its default.
StorageChange remove(std::string key, std::uint64_t seq = 0) { return StorageChange{Kind::Remove, std::move(key), {}, seq}; }
StorageChange clear(std::uint64_t seq = 0) { return StorageChange{Kind::Clear, {}, {}, seq}; }

using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

TEST(PageStorage, StoreCountsEveryChangeAndMarksClears) {
  // Each change moves the version by one, even the remove of "zz", which was never there: two sets
  // give 2, the clear is 3, the last set 4 and the remove 5. clearedAt keeps the version of the
  // clear, 3.
  StoreState s = applyToStore({}, {set("a", "1"), set("b", "2"), clear(), set("c", "3"), remove("zz")});
  EXPECT_EQ(s.version, 5u);
  EXPECT_EQ(s.clearedAt, 3u);
  EXPECT_EQ(s.items, (StorageItems{{"c", "3"}}));
}

TEST(PageStorage, DiffForPage) {
  // `page` is what the page holds, `known` the store version it last heard of, `current` the store
  // now, and `beforeOwn` the version just before the page's own changes went in. With nothing
  // written by the page, `beforeOwn` equals the current version.
  struct Case {
    const char* name;
    StorageItems page;
    std::uint64_t known;
    StoreState current;
    std::uint64_t beforeOwn;
    bool clear;
    Changes changes;
  };
  // States read as version, clearedAt, items. A clear is reported when it is newer than `known`
  // and not newer than `beforeOwn`: 5 lies between 4 and 6 in the first clear case, is already
  // known at 6 in the second, and is the page's own when `beforeOwn` is 4. With a clear the old
  // key "a" needs no removal entry, as the clear drops it.
  const Case cases[] = {
      {"nothing changed", {{"a", "1"}}, 4, {4, 0, {{"a", "1"}}}, 4, false, {}},
      {"set, changed and removed elsewhere",
       {{"a", "1"}, {"b", "2"}},
       4,
       {7, 0, {{"a", "9"}, {"c", "3"}}},
       7,
       false,
       {{"a", "9"}, {"b", std::nullopt}, {"c", "3"}}},
      {"cleared elsewhere, then a key set", {{"a", "1"}}, 4, {6, 5, {{"n", "x"}}}, 6, true, {{"n", "x"}}},
      {"clear seen already", {{"n", "x"}}, 6, {7, 5, {{"n", "x"}, {"m", "y"}}}, 7, false, {{"m", "y"}}},
      // The page's own clear (version 5 of its own 5..6) is not sent back.
      {"own clear", {{"k", "own"}}, 4, {6, 5, {{"k", "own"}}}, 4, false, {}},
      // Another process's change landed before the page's own ones.
      {"remote before own", {{"k", "own"}}, 4, {6, 0, {{"k", "own"}, {"r", "1"}}}, 5, false, {{"r", "1"}}},
  };
  for (const Case& c : cases) {
    const StorageUpdate u = diffForPage(c.page, c.known, c.current, c.beforeOwn);
    EXPECT_EQ(u.clear, c.clear) << c.name;
    EXPECT_EQ(u.changes, c.changes) << c.name;
  }
}

TEST(PageStorage, EncodeDecodeAndBadFiles) {
  // Quotes and markup characters in the value, a key outside ASCII and an empty value must all
  // survive the round trip.
  StoreState s{12, 3, {{"vellomar.authSession.v1", R"({"token":"t<>&"})"}, {"\xE4\xBD\xA0", ""}}};
  auto back = decodeStore(encodeStore(s));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->version, 12u);
  EXPECT_EQ(back->clearedAt, 3u);
  EXPECT_EQ(back->items, s.items);
  // The top level must be an object, values must be strings and the version must not be negative.
  // An object without any fields is still a valid store.
  EXPECT_FALSE(decodeStore("[]"));
  EXPECT_FALSE(decodeStore(R"({"items":{"a":1}})"));
  EXPECT_FALSE(decodeStore(R"({"version":-1})"));
  EXPECT_TRUE(decodeStore("{}"));
}

// The file as this program writes it is read in one pass of its own; any
// other form goes through the JSON reader. Both read alike.
TEST(PageStorage, EveryFormOfTheFileDecodesUnderTheJsonRules) {
  struct Case {
    std::string text;
    std::uint64_t version;
    std::uint64_t clearedAt;
    StorageItems items;
  };
  // Rules shown here: field names match in any case, the last of two equal keys wins, and a second
  // "items" replaces the first instead of merging with it. A null counts as absent, and an "items"
  // nested in another field is ignored. A lone surrogate or a bad UTF-8 byte turns into U+FFFD.
  // The largest version is the highest 64-bit number.
  const std::vector<Case> cases{
      {" {\n \"version\" : 7 ,\t\"clearedAt\":2,\"items\" : { \"a\" : \"1\" , \"b\":\"2\" } }\r\n", 7, 2,
       {{"a", "1"}, {"b", "2"}}},
      {R"({"items":{"b":"2","a":"1","b":"3"},"version":18446744073709551615})", 18446744073709551615u, 0,
       {{"a", "1"}, {"b", "3"}}},
      {R"({"Version":4,"ITEMS":{"a":"x"}})", 4, 0, {{"a", "x"}}},
      {R"({"items":{"a":"1"},"items":{"b":"2"},"version":1,"version":2})", 2, 0, {{"b", "2"}}},
      {R"({"items":{"\u0061\ud800":"\ud83d\ude00\n\"<\/","":""}})", 0, 0,
       {{"a\xEF\xBF\xBD", "\xF0\x9F\x98\x80\n\"</"}, {"", ""}}},
      {"{\"items\":{\"k\":\"bad \xFF byte\"}}", 0, 0, {{"k", "bad \xEF\xBF\xBD byte"}}},
      {R"({"version":null,"items":null})", 0, 0, {}},
      {R"({"other":[1,{"items":{"x":"y"}}],"items":{"a":"b"},"clearedAt":0})", 0, 0, {{"a", "b"}}},
      {R"({"version":-0})", 0, 0, {}},
  };
  for (const Case& c : cases) {
    auto state = decodeStore(c.text);
    ASSERT_TRUE(state) << c.text << ": " << state.error().text();
    EXPECT_EQ(state->version, c.version) << c.text;
    EXPECT_EQ(state->clearedAt, c.clearedAt) << c.text;
    EXPECT_EQ(state->items, c.items) << c.text;
    // A page starts from the text itself when its keys are in order.
    std::string text = c.text;
    // A text that StoreText turns down is no failure here, since decodeStore has already read it.
    // The copy is needed because from() is given the string by move, while c.text still serves the
    // messages.
    if (auto own = StoreText::from(std::move(text))) {
      StorageItems visited;
      own->forEachItem([&](std::string_view key, std::string_view value) { visited.emplace(key, value); });
      EXPECT_EQ(visited, c.items) << c.text;
      EXPECT_EQ(own->version(), c.version) << c.text;
    }
  }
  // Text from encodeStore has to be accepted, also with an empty key, an escaped quote and U+2028
  // in a value.
  EXPECT_TRUE(StoreText::from(encodeStore(StoreState{3, 1, {{"", ""}, {"a", "\"\xE2\x80\xA8"}, {"b", "1"}}})));
  // Keys must rise strictly: neither "b" before "a" nor "a" twice will do. The visitor above uses
  // emplace, which would hide a repeated key.
  EXPECT_FALSE(StoreText::from(R"({"items":{"b":"1","a":"2"}})"));
  EXPECT_FALSE(StoreText::from(R"({"items":{"a":"1","a":"2"}})"));
  // Versions must be plain whole numbers: 1.0 and 1e2 are refused despite their whole value, and
  // 18446744073709551616 is one past the largest 64-bit number. The rest are trailing commas,
  // wrong types, text after the end, a missing brace, a raw newline inside a string and an empty
  // text.
  for (const char* bad : {R"({"version":01})", R"({"version":1.0})", R"({"version":1e2})",
                          R"({"version":18446744073709551616})", R"({"items":{"a":"1",}})", R"({"items":{"a":1}})",
                          R"({"items":[]})", R"({"items":{"a":"1"}} x)", R"({"items":{"a":"1"})", R"({"version":1,})",
                          "{\"items\":{\"a\":\"new\nline\"}}", ""}) {
    EXPECT_FALSE(decodeStore(bad)) << bad;
  }
}

TEST(PageStorage, FileIsPrivateAndAnUnreadableStoreIsKeptAside) {
  TempDir dir;
  const std::string path = dir.path() + "/page-storage.json";
  StoreFile file(path);
  // A store file that does not exist yet is an empty store at version 0, not an error.
  auto empty = file.load();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->version, 0u);

  ASSERT_TRUE(file.update({set("vellomar.authSession.v1", "secret")}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The store can hold session tokens, so nobody but the owner may read it; the mask drops the
  // file type bits from st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(base::writeFileAtomic(path, "{not json", 0600));
  EXPECT_FALSE(file.load());
  // A broken store blocks reading but not writing: the update starts over from an empty store, and
  // the old bytes are found under ".corrupt".
  auto fresh = file.update({set("k", "v")});
  ASSERT_TRUE(fresh) << fresh.error().text();
  EXPECT_EQ(fresh->items, (StorageItems{{"k", "v"}}));
  EXPECT_EQ(*base::readFile(path + ".corrupt"), "{not json");
}

TEST(PageStorage, StoreThatIsNoRegularFileOrTooLargeIsKeptAsideWithoutBlocking) {
  struct Case {
    const char* name;
    // Returns nothing because the ASSERT macros need a void function; a failure inside leaves the
    // lambda alone, not the whole test.
    std::function<void(const std::string&)> make;
    // Looks at what lies under the ".corrupt" name and tells whether it is still the same kind of
    // thing.
    std::function<bool(const std::string&)> kept;
  } cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       [](const std::string& p) {
         // lstat looks at the entry itself; stat would follow the link of the next case and report
         // the device behind it.
         struct stat st {};
         return ::lstat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
       }},
      {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
       [](const std::string& p) {
         struct stat st {};
         return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
       }},
      {"over the cap",
       [](const std::string& p) {
         // One byte over the limit, the smallest size that must be refused.
         ASSERT_TRUE(base::writeFileAtomic(p, std::string(base::kLargeFileLimit + 1, ' '), 0600));
       },
       [](const std::string& p) {
         struct stat st {};
         return ::stat(p.c_str(), &st) == 0 && st.st_size > static_cast<off_t>(base::kLargeFileLimit);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.path() + "/page-storage.json";
    c.make(path);
    StoreFile file(path);
    // Opening a fifo with no writer normally blocks, and /dev/zero never ends, so a plain read to
    // the end would hang the test here.
    auto refused = file.load();
    ASSERT_FALSE(refused);
    // The message must name the file, or the log would not tell which store was refused.
    EXPECT_NE(refused.error().text().find(path), std::string::npos) << refused.error().text();
    auto fresh = file.update({set("k", "v")});
    ASSERT_TRUE(fresh) << fresh.error().text();
    EXPECT_EQ(fresh->items, (StorageItems{{"k", "v"}}));
    EXPECT_TRUE(c.kept(path + ".corrupt"));
  }
}

// Two pages ("processes") over one store.
TEST(PageStorage, SessionsSeeEachOthersChangesButNotTheirOwn) {
  TempDir dir;
  const std::string path = dir.path() + "/page-storage.json";
  StorageSession a(path);
  StorageSession b(path);
  ASSERT_TRUE(a.startPage());
  ASSERT_TRUE(b.startPage());

  // Nobody else has written, so there is nothing to report to A, but its change 1 is acknowledged.
  auto wa = a.writeThrough({set("shared", "from a", 1)});
  ASSERT_TRUE(wa);
  EXPECT_TRUE(wa->empty());
  EXPECT_EQ(wa->ack, 1u);

  // B writes its own key; the answer also brings A's change.
  auto wb = b.writeThrough({set("mine", "from b", 1)});
  ASSERT_TRUE(wb);
  EXPECT_EQ(wb->changes, (Changes{{"shared", "from a"}}));

  // A refresh sends no changes, so the acknowledgement stays at 1 from the earlier write.
  auto ra = a.refresh();
  ASSERT_TRUE(ra);
  EXPECT_EQ(ra->changes, (Changes{{"mine", "from b"}}));
  EXPECT_EQ(ra->ack, 1u);

  // The clear and the set become versions 3 and 4, while B last knew 2. B therefore has to be told
  // of the clear and then of the one key set after it.
  ASSERT_TRUE(a.writeThrough({clear(2), set("after", "clear", 3)}));
  auto rb = b.refresh();
  ASSERT_TRUE(rb);
  EXPECT_TRUE(rb->clear);
  EXPECT_EQ(rb->changes, (Changes{{"after", "clear"}}));
  // The refresh before moved B up to the current version, so the same clear is not reported twice.
  auto again = b.refresh();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());

  // A removed key stays removed for a page that starts later.
  ASSERT_TRUE(b.writeThrough({remove("after", 2)}));
  StorageSession restarted(path);
  ASSERT_TRUE(restarted.startPage());
  EXPECT_TRUE(restarted.page().items.empty());
}

TEST(PageStorage, ConcurrentWritersOfDifferentKeysKeepBoth) {
  TempDir dir;
  const std::string path = dir.path() + "/page-storage.json";
  constexpr int kEach = 40;
  // Each thread has a session of its own, as two processes would; they share nothing but the file.
  auto writer = [&](std::string prefix) {
    StorageSession s(path);
    ASSERT_TRUE(s.startPage());
    for (int i = 1; i <= kEach; ++i) {
      ASSERT_TRUE(s.writeThrough({set(prefix + std::to_string(i), "v", static_cast<std::uint64_t>(i))}));
    }
  };
  std::thread t1(writer, "a");
  std::thread t2(writer, "b");
  t1.join();
  t2.join();
  auto state = StoreFile(path).load();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->items.size(), 2u * kEach);
  // Each write counts once, so 2 times 40 gives 80. A lower version would mean that one writer
  // built on a state the other had already replaced.
  EXPECT_EQ(state->version, 2u * kEach);
}

// Runs in the child process: the first argument is the store's path, the second the key prefix.
// Results go back as the exit code, 2 when the page could not start and 3 when a write failed, so
// the parent can tell them apart.
VELLOMAR_CHILD_ROLE(storage_writer, args) {
  StorageSession s(args.at(0));
  if (!s.startPage()) return 2;
  for (int i = 1; i <= 40; ++i) {
    if (!s.writeThrough({set(args.at(1) + std::to_string(i), "v", static_cast<std::uint64_t>(i))})) return 3;
  }
  return 0;
}

TEST(StorageProcesses, TwoProcessesWritingAtOnceKeepEveryKey) {
  TempDir dir;
  const std::string path = dir.path() + "/page-storage.json";
  testing_support::Child a = testing_support::spawnSelf("storage_writer", {path, "a"});
  testing_support::Child b = testing_support::spawnSelf("storage_writer", {path, "b"});
  // Both children must be done before the file is read, or the count could be taken halfway.
  EXPECT_EQ(a.wait(), 0);
  EXPECT_EQ(b.wait(), 0);
  auto state = StoreFile(path).load();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->items.size(), 80u);
}

}  // namespace
}  // namespace vellomar::windowshell
