// The forecast API (Open-Meteo's forecast shape): the second weather
// provider, asked when the text weather service fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "sidebar/providers.h"
#include "sidebar/service_addresses.h"
#include "sidebar/settings.h"
#include "sidebar/snapshot.h"
#include "sidebar/weather_time.h"

namespace vellomar::sidebar {

// The keys read from the answer. Values the answer leaves out or sends as
// null stay absent.
struct OpenMeteoCurrent {
  std::optional<double> temperature_2m;
  std::optional<double> apparent_temperature;
  std::optional<int> weather_code;
  std::optional<int> is_day;
  std::optional<double> wind_speed_10m;
};

struct OpenMeteoHourly {
  std::vector<std::string> time;
  std::vector<std::optional<double>> temperature_2m;
  std::vector<std::optional<int>> weather_code;
  std::vector<std::optional<int>> is_day;
};

struct OpenMeteoDaily {
  std::vector<std::string> time;
  std::vector<std::optional<double>> temperature_2m_max;
  std::vector<std::optional<double>> temperature_2m_min;
  std::vector<std::optional<int>> precipitation_probability_max;
  std::vector<std::optional<int>> weather_code;
};

struct OpenMeteoResponse {
  // The place's offset from UTC: the hourly times are its wall-clock times.
  std::optional<std::int64_t> utc_offset_seconds;
  OpenMeteoCurrent current;
  OpenMeteoHourly hourly;
  OpenMeteoDaily daily;
};

void decode(base::json::Decoder& d, const base::json::Node& n, OpenMeteoCurrent& out);
void decode(base::json::Decoder& d, const base::json::Node& n, OpenMeteoHourly& out);
void decode(base::json::Decoder& d, const base::json::Node& n, OpenMeteoDaily& out);
void decode(base::json::Decoder& d, const base::json::Node& n, OpenMeteoResponse& out);

// "decode weather response: %w" when the body is not the expected JSON.
base::Result<OpenMeteoResponse> decodeOpenMeteoResponse(std::string_view body);

// The wall clock the answer's hours are given in: its UTC offset; without
// one the place's zone, else the machine's.
WallClock openMeteoPlaceClock(const OpenMeteoResponse& answer, const WeatherLocation& place,
                              const date::time_zone* machine);

// At most 6 hours from the one that began less than 30 minutes before now,
// written in the machine's zone.
std::vector<WeatherHourlyForecast> buildOpenMeteoHourlyForecast(const OpenMeteoResponse& answer, Instant now,
                                                                const WallClock& place,
                                                                const date::time_zone* machine);
// At most 5 days, as many as the dates, minima and maxima all cover.
std::vector<WeatherDailyForecast> buildOpenMeteoDailyForecast(const OpenMeteoResponse& answer);

class ForecastAPI {
 public:
  explicit ForecastAPI(std::string baseURL = kForecastBaseURL);

  // "{base}/v1/forecast?current=...&latitude=..&longitude=..&timezone=auto".
  std::string requestURL(const WeatherLocation& place) const;

  // The reading for a place with both coordinates, through the service's
  // shared GET.
  base::Result<WeatherSnapshot> fetchOpenMeteoWeather(const WeatherLocation& place, const FetchContext& ctx,
                                                      const date::time_zone* machine) const;

 private:
  std::string baseURL_;
};

}  // namespace vellomar::sidebar
