// The sidebar service: keeps the weather and news state of the panel's
// sidebar, refreshes it every 15 minutes and on request, publishes every
// change through one callback and keeps the last state in the cache file
// sidebar_cache.json so that a starting process shows the previous readings
// at once.
//
// Never more than one refresh runs. A refresh asked for while one runs is
// not lost: it runs once right after (requests, ticks and locale changes in
// the meantime fold into that one follow-up), so a changed place never
// shows the old place's weather until the next tick.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <shared_mutex>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "base/result.h"
#include "base/task.h"
#include "httpclient/client.h"
#include "sidebar/providers.h"
#include "sidebar/settings.h"
#include "sidebar/snapshot.h"

#ifndef VELLOMAR_SIDEBAR_CONTACT
#define VELLOMAR_SIDEBAR_CONTACT "https://vellomar.app/contact"
#endif

namespace vellomar::sidebar {

// "Vellomar/1.0 (+<contact>)", sent with every request to the outside services.
std::string userAgent(std::string_view contact = VELLOMAR_SIDEBAR_CONTACT);

inline constexpr const char* kSharedAccept =
    "application/json, application/rss+xml, application/xml, text/xml;q=0.9, */*;q=0.8";
inline constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;

using ChangeCallback = std::function<void(const Snapshot&)>;

struct ServiceOptions {
  // Default: a libcurl client with a 12-second whole-request limit.
  std::shared_ptr<httpclient::Client> client;
  base::Clock* clock = nullptr;  // default: the real clock
  std::shared_ptr<WeatherProvider> weather;
  std::shared_ptr<NewsProvider> news;
  std::string userAgent = sidebar::userAgent();
  base::Duration refreshInterval = std::chrono::minutes(15);
};

class Service {
 public:
  // cachePath: full path of the cache file; blank runs without a cache.
  Service(std::string cachePath, std::string locale, ServiceOptions options = {});
  // Stops the loop, aborts running requests and joins every refresh task.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Normalises and stores the settings and callback, loads the cache, starts
  // the refresh loop and the first refresh. The callback is not called here.
  sidebar::Snapshot Start(const Settings& settings, ChangeCallback onChange);
  // Ends the refresh loop (once); refreshes can still be asked for.
  void Stop();
  // The service goes away: ends the loop, aborts running requests and
  // joins every refresh task; once it returns no task of the service runs
  // and the callback is never called again, and later refresh requests do
  // nothing. Must not run inside the callback.
  void Close();
  sidebar::Snapshot Snapshot() const;
  // Always calls the callback; refreshes when the settings changed.
  void UpdateSettings(const Settings& settings);
  // Never calls the callback; refreshes when locale or settings changed.
  void UpdateLocale(const std::string& locale, const Settings& settings);
  // Starts a refresh on a task of its own and returns at once.
  void RefreshNow();

  // The shared GET: the body (at most 2 MiB) of a 2xx answer.
  base::Result<std::string> get(const std::string& url);

  // For the providers and the application: the service's settings in force
  // and its locale.
  Settings settings() const;
  std::string locale() const;

 private:
  void refreshLoopBody();
  void runRefreshes();
  FetchContext fetchContext(const std::string& locale);
  void reapFinishedTasks();

  const std::string cachePath_;
  std::shared_ptr<httpclient::Client> client_;
  base::Clock& clock_;
  std::shared_ptr<WeatherProvider> weather_;
  std::shared_ptr<NewsProvider> news_;
  const std::string userAgent_;
  const base::Duration refreshInterval_;

  mutable std::shared_mutex mu_;
  std::string locale_;
  Settings settings_;
  sidebar::Snapshot snapshot_;
  ChangeCallback onChange_;
  bool refreshing_ = false;
  bool pending_ = false;  // a refresh was asked for while one ran
  bool closing_ = false;  // the service is going away: no follow-ups
  bool loopStarted_ = false;

  base::StopSignal cancel_;  // aborts requests when the service goes away

  std::mutex tasksMu_;
  struct RefreshTask {
    std::shared_ptr<std::atomic<bool>> done;
    base::Task task;
  };
  std::list<RefreshTask> tasks_;
  base::Task loop_;
};

std::unique_ptr<Service> NewService(std::string cachePath, std::string locale, ServiceOptions options = {});

// Removes the "GET \"https://host/...\": " prefix with which transport
// errors name the request; "remote service unavailable" when nothing is left.
// The result is a new plain error.
base::Error sanitizeRequestError(const base::Error& err);

// The cache file: the empty snapshot when the path is blank or the file is
// missing or undecodable (the last with a warning); both loading flags false.
sidebar::Snapshot loadCache(const std::string& path);
// Replaces the cache file whole (its folder is created); nothing for a blank path.
base::Status persistCache(const std::string& path, const sidebar::Snapshot& snapshot);

}  // namespace vellomar::sidebar
