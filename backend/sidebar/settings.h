// The user's sidebar preferences: the weather place and the news selection,
// with their defaults per locale, the normaliser every boundary applies and
// the equality test that decides whether a refresh is needed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace vellomar::sidebar {

// A place. Every field is optional; a coordinate of 0 counts as missing.
struct WeatherLocation {
  std::string Query;      // what the user typed; the key by which the place is resolved again
  std::string Name;       // place name for display
  std::string Admin1;     // first-level region
  std::string Country;
  std::string Timezone;   // IANA zone name
  std::string WttrQuery;  // query for the text weather service
  double Latitude = 0;
  double Longitude = 0;
};

struct Settings {
  sidebar::WeatherLocation WeatherLocation;
  std::string NewsSource;                  // one of the source ids after normalisation
  std::vector<std::string> NewsCategories;  // category ids in the user's order
};

// The only valid ids.
const std::vector<std::string>& newsCategoryIDs();  // "top", "world", "business", "technology", "ai", "startups"
const std::vector<std::string>& newsSourceIDs();    // "bbc", "china"

// The defaults for a locale. zoneName is the process's local time-zone name
// ("Europe/Berlin"), which names the default place; an empty name or "Local"
// lets the locale decide. The overloads without it use the process's zone.
Settings DefaultSettings(std::string_view locale, std::string_view zoneName);
Settings DefaultSettings(std::string_view locale);

// Trims and completes the place, localises a Shanghai place, keeps only
// valid categories (the defaults when none is left) and a valid source.
// Normalising a normalised record for the same locale changes nothing.
Settings NormalizeSettings(std::string_view locale, const Settings& settings, std::string_view zoneName);
Settings NormalizeSettings(std::string_view locale, const Settings& settings);

// The trimmed, lower-cased source when valid, else the locale's default.
std::string NormalizeNewsSource(std::string_view source, std::string_view locale);
// Entries trimmed and lower-cased; unknown ids and repeats dropped; order kept.
std::vector<std::string> NormalizeNewsCategories(const std::vector<std::string>& categories);

// Exact comparison: texts byte for byte, coordinates as numbers, categories
// position by position.
bool EqualSettings(const Settings& a, const Settings& b);

// The process's local zone name, read once.
const std::string& processZoneName();

// JSON form: every place field omitted when empty or 0; "weatherLocation"
// always written, "newsSource" and "newsCategories" omitted when empty.
base::json::Ordered toJson(const WeatherLocation& location);
base::json::Ordered toJson(const Settings& settings);
// Go's decoding rules: members merge onto what the record already holds.
void decode(base::json::Decoder& d, const base::json::Node& n, WeatherLocation& out);
void decode(base::json::Decoder& d, const base::json::Node& n, Settings& out);

}  // namespace vellomar::sidebar
