/*
 * Turns a stored place into a weather reading by trying sources in order. The place is first
 * looked up for fresh names, then resolved from its text if a coordinate is still missing, and the
 * result goes to the text service and, if that fails, to the forecast API. When both fail, their
 * errors are joined into one, so the caller sees why each was refused.
 */
#include "sidebar/weather_fetch.h"

#include "base/text.h"
#include "sidebar/place.h"

namespace vellomar::sidebar {

namespace {

using namespace std::chrono;

std::string queryOrName(const WeatherLocation& place) {
  std::string q = base::trim(place.Query);
  return q.empty() ? base::trim(place.Name) : q;
}

// Borrows the context's client, so geocoding lookups share it, unlike the text service, which
// builds its own.
OutsideGet serviceGet(const FetchContext& ctx) { return OutsideGet{ctx.client, ctx.userAgent, ctx.cancel}; }

// Uses the context's clock when one is given, which lets a caller fix the time, and rounds down to
// whole seconds: 1999 ms becomes 1 s.
Instant nowOf(const FetchContext& ctx) {
  base::Clock& clock = ctx.clock != nullptr ? *ctx.clock : base::systemClock();
  return floor<seconds>(sys_time<milliseconds>(milliseconds(clock.unixMillis())));
}

}  // namespace

// For example, the texts " a ", "" and "b" give "a; b".
base::Error joinWeatherErrors(const std::vector<base::Error>& errors) {
  std::vector<std::string> texts;
  for (const base::Error& e : errors) {
    std::string t = base::trim(e.text());
    if (!t.empty()) texts.push_back(std::move(t));
  }
  if (texts.empty()) return base::Error("weather request failed");
  return base::Error(base::join(texts, "; "));
}

base::Result<WeatherLocation> ResolveWeatherLocation(std::string_view query, std::string_view locale,
                                                     const ServiceEndpoints& endpoints,
                                                     const ResolveOptions& options) {
  const std::string q = base::trim(query);
  if (q.empty()) return base::Error("weather location is empty");
  httpclient::CurlClient client(options.clientOptions);
  const Geocoder geocoder(endpoints.geocoding, endpoints.reverseGeocoding);
  auto found = geocoder.resolveGeocodingLocation({&client, options.userAgent, options.cancel}, q, locale);
  // The text service is asked only after geocoding fails, and geocoding's error is kept for the
  // joined message below.
  if (found.ok()) return found;

  const TextWeatherService textWeather(endpoints.textWeather, endpoints.textWeatherLabel, options.clientOptions);
  auto area = textWeather.fetchWttrLocation(q, {options.userAgent, options.cancel});
  if (area.ok()) {
    // A place holding just the typed text, so that the merge takes in what the user entered along
    // with the area.
    WeatherLocation typed;
    typed.Query = q;
    return mergeWeatherLocation(*area, typed);
  }
  return joinWeatherErrors({found.error(), area.error()});
}

// The members are built in the order the class declares them. endpoints_ comes first, and the
// later ones must read it rather than the parameter, which has been moved from.
WeatherFetch::WeatherFetch(ServiceEndpoints endpoints, WeatherFetchOptions options)
    : endpoints_(std::move(endpoints)),
      options_(options),
      geocoder_(endpoints_.geocoding, endpoints_.reverseGeocoding),
      textWeather_(endpoints_.textWeather, endpoints_.textWeatherLabel, options_.ownClientOptions),
      forecast_(endpoints_.forecast) {
  if (options_.machineZone == nullptr) options_.machineZone = machineZone();
}

WeatherLocation WeatherFetch::localizedWeatherLocation(const WeatherLocation& place, const FetchContext& ctx) const {
  const OutsideGet how = serviceGet(ctx);
  const std::string query = queryOrName(place);
  if (!query.empty()) {
    if (auto found = geocoder_.resolveGeocodingLocation(how, query, ctx.locale); found.ok()) {
      return mergeWeatherLocation(*found, place);
    }
  }
  // Zero stands for an absent coordinate, so a reverse lookup needs both to be non-zero. It runs
  // when the place has no text or the search by text failed.
  if (place.Latitude != 0 && place.Longitude != 0) {
    if (auto named = geocoder_.fetchReverseGeocodingLocation(how, ctx.locale, place); named.ok()) {
      return mergeWeatherLocation(*named, place);
    }
  }
  return place;
}

base::Result<WeatherSnapshot> WeatherFetch::fetchWeather(const WeatherLocation& stored, const FetchContext& ctx) {
  WeatherLocation place = localizedWeatherLocation(stored, ctx);
  // Reached when the lookup above brought no full pair of coordinates. A place with neither query
  // nor name ends here with "weather location is empty", before a weather service is asked.
  if (place.Latitude == 0 || place.Longitude == 0) {
    ResolveOptions resolve;
    resolve.clientOptions = options_.ownClientOptions;
    resolve.userAgent = ctx.userAgent;
    resolve.cancel = ctx.cancel;
    auto resolved = ResolveWeatherLocation(queryOrName(place), ctx.locale, endpoints_, resolve);
    if (!resolved.ok()) return resolved.error();
    place = mergeWeatherLocation(*resolved, place);
  }

  auto text = textWeather_.fetchWttrWeather(place, {ctx.userAgent, ctx.cancel}, nowOf(ctx), options_.machineZone);
  if (text.ok()) return text;
  // Labelled and kept, because it is reported only if the forecast API fails as well.
  const base::Error textFailure = base::Error::wrap(textWeather_.label() + ": %w", text.error());

  auto forecast = forecast_.fetchOpenMeteoWeather(place, ctx, options_.machineZone);
  if (forecast.ok()) return forecast;
  return joinWeatherErrors({textFailure, base::Error::wrap("Open-Meteo: %w", forecast.error())});
}

}  // namespace vellomar::sidebar
