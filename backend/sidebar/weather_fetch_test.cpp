#include "sidebar/weather_fetch.h"

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "sidebar/outside_services.h"
#include "sidebar/outside_stand_ins_test.h"
#include "sidebar/place.h"

namespace vellomar::sidebar {
namespace {

using namespace std::chrono_literals;
using namespace stand_ins;
using testing_support::RawServer;

// The three results follow different rules. The language keeps an underscore region in lower case,
// so pt_BR gives pt_br, while Accept-Language cuts it to pt. The candidates are the locale's own
// language, then zh, then en, with no repeats, so en-US yields only en and zh. A blank locale
// counts as English.
TEST(WeatherPlaceLanguages, LocalesGiveTheirLanguagesAndCandidates) {
  struct Case {
    const char* locale;
    const char* language;
    const char* acceptLanguage;
    std::vector<std::string> candidates;
  };
  const Case cases[] = {
      {"zh-CN", "zh", "zh-CN,zh", {"zh", "en"}},
      {"en-US", "en", "en", {"en", "zh"}},
      {"ja-JP", "ja", "ja", {"ja", "zh", "en"}},
      {"pt_BR", "pt_br", "pt", {"pt_br", "zh", "en"}},
      {"zh_TW", "zh_tw", "zh-CN,zh", {"zh_tw", "zh", "en"}},
      {" ", "en", "en", {"en", "zh"}},
      {"-x", "-x", "-x", {"-x", "zh", "en"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(localeLanguage(c.locale), c.language);
    EXPECT_EQ(localeAcceptLanguage(c.locale), c.acceptLanguage);
    EXPECT_EQ(geocodingLanguageCandidates(c.locale), c.candidates);
  }
}

// The first filled field wins and only then is it sanitised, so a winner that sanitises to nothing
// leaves the name empty instead of passing the turn to the next field.
TEST(WeatherPlaceReverse, NamesArePickedBeforeTheyAreSanitised) {
  WeatherLocation found;
  found.Query = "Shanghai";
  found.Timezone = "Asia/Shanghai";
  found.Latitude = 31.2;
  found.Longitude = 121.4;
  NominatimReverseResponse answer;
  answer.name = "上海市";
  answer.address.town = "Town";
  answer.address.county = "County";
  // Longer than the 60 characters a sanitised name may have, so the result shows the cut.
  answer.address.country = std::string(70, 'c');
  WeatherLocation named = nominatimReverseToLocation(found, answer);
  EXPECT_EQ(named.Name, "Town");
  EXPECT_EQ(named.Admin1, "County");
  EXPECT_EQ(named.Country.size(), 60u);
  EXPECT_EQ(named.Timezone, "Asia/Shanghai");
  EXPECT_EQ(named.Latitude, 31.2);

  // A city outranks the town, which is still set to Town here. The URL-like text is picked,
  // sanitised to an empty string, and the town is not tried again.
  answer.address.city = "a://b";
  EXPECT_EQ(nominatimReverseToLocation(found, answer).Name, "");
  answer.address = {};
  EXPECT_EQ(nominatimReverseToLocation(found, answer).Name, "上海市");  // the top-level name comes last
}

// Stand-ins that answer geocoding by language, count every call and serve
// the reverse and text services.
class WeatherPlaceResolve : public ::testing::Test {
 protected:
  // A language that the map doesn't name gets the no-match answer, so geocode({}) makes every
  // search come back empty.
  void geocode(std::map<std::string, Answer> byLanguage) {
    routeByParam(outside.server, "/geo/v1/search", "language", std::move(byLanguage),
                 json("weather/geocoding_no_match.json"));
  }
  base::Result<WeatherLocation> resolve(const std::string& query, const std::string& locale) {
    ResolveOptions o;
    o.clientOptions = loopbackClientOptions();
    return ResolveWeatherLocation(query, locale, outside.endpoints(), o);
  }
  // Gives the raw targets, with escapes and query as sent. outside.paths() gives decoded paths
  // without the query, so tests of escaping or parameters need this one.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : outside.server.requests()) out.push_back(r.target);
    return out;
  }

  OutsideServices outside;
};

// One request is enough when the first candidate language matches: no second language is searched
// and no reverse lookup is made.
TEST_F(WeatherPlaceResolve, AHitInTheLocalesOwnLanguageIsTakenAsItIs) {
  geocode({{"en", json("weather/geocoding_new_york_en.json")}});
  auto place = resolve("  New York ", "en-US");
  ASSERT_TRUE(place.ok()) << place.error().text();
  // The typed blanks at both ends are gone before the search, and the inner one is sent as a plus
  // sign. The parameters are in key order, so this exact text is stable.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/geo/v1/search?count=1&format=json&language=en&name=New+York"}));
  EXPECT_EQ(place->Query, "New York");
  EXPECT_EQ(place->Name, "New York");
  EXPECT_EQ(place->Admin1, "New York");
  EXPECT_EQ(place->Country, "United States");
  EXPECT_EQ(place->Timezone, "America/New_York");
  // Stays empty for a geocoded place; it is filled when the text service supplies the place, as in
  // the London test.
  EXPECT_EQ(place->WttrQuery, "");
  EXPECT_EQ(place->Latitude, 40.71427);
  EXPECT_EQ(place->Longitude, -74.00597);
  const auto log = outside.server.requests();
  EXPECT_EQ(log[0].header("Accept"), "application/json");
  EXPECT_EQ(log[0].header("User-Agent"), userAgent());
}

// The zh search finds nothing and the en search hits, so the place has English names in a Chinese
// interface. A reverse lookup at the found coordinates then fetches the Chinese ones.
TEST_F(WeatherPlaceResolve, AHitInAnotherLanguageIsRenamedInTheInterfaceLanguage) {
  geocode({{"en", json("weather/geocoding_shanghai_en.json")}});
  outside.server.route("/nominatim/reverse", json("weather/nominatim_shanghai_zh.json"));
  auto place = resolve("Shanghai", "zh-CN");
  ASSERT_TRUE(place.ok()) << place.error().text();
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           "/geo/v1/search?count=1&format=json&language=zh&name=Shanghai",
                           "/geo/v1/search?count=1&format=json&language=en&name=Shanghai",
                           "/nominatim/reverse?accept-language=zh-CN%2Czh&addressdetails=1&format=jsonv2"
                           "&lat=31.2222&lon=121.4581&zoom=10",
                       }));
  EXPECT_EQ(place->Name, "上海市");
  EXPECT_EQ(place->Admin1, "Shanghai");  // the reverse answer has no region: the found one stays
  EXPECT_EQ(place->Country, "中国");
  EXPECT_EQ(place->Timezone, "Asia/Shanghai");
  // The full found value is kept. Only the request text is shortened to four decimals, 31.22222
  // becoming 31.2222.
  EXPECT_EQ(place->Latitude, 31.22222);
}

