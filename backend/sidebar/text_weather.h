// The text weather service (wttr's JSON shape): the first weather provider
// of every refresh, and the last place source when geocoding knows nothing
// of what the user typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "httpclient/client.h"
#include "sidebar/service_addresses.h"
#include "sidebar/settings.h"
#include "sidebar/snapshot.h"
#include "sidebar/weather_time.h"

namespace vellomar::sidebar {

// Every scalar of the answer is text; a value list [{"value":"..."}] reads
// as its first value that is not blank.
struct WttrValue {
  std::string value;
};
using WttrValues = std::vector<WttrValue>;

struct WttrCurrent {
  std::string temp_C;
  std::string FeelsLikeC;
  std::string windspeedKmph;
  std::string weatherCode;
  WttrValues weatherIconUrl;
};

struct WttrArea {
  WttrValues areaName;
  WttrValues region;
  WttrValues country;
  std::string latitude;
  std::string longitude;
  WttrValues weatherUrl;
};

struct WttrHour {
  std::string time;  // "0", "300" ... "2100"
  std::string tempC;
  std::string weatherCode;
  WttrValues weatherIconUrl;
  std::string chanceofrain;
  std::string chanceofsnow;
};

struct WttrDay {
  std::string date;
  std::string maxtempC;
  std::string mintempC;
  std::vector<WttrHour> hourly;
};

struct WttrResponse {
  std::vector<WttrCurrent> current_condition;
  std::vector<WttrArea> nearest_area;
  std::vector<WttrDay> weather;
};

void decode(base::json::Decoder& d, const base::json::Node& n, WttrValue& out);
void decode(base::json::Decoder& d, const base::json::Node& n, WttrCurrent& out);
void decode(base::json::Decoder& d, const base::json::Node& n, WttrArea& out);
void decode(base::json::Decoder& d, const base::json::Node& n, WttrHour& out);
void decode(base::json::Decoder& d, const base::json::Node& n, WttrDay& out);
void decode(base::json::Decoder& d, const base::json::Node& n, WttrResponse& out);

// The first value that is not blank, trimmed; "" when none.
std::string firstValue(const WttrValues& values);
// Trimmed decimal text (a leading "+" allowed); nullopt when blank or
// unreadable, so that a value the service did not give stays absent.
std::optional<double> parseFloat(std::string_view text);
std::optional<int> parseInt(std::string_view text);
// Day unless the icon address names the night.
bool wttrIsDay(const WttrValues& iconURL);

// "lat,lon" when both coordinates are non-zero, else "".
std::string wttrLocationQuery(const WeatherLocation& place);
// The address's first non-blank "q" value, trimmed; else the trimmed fallback.
std::string sanitizeWttrQuery(std::string_view address, std::string_view fallback);
// The service's matched area as a place; Query and WttrQuery the query.
WeatherLocation wttrNearestAreaToLocation(std::string_view query, const WttrResponse& answer);
// The highest chance of rain or snow of the hours; absent without any.
std::optional<int> parseWttrChance(const std::vector<WttrHour>& hours);

// At most 6 entries from the hour that began less than 30 minutes before
// now, read on the place's wall clock and written in the machine's zone.
std::vector<WeatherHourlyForecast> buildWttrHourlyForecast(const WttrResponse& answer, Instant now,
                                                           const WallClock& place, const date::time_zone* machine);
std::vector<WeatherDailyForecast> buildWttrDailyForecast(const WttrResponse& answer);

struct WttrAnswer {
  WttrResponse response;
  WeatherLocation area;  // the nearest area of the query asked
};

// How one request of the text service goes out.
struct TextWeatherRequest {
  std::string userAgent;
  const base::StopSignal* cancel = nullptr;
};

class TextWeatherService {
 public:
  // Each request gets a client of its own built with clientOptions.
  explicit TextWeatherService(std::string baseURL = kTextWeatherBaseURL, std::string label = kTextWeatherLabel,
                              httpclient::ClientOptions clientOptions = {});

  const std::string& label() const { return label_; }

  // "{base}/{query as one path segment}?format=j1&m&num_of_days=4"; nullopt
  // when the place gives no query.
  std::optional<std::string> requestURL(const WeatherLocation& place) const;

  base::Result<WttrAnswer> fetchWttr(const WeatherLocation& place, const TextWeatherRequest& how) const;
  // The reading; hours on the place's zone (its Timezone), else the machine's.
  base::Result<WeatherSnapshot> fetchWttrWeather(const WeatherLocation& place, const TextWeatherRequest& how,
                                                 Instant now, const date::time_zone* machine) const;
  // The service's place for a typed query.
  base::Result<WeatherLocation> fetchWttrLocation(std::string_view query, const TextWeatherRequest& how) const;

 private:
  std::string baseURL_;
  std::string label_;
  httpclient::ClientOptions clientOptions_;
};

}  // namespace vellomar::sidebar
