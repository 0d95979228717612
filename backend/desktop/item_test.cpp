/*
 * Pins the exact JSON text of items and snapshots: key order, which empty fields drop out, how
 * characters are escaped, and null against an empty list. The tree built by itemJson and
 * snapshotJson is encoded compactly and compared with literal text. appendItemJson is then
 * compared with that same encoded tree, so the literals stand behind both ways of writing an item.
 * A change to a key, its place or its escaping must be made in both writers and here.
 */
#include "desktop/item.h"

#include <functional>

#include <gtest/gtest.h>

#include "desktop/service.h"

namespace vellomar::desktop {
namespace {

std::string compact(const base::json::Ordered& value) { return base::json::encode(value, -1); }

// A file of the user's desktop.
Item desktopFile(const std::string& name, const std::string& uriName, const char* category, const std::string& ext,
                 std::int64_t modified) {
  Item item;
  // One value fills both fields, which keeps the rule that an item's ID equals its path.
  item.ID = item.Path = "/home/ann/Desktop/" + name;
  item.Name = name;
  // The caller gives the name already percent-encoded, so a test states the URI it expects instead
  // of computing it.
  item.PathURI = "file:///home/ann/Desktop/" + uriName;
  item.Source = kSourceUser;
  item.Kind = kKindFile;
  item.Category = category;
  item.Extension = ext;
  item.ModifiedUnix = modified;
  return item;
}

TEST(ItemJson, KeysInOrderWithOnlyClassifierTextAndThumbnailLeftOutWhenEmpty) {
  Item item = desktopFile("a&b <c>.png", "a&b%20%3Cc%3E.png", kCategoryImage, ".png", 1700000000);
  EXPECT_EQ(compact(itemJson(item)),
            R"({"id":"/home/ann/Desktop/a\u0026b \u003cc\u003e.png","name":"a\u0026b \u003cc\u003e.png",)"
            R"("path":"/home/ann/Desktop/a\u0026b \u003cc\u003e.png","pathURI":"file:///home/ann/Desktop/a\u0026b%20%3Cc%3E.png",)"
            R"("source":"user","kind":"file","category":"image","extension":".png","isDirectory":false,)"
            R"("modifiedUnix":1700000000,"iconDataURI":""})");

  item.ClassifierText = "x";
  item.ThumbnailURI = "/vellomar-thumbnails/0123456789abcdef0123456789abcdef.png";
  // An empty extension must still be written, unlike an empty classifier text or thumbnail.
  item.Extension.clear();
  const std::string withAll = compact(itemJson(item));
  // The fragment includes the neighbouring keys, so it checks the place of classifierText as well
  // as its presence.
  EXPECT_NE(withAll.find(R"("pathURI":"file:///home/ann/Desktop/a\u0026b%20%3Cc%3E.png","classifierText":"x","source")"),
            std::string::npos);
  EXPECT_NE(withAll.find(R"("extension":"")"), std::string::npos);
  EXPECT_NE(withAll.find(R"("iconDataURI":"","thumbnailURI":"/vellomar-thumbnails/)"), std::string::npos);
}

TEST(ItemJson, NameThatIsNotUtf8IsWrittenWithReplacementCharacter) {
  Item item;
  // E9 would begin a three-byte UTF-8 sequence, but the dot after it cannot continue one. Just
  // that byte is replaced and ".txt" survives.
  item.Name = "caf\xE9.txt";  // Latin-1 bytes in a Linux file name
  const std::string json = compact(itemJson(item));
  EXPECT_NE(json.find(R"("name":"caf\ufffd.txt")"), std::string::npos) << json;
}

// The direct writer gives the encoder's text for every shape of item.
TEST(ItemJson, TheDirectWriterGivesTheEncodersText) {
  // Each case starts from a filled-in document item and changes only what its label names, so a
  // mismatch points at that change.
  const auto item = [](const std::function<void(Item&)>& edit) {
    Item i = desktopFile("report.docx", "report.docx", kCategoryDocument, ".docx", 1'736'000'000);
    i.IconDataURI = "/vellomar-icons/0123456789abcdef0123456789abcdef.png";
    edit(i);
    return i;
  };
  const std::pair<const char*, Item> cases[] = {
      {"plain", item([](Item&) {})},
      {"classifier text and thumbnail", item([](Item& i) {
         i.ClassifierText = "report quarterly";
         i.ThumbnailURI = "/vellomar-thumbnails/ab.png";
       })},
      {"a folder", item([](Item& i) { i.IsDirectory = true; })},
      {"markup, quotes and line separators", item([](Item& i) { i.Name = "a<b>&\"c\"\\\n\t\u2028d"; })},
      {"not UTF-8", item([](Item& i) { i.Name = std::string("bad\xff\xfe"); })},
      {"virtual, no time", item([](Item& i) {
         i.ID = i.Path = "::{645FF040-5081-101B-9F08-00AA002F954E}";
         i.ModifiedUnix = 0;
       })},
      {"before 1970", item([](Item& i) { i.ModifiedUnix = -86'400; })},
      {"empty", Item{}},
  };
  for (const auto& [name, it] : cases) {
    // Names the case in a failure message, since all cases share one expectation.
    SCOPED_TRACE(name);
    std::string out;
    appendItemJson(out, it);
    EXPECT_EQ(out, compact(itemJson(it)));
  }
}

TEST(SnapshotJson, NullItemsOnlyInDefaultSnapshotAndNullCustomPathsWhenNone) {
  const Snapshot def = DefaultSnapshot({}, base::fixedEnv({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/nonexistent"}}));
  EXPECT_EQ(compact(snapshotJson(def)),
            R"({"items":null,"ready":false,"watching":false,"error":"","lastUpdatedLabel":"",)"
            R"("userDesktopPath":"/home/ann/Desktop","publicDesktopPath":"","customPaths":null})");

  Snapshot scanned;
  // Assigning an empty vector makes the list present, which encodes as []. A default ItemList
  // holds no vector and encodes as null.
  scanned.Items = std::vector<Item>{};
  scanned.Ready = true;
  scanned.CustomPaths = {"/srv/Work"};
  EXPECT_EQ(compact(snapshotJson(scanned)),
            R"({"items":[],"ready":true,"watching":false,"error":"","lastUpdatedLabel":"",)"
            R"("userDesktopPath":"","publicDesktopPath":"","customPaths":["/srv/Work"]})");
}

}  // namespace
}  // namespace vellomar::desktop