// Renaming is optional: whatever goes wrong in the reverse lookup, resolving still succeeds with
// the English names it already had.
TEST_F(WeatherPlaceResolve, AFailingRenameKeepsTheFoundNames) {
  geocode({{"en", json("weather/geocoding_shanghai_en.json")}});
  const Answer failures[] = {
      Answer(429, "Too many requests", "text/html"),
      json("weather/nominatim_unable.json"),
      Answer(200, R"({"place_id":1,"address":{"city":"a://b","town":"Town"}})"),
      Answer(200, R"({"place_id":"1"})"),
      Answer(200, "<html/>", "text/html"),
  };
  for (const Answer& failure : failures) {
    // Routes the same path again in each round, so the test relies on the newest answer replacing
    // the previous one.
    outside.server.route("/nominatim/reverse", failure);
    auto place = resolve("Shanghai", "zh-CN");
    ASSERT_TRUE(place.ok()) << place.error().text();
    EXPECT_EQ(place->Name, "Shanghai");
    EXPECT_EQ(place->Country, "China");
  }
}

// Calls the geocoder directly, because a full resolution drops these errors and keeps the found
// names, which would hide their wording.
TEST_F(WeatherPlaceResolve, ReverseFailuresHaveTheirOwnWords) {
  const Geocoder geocoder(outside.endpoints().geocoding, outside.endpoints().reverseGeocoding);
  auto client = httpclient::newClient(loopbackClientOptions());
  // Holds the client as a plain pointer, so client must outlive it. The last field is the cancel
  // handle; none is used here.
  const OutsideGet how{client.get(), userAgent(), nullptr};
  WeatherLocation place;
  place.Latitude = 31.2222;
  place.Longitude = 121.4581;
  struct Case {
    Answer answer;
    std::string error;
  };
  const Case cases[] = {
      {Answer(429, "Too many requests", "text/html"), "reverse geocoding status 429 Too Many Requests"},
      {json("weather/nominatim_unable.json"), "reverse geocoding returned no location name"},
      {Answer(200, R"({"address":{"city":"a://b","town":"Town"}})"), "reverse geocoding returned no location name"},
      {Answer(200, "<html/>", "text/html"),
       "decode reverse geocoding response: invalid character '<' looking for beginning of value"},
  };
  for (const Case& c : cases) {
    outside.server.route("/nominatim/reverse", c.answer);
    auto named = geocoder.fetchReverseGeocodingLocation(how, "zh-CN", place);
    ASSERT_FALSE(named.ok());
    EXPECT_EQ(named.error().text(), c.error);
  }
  // Empties the log of the rounds above, so that the final check counts requests of the next call
  // alone.
  outside.server.clearLog();
  // A default place has latitude and longitude 0, which counts as having no coordinates. The call
  // must fail before anything is sent.
  auto missing = geocoder.fetchReverseGeocodingLocation(how, "zh-CN", WeatherLocation{});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "reverse geocoding location is missing coordinates");
  EXPECT_TRUE(outside.server.requests().empty());
}

// With no match in zh or en, the text service is asked by the typed name, and the nearest area in
// its answer becomes the place. No reverse lookup follows, so the names stay English even for
// zh-CN.
TEST_F(WeatherPlaceResolve, ThePlaceOnlyTheTextServiceKnowsIsItsNearestArea) {
  geocode({});
  outside.server.route("/wttr/London Town", json("weather/wttr_london_night.json"));
  auto place = resolve("London Town", "zh-CN");
  ASSERT_TRUE(place.ok()) << place.error().text();
  EXPECT_EQ(outside.paths(), (std::vector<std::string>{"/geo/v1/search", "/geo/v1/search", "/wttr/London Town"}));
  EXPECT_EQ(place->Query, "London Town");
  EXPECT_EQ(place->Name, "London");
  EXPECT_EQ(place->Country, "United Kingdom");
  // The nearest area's coordinates as text. They are kept apart from the numeric latitude checked
  // below, which has its own precision.
  EXPECT_EQ(place->WttrQuery, "51.5171,-0.1062");
  EXPECT_EQ(place->Latitude, 51.517);
}

// The same text is escaped in two ways: a blank is a plus sign in the query but %20 in the path.
// The slash becomes %2F in both, which keeps the typed text within one path segment, and the tilde
// stays as it is. The outcome of the resolution doesn't matter, only the requests do.
TEST_F(WeatherPlaceResolve, TypedTextIsEscapedCompletelyIntoEveryRequest) {
  const std::string typed = "New York/上海?#&+~";
  geocode({});
  outside.server.route("/wttr/" + typed, Answer(404, "UNKNOWN LOCATION", "text/plain"));
  (void)resolve(typed, "en-US");
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           "/geo/v1/search?count=1&format=json&language=en&name=New+York%2F%E4%B8%8A%E6%B5%B7%3F%23%26%2B~",
                           "/geo/v1/search?count=1&format=json&language=zh&name=New+York%2F%E4%B8%8A%E6%B5%B7%3F%23%26%2B~",
                           "/wttr/New%20York%2F%E4%B8%8A%E6%B5%B7%3F%23%26%2B~?format=j1&m&num_of_days=4",
                       }));
  const auto log = outside.server.requests();
  // Must stop the test on a mismatch, since the lines below index the log.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].params.find("name")->second, typed);  // the service reads back exactly what was typed
  EXPECT_EQ(log[2].path, "/wttr/" + typed);
}

