/*
 * Holds the sidebar's weather and news state and refreshes it on background tasks. Start loads the
 * cached state and starts the ticker; ticks, changed settings and direct requests all meet in
 * RefreshNow, which starts a task or marks a follow-up. The task flags the state as loading, asks
 * the providers, stores their results, writes the cache and calls the callback. mu_ guards the
 * state and its flags, tasksMu_ the task handles, and no method holds both at once.
 */
#include "sidebar/service.h"

#include <cerrno>
#include <mutex>

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "sidebar/place.h"

namespace vellomar::sidebar {

namespace {

httpclient::ClientOptions defaultClientOptions() {
  httpclient::ClientOptions options;
  options.timeout = std::chrono::seconds(12);
  return options;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Length of the prefix `METHOD "http(s)://...": ` at the start of s, or 0.
std::size_t requestPrefixLength(std::string_view s) {
  // Every mismatch below returns 0, so a text that does not have the whole prefix is kept
  // unchanged by the caller.
  std::size_t i = 0;
  while (i < s.size() && isAsciiLetter(s[i])) ++i;
  if (i == 0) return 0;
  const std::size_t afterMethod = i;
  while (i < s.size() && isSpace(s[i])) ++i;
  // At least one blank must stand between the method and the opening quote.
  if (i == afterMethod || i >= s.size() || s[i] != '"') return 0;
  ++i;
  const std::string_view rest = s.substr(i);
  std::size_t scheme = 0;
  if (rest.size() >= 8 && base::equalFold(rest.substr(0, 8), "https://")) {
    scheme = 8;
  } else if (rest.size() >= 7 && base::equalFold(rest.substr(0, 7), "http://")) {
    scheme = 7;
  } else {
    return 0;
  }
  i += scheme;
  const std::size_t close = s.find('"', i);
  if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != ':') return 0;
  // With the closing quote at index 14 and the colon at 15, scanning resumes at 16; one blank
  // there makes the returned length 17.
  i = close + 2;
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

}  // namespace

std::string userAgent(std::string_view contact) { return "Vellomar/1.0 (+" + std::string(contact) + ")"; }

base::Error sanitizeRequestError(const base::Error& err) {
  std::string_view text = base::trimView(err.text());
  text.remove_prefix(requestPrefixLength(text));
  const std::string cleaned = base::trim(text);
  return base::Error(cleaned.empty() ? "remote service unavailable" : cleaned);
}

sidebar::Snapshot loadCache(const std::string& path) {
  if (base::trimView(path).empty()) return {};
  auto data = base::readFile(path, base::kLargeFileLimit);
  if (!data.ok()) {
    // A missing file is normal before the first refresh has been saved, so only other read
    // failures are logged.
    if (!data.error().hasErrno(ENOENT)) base::log::warn("failed to read sidebar cache: " + data.error().text());
    return {};
  }
  auto snapshot = parseSnapshot(*data);
  if (!snapshot.ok()) {
    base::log::warn("failed to decode sidebar cache " + path + ": " + snapshot.error().text());
    return {};
  }
  // A loading flag from the file would speak of an earlier refresh, not of one running now.
  snapshot->weather.loading = false;
  snapshot->news.loading = false;
  return std::move(snapshot).value();
}

base::Status persistCache(const std::string& path, const sidebar::Snapshot& snapshot) {
  if (base::trimView(path).empty()) return base::okStatus();
  // Written whole from memory; both the shell's and the panel's service
  // write it, and the last writer wins.
  return base::writeFileAtomic(path, base::json::encode(toJson(snapshot), 2), 0644);
}

// A clock passed in the options is held by reference and must outlive the service. Either provider
// may be null; its half of each refresh then ends with a "not available" error.
Service::Service(std::string cachePath, std::string locale, ServiceOptions options)
    : cachePath_(std::move(cachePath)),
      client_(options.client ? std::move(options.client) : httpclient::newClient(defaultClientOptions())),
      clock_(options.clock != nullptr ? *options.clock : base::systemClock()),
      weather_(std::move(options.weather)),
      news_(std::move(options.news)),
      userAgent_(std::move(options.userAgent)),
      refreshInterval_(options.refreshInterval),
      locale_(base::trim(locale)) {}

Service::~Service() { Close(); }

// The order matters. closing_ is set before the joins so that a running task makes no further
// pass, and cancel_ is closed before them so that they need not wait for a slow request to end by
// itself.
void Service::Close() {
  Stop();
  {
    // A callback may wait for the thread that destroys the service; give
    // the refresh tasks nothing more to call.
    std::unique_lock lock(mu_);
    closing_ = true;
    onChange_ = nullptr;
  }
  cancel_.close();
  std::list<RefreshTask> tasks;
  {
    std::lock_guard<std::mutex> lock(tasksMu_);
    tasks.swap(tasks_);
  }
  // Joined without tasksMu_, because a task whose callback is inside RefreshNow may need that lock
  // to finish.
  for (auto& t : tasks) t.task.stop();
}

std::unique_ptr<Service> NewService(std::string cachePath, std::string locale, ServiceOptions options) {
  return std::make_unique<Service>(std::move(cachePath), std::move(locale), std::move(options));
}

sidebar::Snapshot Service::Start(const Settings& settings, ChangeCallback onChange) {
  // Read before mu_ is taken, so that readers of the state do not wait for the disk.
  sidebar::Snapshot cached = loadCache(cachePath_);
  sidebar::Snapshot copy;
  bool startLoop = false;
  {
    std::unique_lock lock(mu_);
    settings_ = NormalizeSettings(locale_, settings);
    onChange_ = std::move(onChange);
    snapshot_ = std::move(cached);
    // The cached label may name a place from earlier settings, so it is rebuilt from the current
    // ones.
    snapshot_.weather.locationLabel = formatLocationLabel(settings_.WeatherLocation);
    // Copied before the first refresh begins, so the caller gets the cached readings with both
    // loading flags false.
    copy = snapshot_;
    // loopStarted_ is never reset: a second Start adds no second ticker, and a Start after Stop
    // does not bring the ticker back.
    startLoop = !loopStarted_ && !closing_;
    loopStarted_ = true;
  }
  if (startLoop) {
    base::Task loop = base::startTicker(clock_, refreshInterval_, [this] { RefreshNow(); });
    std::lock_guard<std::mutex> lock(tasksMu_);
    loop_ = std::move(loop);
  }
  RefreshNow();
  return copy;
}

void Service::Stop() {
  base::Task loop;
  {
    std::lock_guard<std::mutex> lock(tasksMu_);
    loop = std::move(loop_);
  }
  loop.stop();  // outside the lock: a tick may be waiting for it in RefreshNow
}

sidebar::Snapshot Service::Snapshot() const {
  std::shared_lock lock(mu_);
  return snapshot_;
}

Settings Service::settings() const {
  std::shared_lock lock(mu_);
  return settings_;
}

std::string Service::locale() const {
  std::shared_lock lock(mu_);
  return locale_;
}

void Service::UpdateSettings(const Settings& settings) {
  // locale() takes mu_ itself and the mutex is not recursive, so this must come before the
  // exclusive lock below.
  const Settings normalized = NormalizeSettings(locale(), settings);
  sidebar::Snapshot copy;
  ChangeCallback callback;
  bool changed = false;
  {
    std::unique_lock lock(mu_);
    // Compared before settings_ is overwritten; afterwards the two would be equal.
    changed = !EqualSettings(normalized, settings_);
    settings_ = normalized;
    snapshot_.weather.locationLabel = formatLocationLabel(settings_.WeatherLocation);
    copy = snapshot_;
    callback = onChange_;
  }
  // Called on a copy with mu_ released, since the callback may call Snapshot() or another method
  // that locks it.
  if (callback) callback(copy);
  if (changed) RefreshNow();
}

void Service::UpdateLocale(const std::string& locale, const Settings& settings) {
  const std::string trimmed = base::trim(locale);
  // Normalised with the new locale, as locale_ still holds the old one here.
  const Settings normalized = NormalizeSettings(trimmed, settings);
  bool changed = false;
  {
    std::unique_lock lock(mu_);
    changed = trimmed != locale_ || !EqualSettings(normalized, settings_);
    locale_ = trimmed;
    settings_ = normalized;
    snapshot_.weather.locationLabel = formatLocationLabel(settings_.WeatherLocation);
  }
  if (changed) RefreshNow();
}

void Service::RefreshNow() {
  {
    std::unique_lock lock(mu_);
    if (closing_) return;
    if (refreshing_) {
      pending_ = true;  // runs right after the current one
      return;
    }
    refreshing_ = true;
  }
  std::lock_guard<std::mutex> lock(tasksMu_);
  // A task cannot join its own thread, so finished ones wait in the list for the next refresh or
  // for Close.
  reapFinishedTasks();
  // The list entry and the task body share the flag, so it stays valid whichever of them goes
  // first.
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back(RefreshTask{done, base::Task([this, done](base::StopSignal&) {
                                 // done is set only after this returns, so a RefreshNow made from
                                 // the final callback does not try to join the thread it runs on.
                                 runRefreshes();
                                 done->store(true);
                               })});
}

void Service::reapFinishedTasks() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done->load()) {
      it->task.stop();  // its body has returned: the join is immediate
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

// The context borrows the service's client, clock and stop signal, and its get captures this, so a
// provider must not keep it beyond the service's life.
FetchContext Service::fetchContext(const std::string& locale) {
  FetchContext ctx;
  ctx.locale = locale;
  ctx.get = [this](const std::string& url) { return get(url); };
  ctx.client = client_.get();
  ctx.userAgent = userAgent_;
  ctx.clock = &clock_;
  ctx.cancel = &cancel_;
  return ctx;
}

// One refresh, and the follow-up ones asked for while it ran. The caller
// has set refreshing_; it stays set until the last pass has stored its
// result, so two refreshes never overlap.
void Service::runRefreshes() {
  for (;;) {
    Settings settings;
    std::string locale;
    ChangeCallback callback;
    sidebar::Snapshot loadingCopy;
    {
      std::unique_lock lock(mu_);
      // Only the flags and errors change here; the previous readings stay visible while the new
      // ones are fetched.
      snapshot_.weather.loading = true;
      snapshot_.weather.error.clear();
      snapshot_.news.loading = true;
      snapshot_.news.error.clear();
      // Copied anew in each pass, so a follow-up uses the settings and locale that were changed
      // during the pass before it.
      settings = settings_;
      locale = locale_;
      callback = onChange_;
      loadingCopy = snapshot_;
    }
    if (callback) callback(loadingCopy);

    const FetchContext ctx = fetchContext(locale);
    // The fetches run without mu_, so readers and setting changes are not held up by the network.
    base::Result<WeatherSnapshot> weather =
        weather_ ? weather_->fetchWeather(settings.WeatherLocation, ctx)
                 : base::Result<WeatherSnapshot>(base::Error("weather is not available"));
    base::Result<NewsSnapshot> news = news_ ? news_->fetchNews(settings.NewsCategories, settings.NewsSource, ctx)
                                            : base::Result<NewsSnapshot>(base::Error("news is not available"));

    bool again = false;
    sidebar::Snapshot result;
    {
      std::unique_lock lock(mu_);
      if (!weather.ok()) {
        WeatherSnapshot& w = snapshot_.weather;
        w.loading = false;
        // Without any readings yet, the label names the place that was just asked for; otherwise
        // it stays as it is.
        if (!w.ready) w.locationLabel = formatLocationLabel(settings.WeatherLocation);
        w.error = weather.error().text();
      } else {
        snapshot_.weather = std::move(weather).value();
        snapshot_.weather.ready = true;
        snapshot_.weather.loading = false;
        snapshot_.weather.error.clear();
      }
      if (!news.ok()) {
        snapshot_.news.loading = false;
        snapshot_.news.error = news.error().text();
      } else {
        // Unlike the weather error, the news error is kept: a successful fetch may carry one
        // naming the categories that failed.
        snapshot_.news = std::move(news).value();
        snapshot_.news.loading = false;
      }
      // pending_ is read and refreshing_ cleared under one lock. A request arriving before this
      // block is seen here; one arriving after a final pass finds refreshing_ false and starts its
      // own task, so none is lost between the two.
      again = pending_ && !closing_;
      pending_ = false;
      if (!again) refreshing_ = false;
      result = snapshot_;
      // Read again because Close may have emptied it during the fetch.
      callback = onChange_;
    }
    // A failed write is only logged; the callback still receives the new state.
    if (auto st = persistCache(cachePath_, result); !st) {
      base::log::warn("failed to write sidebar cache: " + st.error().text());
    }
    if (callback) callback(result);
    if (!again) return;
  }
}

base::Result<std::string> Service::get(const std::string& url) {
  httpclient::Request request;
  request.url = url;
  request.headers = {{"User-Agent", userAgent_}, {"Accept", kSharedAccept}};
  request.maxBodyBytes = kMaxBodyBytes;
  request.cancel = &cancel_;
  auto response = client_->get(request);
  // Three outcomes leave here: a transport error without its request prefix, an error with the
  // status number, or the body.
  if (!response.ok()) return sanitizeRequestError(response.error());
  if (!response->success()) return base::Error("unexpected status " + response->status);
  return std::move(response->body);
}

}  // namespace vellomar::sidebar
