// The published sidebar state: the weather and news the panel shows. The
// same record is the whole content of the sidebar cache file, and the pages
// read its JSON, so the keys and omission rules are a contract.
//
// Readings that may be absent are optionals: a reading of exactly 0 (0 °C,
// calm wind, 0 % rain) is written as 0, an absent one is left out, and a
// decoded record knows which was which from the key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace vellomar::sidebar {

struct WeatherHourlyForecast {
  std::string time;  // RFC 3339 in the machine's zone ("Z" at offset 0)
  std::optional<double> temperatureC;
  std::string conditionKey;
  std::string iconKey;
  bool isDay = false;

  bool operator==(const WeatherHourlyForecast&) const = default;
};

struct WeatherDailyForecast {
  std::string date;  // year-month-day as the weather service gives it
  std::optional<double> temperatureMinC;
  std::optional<double> temperatureMaxC;
  std::string conditionKey;
  std::string iconKey;

  bool operator==(const WeatherDailyForecast&) const = default;
};

struct WeatherSnapshot {
  bool ready = false;    // a reading is present
  bool loading = false;  // a refresh is running
  std::string error;
  std::int64_t updatedUnix = 0;  // Unix seconds; 0 is absent
  std::string locationLabel;
  std::string conditionKey;
  std::string iconKey;
  std::optional<double> temperatureC;
  std::optional<double> apparentTemperatureC;
  std::optional<double> temperatureMaxC;
  std::optional<double> temperatureMinC;
  std::optional<double> windSpeedKph;
  std::optional<int> precipitationProbability;  // percent
  bool isDay = false;
  std::vector<WeatherHourlyForecast> hourly;  // at most 6
  std::vector<WeatherDailyForecast> daily;    // at most 5

  bool operator==(const WeatherSnapshot&) const = default;
};

struct NewsStory {
  std::string id;
  std::string title;
  std::string summary;
  std::string source;  // publisher or channel name
  std::string url;
  std::int64_t publishedUnix = 0;  // Unix seconds; 0 is absent

  bool operator==(const NewsStory&) const = default;
};

struct NewsSnapshot {
  bool ready = false;  // at least one category has a story
  bool loading = false;
  std::string error;
  std::int64_t updatedUnix = 0;
  // Category id to its stories; a category fetched without result is
  // present with an empty list. An empty map is written as absent.
  std::map<std::string, std::vector<NewsStory>> categories;

  bool operator==(const NewsSnapshot&) const = default;
};

struct Snapshot {
  WeatherSnapshot weather;
  NewsSnapshot news;

  bool operator==(const Snapshot&) const = default;
};

base::json::Ordered toJson(const WeatherHourlyForecast& v);
base::json::Ordered toJson(const WeatherDailyForecast& v);
base::json::Ordered toJson(const WeatherSnapshot& v);
base::json::Ordered toJson(const NewsStory& v);
base::json::Ordered toJson(const NewsSnapshot& v);
base::json::Ordered toJson(const Snapshot& v);

// Go's decoding rules: members merge onto the record; one wrong type fails
// the whole decode; null leaves a value as it was.
void decode(base::json::Decoder& d, const base::json::Node& n, WeatherHourlyForecast& out);
void decode(base::json::Decoder& d, const base::json::Node& n, WeatherDailyForecast& out);
void decode(base::json::Decoder& d, const base::json::Node& n, WeatherSnapshot& out);
void decode(base::json::Decoder& d, const base::json::Node& n, NewsStory& out);
void decode(base::json::Decoder& d, const base::json::Node& n, NewsSnapshot& out);
void decode(base::json::Decoder& d, const base::json::Node& n, Snapshot& out);

// Parses and decodes a whole document.
base::Result<Snapshot> parseSnapshot(std::string_view text);

}  // namespace vellomar::sidebar