// Each source fails in its own way: ja with a status, zh with the default no-match answer, en with
// text that isn't JSON, and the text service with a 404. The joined error lists them in the order
// they were tried.
TEST_F(WeatherPlaceResolve, APlaceFoundNowhereListsEveryFailure) {
  geocode({{"ja", Answer(500, "oops", "text/plain")}, {"en", Answer(200, "not json", "text/plain")}});
  outside.server.route("/wttr/x\"y", Answer(404, "UNKNOWN LOCATION", "text/plain"));
  auto place = resolve("x\"y", "ja-JP");
  ASSERT_FALSE(place.ok());
  // The typed quote appears escaped inside the quoted place name. The JSON error arises because
  // "not json" starts like null and then has an o where a u is needed.
  EXPECT_EQ(place.error().text(),
            "Open-Meteo geocoding ja: unexpected status 500 Internal Server Error; "
            "Open-Meteo geocoding zh: no weather location matched \"x\\\"y\"; "
            "Open-Meteo geocoding en: decode geocoding response: invalid character 'o' in literal null (expecting 'u'); "
            "wttr status 404 Not Found");

  outside.server.clearLog();
  // Spaces and tabs alone trim to nothing, which is refused before any service is asked.
  auto blank = resolve(" \t", "en-US");
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().text(), "weather location is empty");
  EXPECT_TRUE(outside.server.requests().empty());
}

