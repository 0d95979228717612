/*
 * Pins the text that outside requests are built from and the time texts of sidebar/weather_time.h.
 * Each check feeds a fixed text or number to one function and compares the exact result, so no
 * request is sent. The time checks read a text into an instant and write it back, often with a
 * null zone, which gives UTC.
 */
#include "sidebar/web_request.h"

#include <gtest/gtest.h>

#include "sidebar/weather_time.h"

namespace vellomar::sidebar {
namespace {

TEST(WeatherRequestText, FormQuerySortsKeysAndEscapesEveryByte) {
  EXPECT_EQ(formQuery({{"name", "New York"}, {"count", "1"}, {"language", "en"}, {"format", "json"}}),
            "count=1&format=json&language=en&name=New+York");
  // Escaping works on UTF-8 bytes, not characters: "ã" is the two bytes C3 A3 and so becomes
  // %C3%A3.
  EXPECT_EQ(formQuery({{"name", "São Paulo/?#&=+~-_."}}), "name=S%C3%A3o+Paulo%2F%3F%23%26%3D%2B~-_.");
  EXPECT_EQ(formQuery({{"accept-language", "zh-CN,zh"}, {"addressdetails", "1"}}),
            "accept-language=zh-CN%2Czh&addressdetails=1");
}

TEST(WeatherRequestText, PathSegmentKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(pathSegmentEscape("New York/上海?#&+~"), "New%20York%2F%E4%B8%8A%E6%B5%B7%3F%23%26%2B~");
  EXPECT_EQ(pathSegmentEscape("31.2304,121.4737"), "31.2304%2C121.4737");
  // The "%" of the input is itself escaped to %25, so "%41" stays the text "%41" after decoding
  // and does not turn into "A".
  EXPECT_EQ(pathSegmentEscape("../x%41"), "..%2Fx%2541");
}

TEST(WeatherRequestText, QueryValuesDecodeFormEscapes) {
  // Both spellings of a blank occur here, "+" and "%20", and both must decode.
  EXPECT_EQ(queryValue("https://w.example/v2/weather.aspx?lang=en&q=New+York%2C%20US", "q"), "New York, US");
  EXPECT_EQ(queryValue("https://w.example/a?x=1", "q"), std::nullopt);
  EXPECT_EQ(queryValue("not an address", "q"), std::nullopt);
}

TEST(WeatherRequestText, CoordinatesHaveAtMostFourDecimals) {
  // The fifth decimal rounds: 116.40739 gives 116.4074. -0.00001 rounds to zero and must lose its
  // minus sign along with its decimals.
  const std::pair<double, const char*> cases[] = {
      {31.230416, "31.2304"}, {116.40739, "116.4074"}, {121.5, "121.5"}, {8, "8"},
      {-33.8, "-33.8"},       {39.9042, "39.9042"},    {-0.00001, "0"},  {121.45806, "121.4581"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(formatFloat(v), text) << v;
}

TEST(WeatherRequestText, ReferencesResolveLikeABrowser) {
  const std::string page = "http://127.0.0.1:8080/category/2/";
  EXPECT_EQ(resolveReference(page, "article/3.html"), "http://127.0.0.1:8080/category/2/article/3.html");
  EXPECT_EQ(resolveReference(page, "/article/3.html"), "http://127.0.0.1:8080/article/3.html");
  // A reference starting "//" takes only the scheme from the page; the page's port 8080 must not
  // carry over to the new host.
  EXPECT_EQ(resolveReference(page, "//www.example.cn/article/3.html"), "http://www.example.cn/article/3.html");
  EXPECT_EQ(resolveReference(page, "https://www.example.cn/article/3.html"), "https://www.example.cn/article/3.html");
  EXPECT_EQ(resolveReference(page, "javascript:open(/article/3.html)"), std::nullopt);
  EXPECT_EQ(resolveReference(page, "mailto:desk@example.cn?subject=/article/"), std::nullopt);
}

TEST(WeatherTimeText, RFC3339IsWrittenInTheZoneWithZAtOffsetZero) {
  const Instant t = parseRFC3339("2025-01-10T14:00:00Z").value();
  EXPECT_EQ(formatRFC3339(t, findZone("Europe/Berlin")), "2025-01-10T15:00:00+01:00");
  EXPECT_EQ(formatRFC3339(t, findZone("America/St_Johns")), "2025-01-10T10:30:00-03:30");
  EXPECT_EQ(formatRFC3339(t, findZone("Etc/UTC")), "2025-01-10T14:00:00Z");
  EXPECT_EQ(formatRFC3339(t, nullptr), "2025-01-10T14:00:00Z");
}

TEST(WeatherTimeText, ReadersTakeOnlyTheWholeText) {
  // 14:00 at +08:00 is 06:00 UTC, and the equality shows that the fraction .75 is accepted but not
  // kept.
  EXPECT_EQ(parseRFC3339("2025-01-10T14:00:00.75+08:00"), parseRFC3339("2025-01-10T06:00:00Z"));
  for (const char* bad : {"2025-01-10T14:00", "2025-01-10 14:00:00Z", "2025-02-30T00:00:00Z", "2025-01-10T14:00:00+0800",
                          "2025-01-10T24:00:00Z", "2025-01-10T14:00:00Zjunk"}) {
    EXPECT_EQ(parseRFC3339(bad), std::nullopt) << bad;
  }
  EXPECT_TRUE(parseLocalMinute("2025-01-10T14:00"));
  EXPECT_FALSE(parseLocalMinute("2025-01-10T14:00:00"));
  EXPECT_FALSE(parseDate("2025-1-10"));
}

TEST(WeatherTimeText, WallClockTimesInADaylightGapTakeTheEarliestInstant) {
  const WallClock berlin = WallClock::inZone(findZone("Europe/Berlin"));
  // 02:30 on 30 March 2025 does not exist in Berlin; 02:30 on 26 October exists twice.
  const auto gap = berlin.toInstant(parseLocalMinute("2025-03-30T02:30").value());
  // Berlin jumps from 02:00 to 03:00 at 01:00 UTC, so the missing 02:30 lands on the jump itself.
  EXPECT_EQ(formatRFC3339(gap, nullptr), "2025-03-30T01:00:00Z");
  // The first 02:30 is still summer time, two hours ahead of UTC, hence 00:30Z; the second would
  // be 01:30Z.
  const auto fold = berlin.toInstant(parseLocalMinute("2025-10-26T02:30").value());
  EXPECT_EQ(formatRFC3339(fold, nullptr), "2025-10-26T00:30:00Z");
  // 32400 seconds are nine hours, so 23:00 there is 14:00 UTC.
  const WallClock tokyo = WallClock::fixedOffset(std::chrono::seconds(32400));
  EXPECT_EQ(formatRFC3339(tokyo.toInstant(parseLocalMinute("2025-01-10T23:00").value()), nullptr),
            "2025-01-10T14:00:00Z");
}

}  // namespace
}  // namespace vellomar::sidebar
