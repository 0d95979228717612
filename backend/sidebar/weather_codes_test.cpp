/*
 * Checks both code tables against the fixed key sets. The forecast codes are compared row by row
 * with their expected key and icons, while the text service's table is swept over a wide range of
 * numbers, so that a key misspelled there is caught as lying outside the shared vocabulary. A few
 * exact text-service mappings follow, since the sweep alone does not tell whether a code has the
 * right key.
 */
#include "sidebar/weather_codes.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

namespace vellomar::sidebar {
namespace {

bool inVocabulary(const std::vector<std::string>& vocabulary, const std::string& key) {
  return std::find(vocabulary.begin(), vocabulary.end(), key) != vocabulary.end();
}

TEST(WeatherCodes, VocabulariesAreTheFixedSets) {
  const auto& conditions = conditionKeys();
  EXPECT_EQ(conditions.size(), 29u);
  // A set drops duplicates, so an equal size proves that the 29 keys are distinct.
  EXPECT_EQ(std::set<std::string>(conditions.begin(), conditions.end()).size(), 29u);
  EXPECT_EQ(conditions.back(), "unknown");
  // Compares whole vectors, so the order of the icon keys is fixed along with their names.
  EXPECT_EQ(iconKeys(), (std::vector<std::string>{"sun", "moon", "sunCloud", "moonCloud", "cloud", "fog", "rain",
                                                  "snow", "storm"}));
}

TEST(WeatherCodes, ForecastCodesMapToTheirKeysAndIcons) {
  struct Case {
    int code;
    const char* key;
    const char* dayIcon;
    const char* nightIcon;
  };
  // The 28 listed codes, then three that are not: one in a gap between codes, one above the
  // highest and one negative. The day and night icons differ for codes 0, 1 and 2 alone.
  const Case cases[] = {
      {0, "clear", "sun", "moon"},
      {1, "mainlyClear", "sun", "moon"},
      {2, "partlyCloudy", "sunCloud", "moonCloud"},
      {3, "overcast", "cloud", "cloud"},
      {45, "fog", "fog", "fog"},
      {48, "rimeFog", "fog", "fog"},
      {51, "lightDrizzle", "rain", "rain"},
      {53, "moderateDrizzle", "rain", "rain"},
      {55, "denseDrizzle", "rain", "rain"},
      {56, "lightFreezingDrizzle", "rain", "rain"},
      {57, "denseFreezingDrizzle", "rain", "rain"},
      {61, "slightRain", "rain", "rain"},
      {63, "moderateRain", "rain", "rain"},
      {65, "heavyRain", "rain", "rain"},
      {66, "lightFreezingRain", "rain", "rain"},
      {67, "heavyFreezingRain", "rain", "rain"},
      {71, "slightSnow", "snow", "snow"},
      {73, "moderateSnow", "snow", "snow"},
      {75, "heavySnow", "snow", "snow"},
      {77, "snowGrains", "snow", "snow"},
      {80, "slightRainShowers", "rain", "rain"},
      {81, "moderateRainShowers", "rain", "rain"},
      {82, "violentRainShowers", "rain", "rain"},
      {85, "slightSnowShowers", "snow", "snow"},
      {86, "heavySnowShowers", "snow", "snow"},
      {95, "thunderstorm", "storm", "storm"},
      {96, "thunderstormHail", "storm", "storm"},
      {99, "thunderstormHeavyHail", "storm", "storm"},
      {4, "unknown", "cloud", "cloud"},
      {100, "unknown", "cloud", "cloud"},
      {-1, "unknown", "cloud", "cloud"},
  };
  for (const Case& c : cases) {
    // Adds the code to a failure message, which would otherwise point at the same line for each
    // row.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(weatherCodeToConditionKey(c.code), c.key);
    EXPECT_EQ(weatherCodeToIconKey(c.code, true), c.dayIcon);
    EXPECT_EQ(weatherCodeToIconKey(c.code, false), c.nightIcon);
  }
}

TEST(WeatherCodes, TextServiceCodesShareTheVocabularyAndIconRule) {
  int known = 0;
  // The range reaches well past both ends of the table, whose codes run from 113 to 395, so
  // unlisted and negative numbers are covered too.
  for (int code = -1000; code <= 1000; ++code) {
    const std::string key = wttrCodeToConditionKey(code);
    ASSERT_TRUE(inVocabulary(conditionKeys(), key)) << code;
    // Night is enough here: the day variants differ only in "sun" and "sunCloud", which the
    // forecast test covers.
    ASSERT_TRUE(inVocabulary(iconKeys(), wttrCodeToIconKey(code, false))) << code;
    if (key != "unknown") ++known;
  }
  // Guards the number of mapped codes: a code dropped from the table, or one added without
  // updating this count, fails here.
  EXPECT_EQ(known, 48);
  // Code 0 means nothing here, unlike the forecast API's clear sky.
  EXPECT_EQ(wttrCodeToConditionKey(0), "unknown");
  // An unknown condition still gets a picture, so a page has an icon to show for it.
  EXPECT_EQ(wttrCodeToIconKey(0, true), "cloud");
  EXPECT_EQ(wttrCodeToConditionKey(113), "clear");
  EXPECT_EQ(wttrCodeToIconKey(113, false), "moon");
  EXPECT_EQ(wttrCodeToIconKey(116, false), "moonCloud");
  EXPECT_EQ(wttrCodeToConditionKey(377), "snowGrains");
  EXPECT_EQ(wttrCodeToIconKey(389, true), "storm");
  EXPECT_EQ(wttrCodeToIconKey(260, true), "fog");
}

}  // namespace
}  // namespace vellomar::sidebar
