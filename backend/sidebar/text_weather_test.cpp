#include "sidebar/text_weather.h"

#include <gtest/gtest.h>

#include "sidebar/outside_stand_ins_test.h"

namespace vellomar::sidebar {
namespace {

using namespace stand_ins;
using testing_support::RawServer;

// Parses and decodes a stored answer. The EXPECT checks mark the calling test as failed without
// stopping it, so a bad fixture still yields a WttrResponse, possibly empty, and the caller runs
// on with it.
WttrResponse answerOf(const std::string& fixtureName) {
  auto node = base::json::parse(fixture(fixtureName));
  EXPECT_TRUE(node.ok());
  base::json::Decoder d;
  WttrResponse r;
  // The node is tested again because a failed EXPECT above does not return, and a failed parse
  // leaves nothing to dereference.
  if (node.ok()) decode(d, *node, r);
  // The streamed text is evaluated only when the check fails, so error() is not dereferenced after
  // a clean decode.
  EXPECT_TRUE(d.ok()) << d.error()->text();
  return r;
}

std::vector<std::string> times(const std::vector<WeatherHourlyForecast>& hours) {
  std::vector<std::string> out;
  for (const auto& h : hours) out.push_back(h.time);
  return out;
}

// Sets the two fields the hour tests need; the temperature and chance texts stay blank and so
// count as not given.
WttrHour hourAt(const char* time) {
  WttrHour h;
  h.time = time;
  h.weatherCode = "113";
  return h;
}

TEST(WeatherTextService, HourTextsArePaddedAndSplitIntoHoursAndMinutes) {
  WttrResponse r;
  WttrDay day;
  day.date = "2025-04-13";
  // Three digits or fewer are padded on the left: "300" reads as 03:00 and "45" as 00:45. "9a0"
  // and the blank text yield no entry at all, so six inputs give four hours.
  day.hourly = {hourAt("0"), hourAt(" 300 "), hourAt("2100"), hourAt("9a0"), hourAt(""), hourAt("45")};
  r.weather = {day};
  const auto hours = buildWttrHourlyForecast(r, instantAt("2025-04-13T00:00:00Z"), WallClock::inZone(nullptr), nullptr);
  // The hours keep the order of the answer and are not sorted by time: 00:45 comes after 21:00
  // because it was listed last.
  EXPECT_EQ(times(hours), (std::vector<std::string>{"2025-04-13T00:00:00Z", "2025-04-13T03:00:00Z",
                                                    "2025-04-13T21:00:00Z", "2025-04-13T00:45:00Z"}));
}

TEST(WeatherTextService, OnlyTheFirstDaysPastHoursAreDropped) {
  const WttrResponse r = answerOf("weather/wttr_shanghai.json");
  const auto* shanghai = zone("Asia/Shanghai");
  // At 10:20 the cutoff is 09:50, so an entry for 09:00 is already too old and 12:00 comes first.
  // The four hours left in the day plus 00:00 and 03:00 of the next reach the limit of six.
  const auto hours = buildWttrHourlyForecast(r, instantAt("2025-01-10T10:20:00+08:00"), WallClock::inZone(shanghai),
                                             shanghai);
  EXPECT_EQ(times(hours), (std::vector<std::string>{"2025-01-10T12:00:00+08:00", "2025-01-10T15:00:00+08:00",
                                                    "2025-01-10T18:00:00+08:00", "2025-01-10T21:00:00+08:00",
                                                    "2025-01-11T00:00:00+08:00", "2025-01-11T03:00:00+08:00"}));
  // ASSERT rather than EXPECT, since indexing hours[5] below would be out of bounds on a shorter
  // list.
  ASSERT_EQ(hours.size(), 6u);
  EXPECT_EQ(hours[0].temperatureC, 9.0);
  EXPECT_EQ(hours[0].conditionKey, "partlyCloudy");
  EXPECT_EQ(hours[5].conditionKey, "slightRainShowers");
}

// The service's hours are the place's wall clock; a machine in Berlin
// writes Shanghai's 12:00 as 05:00.
TEST(WeatherTextService, HoursAreReadInThePlacesZoneAndWrittenInTheMachines) {
  const WttrResponse r = answerOf("weather/wttr_shanghai.json");
  // 03:20 at +01:00 is 10:20 in Shanghai, the same instant as in the test before, so the same
  // 12:00 entry leads. Only the zone it is written in differs.
  const auto hours = buildWttrHourlyForecast(r, instantAt("2025-01-10T03:20:00+01:00"),
                                             WallClock::inZone(zone("Asia/Shanghai")), zone("Europe/Berlin"));
  ASSERT_FALSE(hours.empty());
  EXPECT_EQ(hours.front().time, "2025-01-10T05:00:00+01:00");
}

TEST(WeatherTextService, AnUnreadableDateIsTodayOnThePlacesClock) {
  WttrResponse r;
  WttrDay day;
  day.date = "soon";
  day.hourly = {hourAt("2100")};
  r.weather = {day};
  // 23:30 UTC on the 9th is already the 10th in Tokyo.
  const auto hours = buildWttrHourlyForecast(r, instantAt("2025-01-09T23:30:00Z"),
                                             WallClock::inZone(zone("Asia/Tokyo")), nullptr);
  // 21:00 on the 10th in Tokyo is 12:00 UTC that day. Had the date been taken from UTC, the entry
  // would fall on the 9th at 12:00 UTC, long past at 23:30, and the list would be empty.
  ASSERT_EQ(hours.size(), 1u);
  EXPECT_EQ(hours[0].time, "2025-01-10T12:00:00Z");
}

TEST(WeatherTextService, ChanceIsTheHighestOfRainAndSnow) {
  std::vector<WttrHour> hours(3);
  const char* rain[] = {"20", "75", "10"};
  const char* snow[] = {"0", "0", "90"};
  for (int i = 0; i < 3; ++i) {
    hours[i].chanceofrain = rain[i];
    hours[i].chanceofsnow = snow[i];
  }
  // The result is one maximum over both kinds and the whole list: the best rain value is 75 in the
  // second hour, the best snow value 90 in the third, so 90 wins.
  EXPECT_EQ(parseWttrChance(hours), 90);
  hours = {WttrHour{}};
  hours[0].chanceofrain = "0";
  // A given "0" is a real chance of zero, even with the snow text blank. It must stay distinct
  // from the empty list below, which has no chance to report.
  EXPECT_EQ(parseWttrChance(hours), 0);
  EXPECT_EQ(parseWttrChance({}), std::nullopt);
}

TEST(WeatherTextService, NumbersThatAreNotGivenStayAbsent) {
  EXPECT_EQ(parseFloat(" 17 "), 17.0);
  EXPECT_EQ(parseFloat("+1.5"), 1.5);
  EXPECT_EQ(parseFloat("-0.106"), -0.106);
  EXPECT_EQ(parseFloat("0"), 0.0);
  // "+-1" shows that dropping a leading plus must not let a second sign through, "inf" that only
  // finite decimal text counts, and "1.5km" that the whole text has to be consumed, not just its
  // numeric start.
  for (const char* absent : {"", "  ", "n/a", "+-1", "inf", "1.5km"}) EXPECT_EQ(parseFloat(absent), std::nullopt) << absent;
  EXPECT_EQ(parseInt("+116"), 116);
  EXPECT_EQ(parseInt("-3"), -3);
  // Whole numbers only: a decimal point makes the text unreadable as an integer, even when the
  // fraction is zero.
  EXPECT_EQ(parseInt("0.0"), std::nullopt);
}

TEST(WeatherTextService, NearestAreaTakesTheServicesQueryFromItsAddress) {
  const WttrResponse london = answerOf("weather/wttr_london_night.json");
  const WeatherLocation area = wttrNearestAreaToLocation("  London  ", london);
  EXPECT_EQ(area.Query, "London");
  EXPECT_EQ(area.Name, "London");
  EXPECT_EQ(area.Admin1, "City of London, Greater London");
  EXPECT_EQ(area.Country, "United Kingdom");
  // The area holds two sets of coordinates. This query comes from the "q" value of its weatherUrl
  // and has four decimals, while Latitude and Longitude below are read from the area's own
  // three-decimal fields.
  EXPECT_EQ(area.WttrQuery, "51.5171,-0.1062");
  EXPECT_EQ(area.Latitude, 51.517);
  EXPECT_EQ(area.Longitude, -0.106);
  // The area carries no zone, so callers that need the place's wall clock must get the zone from
  // elsewhere.
  EXPECT_EQ(area.Timezone, "");

  const WeatherLocation plain = wttrNearestAreaToLocation("Shanghai", answerOf("weather/wttr_shanghai.json"));
  EXPECT_EQ(plain.WttrQuery, "Shanghai");  // "" weatherUrl: the typed query
  EXPECT_EQ(sanitizeWttrQuery("https://www.worldweatheronline.com/v2/weather.aspx?lang=en", " x "), "x");
  // In a query string "+" stands for a space, so this "q" is blank once decoded and the fallback
  // is used.
  EXPECT_EQ(sanitizeWttrQuery("https://w.example/?q=+", "typed"), "typed");

  WttrResponse longName;
  longName.nearest_area = {WttrArea{}};
  longName.nearest_area[0].areaName = {{std::string(70, 'a')}};
  EXPECT_EQ(wttrNearestAreaToLocation("x", longName).Name.size(), 70u);  // not cut for display
}

// Member order matters: service is built from the endpoints of outside, so outside has to be
// declared, and thus constructed, before it.
class WeatherTextServiceFetch : public ::testing::Test {
 protected:
  const TextWeatherRequest how{userAgent(), nullptr};
  OutsideServices outside;
  TextWeatherService service{outside.endpoints().textWeather, "wttr", loopbackClientOptions()};
};

TEST_F(WeatherTextServiceFetch, TheQueryIsChosenInOrderAndEscapedAsOnePathSegment) {
  struct Case {
    WeatherLocation place;
    std::string target;
  };
  // Fills in every source but the name, to show that WttrQuery beats the coordinates and the typed
  // text. Blanking it in the next case lets the coordinates take over.
  WeatherLocation all;
  all.WttrQuery = "London";
  all.Latitude = 31.2304;
  all.Longitude = 121.4737;
  all.Query = "Shanghai";
  WeatherLocation coordinates = all;
  coordinates.WttrQuery = "  ";
  WeatherLocation typed;
  typed.Query = "New York";
  typed.Latitude = 40.7;  // one coordinate is not a pair
  WeatherLocation named;
  // With no other source set, the name is the last resort. Its "/", "?" and "#" must be escaped or
  // they would split the path or end it early; "~" is unreserved in URLs and stays as it is.
  named.Name = "New York/上海?#&+~";
  const Case cases[] = {
      {all, "/wttr/London?format=j1&m&num_of_days=4"},
      {coordinates, "/wttr/31.2304%2C121.4737?format=j1&m&num_of_days=4"},
      {typed, "/wttr/New%20York?format=j1&m&num_of_days=4"},
      {named, "/wttr/New%20York%2F%E4%B8%8A%E6%B5%B7%3F%23%26%2B~?format=j1&m&num_of_days=4"},
  };
  for (const Case& c : cases) {
    // Clearing first lets the size check below prove that one fetch sends exactly one request. The
    // fetch's own result is ignored, as only the logged request matters here.
    outside.server.clearLog();
    (void)service.fetchWttr(c.place, how);
    const auto log = outside.server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, c.target);
    EXPECT_EQ(log[0].header("Accept"), "application/json");
    EXPECT_EQ(log[0].header("User-Agent"), userAgent());
  }
  auto none = service.fetchWttr(WeatherLocation{}, how);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "wttr location is empty");
}

