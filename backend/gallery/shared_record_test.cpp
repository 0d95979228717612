// The shared gallery record: what a reader accepts.
#include <gtest/gtest.h>

#include "gallery/shared_record.h"

namespace vellomar::gallery {
namespace {

// A fixed clock passed to both sides makes each record's age exact, whatever the machine's time.
constexpr std::int64_t kNow = 1'700'000'000'000;

Snapshot themed(const std::string& id) {
  Snapshot s;
  s.ThemeID = id;
  s.Title = "Dunes";
  s.Mode = "time";
  s.Slot = "noon";
  return s;
}

// Pins the written text as well as the round trip, so a change to key names or order fails here.
TEST(GallerySharedRecord, KeysInOrderAndTheSnapshotRoundTrips) {
  const std::string record = encodeSharedGalleryRecord(themed("vellomar.gallery.dunes"), kNow);
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // check.
  EXPECT_EQ(record.rfind("{\"snapshot\":{\"themeId\":\"vellomar.gallery.dunes\"", 0), 0u) << record;
  EXPECT_NE(record.find(",\"updatedAt\":1700000000000}"), std::string::npos) << record;
  auto accepted = acceptSharedGalleryRecord(record, "vellomar.gallery.dunes", kNow);
  ASSERT_TRUE(accepted.has_value());
  // Equality covers every Snapshot member, so the empty ones that toJson leaves out must come back
  // as their defaults.
  EXPECT_EQ(accepted->snapshot, themed("vellomar.gallery.dunes"));
  EXPECT_EQ(accepted->updatedAt, kNow);
}

// Rows are all read at kNow, so the offset given to the encoder is the age under test. The 15 s
// row sits exactly on the limit and passes; the 16 s rows fall outside it on either side.
TEST(GallerySharedRecord, FreshnessThemeAndGarbage) {
  struct Row {
    const char* name;
    std::string payload;
    std::string readerTheme;
    bool accepted;
  };
  const std::string a = "vellomar.gallery.a";
  const std::vector<Row> rows = {
      {"14 s old", encodeSharedGalleryRecord(themed(a), kNow - 14000), a, true},
      {"14 s ahead", encodeSharedGalleryRecord(themed(a), kNow + 14000), a, true},
      {"15 s old", encodeSharedGalleryRecord(themed(a), kNow - 15000), a, true},
      {"16 s old", encodeSharedGalleryRecord(themed(a), kNow - 16000), a, false},
      {"16 s ahead", encodeSharedGalleryRecord(themed(a), kNow + 16000), a, false},
      {"another theme", encodeSharedGalleryRecord(themed("vellomar.gallery.b"), kNow), a, false},
      {"empty id against a set one", encodeSharedGalleryRecord(themed(""), kNow), a, false},
      {"set id against an empty one", encodeSharedGalleryRecord(themed(a), kNow), "", false},
      {"empty against empty", encodeSharedGalleryRecord(themed(""), kNow), "", true},
      {"no time", "{\"snapshot\":{\"themeId\":\"" + a + "\"},\"updatedAt\":0}", a, false},
      {"time of the wrong type", "{\"snapshot\":{\"themeId\":\"" + a + "\"},\"updatedAt\":\"now\"}", a, false},
      {"not JSON", "{\"snapshot\":", a, false},
      {"a list", "[]", a, false},
  };
  for (const Row& row : rows) {
    // Adds the row's name to a failure message, since the expectation is shared by the whole
    // table.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(acceptSharedGalleryRecord(row.payload, row.readerTheme, kNow).has_value(), row.accepted);
  }
}

}  // namespace
}  // namespace vellomar::gallery