// Texts are trimmed, blank ones dropped and the rest joined with a semicolon. When nothing is
// left, or the list is empty, a general message stands in so that the error never has an empty
// text.
TEST(WeatherErrors, JoinKeepsTheNonBlankTexts) {
  EXPECT_EQ(joinWeatherErrors({base::Error(" a "), base::Error(""), base::Error("b")}).text(), "a; b");
  EXPECT_EQ(joinWeatherErrors({base::Error("  ")}).text(), "weather request failed");
  EXPECT_EQ(joinWeatherErrors({}).text(), "weather request failed");
}

// The weather fetch of one refresh against the stand-ins.
class WeatherFetchProviders : public ::testing::Test {
 protected:
  // Geocoding knows the place in zh only, and the forecast API answers by default. The text
  // service has no route yet, so each test sets the one it needs. The place starts without
  // coordinates, hence the geocoding request before the weather.
  WeatherFetchProviders() {
    routeByParam(outside.server, "/geo/v1/search", "language", {{"zh", json("weather/geocoding_shanghai_zh.json")}},
                 json("weather/geocoding_no_match.json"));
    outside.server.route("/forecast/v1/forecast", json("weather/forecast_shanghai.json"));
    place.Query = "Shanghai";
    place.Name = "上海";
  }
  // The short 500ms limit lets the time-out case give up quickly. The fixed zone makes the +08:00
  // hours independent of the machine that runs the tests.
  WeatherFetch fetcher(const ServiceEndpoints& endpoints) {
    WeatherFetchOptions o;
    o.ownClientOptions = loopbackClientOptions(500ms);
    o.machineZone = zone("Asia/Shanghai");
    return WeatherFetch(endpoints, o);
  }

  OutsideServices outside;
  // The time is 14:40 at the place, so the first hour shown must be 15:00.
  Context rig{"zh-CN", unixMillisAt("2025-01-10T14:40:00+08:00")};
  WeatherLocation place;
};

// The forecast API is routed too, but the exact path list shows that it isn't asked once the text
// service has answered.
TEST_F(WeatherFetchProviders, TheTextServiceAnswersFirst) {
  outside.server.route("/wttr/31.2222,121.4581", json("weather/wttr_shanghai.json"));
  auto w = fetcher(outside.endpoints()).fetchWeather(place, rig.ctx);
  ASSERT_TRUE(w.ok()) << w.error().text();
  EXPECT_EQ(outside.paths(), (std::vector<std::string>{"/geo/v1/search", "/wttr/31.2222,121.4581"}));
  EXPECT_EQ(w->temperatureC, 9.0);
  EXPECT_EQ(w->locationLabel, "上海, 中国");
  EXPECT_EQ(w->hourly.front().time, "2025-01-10T15:00:00+08:00");
}