TEST_F(WeatherTextServiceFetch, BuildsTheReadingFromTheFirstConditionAndDay) {
  // The route is written with a plain comma although the request carries it as %2C. It uses
  // coordinates because they take precedence over the Query "Shanghai" set below.
  outside.server.route("/wttr/31.2304,121.4737", json("weather/wttr_shanghai.json"));
  WeatherLocation place;
  place.Query = "Shanghai";
  place.Name = "上海";
  place.Timezone = "Asia/Shanghai";
  place.Latitude = 31.2304;
  place.Longitude = 121.4737;
  const auto* shanghai = zone("Asia/Shanghai");
  auto w = service.fetchWttrWeather(place, how, instantAt("2025-01-10T14:40:00+08:00"), shanghai);
  ASSERT_TRUE(w.ok()) << w.error().text();
  EXPECT_TRUE(w->ready);
  // The reading is stamped with the time passed in, in whole seconds, not with a time from the
  // answer.
  EXPECT_EQ(w->updatedUnix, instantAt("2025-01-10T14:40:00+08:00").time_since_epoch().count());
  EXPECT_EQ(w->locationLabel, "上海, Shanghai, China");  // the given place wins, the area fills in
  EXPECT_EQ(w->conditionKey, "partlyCloudy");
  EXPECT_EQ(w->iconKey, "sunCloud");  // "" icon addresses read as day
  EXPECT_TRUE(w->isDay);
  EXPECT_EQ(w->temperatureC, 9.0);
  EXPECT_EQ(w->apparentTemperatureC, 7.0);
  EXPECT_EQ(w->windSpeedKph, 11.0);
  EXPECT_EQ(w->temperatureMaxC, 10.0);
  EXPECT_EQ(w->temperatureMinC, 2.0);
  EXPECT_EQ(w->precipitationProbability, 90);
  // At 14:40 the cutoff is 14:10, so the 12:00 entry is dropped and 15:00 leads.
  EXPECT_EQ(times(w->hourly).front(), "2025-01-10T15:00:00+08:00");
  ASSERT_EQ(w->daily.size(), 3u);
  EXPECT_EQ(w->daily[1].date, "2025-01-11");
  EXPECT_EQ(w->daily[1].conditionKey, "overcast");  // from the day's midnight entry
  EXPECT_EQ(w->daily[1].iconKey, "cloud");
}

