// The limits of the shared page storage: a page cannot grow the store past
// them, and a refused write loses nothing else.
#include <gtest/gtest.h>

#include <string>

#include "base/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/tempdir.h"
#include "windowshell/page_storage.h"

namespace vellomar::windowshell {
namespace {

using Kind = StorageChange::Kind;
using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Leaves seq at 0 unless a test gives one; the first test never looks at acknowledgements, so it
// leaves it out.
StorageChange set(std::string key, std::string value, std::uint64_t seq = 0) {
  return StorageChange{Kind::Set, std::move(key), std::move(value), seq};
}

TEST(PageStorageLimits, WritesPastALimitAreRefusedAndTheRestKept) {
  // Three keys, 10 bytes for one key with its value, 16 bytes for the whole store, as the cases
  // below work out.
  const StorageLimits limits{3, 10, 16};
  const StorageItems full{{"a", "1"}, {"b", "2"}, {"c", "3"}};
  struct Case {
    const char* name;
    StorageItems before;
    std::vector<StorageChange> changes;
    StorageItems after;
    std::size_t refused;
  };
  // The key's own length counts: "k" with 10 bytes makes 11 and is refused, with 9 it makes 10 and
  // fits. In the store's size case each entry is 10 bytes, so both would pass alone, but together
  // they make 20, over 16.
  const Case cases[] = {
      {"a fourth key", full, {set("d", "4")}, full, 1},
      {"an old key may change when the store is full", full, {set("a", "new")}, {{"a", "new"}, {"b", "2"}, {"c", "3"}}, 0},
      {"room again after a remove",
       full,
       {StorageChange{Kind::Remove, "a", {}, 0}, set("d", "4")},
       {{"b", "2"}, {"c", "3"}, {"d", "4"}},
       0},
      {"key and value over the value limit", {}, {set("k", std::string(10, 'v'))}, {}, 1},
      {"at the value limit", {}, {set("k", std::string(9, 'v'))}, {{"k", std::string(9, 'v')}}, 0},
      {"the store's size", {{"a", std::string(9, 'x')}}, {set("b", std::string(9, 'y'))}, {{"a", std::string(9, 'x')}}, 1},
      {"a refused write between two others", {}, {set("x", "1"), set("y", std::string(20, 'z')), set("w", "2")},
       {{"w", "2"}, {"x", "1"}}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> refused;
    // Starts at version 4 with no clear on record, so the version check below can tell counted
    // changes from a counter that restarted.
    const StoreState s = applyToStore(StoreState{4, 0, c.before}, c.changes, limits, &refused);
    EXPECT_EQ(s.items, c.after) << c.name;
    EXPECT_EQ(refused.size(), c.refused) << c.name;
    // A refused change still counts: every process sees the store moved on.
    EXPECT_EQ(s.version, 4 + c.changes.size()) << c.name;
  }
}

TEST(PageStorageLimits, ARefusedWriteIsLoggedAndUndoneInThePage) {
  testing_support::TempDir dir;
  const std::string path = dir.path() + "/page-storage.json";
  StorageSession page(path, StorageLimits{2, 64, 1024});
  ASSERT_TRUE(page.startPage());
  // Fills the store to its limit of two keys, so the next new key must be refused while an old one
  // can still change.
  ASSERT_TRUE(page.writeThrough({set("one", "1", 1), set("two", "2", 2)}));
  // Created after the setup writes, so the message looked for below belongs to the second write.
  testing_support::LogCapture log;
  auto update = page.writeThrough({set("three", "3", 3), set("one", "uno", 4)});
  ASSERT_TRUE(update);
  // The page drops the key the store refused; its other change stands.
  EXPECT_EQ(update->changes, (Changes{{"three", std::nullopt}}));
  // The acknowledgement is the last sequence number sent, 4, although change 3 was refused; the
  // page must not keep waiting for a refused change.
  EXPECT_EQ(update->ack, 4u);
  EXPECT_TRUE(log.has("failed to store page storage key \"three\": the store holds 2 keys already"));
  auto stored = StoreFile(path).load();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->items, (StorageItems{{"one", "uno"}, {"two", "2"}}));
}

TEST(PageStorageLimits, AStoreAboveTheLimitsLoadsWhole) {
  // Written by an older program or by hand: kept, only new keys are refused.
  testing_support::TempDir dir;
  const std::string path = dir.path() + "/page-storage.json";
  StoreState big;
  for (int i = 0; i < 50; ++i) big.items["k" + std::to_string(i)] = "v";
  // Written straight to the file and not through a session, so the limits get no say in the 50
  // keys.
  ASSERT_TRUE(base::writeFileAtomic(path, encodeStore(big), 0600));
  StorageSession page(path, StorageLimits{10, 64, 1024});
  ASSERT_TRUE(page.startPage());
  EXPECT_EQ(page.page().items.size(), 50u);
  // "k1" exists and may change; "new" would be key 51 over a limit of 10. The write as a whole
  // still succeeds.
  ASSERT_TRUE(page.writeThrough({set("k1", "changed", 1), set("new", "x", 2)}));
  auto stored = StoreFile(path).load();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->items.size(), 50u);
  EXPECT_EQ(stored->items["k1"], "changed");
}

}  // namespace
}  // namespace vellomar::windowshell
