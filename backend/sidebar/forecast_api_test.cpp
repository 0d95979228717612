/*
 * Checks the forecast provider in two layers: the builders, fed with decoded fixture answers or
 * with responses filled in by hand, and the whole fetch, run against a test server. The hourly
 * tests first get the place's clock and pass it on with a fixed instant, so the real time plays no
 * part. The fetch tests share a fixture with the server, a context whose clock is fixed and the
 * API object pointed at that server; a route has to be set before the fetch that uses it.
 */
#include "sidebar/forecast_api.h"

#include <gtest/gtest.h>

#include "sidebar/outside_stand_ins_test.h"

namespace vellomar::sidebar {
namespace {

using namespace stand_ins;

// EXPECT is used because ASSERT cannot leave a function that returns a value. After a failed
// decode the calling test runs on with an empty response.
OpenMeteoResponse answerOf(const std::string& fixtureName) {
  auto answer = decodeOpenMeteoResponse(fixture(fixtureName));
  EXPECT_TRUE(answer.ok()) << answer.error().text();
  return answer.ok() ? *answer : OpenMeteoResponse{};
}

std::vector<std::string> times(const std::vector<WeatherHourlyForecast>& hours) {
  std::vector<std::string> out;
  for (const auto& h : hours) out.push_back(h.time);
  return out;
}

// Carries the three names for the label check, and a latitude with six decimals of which the
// request is expected to send four: 31.230416 becomes 31.2304.
WeatherLocation shanghai() {
  WeatherLocation p;
  p.Query = "Shanghai";
  p.Name = "上海";
  p.Admin1 = "上海市";
  p.Country = "中国";
  p.Latitude = 31.230416;
  p.Longitude = 121.4737;
  return p;
}

TEST(WeatherForecast, HoursStartWithTheOneThatBeganLessThanHalfAnHourAgo) {
  const OpenMeteoResponse answer = answerOf("weather/forecast_shanghai.json");
  const auto* machine = zone("Asia/Shanghai");
  const WallClock place = openMeteoPlaceClock(answer, {}, machine);
  // At 14:40 the 14:00 hour began 40 minutes ago, past the half-hour limit, so the list starts at
  // 15:00 and its sixth entry is 20:00.
  EXPECT_EQ(times(buildOpenMeteoHourlyForecast(answer, instantAt("2025-01-10T14:40:00+08:00"), place, machine)),
            (std::vector<std::string>{"2025-01-10T15:00:00+08:00", "2025-01-10T16:00:00+08:00",
                                      "2025-01-10T17:00:00+08:00", "2025-01-10T18:00:00+08:00",
                                      "2025-01-10T19:00:00+08:00", "2025-01-10T20:00:00+08:00"}));
  // At 14:20 the same hour is only 20 minutes old and is kept, which moves the last entry back to
  // 19:00.
  const auto at1420 = buildOpenMeteoHourlyForecast(answer, instantAt("2025-01-10T14:20:00+08:00"), place, machine);
  ASSERT_EQ(at1420.size(), 6u);
  EXPECT_EQ(at1420.front().time, "2025-01-10T14:00:00+08:00");
  EXPECT_EQ(at1420.back().time, "2025-01-10T19:00:00+08:00");
  EXPECT_EQ(at1420.front().temperatureC, 10.3);
  EXPECT_EQ(at1420.front().conditionKey, "partlyCloudy");
  EXPECT_TRUE(at1420.front().isDay);
  EXPECT_EQ(at1420.back().iconKey, "cloud");  // code 3 at night
  EXPECT_FALSE(at1420.back().isDay);
}

// The answer's hours are the place's wall clock: a machine in Berlin asking
// for Tokyo at 14:40 Berlin time (22:40 in Tokyo) gets Tokyo's 23:00 to
// 04:00, written in Berlin time.
TEST(WeatherForecast, HoursOfAPlaceInAnotherZoneAreReadOnThePlacesClock) {
  const OpenMeteoResponse answer = answerOf("weather/forecast_tokyo.json");
  const auto* berlin = zone("Europe/Berlin");
  const WallClock place = openMeteoPlaceClock(answer, {}, berlin);
  const auto hours = buildOpenMeteoHourlyForecast(answer, instantAt("2025-01-10T14:40:00+01:00"), place, berlin);
  EXPECT_EQ(times(hours), (std::vector<std::string>{"2025-01-10T15:00:00+01:00", "2025-01-10T16:00:00+01:00",
                                                    "2025-01-10T17:00:00+01:00", "2025-01-10T18:00:00+01:00",
                                                    "2025-01-10T19:00:00+01:00", "2025-01-10T20:00:00+01:00"}));
  // Read on Berlin's clock, a 15:00 entry would also be written as 15:00+01:00, so the times above
  // cannot tell the two clocks apart. The values of Tokyo's entry can.
  ASSERT_FALSE(hours.empty());
  EXPECT_EQ(hours.front().temperatureC, 2.7);  // Tokyo's 23:00 entry
  EXPECT_EQ(hours.front().iconKey, "moonCloud");
  EXPECT_EQ(hours[1].conditionKey, "overcast");  // Tokyo's midnight, the next day
}

TEST(WeatherForecast, WithoutAnOffsetTheHoursFallBackToThePlacesZone) {
  OpenMeteoResponse answer = answerOf("weather/forecast_tokyo.json");
  // With the offset gone, openMeteoPlaceClock turns to its second choice, the zone named by the
  // place, before it would take the machine's.
  answer.utc_offset_seconds.reset();
  WeatherLocation tokyo;
  tokyo.Timezone = "Asia/Tokyo";
  const auto* berlin = zone("Europe/Berlin");
  const auto hours = buildOpenMeteoHourlyForecast(answer, instantAt("2025-01-10T14:40:00+01:00"),
                                                  openMeteoPlaceClock(answer, tokyo, berlin), berlin);
  ASSERT_FALSE(hours.empty());
  EXPECT_EQ(hours.front().time, "2025-01-10T15:00:00+01:00");
}

// The walk covers positions 0 to 6 and drops position 1, which is no time, so entries 0 to 5 of
// the result come from positions 0, 2, 3, 4, 5 and 6.
TEST(WeatherForecast, UnreadableHoursAreSkippedAndMissingDayFlagsCountAsDay) {
  OpenMeteoResponse answer;
  answer.utc_offset_seconds = 0;
  answer.hourly.time = {"2025-01-10T10:00", "yesterday", "2025-01-10T11:00:00Z", "2025-01-10T12:00",
                        "2025-01-10T13:00", "2025-01-10T14:00", "2025-01-10T15:00", "2025-01-10T16:00"};
  answer.hourly.temperature_2m = {1.0, 2.0, 3.0, std::nullopt, 5.0, 6.0, 7.0, 8.0};
  answer.hourly.weather_code = {0, 0, 0, 0, 0, 0, 0};  // bounds the walk to 7 positions
  // The flags end at position 2. Entry 2 of the result comes from position 3 and so has none,
  // while entry 0 has the flag 0 and shows the moon for the same code.
  answer.hourly.is_day = {0, 0, 0};
  const auto hours = buildOpenMeteoHourlyForecast(answer, instantAt("2025-01-10T10:00:00Z"), WallClock::inZone(nullptr),
                                                  nullptr);
  EXPECT_EQ(times(hours), (std::vector<std::string>{"2025-01-10T10:00:00Z", "2025-01-10T11:00:00Z",
                                                    "2025-01-10T12:00:00Z", "2025-01-10T13:00:00Z",
                                                    "2025-01-10T14:00:00Z", "2025-01-10T15:00:00Z"}));
  ASSERT_EQ(hours.size(), 6u);
  EXPECT_EQ(hours[0].iconKey, "moon");
  EXPECT_EQ(hours[2].iconKey, "sun");            // no day flag at that position
  EXPECT_EQ(hours[2].temperatureC, std::nullopt);  // null stays absent, not 0
}

TEST(WeatherForecast, DailyEntriesStopAtTheShortestOfDatesMinimaAndMaxima) {
  OpenMeteoResponse answer;
  answer.daily.time = {"2025-01-10", "2025-01-11", "2025-01-12", "2025-01-13", "2025-01-14", "2025-01-15", "2025-01-16"};
  answer.daily.temperature_2m_max = {10, 11, 12, 13, 14, 15, 16};
  // Three minima against seven dates and maxima give three days, below the limit of five. The null
  // still holds its position: that day stays in the list without a minimum.
  answer.daily.temperature_2m_min = {1, std::nullopt, 0};
  answer.daily.weather_code = {61};
  const auto days = buildOpenMeteoDailyForecast(answer);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].conditionKey, "slightRain");
  EXPECT_EQ(days[1].conditionKey, "clear");  // short code list: code 0
  EXPECT_EQ(days[1].iconKey, "sun");
  EXPECT_EQ(days[1].temperatureMinC, std::nullopt);
  EXPECT_EQ(days[2].temperatureMinC, 0.0);  // a real 0 °C is kept
  EXPECT_EQ(days[2].date, "2025-01-12");