TEST_F(WeatherTextServiceFetch, NightIconsAndZeroReadings) {
  outside.server.route("/wttr/London", json("weather/wttr_london_night.json"));
  // Without coordinates or a WttrQuery the typed text forms the path, which is why the route above
  // is the city name.
  WeatherLocation place;
  place.Query = "London";
  place.Timezone = "Europe/London";
  auto w = service.fetchWttrWeather(place, how, instantAt("2025-04-13T23:04:00+01:00"), zone("Europe/London"));
  ASSERT_TRUE(w.ok()) << w.error().text();
  EXPECT_FALSE(w->isDay);  // "NIGHT" in the first non-blank icon address
  EXPECT_EQ(w->iconKey, "moonCloud");
  EXPECT_EQ(w->temperatureC, 0.0);                 // "0" is a reading
  EXPECT_EQ(w->windSpeedKph, std::nullopt);        // "" is none
  EXPECT_EQ(w->locationLabel, "London, City of London, Greater London, United Kingdom");
  // At 23:04 the day's 21:00 entry is more than 30 minutes old, so the list starts with the next
  // day's midnight.
  EXPECT_EQ(w->hourly.front().time, "2025-04-14T00:00:00+01:00");
  EXPECT_EQ(w->hourly.front().iconKey, "moonCloud");
  ASSERT_EQ(w->daily.size(), 2u);
  EXPECT_EQ(w->daily[0].iconKey, "sun");  // daily entries take the day icon
}

