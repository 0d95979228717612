// The weather of a refresh and the resolution of a typed place. A place is
// named in the interface language on every refresh, resolved afresh while
// it lacks coordinates, and its weather is asked from the text weather
// service first and from the forecast API when that fails.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "httpclient/client.h"
#include "sidebar/forecast_api.h"
#include "sidebar/geocoding.h"
#include "sidebar/providers.h"
#include "sidebar/service.h"
#include "sidebar/service_addresses.h"
#include "sidebar/settings.h"
#include "sidebar/text_weather.h"

namespace vellomar::sidebar {

// The texts of the errors, trimmed, blank ones dropped, joined with "; ";
// "weather request failed" when none is left.
base::Error joinWeatherErrors(const std::vector<base::Error>& errors);

struct ResolveOptions {
  // The resolution's own clients (12-second limit).
  httpclient::ClientOptions clientOptions;
  std::string userAgent = sidebar::userAgent();
  const base::StopSignal* cancel = nullptr;
};

// Turns typed text into a full place named in the locale's language:
// geocoding in each candidate language, then the text weather service.
// Blocks for up to several times 12 seconds: never call it on the main
// thread. The endpoints are explicit so that no caller reaches the real
// services unawares.
base::Result<WeatherLocation> ResolveWeatherLocation(std::string_view query, std::string_view locale,
                                                     const ServiceEndpoints& endpoints,
                                                     const ResolveOptions& options = {});

struct WeatherFetchOptions {
  // For the requests that use clients of their own (the text weather
  // service, a fresh resolution); the rest go through the service's client.
  httpclient::ClientOptions ownClientOptions;
  // The zone the hourly times are written in; nullptr is the machine's.
  const date::time_zone* machineZone = nullptr;
};

class WeatherFetch final : public WeatherProvider {
 public:
  explicit WeatherFetch(ServiceEndpoints endpoints = {}, WeatherFetchOptions options = {});

  base::Result<WeatherSnapshot> fetchWeather(const WeatherLocation& place, const FetchContext& ctx) override;

  // The stored place with fresh names (and coordinates) for the context's
  // locale; the stored place itself when no lookup succeeds. Never stored
  // back into the settings.
  WeatherLocation localizedWeatherLocation(const WeatherLocation& place, const FetchContext& ctx) const;

 private:
  ServiceEndpoints endpoints_;
  WeatherFetchOptions options_;
  Geocoder geocoder_;
  TextWeatherService textWeather_;
  ForecastAPI forecast_;
};

}  // namespace vellomar::sidebar
