/*
 * Checks the snapshot's JSON form in both directions and the helpers that turn a weather place
 * into display text. One sample record, rich in zeros and gaps, is first compared with its exact
 * JSON and then sent through a round trip, so a reading of 0 and an absent one must stay distinct
 * both ways. Further tables cover which inputs the decoder refuses, how a place label is put
 * together and where long text is cut.
 */
#include "sidebar/snapshot.h"

#include <gtest/gtest.h>

#include "sidebar/place.h"

namespace vellomar::sidebar {
namespace {

namespace json = base::json;

// A reading with zeros where the pages must still see numbers.
Snapshot zeroReadings() {
  // The apparent temperature is never set, so this record holds readings of 0 next to an absent
  // one.
  Snapshot s;
  WeatherSnapshot& w = s.weather;
  w.ready = true;
  w.updatedUnix = 1'700'000'000;
  w.locationLabel = "Oslo, Norway";
  w.conditionKey = "clear";
  w.iconKey = "sun";
  w.temperatureC = 0.0;
  w.temperatureMaxC = 2.5;
  w.temperatureMinC = -3;
  w.windSpeedKph = 0.0;
  w.precipitationProbability = 0;
  w.isDay = true;
  // The second hour has no temperature and empty keys, so just its time and isDay may reach the
  // JSON.
  w.hourly = {{"2024-01-01T10:00:00Z", 0.0, "clear", "sun", true}, {"2024-01-01T11:00:00Z", std::nullopt, "", "", false}};
  w.daily = {{"2024-01-01", 0.0, std::nullopt, "snow", "snow"}};
  s.news.ready = true;
  s.news.updatedUnix = 1'700'000'100;
  // The first story has no summary and a time of 0, the second has both, so the optional keys are
  // seen missing and present side by side.
  s.news.categories["top"] = {{"s1", "Rates <up> & down", "", "BBC", "https://example.invalid/a", 0},
                              {"s2", "Second", "Short text", "BBC", "https://example.invalid/b", 1'699'999'999}};
  // Stored after top but expected before it in the JSON, since the map is sorted by key. The empty
  // list must appear as [].
  s.news.categories["ai"] = {};
  return s;
}

TEST(SidebarSnapshotJSON, ZeroIsAValueAndAbsentHasNoKey) {
  EXPECT_EQ(json::encode(toJson(zeroReadings()), -1),
            R"({"weather":{"ready":true,"loading":false,"updatedUnix":1700000000,"locationLabel":"Oslo, Norway",)"
            R"("conditionKey":"clear","iconKey":"sun","temperatureC":0,"temperatureMaxC":2.5,"temperatureMinC":-3,)"
            R"("windSpeedKph":0,"precipitationProbability":0,"isDay":true,)"
            R"("hourly":[{"time":"2024-01-01T10:00:00Z","temperatureC":0,"conditionKey":"clear","iconKey":"sun","isDay":true},)"
            R"({"time":"2024-01-01T11:00:00Z","isDay":false}],)"
            R"("daily":[{"date":"2024-01-01","temperatureMinC":0,"conditionKey":"snow","iconKey":"snow"}]},)"
            R"("news":{"ready":true,"loading":false,"updatedUnix":1700000100,"categories":{"ai":[],"top":[)"
            R"({"id":"s1","title":"Rates \u003cup\u003e \u0026 down","source":"BBC","url":"https://example.invalid/a"},)"
            R"({"id":"s2","title":"Second","summary":"Short text","source":"BBC","url":"https://example.invalid/b",)"
            R"("publishedUnix":1699999999}]}}})");
  // A default snapshot keeps just its flags.
  EXPECT_EQ(json::encode(toJson(Snapshot{}), -1),
            R"({"weather":{"ready":false,"loading":false,"isDay":false},"news":{"ready":false,"loading":false}})");
}

TEST(SidebarSnapshotJSON, RoundTripKeepsZeroAndAbsentApart) {
  const Snapshot original = zeroReadings();
  auto decoded = parseSnapshot(json::encode(toJson(original), 2));
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  // The comparison already tells an empty optional from one holding 0; the checks after it name
  // the distinction directly, so a failure shows which side was lost.
  EXPECT_EQ(*decoded, original);
  EXPECT_TRUE(decoded->weather.temperatureC.has_value());
  EXPECT_FALSE(decoded->weather.apparentTemperatureC.has_value());
  ASSERT_EQ(decoded->news.categories.count("ai"), 1u);
  EXPECT_TRUE(decoded->news.categories.at("ai").empty());
}

// One wrong type fails the parse however deep it lies, as with the id 7 inside a story inside a
// category. The percentage is a whole number, so 12.5 fails although it is numeric. Null and keys
// without a field are accepted.
TEST(SidebarSnapshotJSON, DecodeFollowsGoRules) {
  const struct {
    const char* what;
    const char* json;
    bool ok;
  } cases[] = {
      {"text temperature", R"({"weather":{"ready":true,"temperatureC":"5"}})", false},
      {"fraction in an integer", R"({"weather":{"precipitationProbability":12.5}})", false},
      {"wrong type deep in news", R"({"news":{"categories":{"top":[{"id":7}]}}})", false},
      {"categories not an object", R"({"news":{"categories":[]}})", false},
      {"not JSON", "sidebar cache", false},
      {"null and unknown keys", R"({"weather":{"temperatureC":null,"feelsLike":3},"extra":1,"news":null})", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseSnapshot(c.json).ok(), c.ok) << c.what;
  }
  // Keys find their field regardless of case. Null leaves the temperature absent, while 0 sets the
  // wind speed.
  auto s = parseSnapshot(R"({"WEATHER":{"Ready":true,"temperatureC":null,"windSpeedKph":0}})");
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->weather.ready);
  EXPECT_FALSE(s->weather.temperatureC.has_value());
  // An empty optional never equals 0.0, so this also proves that the reading is present.
  EXPECT_EQ(s->weather.windSpeedKph, 0.0);
}

// The name comes first here and the query fourth, so the leading arguments read in the order of
// the label.
WeatherLocation place(std::string name, std::string admin1, std::string country, std::string query = "",
                      std::string wttr = "") {
  WeatherLocation l;
  l.Name = std::move(name);
  l.Admin1 = std::move(admin1);
  l.Country = std::move(country);
  l.Query = std::move(query);
  l.WttrQuery = std::move(wttr);
  return l;
}

// Parts are trimmed before they are compared: " Oslo ", "Oslo", " Norway" gives "Oslo, Norway".
// Without name, region and country the query serves as label, and WttrQuery steps in when the
// query is blank. A query that looks like a web address leads to Weather, not to Kyoto.
TEST(SidebarPlace, LocationLabel) {
  const struct {
    WeatherLocation location;
    const char* label;
  } cases[] = {
      {place("Paris", "Île-de-France", "France"), "Paris, Île-de-France, France"},
      {place("Singapore", "", "Singapore"), "Singapore"},
      {place("A", "B", "A"), "A, B, A"},  // only the part just before is compared
      {place(" Oslo ", "Oslo", " Norway"), "Oslo, Norway"},
      {place("", "", "", " Tokyo ", "Kyoto"), "Tokyo"},
      {place("", "", "", "  ", "Kyoto"), "Kyoto"},
      {place("", "", "", "https://evil.example", "Kyoto"), "Weather"},
      {place("", "", ""), "Weather"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatLocationLabel(c.location), c.label) << c.label;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The limit is 60 bytes, not characters: 21 characters of 3 bytes make 63 and are cut to 20,
// exactly 60. After a leading "a" 19 of them fit, giving 58 bytes. Wide and no-break spaces are
// trimmed like plain ones, and text that begins like a web address gives an empty string, whatever
// its case.
TEST(SidebarPlace, DisplayTextCutAtACharacterBoundary) {
  const std::string cjk = "上";  // 3 bytes
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {repeat(cjk, 21), repeat(cjk, 20)},
      {repeat(cjk, 20) + "x", repeat(cjk, 20)},
      {"a" + repeat(cjk, 20), "a" + repeat(cjk, 19)},  // the 20th character would end at byte 61
      {repeat("a", 59) + " bbb", repeat("a", 59)},     // the cut ends in a blank, which is trimmed
      {"\u3000 Berlin \u00a0", "Berlin"},
      {" HTTP://example.invalid/x ", ""},
      {" \t ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeLocationDisplay(c.in), c.out) << c.in;
}

// Each field is chosen on its own, so the result can mix both records. The primary's region " "
// counts as blank and is taken from the secondary, and the chosen texts come out trimmed.
TEST(SidebarPlace, MergePrefersNonBlankPrimary) {
  WeatherLocation primary = place(" Köln ", " ", "", "koeln");
  primary.Latitude = 50.94;
  WeatherLocation secondary = place("Cologne", "North Rhine-Westphalia", " Germany ", "cologne", "Cologne");
  // Must not win, because the primary has a latitude of its own. The primary's longitude is 0 and
  // so counts as missing, which is why 6.96 comes from this record.
  secondary.Latitude = 1;
  secondary.Longitude = 6.96;
  const WeatherLocation m = mergeWeatherLocation(primary, secondary);
  EXPECT_EQ(m.Name, "Köln");
  EXPECT_EQ(m.Admin1, "North Rhine-Westphalia");
  EXPECT_EQ(m.Country, "Germany");
  EXPECT_EQ(m.Query, "koeln");
  EXPECT_EQ(m.WttrQuery, "Cologne");
  EXPECT_EQ(m.Latitude, 50.94);
  EXPECT_EQ(m.Longitude, 6.96);
}

}  // namespace
}  // namespace vellomar::sidebar