TEST_F(WeatherTextServiceFetch, FailuresNameTheService) {
  struct Case {
    Answer answer;
    std::string error;
  };
  // Has a current condition but an empty day list, so the fetch gets past the check for current
  // weather and fails on the missing forecast.
  const std::string noForecast =
      R"({"current_condition":[{"temp_C":"1","weatherCode":"113"}],"nearest_area":[],"weather":[]})";
  // An error status is reported by its number even when the body is not JSON. With status 200 the
  // body is decoded, so a plain-text apology fails at its first character, and a number where text
  // is expected fails as a type mismatch.
  const Case cases[] = {
      {Answer(404, "UNKNOWN LOCATION", "text/plain"), "wttr status 404 Not Found"},
      {Answer(503, "<html>busy</html>", "text/html"), "wttr status 503 Service Unavailable"},
      {Answer(200, "Unknown location; please try ~52.52,13.40", "text/plain"),
       "decode wttr response: invalid character 'U' looking for beginning of value"},
      {Answer(200, R"({"current_condition":[{"temp_C":17}]})"),
       "decode wttr response: json: cannot unmarshal number 17 into Go value of type string"},
      {Answer(200, R"({"current_condition":[],"weather":[{"date":"2025-04-13"}]})"), "wttr returned no current weather"},
      {Answer(200, noForecast), "wttr returned no forecast"},
  };
  WeatherLocation place;
  place.Query = "Atlantis";
  for (const Case& c : cases) {
    outside.server.route("/wttr/Atlantis", c.answer);
    auto w = service.fetchWttrWeather(place, how, instantAt("2025-04-13T12:00:00Z"), nullptr);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().text(), c.error);
  }
}

TEST_F(WeatherTextServiceFetch, PlaceLookupMergesTheAreaOverTheTypedText) {
  outside.server.route("/wttr/London", json("weather/wttr_london_night.json"));
  auto place = service.fetchWttrLocation(" London ", how);
  ASSERT_TRUE(place.ok()) << place.error().text();
  EXPECT_EQ(place->Query, "London");
  EXPECT_EQ(place->Name, "London");
  EXPECT_EQ(place->WttrQuery, "51.5171,-0.1062");
  EXPECT_EQ(place->Latitude, 51.517);

  // The condition list is empty too, yet the error below names the missing location: a place
  // lookup needs the area, not the weather.
  outside.server.route("/wttr/Nowhere", Answer(200, R"({"current_condition":[],"nearest_area":[],"weather":[]})"));
  auto missing = service.fetchWttrLocation("Nowhere", how);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "wttr returned no location");
}

TEST_F(WeatherTextServiceFetch, TransportFailuresCarryNoAddress) {
  RawServer garbage(RawServer::Mode::Garbage);
  // The server's own address is the base URL here, so it would show up in the message if the
  // transport error were passed on with its URL.
  TextWeatherService broken(garbage.url(""), "wttr", loopbackClientOptions());
  WeatherLocation place;
  place.Query = "London";
  auto w = broken.fetchWttr(place, how);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().text().find("127.0.0.1"), std::string::npos) << w.error().text();
  // Removing the address must still leave something to tell the user.
  EXPECT_FALSE(w.error().text().empty());
}

}  // namespace
}  // namespace vellomar::sidebar