  answer.daily.time.clear();
  EXPECT_TRUE(buildOpenMeteoDailyForecast(answer).empty());
}

// Each test gets a new fixture object, so routes and logged requests do not carry over. Keep
// outside declared before api: members are initialised in declaration order, and api takes its
// address from outside.
class WeatherForecastFetch : public ::testing::Test {
 protected:
  OutsideServices outside;
  Context rig{"zh-CN", unixMillisAt("2025-01-10T14:40:00+08:00")};
  ForecastAPI api{outside.endpoints().forecast};
};

TEST_F(WeatherForecastFetch, SendsTheDocumentedQueryAndBuildsTheReading) {
  outside.server.route("/forecast/v1/forecast", json("weather/forecast_minimal.json"));
  auto w = api.fetchOpenMeteoWeather(shanghai(), rig.ctx, zone("Asia/Shanghai"));
  ASSERT_TRUE(w.ok()) << w.error().text();
  const auto log = outside.server.requests();
  ASSERT_EQ(log.size(), 1u);
  // The whole target is compared, so the order of the parameters, sorted by name, and the encoding
  // of commas as %2C count as well.
  EXPECT_EQ(log[0].target,
            "/forecast/v1/forecast?current=temperature_2m%2Capparent_temperature%2Cweather_code%2Cis_day%2Cwind_speed_10m"
            "&daily=weather_code%2Ctemperature_2m_max%2Ctemperature_2m_min%2Cprecipitation_probability_max"
            "&forecast_days=5&hourly=temperature_2m%2Cweather_code%2Cis_day&latitude=31.2304&longitude=121.4737"
            "&timezone=auto");
  EXPECT_EQ(log[0].header("User-Agent"), userAgent());
  EXPECT_EQ(log[0].header("Accept"), kSharedAccept);

  EXPECT_TRUE(w->ready);
  EXPECT_FALSE(w->loading);
  // The context's clock is set in milliseconds and the snapshot holds seconds: 1736491200000 gives
  // 1736491200.
  EXPECT_EQ(w->updatedUnix, unixMillisAt("2025-01-10T14:40:00+08:00") / 1000);
  EXPECT_EQ(w->locationLabel, "上海, 上海市, 中国");
  EXPECT_EQ(w->conditionKey, "partlyCloudy");
  EXPECT_EQ(w->iconKey, "sunCloud");
  EXPECT_EQ(w->temperatureC, 8.4);
  EXPECT_EQ(w->apparentTemperatureC, 5.9);
  EXPECT_EQ(w->windSpeedKph, 11.2);
  // The current block has no keys for these three values; they come from the daily lists.
  EXPECT_EQ(w->temperatureMaxC, 10.2);
  EXPECT_EQ(w->temperatureMinC, 1.5);
  EXPECT_EQ(w->precipitationProbability, 10);
  EXPECT_TRUE(w->isDay);
  EXPECT_TRUE(w->hourly.empty());  // both hours lie before 14:10
  ASSERT_EQ(w->daily.size(), 2u);
  EXPECT_EQ(w->daily[1].conditionKey, "slightRain");
  EXPECT_EQ(w->daily[1].temperatureMinC, std::nullopt);
}

