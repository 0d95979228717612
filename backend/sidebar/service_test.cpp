/*
 * Drives the sidebar Service through its public calls, with fake providers, a fake clock and a
 * cache path in a temporary directory. Harness wires these together, Recorder collects the
 * snapshots that the change callback delivers, and Gate holds a weather fetch so that a test can
 * act in the middle of a refresh. A refresh that runs to its end publishes two snapshots, one
 * loading and one with the result, so the counts awaited below grow by two per refresh. The
 * SharedGet tests put a real HTTP client and a loopback server in place of the fakes.
 */
#include "sidebar/service.h"

#include <dirent.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/log.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tempdir.h"

namespace vellomar::sidebar {
namespace {

using namespace std::chrono_literals;
using testing_support::Answer;
using testing_support::LoopbackServer;
using testing_support::TempDir;

// Upper bound for the waits in Gate and Recorder. They return as soon as their condition holds, so
// the full five seconds pass only when the awaited event does not come.
constexpr auto kWait = 5s;

// A barrier that a fake provider passes only while it is open.
class Gate {
 public:
  void close() {
    std::lock_guard<std::mutex> l(mu_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard<std::mutex> l(mu_);
      open_ = true;
    }
    // Signalled after the inner block has released the mutex, so woken threads do not run straight
    // into a held lock.
    cv_.notify_all();
  }
  // One condition variable serves both directions: an arriving thread wakes waitForWaiter, then
  // sleeps until the gate opens. If the gate is already open, the mutex stays held from the
  // increment to the decrement, so waitForWaiter sees a count above zero only for a thread that
  // really went to sleep here.
  void pass() {
    std::unique_lock<std::mutex> l(mu_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(l, [&] { return open_; });
    --waiting_;
  }
  // Returns false when nobody arrives within kWait, so callers have to assert on the result.
  bool waitForWaiter() {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, kWait, [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  // Starts open, so tests that do not touch the gate get their answers without delay.
  bool open_ = true;
  int waiting_ = 0;
};

// Weather for the place asked for: its name as the label, a temperature
// from the script (or one that counts the fetches).
class FakeWeather : public WeatherProvider {
 public:
  base::Result<WeatherSnapshot> fetchWeather(const WeatherLocation& place, const FetchContext&) override {
    const int now = ++running_;
    int seen = maxRunning_.load();
    // Raises the maximum without ever lowering it. A failed exchange reloads seen with the current
    // maximum, so the loop ends once this thread has stored its value or another has stored one at
    // least as high.
    while (now > seen && !maxRunning_.compare_exchange_weak(seen, now)) {
    }
    // The gate comes before the script is read, so a fetch held here answers with whatever set()
    // installed last before the gate opened. The place is recorded after it too, which means
    // calls() does not count a fetch that is still held.
    gate.pass();
    std::optional<std::string> failure;
    double temperature = 0;
    {
      std::lock_guard<std::mutex> l(mu_);
      places_.push_back(place);
      failure = failWith;
      temperature = nextTemperature;
    }
    // Lowered before both returns, so a scripted failure does not leave the fetch counted as
    // running.
    --running_;
    if (failure) return base::Error(*failure);
    WeatherSnapshot w;
    w.locationLabel = place.Name;
    w.temperatureC = temperature;
    w.conditionKey = "clear";
    w.updatedUnix = 1'700'000'000;
    return w;
  }
  int calls() {
    std::lock_guard<std::mutex> l(mu_);
    return static_cast<int>(places_.size());
  }
  std::vector<WeatherLocation> places() {
    std::lock_guard<std::mutex> l(mu_);
    return places_;
  }
  // Replaces the whole script: passing only a failure also puts the temperature back to 0.
  void set(std::optional<std::string> failure, double temperature = 0) {
    std::lock_guard<std::mutex> l(mu_);
    failWith = std::move(failure);
    nextTemperature = temperature;
  }
  int maxRunning() const { return maxRunning_.load(); }

  Gate gate;

 private:
  std::mutex mu_;
  std::vector<WeatherLocation> places_;
  std::optional<std::string> failWith;
  double nextTemperature = 0;
  std::atomic<int> running_{0};
  std::atomic<int> maxRunning_{0};
};

class FakeNews : public NewsProvider {
 public:
  // Gives one story per requested category; "top" yields the id "top-1" under the key "top".
  // failWith returns an error and no snapshot, while partialError travels inside a successful
  // snapshot.
  base::Result<NewsSnapshot> fetchNews(const std::vector<std::string>& categories, const std::string&,
                                       const FetchContext&) override {
    std::lock_guard<std::mutex> l(mu_);
    if (failWith) return base::Error(*failWith);
    NewsSnapshot n;
    n.ready = true;
    for (const auto& c : categories) n.categories[c] = {{c + "-1", "Story " + c, "", "BBC", "https://x.invalid/" + c, 0}};
    n.error = partialError;
    return n;
  }
  // The partial error defaults to blank, so set(std::nullopt) clears both kinds of failure.
  void set(std::optional<std::string> failure, std::string partial = "") {
    std::lock_guard<std::mutex> l(mu_);
    failWith = std::move(failure);
    partialError = std::move(partial);
  }

 private:
  std::mutex mu_;
  std::optional<std::string> failWith;
  std::string partialError;
};

// Every snapshot the change callback received.
class Recorder {
 public:
  // The returned callback holds a pointer to this recorder, so the recorder must outlive the
  // service. Tests get that order by declaring the Harness before the service.
  ChangeCallback callback() {
    return [this](const Snapshot& s) {
      {
        std::lock_guard<std::mutex> l(mu_);
        seen_.push_back(s);
      }
      cv_.notify_all();
    };
  }
  // Waits for at least n snapshots, not exactly n. A test that must rule out extra ones checks
  // count() after a short sleep.
  bool waitForCount(std::size_t n) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, kWait, [&] { return seen_.size() >= n; });
  }
  // Returns a copy taken under the lock, so a test can index it while a refresh thread goes on
  // appending.
  std::vector<Snapshot> seen() {
    std::lock_guard<std::mutex> l(mu_);
    return seen_;
  }
  std::size_t count() { return seen().size(); }
  // Needs at least one recorded snapshot, since back() on an empty vector is undefined; call it
  // after waitForCount.
  Snapshot last() { return seen().back(); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Snapshot> seen_;
};

// Fills only the query and leaves the name blank, so normalisation has to copy the query into the
// name before a provider can see it.
Settings at(const std::string& city) {
  Settings s;
  s.WeatherLocation.Query = city;
  s.NewsCategories = {"top"};
  s.NewsSource = "bbc";
  return s;
}

// Service, fakes and a cache path of the test's own.
struct Harness {
  TempDir dir;
  // The initialiser uses dir, so dir has to stay declared above it.
  std::string cachePath = dir.path() + "/config/Vellomar/sidebar_cache.json";
  base::FakeClock clock;
  std::shared_ptr<FakeWeather> weather = std::make_shared<FakeWeather>();
  std::shared_ptr<FakeNews> news = std::make_shared<FakeNews>();
  Recorder recorder;

  std::unique_ptr<Service> make(const std::string& path) {
    ServiceOptions o;
    // Passed as a plain pointer: the harness must live longer than the services it makes.
    o.clock = &clock;
    o.weather = weather;
    o.news = news;
    // The locale carries spaces at both ends, so the tests also rely on it being trimmed: a later
    // UpdateLocale with "en-US " has to count as no change.
    return NewService(path, " en-US ", std::move(o));
  }
  std::unique_ptr<Service> make() { return make(cachePath); }
};

using testing_support::LogCapture;

TEST(SidebarService, FirstRefreshPublishesLoadingThenResultAndWritesTheCache) {
  Harness h;
  // Zero is a real reading here. The test later looks for it in the cache file, where a writer
  // that drops zero values would lose it.
  h.weather->set(std::nullopt, 0.0);
  auto service = h.make();
  // Start hands back a snapshot before any weather is ready, already labelled from the settings.
  const Snapshot started = service->Start(at("Berlin"), h.recorder.callback());
  EXPECT_FALSE(started.weather.ready);
  EXPECT_EQ(started.weather.locationLabel, "Berlin");

  ASSERT_TRUE(h.recorder.waitForCount(2));
  const auto seen = h.recorder.seen();
  EXPECT_TRUE(seen[0].weather.loading);
  EXPECT_TRUE(seen[0].news.loading);
  const Snapshot result = seen[1];
  EXPECT_TRUE(result.weather.ready);
  EXPECT_FALSE(result.weather.loading);
  EXPECT_EQ(result.weather.temperatureC, 0.0);
  EXPECT_EQ(result.weather.locationLabel, "Berlin");
  EXPECT_TRUE(result.news.ready);
  EXPECT_EQ(service->Snapshot(), result);
  EXPECT_EQ(h.weather->places().at(0).Name, "Berlin");  // normalised before the fetch

  service.reset();  // joins the refresh task, so the cache is written
  auto cached = base::readFile(h.cachePath);
  ASSERT_TRUE(cached.ok()) << cached.error().text();
  // Compares the file byte for byte with the encoded result, so a change of indentation or key
  // order fails here as well.
  EXPECT_EQ(*cached, base::json::encode(toJson(result), 2));
  EXPECT_NE(cached->find("\"temperatureC\": 0"), std::string::npos);
  // Replaced through a uniquely named sibling that does not stay behind.
  std::set<std::string> names;
  DIR* d = ::opendir(base::dirName(h.cachePath).c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = ::readdir(d)) names.insert(e->d_name);
  ::closedir(d);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "sidebar_cache.json"}));
}

TEST(SidebarService, CacheSurvivesARestart) {
  Harness h;
  h.weather->set(std::nullopt, 21.5);
  {
    // The inner scope ends the first service, which joins its refresh, so the cache file is
    // complete before it is read below.
    auto first = h.make();
    first->Start(at("Berlin"), nullptr);
    // There is no callback to wait on, so this polls for at most 500 × 5 ms, about 2.5 seconds of
    // sleeping. If the weather never becomes ready, the loop simply ends and the checks further
    // down fail.
    for (int i = 0; i < 500 && !first->Snapshot().weather.ready; ++i) std::this_thread::sleep_for(5ms);
  }
  // A process that ended during a refresh left both loading flags set.
  auto stored = base::readFile(h.cachePath);
  ASSERT_TRUE(stored.ok());
  std::string text = *stored;
  // The searched text is 16 characters long. Each replacement removes one match and creates none,
  // so searching again from the start comes to an end.
  for (std::size_t p; (p = text.find("\"loading\": false")) != std::string::npos;) text.replace(p, 16, "\"loading\": true");
  ASSERT_TRUE(base::writeFileAtomic(h.cachePath, text, 0644).ok());

  h.weather->gate.close();  // no answer arrives before the checks
  auto second = h.make();
  const Snapshot started = second->Start(at("Paris"), h.recorder.callback());
  EXPECT_TRUE(started.weather.ready);
  EXPECT_EQ(started.weather.temperatureC, 21.5);
  EXPECT_FALSE(started.weather.loading);
  EXPECT_FALSE(started.news.loading);
  EXPECT_EQ(started.weather.locationLabel, "Paris");  // relabelled from the settings
  ASSERT_TRUE(h.weather->gate.waitForWaiter());
  // The held fetch knows nothing of shutdown. Left closed, the gate would block the refresh that
  // the service joins when it is destroyed.
  h.weather->gate.open();
}

TEST(SidebarService, CorruptCacheIsIgnoredWithAWarningAndReplaced) {
  Harness h;
  ASSERT_TRUE(base::writeFileAtomic(h.cachePath, "{\"weather\": not json", 0644).ok());
  // Capturing starts before the service exists, so a warning is caught whether the cache is read
  // on construction or in Start.
  LogCapture log;
  auto service = h.make();
  const Snapshot started = service->Start(at("Berlin"), h.recorder.callback());
  EXPECT_EQ(started.weather.ready, false);
  EXPECT_EQ(started.news.categories.size(), 0u);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test; the rest of the line is left open.
  EXPECT_EQ(lines[0].rfind("failed to decode sidebar cache", 0), 0u) << lines[0];

  ASSERT_TRUE(h.recorder.waitForCount(2));
  // Destroying the service joins the refresh, so the file read next is the one that replaced the
  // corrupt text.
  service.reset();
  auto cached = base::readFile(h.cachePath);
  ASSERT_TRUE(cached.ok());
  EXPECT_TRUE(parseSnapshot(*cached).ok());

  // A missing file or a blank path is no warning.
  LogCapture quiet;
  EXPECT_EQ(loadCache(h.dir.path() + "/none.json"), Snapshot{});
  EXPECT_EQ(loadCache(""), Snapshot{});
  EXPECT_TRUE(quiet.lines().empty());
}

// Refreshing does not depend on a cache: both snapshots arrive and the weather becomes ready.
TEST(SidebarService, BlankCachePathRunsWithoutACache) {
  Harness h;
  auto service = h.make("");
  service->Start(at("Berlin"), h.recorder.callback());
  ASSERT_TRUE(h.recorder.waitForCount(2));
  EXPECT_TRUE(h.recorder.last().weather.ready);
}

// Timeline in minutes after Start: tick at 15, manual refresh at 20, nothing at 29, tick at 30.
// Had the manual refresh restarted the interval, the second tick would have come at 35.
TEST(SidebarService, TicksFallEveryIntervalAfterStartWhateverManualRefreshesDo) {
  Harness h;
  auto service = h.make();
  service->Start(at("Berlin"), h.recorder.callback());
  ASSERT_TRUE(h.recorder.waitForCount(2));
  // The clock is moved only once a sleeper is registered on it, so the advance below ends a sleep
  // that has already begun.
  ASSERT_TRUE(h.clock.waitForSleepers(1));

  h.clock.advance(15min);
  ASSERT_TRUE(h.recorder.waitForCount(4));
  h.clock.advance(5min);
  service->RefreshNow();
  ASSERT_TRUE(h.recorder.waitForCount(6));
  h.clock.advance(9min);  // 29 minutes after Start: no tick yet
  std::this_thread::sleep_for(50ms);
  // Three fetches so far: the first refresh, the tick at 15 minutes and the manual one at 20.
  EXPECT_EQ(h.weather->calls(), 3);
  h.clock.advance(1min);
  ASSERT_TRUE(h.recorder.waitForCount(8));
  EXPECT_EQ(h.weather->calls(), 4);

  // Stop ends the loop (twice is fine); asked-for refreshes still run.
  service->Stop();
  service->Stop();
  // Passes the 45-minute mark, where a loop that was still running would tick. The final count of
  // 5 leaves room only for the manual refresh that follows.
  h.clock.advance(15min);
  service->RefreshNow();
  ASSERT_TRUE(h.recorder.waitForCount(10));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(h.weather->calls(), 5);
}

// The five expected snapshots are: loading for Berlin, the relabelling to Paris, the result of the
// held refresh, then loading and result of one follow-up. A settings change, two manual requests
// and a tick all fold into that follow-up.
TEST(SidebarService, ARequestDuringARefreshRunsRightAfterIt) {
  Harness h;
  h.weather->set(std::nullopt, 10);
  h.weather->gate.close();
  auto service = h.make();
  service->Start(at("Berlin"), h.recorder.callback());
  ASSERT_TRUE(h.weather->gate.waitForWaiter());  // the first refresh waits in its weather fetch

  service->UpdateSettings(at("Paris"));
  ASSERT_TRUE(h.recorder.waitForCount(2));
  EXPECT_EQ(h.recorder.last().weather.locationLabel, "Paris");  // new label at once, old readings
  service->RefreshNow();
  service->RefreshNow();
  ASSERT_TRUE(h.clock.waitForSleepers(1));
  h.clock.advance(15min);  // a tick folds in as well
  std::this_thread::sleep_for(20ms);

  // Set before the gate opens, so the held Berlin fetch answers 20 as well; what tells the two
  // fetches apart is the recorded places.
  h.weather->set(std::nullopt, 20);
  h.weather->gate.open();
  // The running refresh's result, then exactly one follow-up (loading, result).
  ASSERT_TRUE(h.recorder.waitForCount(5));
  // Leaves time for an unwanted third refresh to show itself, since the wait above is satisfied by
  // five or more snapshots.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(h.weather->calls(), 2);
  EXPECT_EQ(h.weather->maxRunning(), 1);
  const auto places = h.weather->places();
  EXPECT_EQ(places[0].Name, "Berlin");
  EXPECT_EQ(places[1].Name, "Paris");
  const Snapshot last = h.recorder.last();
  EXPECT_EQ(last.weather.locationLabel, "Paris");
  EXPECT_EQ(last.weather.temperatureC, 20);
  EXPECT_EQ(h.recorder.count(), 5u);
}

TEST(SidebarService, UpdateSettingsAndLocaleRefreshOnlyOnChange) {
  Harness h;
  auto service = h.make();
  service->Start(at("Berlin"), h.recorder.callback());
  ASSERT_TRUE(h.recorder.waitForCount(2));

  // The settings are equal once trimmed, so nothing is fetched, yet one snapshot is still
  // published; that is the third.
  service->UpdateSettings(at(" Berlin "));  // normalises to the stored settings
  ASSERT_TRUE(h.recorder.waitForCount(3));
  // Trimmed locale and settings both match the stored ones, and this call publishes nothing at
  // all: the count stays at 3.
  service->UpdateLocale("en-US ", at("Berlin"));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(h.recorder.count(), 3u);
  EXPECT_EQ(h.weather->calls(), 1);

  // A new locale refreshes; the callbacks are the refresh's own.
  service->UpdateLocale("de-DE", at("Berlin"));
  ASSERT_TRUE(h.recorder.waitForCount(5));
  // Three snapshots came before the locale change, so index 3 is the loading one of the new
  // refresh and index 4 its result.
  EXPECT_TRUE(h.recorder.seen()[3].weather.loading);
  EXPECT_EQ(h.weather->calls(), 2);
  EXPECT_EQ(service->locale(), "de-DE");
}

// Runs four refreshes in a row: both providers fail, both succeed with a partial news error, both
// fail again, then only the news recovers. The third must change the errors and keep the readings
// and stories of the second.
TEST(SidebarService, FailuresKeepThePreviousData) {
  Harness h;
  h.weather->set("wttr.in: Timeout was reached");
  h.news->set("top feed unavailable");
  auto service = h.make();
  service->Start(at("Berlin"), h.recorder.callback());
  ASSERT_TRUE(h.recorder.waitForCount(2));
  Snapshot s = h.recorder.last();
  // Never ready: the label names the place it failed for.
  EXPECT_FALSE(s.weather.ready);
  EXPECT_EQ(s.weather.locationLabel, "Berlin");
  EXPECT_EQ(s.weather.error, "wttr.in: Timeout was reached");
  EXPECT_EQ(s.news.error, "top feed unavailable");

  h.weather->set(std::nullopt, 0.0);
  h.news->set(std::nullopt, "ai feed unavailable");
  service->RefreshNow();
  ASSERT_TRUE(h.recorder.waitForCount(4));
  s = h.recorder.last();
  EXPECT_TRUE(s.weather.ready);
  EXPECT_EQ(s.weather.error, "");
  EXPECT_EQ(s.news.error, "ai feed unavailable");  // a success may carry a partial error

  h.weather->set("Open-Meteo: unexpected status 503 Service Unavailable");
  h.news->set("top feed unavailable");
  service->RefreshNow();
  ASSERT_TRUE(h.recorder.waitForCount(6));
  // The two earlier refreshes filled indexes 0 to 3, so 4 is the loading snapshot of the third.
  const Snapshot loading = h.recorder.seen()[4];
  EXPECT_EQ(loading.weather.error, "");  // cleared while loading
  EXPECT_TRUE(loading.weather.loading);
  s = h.recorder.last();
  EXPECT_TRUE(s.weather.ready);
  EXPECT_FALSE(s.weather.loading);
  EXPECT_EQ(s.weather.temperatureC, 0.0);
  EXPECT_EQ(s.weather.conditionKey, "clear");
  EXPECT_EQ(s.weather.error, "Open-Meteo: unexpected status 503 Service Unavailable");
  EXPECT_EQ(s.news.categories.count("top"), 1u);
  EXPECT_EQ(s.news.error, "top feed unavailable");

  h.news->set(std::nullopt);
  service->RefreshNow();
  ASSERT_TRUE(h.recorder.waitForCount(8));
  EXPECT_EQ(h.recorder.last().news.error, "");
}

TEST(SidebarService, SanitizeRequestError) {
  // A leading Get with a quoted http or https address is cut off, whatever its letter case, and
  // the rest is trimmed. If nothing remains, a general text takes its place. Another scheme, or no
  // space after Get, leaves the message as it was.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"(Get "https://h/x?y": dial tcp: lookup h: no such host)", "dial tcp: lookup h: no such host"},
      {R"(  GET "HTTP://h":   )", "remote service unavailable"},
      {R"(GET "ftp://h": x)", R"(GET "ftp://h": x)"},
      {"Timeout was reached", "Timeout was reached"},
      {R"(Get "https://h/a b": context deadline exceeded )", "context deadline exceeded"},
      {R"(Get"https://h": x)", R"(Get"https://h": x)"},
  };
  for (const auto& c : cases) {
    // The input is wrapped, so it has a cause to lose: the cleaned error must carry the text
    // alone, or the full message could still be reached through cause().
    const base::Error e = sanitizeRequestError(base::Error::wrap("%w", base::Error(c.in)));
    EXPECT_EQ(e.text(), c.out) << c.in;
    EXPECT_EQ(e.cause(), nullptr);
  }
}

// The shared GET against a loopback stand-in.
class SharedGet : public ::testing::Test {
 protected:
  std::unique_ptr<Service> service(base::Duration timeout = 2s) {
    ServiceOptions o;
    o.client = httpclient::newClient(httpclient::ClientOptions{timeout, 10, "127.0.0.1"});
    return NewService("", "en-US", std::move(o));
  }
  LoopbackServer server;
};

TEST_F(SharedGet, SendsProductHeadersAndReturnsTheBody) {
  server.route("/feed", Answer(200, "<rss/>", "application/rss+xml"));
  // The temporary service is gone at the end of this statement, so the body must stay usable
  // without it.
  auto body = service()->get(server.url("/feed"));
  ASSERT_TRUE(body.ok()) << body.error().text();
  EXPECT_EQ(*body, "<rss/>");
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  // Adjacent literals are joined by the compiler, so VELLOMAR_SIDEBAR_CONTACT has to be a string
  // literal.
  EXPECT_EQ(log[0].header("User-Agent"), "Vellomar/1.0 (+" VELLOMAR_SIDEBAR_CONTACT ")");
  EXPECT_EQ(log[0].header("Accept"),
            "application/json, application/rss+xml, application/xml, text/xml;q=0.9, */*;q=0.8");
}

TEST_F(SharedGet, CapsStatusAndTransportErrors) {
  server.routeOversize("/big", 3 * 1024 * 1024);
  server.route("/down", Answer(503, "maintenance"));
  // The route redirects to itself, so only the client's redirect limit can end the request.
  server.routeRedirect("/loop", "/loop");
  auto s = service();

  auto big = s->get(server.url("/big"));
  ASSERT_TRUE(big.ok()) << big.error().text();
  // A body over the cap is cut, not refused: 3 MiB are offered and a successful result of exactly
  // 2 MiB comes back.
  EXPECT_EQ(big->size(), 2u * 1024 * 1024);

  const int closed = testing_support::closedPort();
  // The texts are compared in full and contain no address, so an error that began to include the
  // requested URL would fail here.
  const struct {
    std::string url;
    const char* text;
  } failures[] = {
      {server.url("/down"), "unexpected status 503 Service Unavailable"},
      {server.url("/loop"), "Number of redirects hit maximum amount"},
      {"http://127.0.0.1:" + std::to_string(closed) + "/x", "Couldn't connect to server"},
      {"http://[::1", "URL using bad/illegal format or missing URL"},
  };
  for (const auto& f : failures) {
    auto r = s->get(f.url);
    ASSERT_FALSE(r.ok()) << f.url;
    EXPECT_EQ(r.error().text(), f.text);
  }
}

TEST_F(SharedGet, TimeOut) {
  server.routeSlow("/slow", 3s, Answer(200, "late"));
  // The client gives up after 300 ms, well before the answer that is due after 3 seconds.
  auto r = service(300ms)->get(server.url("/slow"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "Timeout was reached");
}

// A provider that asks the loopback server through the shared GET.
class SlowWeather : public WeatherProvider {
 public:
  explicit SlowWeather(std::string url) : url_(std::move(url)) {}
  // Goes through ctx.get, which puts the request in the service's hands; that is what lets the
  // shutdown tests below interrupt it.
  base::Result<WeatherSnapshot> fetchWeather(const WeatherLocation&, const FetchContext& ctx) override {
    auto body = ctx.get(url_);
    if (!body.ok()) return body.error();
    return WeatherSnapshot{};
  }

 private:
  std::string url_;
};

// A service whose weather request waits 5 s for its answer.
std::unique_ptr<Service> slowWeatherService(LoopbackServer& server, base::FakeClock& clock) {
  server.routeSlow("/slow", 5s, Answer(200, "{}"));
  ServiceOptions o;
  // The 10 s timeout is longer than the 5 s answer. A refresh that ends within 2 seconds can
  // therefore owe that neither to the answer nor to the timeout.
  o.client = httpclient::newClient(httpclient::ClientOptions{10s, 10, "127.0.0.1"});
  o.weather = std::make_shared<SlowWeather>(server.url("/slow"));
  // Only the address is kept, so the caller's clock must outlive the returned service; both tests
  // declare the clock first.
  o.clock = &clock;
  return NewService("", "en-US", std::move(o));
}

TEST_F(SharedGet, DestroyingTheServiceAbortsARunningRefresh) {
  base::FakeClock clock;
  auto s = slowWeatherService(server, clock);
  s->Start(at("Berlin"), nullptr);
  while (server.count("/slow") == 0) std::this_thread::sleep_for(5ms);
  // The server has already counted the request at this point, so the time measured is that of
  // ending a request in flight.
  const auto start = std::chrono::steady_clock::now();
  s.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// Closing while a refresh waits for its answer: the refresh is aborted and
// joined before Close returns, the callback is not called after it, and
// later requests start nothing.
TEST_F(SharedGet, CloseEndsARunningRefreshBeforeItReturns) {
  base::FakeClock clock;
  auto s = slowWeatherService(server, clock);
  std::atomic<bool> closed{false};
  std::atomic<int> late{0};
  // The callback refers to locals that are destroyed before the service is, so it relies on Close
  // having ended all callbacks by then.
  s->Start(at("Berlin"), [&](const Snapshot&) {
    if (closed.load()) ++late;
  });
  while (server.count("/slow") == 0) std::this_thread::sleep_for(5ms);
  const auto start = std::chrono::steady_clock::now();
  s->Close();
  // Set only after Close has returned, so a callback delivered while Close is still working does
  // not count as late.
  closed = true;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  s->RefreshNow();
  s->UpdateSettings(at("Paris"));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(late.load(), 0) << "a callback ran after Close returned";
  EXPECT_EQ(server.count("/slow"), 1) << "a refresh started after Close";
}
}  // namespace
}  // namespace vellomar::sidebar
