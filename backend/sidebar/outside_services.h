// The sidebar service wired to the outside weather, place and news
// services.
#pragma once

#include "sidebar/news_feeds.h"
#include "sidebar/service.h"
#include "sidebar/service_addresses.h"
#include "sidebar/weather_fetch.h"

namespace vellomar::sidebar {

// The options with the weather and news providers of the endpoints (a
// default-built record is the real services); other fields as given.
ServiceOptions outsideServiceOptions(const ServiceEndpoints& endpoints, ServiceOptions options = {},
                                     WeatherFetchOptions weather = {}, NewsFetchOptions news = {});

}  // namespace vellomar::sidebar