TEST_F(WeatherForecastFetch, AFullAnswerFillsBothForecasts) {
  outside.server.route("/forecast/v1/forecast", json("weather/forecast_shanghai.json"));
  auto w = api.fetchOpenMeteoWeather(shanghai(), rig.ctx, zone("Asia/Shanghai"));
  ASSERT_TRUE(w.ok()) << w.error().text();
  EXPECT_EQ(w->hourly.size(), 6u);
  EXPECT_EQ(w->daily.size(), 5u);
  EXPECT_EQ(w->daily[4].conditionKey, "partlyCloudy");
}

// A status failure is reported by its status alone, so the reason in the 429 body does not show
// up. Under status 200 the decoder's message follows a fixed prefix, and 2.0 is refused for a
// whole-number field although its fraction is zero.
TEST_F(WeatherForecastFetch, FailuresAreTheSharedGetsOrTheDecodersWords) {
  struct Case {
    Answer answer;
    std::string error;
  };
  const Case cases[] = {
      {Answer(400, fixture("weather/forecast_error_400.json")), "unexpected status 400 Bad Request"},
      {Answer(429, R"({"error":true,"reason":"Daily API request limit exceeded."})"),
       "unexpected status 429 Too Many Requests"},
      {Answer(503, "upstream unavailable", "text/plain"), "unexpected status 503 Service Unavailable"},
      {Answer(200, "<html>maintenance</html>", "text/html"),
       "decode weather response: invalid character '<' looking for beginning of value"},
      {Answer(200, R"({"current":{"weather_code":2.0}})"),
       "decode weather response: json: cannot unmarshal number 2.0 into Go value of type int"},
  };
  for (const Case& c : cases) {
    outside.server.route("/forecast/v1/forecast", c.answer);
    auto w = api.fetchOpenMeteoWeather(shanghai(), rig.ctx, zone("Asia/Shanghai"));
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().text(), c.error);
  }
}

// The body is set to 3145728 bytes. The cut is not reported as such; the error is the decoder's,
// raised at the first character.
TEST_F(WeatherForecastFetch, AnOversizeAnswerIsCutAndFailsToDecode) {
  outside.server.routeOversize("/forecast/v1/forecast", 3 * 1024 * 1024);
  auto w = api.fetchOpenMeteoWeather(shanghai(), rig.ctx, nullptr);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().text(), "decode weather response: invalid character 'x' looking for beginning of value");
}

}  // namespace
}  // namespace vellomar::sidebar
