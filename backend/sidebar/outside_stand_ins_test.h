// Loopback stand-ins for the outside weather, place and news services, for
// the tests of this package: one server carries every service under a path
// prefix of its own (so one request log shows the order of all requests),
// and the start-up site has a server of its own so that its origin is a
// bare host.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/files.h"
#include "httpclient/client.h"
#include "sidebar/service.h"
#include "sidebar/service_addresses.h"
#include "sidebar/weather_time.h"
#include "tests/support/loopback_server.h"

namespace vellomar::sidebar::stand_ins {

using testing_support::Answer;
using testing_support::LoopbackServer;

// A file of tests/fixtures (found from this header's own path).
// A file under tests/fixtures (the folder is a build setting: __FILE__ can
// be a relative name when the compiler cache rewrites paths).
inline std::string fixture(const std::string& relative) {
  auto data = base::readFile(std::string(VELLOMAR_TEST_FIXTURES) + "/" + relative);
  return data.ok() ? *data : std::string("missing fixture " + relative);
}

inline Answer json(const std::string& relative) { return Answer(200, fixture(relative), "application/json"); }
inline Answer rss(const std::string& relative) {
  return Answer(200, fixture(relative), "application/rss+xml; charset=utf-8");
}

// Clients that never go through a proxy for the stand-ins.
inline httpclient::ClientOptions loopbackClientOptions(base::Duration timeout = std::chrono::seconds(3)) {
  httpclient::ClientOptions o;
  o.timeout = timeout;
  o.noProxy = "127.0.0.1";
  return o;
}

// Answers by the value of one query parameter; others get `otherwise`.
inline void routeByParam(LoopbackServer& server, const std::string& path, const std::string& param,
                         std::map<std::string, Answer> answers, Answer otherwise) {
  server.route(path, [param, answers = std::move(answers), otherwise = std::move(otherwise)](
                         const httplib::Request& req, httplib::Response& res) {
    const Answer* a = &otherwise;
    if (auto it = answers.find(req.get_param_value(param.c_str())); it != answers.end()) a = &it->second;
    res.status = a->status;
    for (const auto& [k, v] : a->headers) res.set_header(k, v);
    res.set_content(a->body, a->contentType);
  });
}

struct OutsideServices {
  LoopbackServer server;
  LoopbackServer startupSite;

  ServiceEndpoints endpoints() const {
    ServiceEndpoints e;
    e.forecast = server.url("/forecast");
    e.geocoding = server.url("/geo");
    e.reverseGeocoding = server.url("/nominatim");
    e.textWeather = server.url("/wttr");
    e.textWeatherLabel = "wttr";
    e.news.bbc = server.url("/bbc");
    e.news.techCrunch = server.url("/techcrunch");
    e.news.chinaNews = server.url("/chinanews");
    e.news.xinhua = server.url("/xinhua");
    e.news.tmtPost = server.url("/tmtpost");
    e.news.itHome = server.url("/ithome");
    e.news.qbitAI = server.url("/qbitai");
    e.news.geekPark = server.url("/geekpark");
    e.news.kr36 = server.url("/36kr");
    e.news.osChina = server.url("/oschina");
    e.startupSiteOrigin = startupSite.url("");
    e.startupSiteAPI = server.url("/cyzone-api");
    return e;
  }

  // The paths the server saw, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path);
    return out;
  }
};

// What a provider gets from the service during a refresh, with the
// service's real shared GET over a loopback client and a fake clock.
struct Context {
  explicit Context(std::string locale = "en-US", std::int64_t unixMillis = 1'736'490'000'000)
      : clock(unixMillis) {
    ServiceOptions o;
    o.client = httpclient::newClient(loopbackClientOptions());
    o.clock = &clock;
    client = o.client;
    service = NewService("", locale, std::move(o));
    ctx.locale = std::move(locale);
    ctx.get = [this](const std::string& url) { return service->get(url); };
    ctx.client = client.get();
    ctx.userAgent = userAgent();
    ctx.clock = &clock;
  }

  base::FakeClock clock;
  std::shared_ptr<httpclient::Client> client;
  std::unique_ptr<Service> service;
  FetchContext ctx;
};

inline const date::time_zone* zone(const char* name) { return findZone(name); }

// Unix milliseconds of an RFC 3339 time.
inline std::int64_t unixMillisAt(const char* rfc3339) {
  const auto t = parseRFC3339(rfc3339);
  return t ? t->time_since_epoch().count() * 1000 : 0;
}

inline Instant instantAt(const char* rfc3339) { return parseRFC3339(rfc3339).value_or(Instant{}); }

}  // namespace vellomar::sidebar::stand_ins