// A bad status, an unreadable answer and a time-out must all lead to the same fallback, and the
// result must carry no trace of the failure in its error field.
TEST_F(WeatherFetchProviders, AFailingTextServiceFallsBackToTheForecastAPI) {
  RawServer garbage(RawServer::Mode::Garbage);
  RawServer silent(RawServer::Mode::NeverAccept);
  const std::pair<const char*, std::string> failures[] = {
      {"status", outside.endpoints().textWeather},
      {"garbage", garbage.url("")},
      {"time-out", silent.url("")},
  };
  outside.server.route("/wttr/31.2222,121.4581", Answer(503, "busy", "text/plain"));
  for (const auto& [kind, textWeather] : failures) {
    SCOPED_TRACE(kind);
    ServiceEndpoints e = outside.endpoints();
    e.textWeather = textWeather;
    // Needed for the count at the end of the round: without it the forecast requests of earlier
    // rounds would add up.
    outside.server.clearLog();
    auto w = fetcher(e).fetchWeather(place, rig.ctx);
    ASSERT_TRUE(w.ok()) << w.error().text();
    EXPECT_EQ(w->error, "");
    EXPECT_EQ(w->temperatureC, 10.3);  // the forecast API's current reading
    EXPECT_EQ(w->hourly.size(), 6u);
    EXPECT_EQ(outside.server.count("/forecast/v1/forecast"), 1);
  }
}

// Each cause gets its provider's name in front, the text service first. The doubled wttr comes
// from that prefix meeting an error text that already begins with the word.
TEST_F(WeatherFetchProviders, BothProvidersFailingGiveBothCauses) {
  outside.server.route("/wttr/31.2222,121.4581", Answer(503, "busy", "text/plain"));
  outside.server.route("/forecast/v1/forecast", Answer(503, "busy", "text/plain"));
  auto w = fetcher(outside.endpoints()).fetchWeather(place, rig.ctx);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().text(), "wttr: wttr status 503 Service Unavailable; Open-Meteo: unexpected status 503 Service Unavailable");
}

// A stored place with coordinates doesn't depend on geocoding for its names: when the search
// fails, the reverse lookup at the stored point still supplies them. The typed query and the
// coordinates are left alone.
TEST_F(WeatherFetchProviders, StoredCoordinatesAreRenamedWhenGeocodingFails) {
  outside.server.route("/geo/v1/search", Answer(503, "busy", "text/plain"));
  outside.server.route("/nominatim/reverse", json("weather/nominatim_shanghai_zh.json"));
  outside.server.route("/wttr/31.2304,121.4737", json("weather/wttr_minimal.json"));
  place.Name = "Shanghai";
  place.Latitude = 31.2304;
  place.Longitude = 121.4737;
  // Returns a plain place and not a result, so a caller gets no error from this step.
  const WeatherLocation localized = fetcher(outside.endpoints()).localizedWeatherLocation(place, rig.ctx);
  EXPECT_EQ(localized.Name, "上海市");
  EXPECT_EQ(localized.Query, "Shanghai");
  EXPECT_EQ(localized.Latitude, 31.2304);
}

TEST_F(WeatherFetchProviders, APlaceWithoutCoordinatesIsResolvedAfresh) {
  // Geocoding is down: the place is resolved through the text service.
  outside.server.route("/geo/v1/search", Answer(503, "busy", "text/plain"));
  outside.server.route("/wttr/Shanghai", json("weather/wttr_shanghai.json"));
  auto w = fetcher(outside.endpoints()).fetchWeather(place, rig.ctx);
  ASSERT_TRUE(w.ok()) << w.error().text();
  // For zh-CN the candidates are zh and en. They are asked twice over, four searches in all,
  // before the text service is asked under the typed name.
  EXPECT_EQ(outside.paths(), (std::vector<std::string>{"/geo/v1/search", "/geo/v1/search", "/geo/v1/search",
                                                       "/geo/v1/search", "/wttr/Shanghai", "/wttr/Shanghai"}));
  EXPECT_EQ(w->locationLabel, "Shanghai, China");  // the resolved names win

  // With the text service down as well, the place can't be resolved. The error is then the list of
  // resolution failures, and not the two-provider text of a failed weather fetch.
  outside.server.route("/wttr/Shanghai", Answer(404, "UNKNOWN LOCATION", "text/plain"));
  auto failed = fetcher(outside.endpoints()).fetchWeather(place, rig.ctx);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(),
            "Open-Meteo geocoding zh: unexpected status 503 Service Unavailable; "
            "Open-Meteo geocoding en: unexpected status 503 Service Unavailable; wttr status 404 Not Found");
}

