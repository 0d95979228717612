/*
 * Fetches a forecast from an Open-Meteo style service and turns it into a WeatherSnapshot.
 * fetchOpenMeteoWeather builds the URL, gets the body through the caller's context, decodes it
 * into records that mirror the JSON, and then fills the snapshot, leaving the hourly and daily
 * lists to two builders. The answer holds parallel arrays, one per quantity, where index i means
 * the same hour or day in each; they may differ in length and hold nulls. Hour times are read on
 * the place's clock and written out in the machine's zone.
 */
#include "sidebar/forecast_api.h"

#include <algorithm>

#include "base/error.h"
#include "sidebar/decode_fields.h"
#include "sidebar/place.h"
#include "sidebar/weather_codes.h"
#include "sidebar/web_request.h"

namespace vellomar::sidebar {

namespace {

namespace json = base::json;
using namespace std::chrono;

constexpr std::size_t kMaxHours = 6;
// The request's forecast_days asks for the same number, so raising this alone yields no more days.
constexpr std::size_t kMaxDays = 5;
// Keeps an hour that began up to 30 minutes ago: 14:00 is still listed at 14:30 but gone at 14:31.
constexpr auto kPastGrace = minutes(30);

template <typename T>
std::optional<T> entry(const std::vector<std::optional<T>>& list, std::size_t i) {
  // A short array and a null entry both come out as no value, so callers need no length check.
  return i < list.size() ? list[i] : std::nullopt;
}

std::optional<Instant> readHour(const std::string& text, const WallClock& place) {
  if (auto t = parseRFC3339(text)) return t;
  // A time without a zone is a wall time at the forecast place, so that place's clock turns it
  // into an instant.
  if (auto local = parseLocalMinute(text)) return place.toInstant(*local);
  return std::nullopt;
}

}  // namespace

// The decode overloads stay outside the unnamed namespace so that the unqualified call in field()
// can find them through the record's type.
void decode(json::Decoder& d, const json::Node& n, OpenMeteoCurrent& out) {
  json::decodeFields(d, n,
                     {{"temperature_2m", field(out.temperature_2m)},
                      {"apparent_temperature", field(out.apparent_temperature)},
                      {"weather_code", field(out.weather_code)},
                      {"is_day", field(out.is_day)},
                      {"wind_speed_10m", field(out.wind_speed_10m)}},
                     "sidebar.openMeteoCurrent");
}

void decode(json::Decoder& d, const json::Node& n, OpenMeteoHourly& out) {
  json::decodeFields(d, n,
                     {{"time", field(out.time)},
                      {"temperature_2m", field(out.temperature_2m)},
                      {"weather_code", field(out.weather_code)},
                      {"is_day", field(out.is_day)}},
                     "sidebar.openMeteoHourly");
}

void decode(json::Decoder& d, const json::Node& n, OpenMeteoDaily& out) {
  json::decodeFields(d, n,
                     {{"time", field(out.time)},
                      {"temperature_2m_max", field(out.temperature_2m_max)},
                      {"temperature_2m_min", field(out.temperature_2m_min)},
                      {"precipitation_probability_max", field(out.precipitation_probability_max)},
                      {"weather_code", field(out.weather_code)}},
                     "sidebar.openMeteoDaily");
}

void decode(json::Decoder& d, const json::Node& n, OpenMeteoResponse& out) {
  // The keys "current", "hourly" and "daily" lead through field() to the three decoders above.
  json::decodeFields(d, n,
                     {{"utc_offset_seconds", field(out.utc_offset_seconds)},
                      {"current", field(out.current)},
                      {"hourly", field(out.hourly)},
                      {"daily", field(out.daily)}},
                     "sidebar.weatherResponse");
}

base::Result<OpenMeteoResponse> decodeOpenMeteoResponse(std::string_view body) {
  auto answer = decodeAnswer<OpenMeteoResponse>(body);
  if (!answer.ok()) return base::Error::wrap("decode weather response: %w", answer.error());
  return answer;
}

WallClock openMeteoPlaceClock(const OpenMeteoResponse& answer, const WeatherLocation& place,
                              const date::time_zone* machine) {
  // The answer's own offset comes first because its local times were written with it. The place's
  // named zone is next, and the machine's zone is the last resort.
  if (answer.utc_offset_seconds) return WallClock::fixedOffset(seconds(*answer.utc_offset_seconds));
  if (const date::time_zone* zone = findZone(place.Timezone)) return WallClock::inZone(zone);
  return WallClock::inZone(machine);
}

std::vector<WeatherHourlyForecast> buildOpenMeteoHourlyForecast(const OpenMeteoResponse& answer, Instant now,
                                                                const WallClock& place,
                                                                const date::time_zone* machine) {
  const OpenMeteoHourly& h = answer.hourly;
  // Stops at the shortest of the arrays an entry needs. is_day is left out because a missing flag
  // has a default below.
  const std::size_t n = std::min({h.time.size(), h.temperature_2m.size(), h.weather_code.size()});
  std::vector<WeatherHourlyForecast> out;
  for (std::size_t i = 0; i < n && out.size() < kMaxHours; ++i) {
    const auto at = readHour(h.time[i], place);
    // Unreadable and past hours are skipped without counting toward kMaxHours, so the list holds
    // the first six that remain.
    if (!at || *at < now - kPastGrace) continue;
    const auto dayFlag = entry(h.is_day, i);
    // A missing flag counts as day; a flag that is present must be 1.
    const bool isDay = !dayFlag || *dayFlag == 1;
    const int code = h.weather_code[i].value_or(0);
    WeatherHourlyForecast f;
    f.time = formatRFC3339(*at, machine);
    f.temperatureC = h.temperature_2m[i];
    f.conditionKey = weatherCodeToConditionKey(code);
    f.iconKey = weatherCodeToIconKey(code, isDay);
    f.isDay = isDay;
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<WeatherDailyForecast> buildOpenMeteoDailyForecast(const OpenMeteoResponse& answer) {
  const OpenMeteoDaily& d = answer.daily;
  // The weather codes do not limit the count: a day without one is kept and uses code 0.
  const std::size_t n = std::min({kMaxDays, d.time.size(), d.temperature_2m_min.size(), d.temperature_2m_max.size()});
  std::vector<WeatherDailyForecast> out;
  for (std::size_t i = 0; i < n; ++i) {
    const int code = entry(d.weather_code, i).value_or(0);
    WeatherDailyForecast f;
    f.date = d.time[i];
    f.temperatureMinC = d.temperature_2m_min[i];
    f.temperatureMaxC = d.temperature_2m_max[i];
    f.conditionKey = weatherCodeToConditionKey(code);
    // A whole day has no day flag, so the daytime icon is used.
    f.iconKey = weatherCodeToIconKey(code, true);
    out.push_back(std::move(f));
  }
  return out;
}

ForecastAPI::ForecastAPI(std::string baseURL) : baseURL_(std::move(baseURL)) {}

std::string ForecastAPI::requestURL(const WeatherLocation& place) const {
  // The names in current, hourly and daily must match the keys the decoders read; a quantity has
  // to be added in both places. With "auto" the service answers in the place's local time, which
  // openMeteoPlaceClock relies on.
  return baseURL_ + "/v1/forecast?" +
         formQuery({
             {"latitude", formatFloat(place.Latitude)},
             {"longitude", formatFloat(place.Longitude)},
             {"current", "temperature_2m,apparent_temperature,weather_code,is_day,wind_speed_10m"},
             {"hourly", "temperature_2m,weather_code,is_day"},
             {"daily", "weather_code,temperature_2m_max,temperature_2m_min,precipitation_probability_max"},
             {"forecast_days", "5"},
             {"timezone", "auto"},
         });
}

base::Result<WeatherSnapshot> ForecastAPI::fetchOpenMeteoWeather(const WeatherLocation& place,
                                                                 const FetchContext& ctx,
                                                                 const date::time_zone* machine) const {
  // An empty getter means no request can be made, so this returns before calling it.
  if (!ctx.get) return base::Error("remote service unavailable");
  auto body = ctx.get(requestURL(place));
  if (!body.ok()) return body.error();
  auto answer = decodeOpenMeteoResponse(*body);
  if (!answer.ok()) return answer.error();

  base::Clock& clock = ctx.clock != nullptr ? *ctx.clock : base::systemClock();
  // One reading, cut to whole seconds (1999 ms gives 1 s), serves both the update stamp and the
  // cutoff for past hours.
  const Instant now = floor<seconds>(sys_time<milliseconds>(milliseconds(clock.unixMillis())));
  const OpenMeteoCurrent& c = answer->current;
  // Here a missing flag reads as 0, which is not day, unlike in the hourly list.
  const bool isDay = c.is_day.value_or(0) == 1;
  const int code = c.weather_code.value_or(0);

  WeatherSnapshot w;
  w.ready = true;
  w.updatedUnix = now.time_since_epoch().count();
  w.locationLabel = formatLocationLabel(place);
  w.conditionKey = weatherCodeToConditionKey(code);
  w.iconKey = weatherCodeToIconKey(code, isDay);
  w.temperatureC = c.temperature_2m;
  w.apparentTemperatureC = c.apparent_temperature;
  // Index 0 is the first day of the answer; an empty array leaves the field without a value.
  w.temperatureMaxC = entry(answer->daily.temperature_2m_max, 0);
  w.temperatureMinC = entry(answer->daily.temperature_2m_min, 0);
  w.windSpeedKph = c.wind_speed_10m;
  w.precipitationProbability = entry(answer->daily.precipitation_probability_max, 0);
  w.isDay = isDay;
  w.hourly = buildOpenMeteoHourlyForecast(*answer, now, openMeteoPlaceClock(*answer, place, machine), machine);
  w.daily = buildOpenMeteoDailyForecast(*answer);
  return w;
}

}  // namespace vellomar::sidebar
