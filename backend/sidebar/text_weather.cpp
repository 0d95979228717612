/*
 * Fetches a weather report as JSON and turns it into a WeatherSnapshot or into a location alone.
 * All network traffic goes through fetchWttr, which picks a query from the place, decodes the
 * answer and reads the nearest area out of it; the other two fetches build on its result. Numbers
 * arrive as text and are parsed one by one, so an unreadable one leaves its field empty or becomes
 * 0 and does not fail the snapshot. Hourly times are in the place's local time and become instants
 * before they are compared with now or written in the machine's zone.
 */
#include "sidebar/text_weather.h"

#include <charconv>
#include <cmath>

#include "base/error.h"
#include "base/text.h"
#include "sidebar/decode_fields.h"
#include "sidebar/place.h"
#include "sidebar/service.h"
#include "sidebar/weather_codes.h"
#include "sidebar/web_request.h"

namespace vellomar::sidebar {

namespace {

namespace json = base::json;
using namespace std::chrono;

constexpr std::size_t kMaxHours = 6;
// An upper bound only; an answer with fewer days gives a shorter list.
constexpr std::size_t kMaxDays = 5;
// How long an hourly entry of the first day stays listed after its time has passed.
constexpr auto kPastGrace = minutes(30);

// Takes the first non-blank text in a fixed order: the stored service query, the coordinates, the
// user-facing query, the name. An empty result means that the place cannot be asked for, and
// requestURL then gives no address.
std::string chooseQuery(const WeatherLocation& place) {
  for (const std::string& candidate :
       {base::trim(place.WttrQuery), wttrLocationQuery(place), base::trim(place.Query), base::trim(place.Name)}) {
    if (!candidate.empty()) return candidate;
  }
  return {};
}

// The entry's hour text ("0", "300", "2100") as hours and minutes.
std::optional<minutes> hourOfDay(std::string_view text) {
  std::string t = base::trim(text);
  if (t.empty()) return std::nullopt;
  // Pads to four digits so that the first two are hours and the rest minutes: "0" becomes "0000",
  // "300" becomes "0300" and gives 3 h, "2100" gives 21 h.
  if (t.size() < 4) t.insert(0, 4 - t.size(), '0');
  const auto h = base::parseInt64Strict(std::string_view(t).substr(0, 2));
  const auto m = base::parseInt64Strict(std::string_view(t).substr(2));
  if (!h || !m) return std::nullopt;
  return hours(*h) + minutes(*m);
}

// Uses the place's own zone when its name is found, otherwise the machine's, so hourly texts can
// always be read as some local time.
WallClock placeClock(const WeatherLocation& place, const date::time_zone* machine) {
  if (const date::time_zone* zone = findZone(base::trim(place.Timezone))) return WallClock::inZone(zone);
  return WallClock::inZone(machine);
}

}  // namespace

void decode(json::Decoder& d, const json::Node& n, WttrValue& out) {
  json::decodeFields(d, n, {{"value", field(out.value)}}, "sidebar.wttrValue");
}

void decode(json::Decoder& d, const json::Node& n, WttrCurrent& out) {
  json::decodeFields(d, n,
                     {{"temp_C", field(out.temp_C)},
                      {"FeelsLikeC", field(out.FeelsLikeC)},
                      {"windspeedKmph", field(out.windspeedKmph)},
                      {"weatherCode", field(out.weatherCode)},
                      {"weatherIconUrl", field(out.weatherIconUrl)}},
                     "sidebar.wttrCurrentCondition");
}

void decode(json::Decoder& d, const json::Node& n, WttrArea& out) {
  json::decodeFields(d, n,
                     {{"areaName", field(out.areaName)},
                      {"region", field(out.region)},
                      {"country", field(out.country)},
                      {"latitude", field(out.latitude)},
                      {"longitude", field(out.longitude)},
                      {"weatherUrl", field(out.weatherUrl)}},
                     "sidebar.wttrNearestArea");
}

void decode(json::Decoder& d, const json::Node& n, WttrHour& out) {
  json::decodeFields(d, n,
                     {{"time", field(out.time)},
                      {"tempC", field(out.tempC)},
                      {"weatherCode", field(out.weatherCode)},
                      {"weatherIconUrl", field(out.weatherIconUrl)},
                      {"chanceofrain", field(out.chanceofrain)},
                      {"chanceofsnow", field(out.chanceofsnow)}},
                     "sidebar.wttrHourly");
}

void decode(json::Decoder& d, const json::Node& n, WttrDay& out) {
  json::decodeFields(d, n,
                     {{"date", field(out.date)},
                      {"maxtempC", field(out.maxtempC)},
                      {"mintempC", field(out.mintempC)},
                      {"hourly", field(out.hourly)}},
                     "sidebar.wttrWeather");
}

void decode(json::Decoder& d, const json::Node& n, WttrResponse& out) {
  json::decodeFields(d, n,
                     {{"current_condition", field(out.current_condition)},
                      {"nearest_area", field(out.nearest_area)},
                      {"weather", field(out.weather)}},
                     "sidebar.wttrResponse");
}

// The service wraps single texts in lists. Blank entries are passed over, and an empty result
// covers both an empty list and one of blanks.
std::string firstValue(const WttrValues& values) {
  for (const WttrValue& v : values) {
    std::string t = base::trim(v.value);
    if (!t.empty()) return t;
  }
  return {};
}

std::optional<double> parseFloat(std::string_view text) {
  std::string_view t = base::trimView(text);
  if (!t.empty() && t[0] == '+') {  // from_chars takes no "+"
    t.remove_prefix(1);
    // Without this check "+-5" would lose its plus and be read as -5.
    if (!t.empty() && t[0] == '-') return std::nullopt;
  }
  double v = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text has to be a number, so "12 km" and "" give nothing. from_chars also accepts
  // "inf" and "nan", which the last test turns away.
  if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int> parseInt(std::string_view text) {
  const auto v = base::parseInt64Strict(base::trimView(text));
  // Checked before narrowing: 3000000000 fits 64 bits but not an int, and gives nothing.
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<int>(*v);
}

// Day or night is read from the icon's address, in any case. A missing icon counts as day.
bool wttrIsDay(const WttrValues& iconURL) { return base::toLower(firstValue(iconURL)).find("night") == std::string::npos; }

std::string wttrLocationQuery(const WeatherLocation& place) {
  // Zero stands for an unknown coordinate, the value wttrNearestAreaToLocation stores when the
  // text is unreadable. One zero is enough to give no coordinate query.
  if (place.Latitude == 0 || place.Longitude == 0) return {};
  return formatFloat(place.Latitude) + "," + formatFloat(place.Longitude);
}

// Prefers the q parameter of the area's address, as in "?q=48.85,2.35", and returns the trimmed
// fallback when the address is blank or q is missing or blank.
std::string sanitizeWttrQuery(std::string_view address, std::string_view fallback) {
  const std::string_view a = base::trimView(address);
  if (!a.empty()) {
    if (auto q = queryValue(a, "q")) {
      std::string t = base::trim(*q);
      if (!t.empty()) return t;
    }
  }
  return base::trim(fallback);
}

WeatherLocation wttrNearestAreaToLocation(std::string_view query, const WttrResponse& answer) {
  WeatherLocation place;
  place.Query = base::trim(query);
  place.WttrQuery = place.Query;
  // Without an area the place carries only the query, in both query fields. fetchWttrLocation
  // tests for the empty list itself, because this result does not tell the cases apart.
  if (answer.nearest_area.empty()) return place;
  const WttrArea& area = answer.nearest_area.front();
  place.Name = firstValue(area.areaName);
  place.Admin1 = firstValue(area.region);
  place.Country = firstValue(area.country);
  place.WttrQuery = sanitizeWttrQuery(firstValue(area.weatherUrl), place.Query);
  place.Latitude = parseFloat(area.latitude).value_or(0);
  place.Longitude = parseFloat(area.longitude).value_or(0);
  return place;
}

// The highest chance of rain or snow over all entries: rain "10" with snow "35" gives 35. A
// negative value counts as 0, and the result is empty only when no text can be parsed.
std::optional<int> parseWttrChance(const std::vector<WttrHour>& hours) {
  std::optional<int> best;
  for (const WttrHour& h : hours) {
    for (const std::string* text : {&h.chanceofrain, &h.chanceofsnow}) {
      const auto v = parseInt(*text);
      if (!v) continue;
      const int clamped = *v < 0 ? 0 : *v;
      if (!best || clamped > *best) best = clamped;
    }
  }
  return best;
}

std::vector<WeatherHourlyForecast> buildWttrHourlyForecast(const WttrResponse& answer, Instant now,
                                                           const WallClock& place, const date::time_zone* machine) {
  std::vector<WeatherHourlyForecast> out;
  // The calendar day at the place, which can differ from the machine's. It replaces a forecast
  // date that cannot be parsed.
  const date::local_days today = floor<date::days>(place.toLocal(now));
  for (std::size_t day = 0; day < answer.weather.size(); ++day) {
    const WttrDay& d = answer.weather[day];
    const date::local_days date = parseDate(base::trim(d.date)).value_or(today);
    for (const WttrHour& h : d.hourly) {
      const auto offset = hourOfDay(h.time);
      if (!offset) continue;
      // The service's times have no zone, so the place's clock must turn them into instants before
      // the comparison with now.
      const Instant at = place.toInstant(date::local_seconds(date) + *offset);
      // Only the first day can be cut. At 12:30:00 the 12:00 entry is still kept, since exactly 30
      // minutes is within the grace; a second later it is dropped.
      if (day == 0 && at < now - kPastGrace) continue;
      const bool isDay = wttrIsDay(h.weatherIconUrl);
      const int code = parseInt(h.weatherCode).value_or(0);
      WeatherHourlyForecast f;
      // Written in the machine's zone although it was read in the place's; the instant is the
      // same.
      f.time = formatRFC3339(at, machine);
      f.temperatureC = parseFloat(h.tempC);
      f.conditionKey = wttrCodeToConditionKey(code);
      f.iconKey = wttrCodeToIconKey(code, isDay);
      f.isDay = isDay;
      out.push_back(std::move(f));
      // Leaves both loops at once. The count runs across days, so late in the day the list goes on
      // into tomorrow's entries.
      if (out.size() == kMaxHours) return out;
    }
  }
  return out;
}

std::vector<WeatherDailyForecast> buildWttrDailyForecast(const WttrResponse& answer) {
  std::vector<WeatherDailyForecast> out;
  for (std::size_t i = 0; i < answer.weather.size() && i < kMaxDays; ++i) {
    const WttrDay& d = answer.weather[i];
    // The day's condition is that of its first hourly entry, or code 0 when there is none or its
    // code is unreadable.
    const int code = d.hourly.empty() ? 0 : parseInt(d.hourly.front().weatherCode).value_or(0);
    WeatherDailyForecast f;
    f.date = d.date;
    f.temperatureMinC = parseFloat(d.mintempC);
    f.temperatureMaxC = parseFloat(d.maxtempC);
    f.conditionKey = wttrCodeToConditionKey(code);
    // An entry covers a whole day, so the day icon is used whatever the hour of the code.
    f.iconKey = wttrCodeToIconKey(code, true);
    out.push_back(std::move(f));
  }
  return out;
}

TextWeatherService::TextWeatherService(std::string baseURL, std::string label, httpclient::ClientOptions clientOptions)
    : baseURL_(std::move(baseURL)), label_(std::move(label)), clientOptions_(std::move(clientOptions)) {}

std::optional<std::string> TextWeatherService::requestURL(const WeatherLocation& place) const {
  const std::string query = chooseQuery(place);
  if (query.empty()) return std::nullopt;
  // The query becomes a single path segment, so it is escaped; a slash inside it must not split
  // the path.
  return baseURL_ + "/" + pathSegmentEscape(query) + "?format=j1&m&num_of_days=4";
}

base::Result<WttrAnswer> TextWeatherService::fetchWttr(const WeatherLocation& place,
                                                       const TextWeatherRequest& how) const {
  // Needed again in plain form for the area below. requestURL chooses with the same function, so
  // both refer to the same text.
  const std::string query = chooseQuery(place);
  const auto url = requestURL(place);
  if (!url) return base::Error(label_ + " location is empty");
  // One client for each call, so this const method keeps no connection state. outsideGet receives
  // a pointer to it, so it has to live until that call returns.
  httpclient::CurlClient client(clientOptions_);
  auto body = outsideGet({&client, how.userAgent, how.cancel}, *url, "application/json", kMaxBodyBytes,
                         label_ + " status ");
  if (!body.ok()) return body.error();
  auto response = decodeAnswer<WttrResponse>(*body);
  if (!response.ok()) return base::Error::wrap("decode " + label_ + " response: %w", response.error());
  WttrAnswer answer;
  // Has to come before the next line, which moves the contents out of response.
  answer.area = wttrNearestAreaToLocation(query, *response);
  answer.response = std::move(response).value();
  return answer;
}

base::Result<WeatherSnapshot> TextWeatherService::fetchWttrWeather(const WeatherLocation& place,
                                                                   const TextWeatherRequest& how, Instant now,
                                                                   const date::time_zone* machine) const {
  auto answer = fetchWttr(place, how);
  if (!answer.ok()) return answer.error();
  const WttrResponse& r = answer->response;
  // The requested place goes first and the reported area second, the reverse of the order in
  // fetchWttrLocation.
  const WeatherLocation merged = mergeWeatherLocation(place, answer->area);
  if (r.current_condition.empty()) return base::Error(label_ + " returned no current weather");
  // This check and the one before it guard the front() calls below, which are undefined on an
  // empty list.
  if (r.weather.empty()) return base::Error(label_ + " returned no forecast");

  const WttrCurrent& current = r.current_condition.front();
  const WttrDay& today = r.weather.front();
  const bool isDay = wttrIsDay(current.weatherIconUrl);
  const int code = parseInt(current.weatherCode).value_or(0);

  WeatherSnapshot w;
  w.ready = true;
  w.updatedUnix = now.time_since_epoch().count();
  w.locationLabel = formatLocationLabel(merged);
  w.conditionKey = wttrCodeToConditionKey(code);
  w.iconKey = wttrCodeToIconKey(code, isDay);
  w.temperatureC = parseFloat(current.temp_C);
  w.apparentTemperatureC = parseFloat(current.FeelsLikeC);
  // The day's extremes come from the first forecast day, as the current conditions have none.
  w.temperatureMaxC = parseFloat(today.maxtempC);
  w.temperatureMinC = parseFloat(today.mintempC);
  w.windSpeedKph = parseFloat(current.windspeedKmph);
  // Looks at every entry of the first day, including hours already past, unlike the hourly list.
  w.precipitationProbability = parseWttrChance(today.hourly);
  w.isDay = isDay;
  // The clock is built from the merged place, so a zone name that survives the merge decides how
  // the hours are read; machine is used only for writing them.
  w.hourly = buildWttrHourlyForecast(r, now, placeClock(merged, machine), machine);
  w.daily = buildWttrDailyForecast(r);
  return w;
}

base::Result<WeatherLocation> TextWeatherService::fetchWttrLocation(std::string_view query,
                                                                    const TextWeatherRequest& how) const {
  WeatherLocation asked;
  // Only the query is filled in, which leaves chooseQuery this text to work with.
  asked.Query = base::trim(query);
  auto answer = fetchWttr(asked, how);
  if (!answer.ok()) return answer.error();
  // Without this check an unknown place would come back as a location made of nothing but the
  // query.
  if (answer->response.nearest_area.empty()) return base::Error(label_ + " returned no location");
  return mergeWeatherLocation(answer->area, asked);
}

}  // namespace vellomar::sidebar