// Records the service's published snapshots.
class Recorder {
 public:
  // The callback holds a pointer to this recorder, so the recorder must outlive the service that
  // calls it. It copies the snapshot under the lock, since it may run on another thread than the
  // waiting test.
  ChangeCallback callback() {
    return [this](const Snapshot& s) {
      std::lock_guard<std::mutex> l(mu_);
      last_ = s;
      ++calls_;
      cv_.notify_all();
    };
  }
  // The first snapshot after a finished refresh.
  std::optional<Snapshot> waitForRefresh() {
    std::unique_lock<std::mutex> l(mu_);
    // A single snapshot with neither part loading isn't taken as the end of a refresh; at least
    // two must have arrived. The wait is limited to 20 seconds so that a stuck refresh fails the
    // test instead of hanging it.
    if (!cv_.wait_for(l, 20s, [&] { return calls_ >= 2 && !last_.weather.loading && !last_.news.loading; })) {
      return std::nullopt;
    }
    return last_;
  }

 private:
  // Guards last_ and calls_, which the callback writes and the waiting test reads.
  std::mutex mu_;
  std::condition_variable cv_;
  Snapshot last_;
  int calls_ = 0;
};

class WeatherServiceRefresh : public ::testing::Test {
 protected:
  // The text service is routed by coordinates with at most four decimals and no trailing zeros:
  // the New York longitude -74.00597 rounds to -74.0060 and is asked for as -74.006.
  WeatherServiceRefresh() {
    routeByParam(outside.server, "/geo/v1/search", "language",
                 {{"zh", json("weather/geocoding_shanghai_zh.json")}, {"en", json("weather/geocoding_new_york_en.json")}},
                 json("weather/geocoding_no_match.json"));
    outside.server.route("/wttr/31.2222,121.4581", json("weather/wttr_shanghai.json"));
    outside.server.route("/wttr/40.7143,-74.006", json("weather/wttr_minimal.json"));
    outside.server.route("/wttr/52.5244,13.4105", json("weather/wttr_minimal.json"));
    const std::pair<const char*, const char*> feeds[] = {
        {"/chinanews/rss/scroll-news.xml", "news/chinanews_scroll.xml"},
        {"/xinhua/politics/news_politics.xml", "news/xinhua_politics.xml"},
        {"/xinhua/tech/news_tech.xml", "news/xinhua_tech.xml"},
        {"/ithome/rss/", "news/ithome.xml"},
        {"/bbc/news/rss.xml", "news/bbc_top.xml"},
        {"/bbc/news/technology/rss.xml", "news/bbc_technology.xml"},
        {"/techcrunch/feed/", "news/techcrunch_feed.xml"},
    };
    for (const auto& [path, file] : feeds) outside.server.route(path, rss(file));
  }

  // The service keeps a pointer to the fixture's clock, so it must be destroyed first. The tests
  // ensure this by holding it in a local variable.
  std::unique_ptr<Service> service(const std::string& locale) {
    ServiceOptions o;
    o.client = httpclient::newClient(loopbackClientOptions());
    o.clock = &clock;
    WeatherFetchOptions w;
    w.ownClientOptions = loopbackClientOptions();
    w.machineZone = zone("Asia/Shanghai");
    NewsFetchOptions n;
    n.machineZone = zone("Asia/Shanghai");
    return NewService("", locale, outsideServiceOptions(outside.endpoints(), std::move(o), w, n));
  }

  OutsideServices outside;
  base::FakeClock clock{unixMillisAt("2025-01-10T14:40:00+08:00")};
  Recorder recorder;
};

