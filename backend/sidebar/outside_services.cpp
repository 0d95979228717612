/*
 * Adds the outside weather and news providers to a service's options, both built from the same
 * endpoints, replacing providers already set there.
 */
#include "sidebar/outside_services.h"

#include <memory>

namespace vellomar::sidebar {

ServiceOptions outsideServiceOptions(const ServiceEndpoints& endpoints, ServiceOptions options,
                                     WeatherFetchOptions weather, NewsFetchOptions news) {
  options.weather = std::make_shared<WeatherFetch>(endpoints, weather);
  options.news = std::make_shared<NewsFetch>(endpoints, news);
  return options;
}

}  // namespace vellomar::sidebar
