// Where the outside weather, place and news services are reached. Each
// address is a build setting (override with -D<NAME>=...); tests point every
// one of them at loopback stand-ins through ServiceEndpoints.
#pragma once

#include <string>

#ifndef VELLOMAR_FORECAST_BASE_URL
#define VELLOMAR_FORECAST_BASE_URL "https://api.open-meteo.com"
#endif
#ifndef VELLOMAR_GEOCODING_BASE_URL
#define VELLOMAR_GEOCODING_BASE_URL "https://geocoding-api.open-meteo.com"
#endif
#ifndef VELLOMAR_REVERSE_GEOCODING_BASE_URL
#define VELLOMAR_REVERSE_GEOCODING_BASE_URL "https://nominatim.openstreetmap.org"
#endif
#ifndef VELLOMAR_TEXT_WEATHER_BASE_URL
#define VELLOMAR_TEXT_WEATHER_BASE_URL "https://wttr.in"
#endif
// Names the text weather service in messages ("wttr status 503 ...").
#ifndef VELLOMAR_TEXT_WEATHER_LABEL
#define VELLOMAR_TEXT_WEATHER_LABEL "wttr"
#endif

// One host per news publisher.
#ifndef VELLOMAR_FEED_HOST_BBC
#define VELLOMAR_FEED_HOST_BBC "https://feeds.bbci.co.uk"
#endif
#ifndef VELLOMAR_FEED_HOST_TECHCRUNCH
#define VELLOMAR_FEED_HOST_TECHCRUNCH "https://techcrunch.com"
#endif
#ifndef VELLOMAR_FEED_HOST_CHINANEWS
#define VELLOMAR_FEED_HOST_CHINANEWS "https://www.chinanews.com.cn"
#endif
#ifndef VELLOMAR_FEED_HOST_XINHUA
#define VELLOMAR_FEED_HOST_XINHUA "https://www.news.cn"
#endif
#ifndef VELLOMAR_FEED_HOST_TMTPOST
#define VELLOMAR_FEED_HOST_TMTPOST "https://www.tmtpost.com"
#endif
#ifndef VELLOMAR_FEED_HOST_ITHOME
#define VELLOMAR_FEED_HOST_ITHOME "https://www.ithome.com"
#endif
#ifndef VELLOMAR_FEED_HOST_QBITAI
#define VELLOMAR_FEED_HOST_QBITAI "https://www.qbitai.com"
#endif
#ifndef VELLOMAR_FEED_HOST_GEEKPARK
#define VELLOMAR_FEED_HOST_GEEKPARK "https://www.geekpark.net"
#endif
#ifndef VELLOMAR_FEED_HOST_36KR
#define VELLOMAR_FEED_HOST_36KR "https://36kr.com"
#endif
#ifndef VELLOMAR_FEED_HOST_OSCHINA
#define VELLOMAR_FEED_HOST_OSCHINA "https://www.oschina.net"
#endif

// The start-up news site: its origin (channel page, relative article
// paths) and its channel API.
#ifndef VELLOMAR_STARTUP_SITE_ORIGIN
#define VELLOMAR_STARTUP_SITE_ORIGIN "https://www.cyzone.cn"
#endif
#ifndef VELLOMAR_STARTUP_SITE_API_BASE
#define VELLOMAR_STARTUP_SITE_API_BASE "https://api1.cyzone.cn"
#endif

namespace vellomar::sidebar {

inline constexpr const char* kForecastBaseURL = VELLOMAR_FORECAST_BASE_URL;
inline constexpr const char* kGeocodingBaseURL = VELLOMAR_GEOCODING_BASE_URL;
inline constexpr const char* kReverseGeocodingBaseURL = VELLOMAR_REVERSE_GEOCODING_BASE_URL;
inline constexpr const char* kTextWeatherBaseURL = VELLOMAR_TEXT_WEATHER_BASE_URL;
inline constexpr const char* kTextWeatherLabel = VELLOMAR_TEXT_WEATHER_LABEL;
inline constexpr const char* kStartupSiteOrigin = VELLOMAR_STARTUP_SITE_ORIGIN;
inline constexpr const char* kStartupSiteAPIBase = VELLOMAR_STARTUP_SITE_API_BASE;

// Scheme and host of each publisher's feeds.
struct NewsHosts {
  std::string bbc = VELLOMAR_FEED_HOST_BBC;
  std::string techCrunch = VELLOMAR_FEED_HOST_TECHCRUNCH;
  std::string chinaNews = VELLOMAR_FEED_HOST_CHINANEWS;
  std::string xinhua = VELLOMAR_FEED_HOST_XINHUA;
  std::string tmtPost = VELLOMAR_FEED_HOST_TMTPOST;
  std::string itHome = VELLOMAR_FEED_HOST_ITHOME;
  std::string qbitAI = VELLOMAR_FEED_HOST_QBITAI;
  std::string geekPark = VELLOMAR_FEED_HOST_GEEKPARK;
  std::string kr36 = VELLOMAR_FEED_HOST_36KR;
  std::string osChina = VELLOMAR_FEED_HOST_OSCHINA;
};

// Every outside address in one record. A default-built record holds the
// real services; the weather fetch, the news fetch and
// ResolveWeatherLocation take it explicitly so that no caller reaches a
// real host by accident.
struct ServiceEndpoints {
  std::string forecast = kForecastBaseURL;
  std::string geocoding = kGeocodingBaseURL;
  std::string reverseGeocoding = kReverseGeocodingBaseURL;
  std::string textWeather = kTextWeatherBaseURL;
  std::string textWeatherLabel = kTextWeatherLabel;
  NewsHosts news;
  // The start-up site's channel page lives on this origin too.
  std::string startupSiteOrigin = kStartupSiteOrigin;
  std::string startupSiteAPI = kStartupSiteAPIBase;
};

}  // namespace vellomar::sidebar
