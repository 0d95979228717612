/*
 * Turns typed text into a place and, where needed, renames that place in the interface language.
 * resolveGeocodingLocation drives this: it searches in one candidate language after another until
 * there is a hit, and sends a hit in a language other than the locale's through the reverse
 * lookup. Both lookups build a URL, run the shared GET, decode the JSON and copy fields into a
 * WeatherLocation, handing failures back as errors. A Geocoder holds only its two base addresses,
 * so no call changes what a later one does.
 */
#include "sidebar/geocoding.h"

#include <algorithm>

#include "base/error.h"
#include "base/text.h"
#include "sidebar/decode_fields.h"
#include "sidebar/place.h"
#include "sidebar/weather_fetch.h"

namespace vellomar::sidebar {

namespace {

namespace json = base::json;

constexpr const char* kJSON = "application/json";

// The result is the trimmed text of the first candidate that has any, or an empty string. The list
// holds pointers so that no string is copied before the pick; none of them may be null.
std::string firstNonBlank(std::initializer_list<const std::string*> candidates) {
  for (const std::string* c : candidates) {
    std::string t = base::trim(*c);
    if (!t.empty()) return t;
  }
  return {};
}

}  // namespace

std::string localeLanguage(std::string_view locale) {
  const std::string_view t = base::trimView(locale);
  const auto dash = t.find('-');
  // A dash at position 0 separates nothing, so the whole text is kept then. The second trim
  // removes a blank left before the dash: "zh -CN" gives "zh " and then "zh".
  std::string language = base::toLower(dash != std::string_view::npos && dash > 0 ? t.substr(0, dash) : t);
  language = base::trim(language);
  return language.empty() ? "en" : language;
}

std::string localeAcceptLanguage(std::string_view locale) {
  std::string value(locale);
  // Underscores have to go first, since localeLanguage cuts only at a dash. This also takes
  // "zh_TW" into the Chinese branch below.
  std::replace(value.begin(), value.end(), '_', '-');
  value = base::trim(value);
  if (value.empty()) return "en";
  const std::string lower = base::toLower(value);
  if (lower == "zh" || base::startsWith(lower, "zh-")) return "zh-CN,zh";
  return localeLanguage(value);
}

// "fr-FR" gives fr, zh, en, while "en-US" gives en, zh, because the closing en is already in the
// list. The locale's own language comes first, so it is searched before the others.
std::vector<std::string> geocodingLanguageCandidates(std::string_view locale) {
  std::vector<std::string> out;
  for (const std::string& candidate : {localeLanguage(locale), std::string("zh"), std::string("en")}) {
    const std::string c = base::toLower(base::trim(candidate));
    if (c.empty() || std::find(out.begin(), out.end(), c) != out.end()) continue;
    out.push_back(c);
  }
  return out;
}

void decode(json::Decoder& d, const json::Node& n, GeocodingResult& out) {
  json::decodeFields(d, n,
                     {{"name", field(out.name)},
                      {"admin1", field(out.admin1)},
                      {"country", field(out.country)},
                      {"timezone", field(out.timezone)},
                      {"latitude", field(out.latitude)},
                      {"longitude", field(out.longitude)}},
                     "sidebar.geocodingResult");
}

void decode(json::Decoder& d, const json::Node& n, GeocodingResponse& out) {
  json::decodeFields(d, n, {{"results", field(out.results)}}, "sidebar.geocodingResponse");
}

void decode(json::Decoder& d, const json::Node& n, NominatimAddress& out) {
  json::decodeFields(d, n,
                     {{"city", field(out.city)},
                      {"town", field(out.town)},
                      {"village", field(out.village)},
                      {"hamlet", field(out.hamlet)},
                      {"municipality", field(out.municipality)},
                      {"county", field(out.county)},
                      {"region", field(out.region)},
                      {"state", field(out.state)},
                      {"country", field(out.country)}},
                     "sidebar.nominatimAddress");
}

void decode(json::Decoder& d, const json::Node& n, NominatimReverseResponse& out) {
  json::decodeFields(d, n, {{"name", field(out.name)}, {"address", field(out.address)}},
                     "sidebar.nominatimReverseResponse");
}

WeatherLocation nominatimReverseToLocation(const WeatherLocation& place, const NominatimReverseResponse& answer) {
  const NominatimAddress& a = answer.address;
  WeatherLocation out;
  // The first candidate is picked before it is sanitised: a name that looks
  // like an address empties the name instead of falling through.
  out.Name = sanitizeLocationDisplay(firstNonBlank(
      {&a.city, &a.town, &a.village, &a.hamlet, &a.municipality, &a.region, &a.county, &a.state, &answer.name}));
  // The state leads here but comes last among the address parts tried for the name, so an answer
  // with a city and a state gives the city as Name and the state as Admin1.
  out.Admin1 = sanitizeLocationDisplay(firstNonBlank({&a.state, &a.region, &a.county}));
  out.Country = sanitizeLocationDisplay(a.country);
  out.Query = place.Query;
  out.Timezone = place.Timezone;
  out.WttrQuery = place.WttrQuery;
  out.Latitude = place.Latitude;
  out.Longitude = place.Longitude;
  return out;
}

Geocoder::Geocoder(std::string geocodingBaseURL, std::string reverseBaseURL)
    : geocodingBaseURL_(std::move(geocodingBaseURL)), reverseBaseURL_(std::move(reverseBaseURL)) {}

// Asks for a single hit, as fetchGeocodingLocation uses only the first. The language may be a full
// tag: "zh-CN" is cut to "zh", and a plain "zh" stays as it is.
std::string Geocoder::searchURL(std::string_view name, std::string_view language) const {
  return geocodingBaseURL_ + "/v1/search?" +
         formQuery({{"name", base::trim(name)},
                    {"count", "1"},
                    {"language", localeLanguage(language)},
                    {"format", "json"}});
}

std::string Geocoder::reverseURL(std::string_view locale, const WeatherLocation& place) const {
  return reverseBaseURL_ + "/reverse?" +
         formQuery({{"format", "jsonv2"},
                    {"lat", formatFloat(place.Latitude)},
                    {"lon", formatFloat(place.Longitude)},
                    {"zoom", "10"},
                    {"addressdetails", "1"},
                    {"accept-language", localeAcceptLanguage(locale)}});
}

base::Result<std::vector<GeocodingResult>> Geocoder::fetchGeocoding(const OutsideGet& how, std::string_view name,
                                                                    std::string_view language) const {
  auto body = outsideGet(how, searchURL(name, language), kJSON, kPlaceBodyBytes, "unexpected status ");
  if (!body.ok()) return body.error();
  auto answer = decodeAnswer<GeocodingResponse>(*body);
  if (!answer.ok()) return base::Error::wrap("decode geocoding response: %w", answer.error());
  return std::move(answer->results);
}

base::Result<WeatherLocation> Geocoder::fetchGeocodingLocation(const OutsideGet& how, std::string_view query,
                                                               std::string_view language) const {
  const std::string q = base::trim(query);
  auto results = fetchGeocoding(how, q, language);
  if (!results.ok()) return results.error();
  // fetchGeocoding reports no match as a success with an empty list. It has to become an error
  // here, since that is what sends resolveGeocodingLocation on to the next language.
  if (results->empty()) return base::Error("no weather location matched " + base::quote(q));
  const GeocodingResult& r = results->front();
  WeatherLocation place;
  place.Query = q;
  place.Name = base::trim(r.name);
  place.Admin1 = base::trim(r.admin1);
  place.Country = base::trim(r.country);
  place.Timezone = base::trim(r.timezone);
  place.Latitude = r.latitude;
  place.Longitude = r.longitude;
  return place;
}

base::Result<WeatherLocation> Geocoder::fetchReverseGeocodingLocation(const OutsideGet& how, std::string_view locale,
                                                                      const WeatherLocation& place) const {
  // GeocodingResult starts its coordinates at 0, so a hit that came without them stops here,
  // before a request is made.
  if (place.Latitude == 0 || place.Longitude == 0) {
    return base::Error("reverse geocoding location is missing coordinates");
  }
  auto body = outsideGet(how, reverseURL(locale, place), kJSON, kPlaceBodyBytes, "reverse geocoding status ");
  if (!body.ok()) return body.error();
  auto answer = decodeAnswer<NominatimReverseResponse>(*body);
  if (!answer.ok()) return base::Error::wrap("decode reverse geocoding response: %w", answer.error());
  WeatherLocation named = nominatimReverseToLocation(place, *answer);
  // The name is empty when no part was filled in or when sanitising emptied the one picked.
  if (named.Name.empty()) return base::Error("reverse geocoding returned no location name");
  return named;
}

// For "fr-FR", a hit in fr is returned as it is, while a hit in zh goes through the reverse lookup
// to get names for the locale. A failed search, one without a match included, is noted and the
// next language is tried; the notes are returned only when no language gives a hit.
base::Result<WeatherLocation> Geocoder::resolveGeocodingLocation(const OutsideGet& how, std::string_view query,
                                                                 std::string_view locale) const {
  const std::string own = localeLanguage(locale);
  std::vector<base::Error> failures;
  for (const std::string& language : geocodingLanguageCandidates(locale)) {
    auto found = fetchGeocodingLocation(how, query, language);
    if (!found.ok()) {
      failures.push_back(base::Error::wrap("Open-Meteo geocoding " + language + ": %w", found.error()));
      continue;
    }
    if (language == own) return found;
    auto renamed = fetchReverseGeocodingLocation(how, locale, *found);
    // A failed rename costs only the translation: the place is returned under the names it was
    // found with.
    if (!renamed.ok()) return found;
    return mergeWeatherLocation(*renamed, *found);
  }
  return joinWeatherErrors(failures);
}

}  // namespace vellomar::sidebar
