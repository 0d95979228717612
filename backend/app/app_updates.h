// The App's side of the updates: the shell's release check and its card,
// the card's actions, and the bound download and install of the installer
// package (the logic itself lives in the updates package).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_bound.h"
#include "app/notification_store.h"
#include "base/clock.h"
#include "base/result.h"
#include "httpclient/client.h"
#include "updates/download.h"
#include "updates/install.h"
#include "updates/service.h"

namespace vellomar {

class App;

inline constexpr base::Duration kFirstUpdateCheck = std::chrono::seconds(15);
inline constexpr base::Duration kUpdateCheckInterval = std::chrono::hours(4);
inline constexpr std::int64_t kUpdateSnoozeMillis = 86'400'000;
inline constexpr base::Duration kQuitAfterHandOver = std::chrono::milliseconds(150);

// What the updates are built with; empty members take the real ones.
struct AppUpdateDeps {
  std::shared_ptr<httpclient::Client> feedClient;      // 12 s
  std::shared_ptr<httpclient::Client> downloadClient;  // 30 min
  // The running executable (resolveExecutablePath by default).
  std::function<base::Result<std::string>()> executable;
  // Our processes of that executable (from /proc by default).
  std::function<std::vector<pid_t>(const std::string& exe)> processes;
  // The desktop's package installer check (GIO by default).
  std::function<base::Status(const std::string& package)> installerRegistered;
  // Starts the hand-over script (the real one by default).
  std::function<base::Result<pid_t>(const std::string& package, const std::string& exe,
                                    const std::vector<pid_t>& pids)>
      handOver;
};

// The update card as the orb shows it.
AppNotification updateNotification(const std::string& version, const std::string& downloadURL,
                                   const std::string& sha256, std::int64_t sizeBytes);

class AppUpdates {
 public:
  AppUpdates(App& app, AppUpdateDeps deps);

  // Shell: check 15 s after start, then every 4 h, until the App stops.
  void startNotificationCenter();
  // Shell: one check; sets or clears the update card. A failure of the
  // release request keeps what is shown.
  void checkUpdateNotification(const base::StopSignal* cancel = nullptr);

  base::Status HandleNotificationAction(const std::string& notificationID, const std::string& actionID);
  // Closing `cancel` (the bound call's stop signal) aborts the feed check and
  // the download; the partial file is removed.
  base::Result<updates::AppUpdateDownloadResult> DownloadAppUpdate(const updates::AppUpdateDownloadRequest& request,
                                                                   const base::StopSignal* cancel = nullptr);
  // Hands the verified package over and quits the program.
  base::Status InstallAppUpdate(const std::string& path);

  static void addBoundHandlers(App& app, BoundHandlers& handlers);

 private:
  base::Status handleUpdateNotificationAction(const std::string& action, const AppNotification& n);
  void clearUpdateNotificationSnooze(const std::string& version);
  updates::Updater& updater();

  App& app_;
  AppUpdateDeps deps_;
  updates::ServiceAccess access_;
  std::string version_;
  std::atomic<bool> started_{false};
  std::mutex updaterMu_;
  std::unique_ptr<updates::Updater> updater_;
};

}  // namespace vellomar