// The path list is compared in order: the weather requests come first, then the feeds one after
// another. Fetching them in parallel would make this check unstable.
TEST_F(WeatherServiceRefresh, ChineseDefaultsRefreshFromTheStandIns) {
  auto s = service("zh-CN");
  s->Start(DefaultSettings("zh-CN", ""), recorder.callback());
  const auto snapshot = recorder.waitForRefresh();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(outside.paths(), (std::vector<std::string>{"/geo/v1/search", "/wttr/31.2222,121.4581",
                                                       "/chinanews/rss/scroll-news.xml",
                                                       "/xinhua/politics/news_politics.xml",
                                                       "/xinhua/tech/news_tech.xml", "/ithome/rss/"}));
  const WeatherSnapshot& w = snapshot->weather;
  EXPECT_TRUE(w.ready);
  EXPECT_EQ(w.error, "");
  EXPECT_EQ(w.locationLabel, "上海, 中国");
  EXPECT_EQ(w.conditionKey, "partlyCloudy");
  EXPECT_EQ(w.hourly.size(), 6u);
  EXPECT_EQ(w.hourly.front().time, "2025-01-10T15:00:00+08:00");
  const NewsSnapshot& n = snapshot->news;
  EXPECT_TRUE(n.ready);
  EXPECT_EQ(n.error, "");
  ASSERT_EQ(n.categories.size(), 2u);
  EXPECT_EQ(n.categories.at("top").size(), 3u);
  EXPECT_EQ(n.categories.at("top").front().source, "中新网");
  EXPECT_EQ(n.categories.at("technology").size(), 3u);
  // The stored place keeps what the user chose; the names and coordinates
  // found for this refresh are not written back.
  EXPECT_EQ(s->settings().WeatherLocation.Latitude, 0);
  EXPECT_EQ(s->settings().WeatherLocation.Name, "上海");
}

// The English locale searches in en, finds the place at once, and reads its own set of feeds.
TEST_F(WeatherServiceRefresh, EnglishDefaultsRefreshFromTheStandIns) {
  auto s = service("en-US");
  s->Start(DefaultSettings("en-US", ""), recorder.callback());
  const auto snapshot = recorder.waitForRefresh();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(outside.paths(), (std::vector<std::string>{"/geo/v1/search", "/wttr/40.7143,-74.006", "/bbc/news/rss.xml",
                                                       "/bbc/news/technology/rss.xml", "/techcrunch/feed/"}));
  // The paths above leave out the query, so the search language is checked here.
  EXPECT_EQ(outside.server.requests()[0].params.find("language")->second, "en");
  EXPECT_TRUE(snapshot->weather.ready);
  // The region is New York as well and isn't repeated in the label. Berlin below keeps its region,
  // Land Berlin, because it differs from the name.
  EXPECT_EQ(snapshot->weather.locationLabel, "New York, United States");
  EXPECT_EQ(snapshot->weather.temperatureC, 17.0);
  EXPECT_TRUE(snapshot->news.ready);
  EXPECT_EQ(snapshot->news.categories.at("top").size(), 8u);
  EXPECT_EQ(snapshot->news.categories.at("technology").size(), 3u);
}

TEST_F(WeatherServiceRefresh, AStoredPlaceWithoutCoordinatesIsFetchedAtTheResolvedOnes) {
  // Replaces the fixture's geocoding route, so that the en search finds Berlin and not New York.
  routeByParam(outside.server, "/geo/v1/search", "language", {{"en", json("weather/geocoding_berlin_en.json")}},
               json("weather/geocoding_no_match.json"));
  Settings settings = DefaultSettings("en-US", "");
  // Clears the default place completely, leaving just the query set below to resolve from.
  settings.WeatherLocation = {};
  settings.WeatherLocation.Query = "Berlin";
  auto s = service("en-US");
  s->Start(settings, recorder.callback());
  const auto snapshot = recorder.waitForRefresh();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(outside.server.count("/wttr/52.5244,13.4105"), 1);
  EXPECT_EQ(snapshot->weather.locationLabel, "Berlin, Land Berlin, Germany");
  // The coordinates used for the request were found for this refresh only; the stored settings
  // still have none.
  EXPECT_EQ(s->settings().WeatherLocation.Latitude, 0);
  EXPECT_EQ(s->settings().WeatherLocation.Timezone, "");
}

}  // namespace
}  // namespace vellomar::sidebar
