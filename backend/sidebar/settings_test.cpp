/*
 * Checks how sidebar settings get their defaults, are cleaned up, compared and carried through
 * JSON. The defaults and the normaliser are driven by tables: a row gives the input, one function
 * runs, and the result is held against expected values, mostly a complete record passed to
 * EqualSettings, so a field changed by accident fails too. Zone names are passed in explicitly,
 * which keeps the results independent of the machine the tests run on. Normalised records go
 * through the normaliser a second time, because later steps rely on the result being stable.
 */
#include "sidebar/settings.h"

#include <gtest/gtest.h>

namespace vellomar::sidebar {
namespace {

namespace json = base::json;

// Timezone, WttrQuery and both coordinates keep their defaults, so an expected place built here
// also demands that the tested code left them empty or 0.
WeatherLocation place(std::string query, std::string name, std::string admin1 = "", std::string country = "") {
  WeatherLocation l;
  l.Query = std::move(query);
  l.Name = std::move(name);
  l.Admin1 = std::move(admin1);
  l.Country = std::move(country);
  return l;
}

// An empty zone, "Local" in either case and the UTC and Etc zones name no city, so the locale
// decides: en-GB gives London, while fr-FR has no city of its own here and gets New York. " ZH-TW
// " shows that the locale is trimmed and matched regardless of case.
TEST(SidebarDefaults, ByLocaleWhenTheZoneNamesNoPlace) {
  struct Case {
    const char* locale;
    const char* zone;
    WeatherLocation location;
    const char* source;
  };
  const Case cases[] = {
      {"zh-CN", "Local", place("Shanghai", "上海", "上海市", "中国"), "china"},
      {"en-US", "Local", place("New York", "New York"), "bbc"},
      {"en-GB", "", place("London", "London"), "bbc"},
      {"ja-JP", "UTC", place("Tokyo", "Tokyo"), "bbc"},
      {"ko-KR", "Etc/UTC", place("Seoul", "Seoul"), "bbc"},
      {" ZH-TW ", "Etc/GMT-8", place("Shanghai", "上海", "上海市", "中国"), "china"},
      {"fr-FR", "local", place("New York", "New York"), "bbc"},
  };
  for (const Case& c : cases) {
    const Settings s = DefaultSettings(c.locale, c.zone);
    EXPECT_TRUE(EqualSettings(s, Settings{c.location, c.source, {"top", "technology"}})) << c.locale;
    EXPECT_EQ(s.WeatherLocation.Latitude, 0);
  }
}

// The last segment of the zone becomes the place, with underscores and hyphens turned into blanks:
// " America/Argentina/Buenos_Aires " gives Buenos Aires. "Europe/" has nothing after its slash, so
// the whole text is kept instead of an empty place. For Asia/Shanghai the locale changes the
// display name but not the query.
TEST(SidebarDefaults, ZoneNamesThePlace) {
  struct Case {
    const char* zone;
    const char* locale;
    const char* query;
    const char* name;
  };
  const Case cases[] = {
      {"Europe/Berlin", "en-US", "Berlin", "Berlin"},
      {" America/Argentina/Buenos_Aires ", "en-US", "Buenos Aires", "Buenos Aires"},
      {"America/Port-au-Prince", "zh-CN", "Port au Prince", "Port au Prince"},
      {"Asia/Shanghai", "en-US", "Shanghai", "Shanghai"},
      {"Asia/Shanghai", "zh-CN", "Shanghai", "上海"},
      {"Europe/", "en-US", "Europe/", "Europe/"},
  };
  for (const Case& c : cases) {
    const Settings s = DefaultSettings(c.locale, c.zone);
    EXPECT_EQ(s.WeatherLocation.Query, c.query) << c.zone;
    EXPECT_EQ(s.WeatherLocation.Name, c.name) << c.zone;
  }
}

TEST(SidebarNormalize, Records) {
  struct Case {
    const char* what;
    const char* locale;
    Settings in;
    Settings want;
  };
  // Under zh-CN the name and the country are translated, while the lower-case query, the district
  // and the latitude must come through as they are.
  WeatherLocation pudong = place("shanghai", "Shanghai", "Pudong", " China ");
  pudong.Latitude = 31.2304;
  WeatherLocation pudongZh = place("shanghai", "上海", "Pudong", "中国");
  pudongZh.Latitude = 31.2304;
  // The query is empty, so it is filled from the trimmed name. The longitude of 13 stands without
  // a latitude and must survive all the same.
  WeatherLocation berlinCoords = place("", "  Berlin ", " Berlin ", "Germany");
  berlinCoords.Longitude = 13;
  WeatherLocation berlinCoordsWant = place("Berlin", "Berlin", "Berlin", "Germany");
  berlinCoordsWant.Longitude = 13;
  // A place is blank when both query and name are; the Bavaria row shows that its region is then
  // dropped rather than attached to London. For the categories, "AI", " top ", "weather", "ai"
  // become ai and top: weather is not a valid id, and the last entry repeats the first once
  // lower-cased.
  const Case cases[] = {
      {"query only", "en-US", {place(" Berlin ", ""), "bbc", {"top"}}, {place("Berlin", "Berlin"), "bbc", {"top"}}},
      {"name only", "en-US", {berlinCoords, "bbc", {"top"}}, {berlinCoordsWant, "bbc", {"top"}}},
      {"empty record, Chinese", "zh-CN", {}, {place("Shanghai", "上海", "上海市", "中国"), "china", {"top", "technology"}}},
      {"empty record, English", "en-US", {}, {place("New York", "New York"), "bbc", {"top", "technology"}}},
      {"blank place becomes the default", "en-GB",
       {place("  ", "\t", "Bavaria"), "china", {"ai"}}, {place("London", "London"), "china", {"ai"}}},
      {"Shanghai keeps its district", "zh-CN", {pudong, "china", {"top"}}, {pudongZh, "china", {"top"}}},
      {"categories trimmed, filtered, deduplicated", "en-US",
       {place("Paris", "Paris"), "bbc", {"AI", " top ", "weather", "ai"}}, {place("Paris", "Paris"), "bbc", {"ai", "top"}}},
      {"no valid category gives the defaults", "en-US",
       {place("Paris", "Paris"), "bbc", {"sports"}}, {place("Paris", "Paris"), "bbc", {"top", "technology"}}},
      {"source trimmed and lower-cased", "en-US",
       {place("Paris", "Paris"), " BBC ", {"top"}}, {place("Paris", "Paris"), "bbc", {"top"}}},
      {"unknown source, Chinese locale", "zh-TW",
       {place("Paris", "Paris"), "cnn", {"top"}}, {place("Paris", "Paris"), "china", {"top"}}},
      {"unknown source, other locale", "fr-FR",
       {place("Paris", "Paris"), "cnn", {"top"}}, {place("Paris", "Paris"), "bbc", {"top"}}},
  };
  for (const Case& c : cases) {
    const Settings got = NormalizeSettings(c.locale, c.in, "Local");
    EXPECT_TRUE(EqualSettings(got, c.want)) << c.what << ": " << json::encode(toJson(got), -1);
    // The second pass must change nothing. Otherwise a record normalised at two boundaries would
    // differ from its first form, and the equality test would call for a refresh although the user
    // changed nothing.
    EXPECT_TRUE(EqualSettings(NormalizeSettings(c.locale, got, "Local"), got)) << c.what << " is not stable";
  }
  // The zone of every place in mainland China names Shanghai; only the
  // query or the name make a place Shanghai.
  WeatherLocation beijing = place("Beijing", "北京", "北京市", "中国");
  // As a process zone this name would select Shanghai as the default, but here it is just a field
  // of a place that has its own name.
  beijing.Timezone = "Asia/Shanghai";
  const Settings kept = NormalizeSettings("en-US", {beijing, "china", {"top"}}, "Local");
  EXPECT_TRUE(EqualSettings(kept, Settings{beijing, "china", {"top"}}));
  // A Shanghai place follows the interface language both ways.
  const Settings en = NormalizeSettings("en-US", {pudongZh, "china", {"top"}}, "Local");
  // The input is the zh-CN result from above: the name and the country turn back into English, and
  // the district stays as it was.
  EXPECT_EQ(en.WeatherLocation.Name, "Shanghai");
  EXPECT_EQ(en.WeatherLocation.Admin1, "Pudong");
  EXPECT_EQ(en.WeatherLocation.Country, "China");
}

// The list function reports emptiness as it is. Filling in top and technology is left to
// NormalizeSettings, so code that calls this function alone must cope with an empty list.
TEST(SidebarNormalize, CategoriesAloneMayBeEmpty) {
  EXPECT_TRUE(NormalizeNewsCategories({"sports", " "}).empty());
  EXPECT_TRUE(NormalizeNewsCategories({}).empty());
}

TEST(SidebarEqual, ExactComparison) {
  // Each variant below differs from this record in exactly one respect, so each EXPECT_FALSE
  // proves that this respect is compared. Swapping top and ai already counts as a change.
  const Settings base{place("Berlin", "Berlin"), "bbc", {"top", "ai"}};
  Settings reordered = base;
  reordered.NewsCategories = {"ai", "top"};
  Settings lower = base;
  lower.WeatherLocation.Name = "berlin";
  Settings moved = base;
  moved.WeatherLocation.Latitude = 52.5;
  Settings otherSource = base;
  otherSource.NewsSource = "china";
  EXPECT_TRUE(EqualSettings(base, Settings(base)));
  EXPECT_FALSE(EqualSettings(base, reordered));
  EXPECT_FALSE(EqualSettings(base, lower));
  EXPECT_FALSE(EqualSettings(base, moved));
  EXPECT_FALSE(EqualSettings(base, otherSource));
}

TEST(SidebarJSON, EncodesWithOmissionsAndGoEscapes) {
  WeatherLocation beijing = place("Beijing <&>", "北京", "", "China");
  beijing.Timezone = "Asia/Shanghai";
  beijing.Latitude = 39.9042;
  beijing.Longitude = 116;
  EXPECT_EQ(json::encode(toJson(Settings{beijing, "china", {"top"}}), -1),
            R"({"weatherLocation":{"query":"Beijing \u003c\u0026\u003e","name":"北京","country":"China",)"
            R"("timezone":"Asia/Shanghai","latitude":39.9042,"longitude":116},"newsSource":"china",)"
            R"("newsCategories":["top"]})");
  // The place stays as an empty object, whereas source and categories disappear.
  EXPECT_EQ(json::encode(toJson(Settings{}), -1), R"({"weatherLocation":{}})");
}

TEST(SidebarJSON, DecodeMergesOntoTheRecord) {
  // Latitude and newsSource have wrong types and stand before good members, so the checks below
  // show that decoding goes on past an error. The upper-case key must still find its field.
  auto parsed = json::parse(
      R"({"WEATHERLOCATION":{"name":"Köln","latitude":"north","longitude":6.96},"newsSource":5,)"
      R"("newsCategories":["ai"],"extra":true})");
  ASSERT_TRUE(parsed) << parsed.error().text();
  // A filled record makes the merge visible: the query survives because the text has no such key,
  // and bbc survives because 5 is not a string.
  Settings s = DefaultSettings("en-US", "Local");
  json::Decoder d;
  decode(d, *parsed, s);
  EXPECT_FALSE(d.ok());  // the wrong types are reported ...
  EXPECT_EQ(s.WeatherLocation.Query, "New York");  // ... and everything else merges
  EXPECT_EQ(s.WeatherLocation.Name, "Köln");
  EXPECT_EQ(s.WeatherLocation.Latitude, 0);
  EXPECT_EQ(s.WeatherLocation.Longitude, 6.96);
  EXPECT_EQ(s.NewsSource, "bbc");
  // A list is replaced, not extended: the default top and technology are gone.
  EXPECT_EQ(s.NewsCategories, std::vector<std::string>{"ai"});
}

}  // namespace
}  // namespace vellomar::sidebar
