// Place lookups: the geocoding API (Open-Meteo's search shape) turns typed
// text into a place, the reverse-geocoding API (Nominatim's shape) names a
// place in the interface language.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "sidebar/service_addresses.h"
#include "sidebar/settings.h"
#include "sidebar/web_request.h"

namespace vellomar::sidebar {

// "zh-CN" gives "zh", "pt_BR" "pt_br" (only "-" separates); "en" when blank.
std::string localeLanguage(std::string_view locale);
// The Accept-Language value: "zh-CN,zh" for Chinese, else the language of
// the locale with "_" read as "-" ("pt_BR" gives "pt"); "en" when blank.
std::string localeAcceptLanguage(std::string_view locale);
// The locale's language, then "zh", then "en", without repeats.
std::vector<std::string> geocodingLanguageCandidates(std::string_view locale);

struct GeocodingResult {
  std::string name;
  std::string admin1;
  std::string country;
  std::string timezone;
  double latitude = 0;
  double longitude = 0;
};

struct GeocodingResponse {
  std::vector<GeocodingResult> results;  // absent when nothing matched
};

// Only the keys read are declared: the real answer carries more, some of
// them numbers.
struct NominatimAddress {
  std::string city;
  std::string town;
  std::string village;
  std::string hamlet;
  std::string municipality;
  std::string county;
  std::string region;
  std::string state;
  std::string country;
};

struct NominatimReverseResponse {
  std::string name;
  NominatimAddress address;
};

void decode(base::json::Decoder& d, const base::json::Node& n, GeocodingResult& out);
void decode(base::json::Decoder& d, const base::json::Node& n, GeocodingResponse& out);
void decode(base::json::Decoder& d, const base::json::Node& n, NominatimAddress& out);
void decode(base::json::Decoder& d, const base::json::Node& n, NominatimReverseResponse& out);

// The place's names from a reverse answer (each sanitised after the pick);
// query, zone, text-service query and coordinates from the given place.
WeatherLocation nominatimReverseToLocation(const WeatherLocation& place, const NominatimReverseResponse& answer);

class Geocoder {
 public:
  explicit Geocoder(std::string geocodingBaseURL = kGeocodingBaseURL,
                    std::string reverseBaseURL = kReverseGeocodingBaseURL);

  std::string searchURL(std::string_view name, std::string_view language) const;
  std::string reverseURL(std::string_view locale, const WeatherLocation& place) const;

  base::Result<std::vector<GeocodingResult>> fetchGeocoding(const OutsideGet& how, std::string_view name,
                                                            std::string_view language) const;
  // The first result as a place; "no weather location matched %q" without one.
  base::Result<WeatherLocation> fetchGeocodingLocation(const OutsideGet& how, std::string_view query,
                                                       std::string_view language) const;
  base::Result<WeatherLocation> fetchReverseGeocodingLocation(const OutsideGet& how, std::string_view locale,
                                                              const WeatherLocation& place) const;
  // Each candidate language in turn; a hit in a language other than the
  // locale's own is renamed by reverse geocoding when that succeeds.
  base::Result<WeatherLocation> resolveGeocodingLocation(const OutsideGet& how, std::string_view query,
                                                         std::string_view locale) const;

 private:
  std::string geocodingBaseURL_;
  std::string reverseBaseURL_;
};

}  // namespace vellomar::sidebar
