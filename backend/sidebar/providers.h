// Where a refresh gets its weather and news. The service calls one provider
// of each per refresh, weather first, without holding any lock; each
// returns a fresh record or an error whose text goes beside the previous
// data.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "httpclient/client.h"
#include "sidebar/settings.h"
#include "sidebar/snapshot.h"

namespace vellomar::sidebar {

// What a provider may use of the service during one refresh.
struct FetchContext {
  std::string locale;  // the service's locale when the refresh began
  // The service's shared GET (User-Agent, Accept, 2 MiB cap, status check,
  // cleaned transport errors).
  std::function<base::Result<std::string>(const std::string& url)> get;
  // The service's client, for requests with their own headers and caps.
  httpclient::Client* client = nullptr;
  std::string userAgent;
  base::Clock* clock = nullptr;
  // Closed when the service goes away; pass it on to requests.
  const base::StopSignal* cancel = nullptr;
};

class WeatherProvider {
 public:
  virtual ~WeatherProvider() = default;
  virtual base::Result<WeatherSnapshot> fetchWeather(const WeatherLocation& place, const FetchContext& ctx) = 0;
};

class NewsProvider {
 public:
  virtual ~NewsProvider() = default;
  // May succeed with an `error` naming the categories that failed.
  virtual base::Result<NewsSnapshot> fetchNews(const std::vector<std::string>& categories, const std::string& source,
                                               const FetchContext& ctx) = 0;
};

}  // namespace vellomar::sidebar
