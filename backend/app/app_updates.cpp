/*
 * Links the release check to the notification card, the card's buttons to the settings process,
 * and the bound calls to download and install. In the shell a background task fetches the newest
 * release and sets or clears the card. update-now turns the card's payload into a launch intent;
 * dismiss saves a snooze in the settings, which the next check reads back. Check, download and
 * install share one updater, built on first use, and install takes only a file that this updater
 * has verified. Install hands the package to a script before it lets the program quit.
 */
#include "app/app_updates.h"

#include <unistd.h>

#include "app/app.h"
#include "app/build_info.h"
#include "panelproc/panel_launcher.h"
#include "settings/settings.h"
#include "base/runtime_folder.h"
#include "base/log.h"
#include "base/text.h"
#include "updates/release.h"
#include "updates/version.h"

namespace vellomar {

namespace {

// Cards set here carry this source; the check clears by it, and the action handler refuses a card
// with another one.
constexpr const char* kUpdateSource = "update";

// The snooze holds for one exact version text and ends at its time: with an end of 5000, 4999 is
// still snoozed and 5000 is not.
bool updateNotificationIsSnoozed(const std::string& version, std::int64_t nowMillis, const AppSettings& s) {
  const std::string v = base::trim(version);
  return !v.empty() && v == s.UpdateNotificationSnoozedVersion && nowMillis < s.UpdateNotificationSnoozedUntil;
}

// A missing key reads as an empty string, so callers cannot tell it from an empty value.
std::string payloadValue(const AppNotification& n, const std::string& key) {
  auto it = n.payload.find(key);
  return it == n.payload.end() ? std::string() : it->second;
}

// Under the test switch plain http may go to its loopback origin only, and
// libcurl cannot hold a redirect to a host: such clients follow none.
std::shared_ptr<httpclient::Client> curlClient(base::Duration timeout, const updates::ServiceAccess& access) {
  httpclient::ClientOptions options;
  options.timeout = timeout;
  if (!access.loopbackHost().empty()) {
    options.maxRedirects = 0;
    options.noProxy = access.loopbackHost();
  }
  return std::make_shared<httpclient::CurlClient>(options);
}

}  // namespace

// The version is part of the id, so a click meant for update:1.0.0 no longer matches once
// update:9.9.9 is shown. The payload holds text only: the size is formatted here and parsed back
// when update-now builds its intent.
AppNotification updateNotification(const std::string& version, const std::string& downloadURL,
                                   const std::string& sha256, std::int64_t sizeBytes) {
  AppNotification n;
  n.id = "update:" + version;
  n.source = kUpdateSource;
  n.titleKey = "notification.updateFound";
  n.actions = {{"dismiss", "", "notification.dismiss", false}, {"update-now", "", "notification.updateNow", true}};
  n.payload = {{"version", version},
               {"downloadUrl", downloadURL},
               {"sha256", sha256},
               {"sizeBytes", base::formatInt(sizeBytes)}};
  return n;
}

// Fills only the deps left empty, so a test can replace one and keep the others. It asks the App
// for its settings context and version, so both must work before the App creates this object. The
// HTTP clients wait for updater().
AppUpdates::AppUpdates(App& app, AppUpdateDeps deps)
    : app_(app),
      deps_(std::move(deps)),
      access_(updates::ServiceAccess::fromBuild(kServiceBaseURL, app.settingsContext().env)),
      version_(updates::currentAppVersion(app.GetAppVersion())) {
  if (!deps_.executable) deps_.executable = resolveExecutablePath;
  if (!deps_.processes) {
    // The runtime folder is resolved once and kept by value, while the process list is read anew
    // on each call.
    deps_.processes = [folder = base::runtimeDirPath(app.settingsContext().env)](const std::string& exe) {
      return updates::listOwnProcesses(exe, ::getuid(), folder);
    };
  }
  if (!deps_.installerRegistered) deps_.installerRegistered = updates::checkPackageInstallerRegistered;
  if (!deps_.handOver) {
    deps_.handOver = [](const std::string& package, const std::string& exe, const std::vector<pid_t>& pids) {
      return updates::launchAppUpdateInstallerAfterExit(package, exe, pids);
    };
  }
}

// The lock lets the check task and a bound call arrive together and still build one updater. The
// returned reference stays good after the unlock because updater_ is never replaced once set.
updates::Updater& AppUpdates::updater() {
  std::lock_guard<std::mutex> lock(updaterMu_);
  if (!updater_) {
    if (!deps_.feedClient) deps_.feedClient = curlClient(updates::kReleaseCheckTimeout, access_);
    if (!deps_.downloadClient) deps_.downloadClient = curlClient(updates::kDownloadTimeout, access_);
    updates::Updater::Deps d;
    d.feedClient = deps_.feedClient;
    d.downloadClient = deps_.downloadClient;
    d.access = access_;
    d.currentVersion = version_;
    d.env = app_.settingsContext().env;
    d.clock = &app_.clock();
    // Progress is dropped while the page is not ready or no window exists; the download goes on
    // regardless.
    d.emit = [this](const updates::DownloadProgress& p) {
      if (!app_.pageReady()) return;
      if (windowshell::WindowShell* ctx = app_.context()) {
        ctx->emit(std::string(bridge_events::kUpdateDownloadProgress.name), base::json::encode(updates::toJson(p), -1));
      }
    };
    updater_ = std::make_unique<updates::Updater>(std::move(d));
  }
  return *updater_;
}

// ---- the check -------------------------------------------------------------------

void AppUpdates::startNotificationCenter() {
  // exchange() tests and sets in one step, so of two calls at once only one starts the task.
  // Outside the shell started_ stays false.
  if (!app_.isShell() || started_.exchange(true)) return;
  (void)app_.tasks().spawn([this](base::StopSignal& stop) {
    // A stop during the wait ends the task without a check. The later waits begin when a check has
    // finished, so a slow request moves the following ones back.
    if (!app_.clock().sleepFor(kFirstUpdateCheck, stop)) return;
    do {
      checkUpdateNotification(&stop);
    } while (app_.clock().sleepFor(kUpdateCheckInterval, stop));
  });
}

// Has three outcomes: a failed request leaves the card alone, a newer release with an address and
// no snooze sets it, and any other answer clears it.
void AppUpdates::checkUpdateNotification(const base::StopSignal* cancel) {
  if (!app_.isShell()) return;
  updates::Updater& u = updater();
  auto release = updates::fetchLatestAppRelease(*u.deps().feedClient, access_, version_, cancel);
  if (!release) {
    base::log::warn("failed to check for updates: " + release.error().text());
    return;
  }
  // Loaded after the request, so a dismissal saved while it was running still counts.
  const AppSettings settings = loadAppSettings(app_.settingsContext());
  const updates::AppRelease& r = release.value();
  if (!r.latestVersion.empty() && updates::compareAppVersions(r.latestVersion, r.currentVersion) > 0 &&
      !base::trim(r.downloadURL).empty() &&
      !updateNotificationIsSnoozed(r.latestVersion, app_.clock().unixMillis(), settings)) {
    app_.setActiveNotification(updateNotification(r.latestVersion, r.downloadURL, r.sha256, r.sizeBytes));
    return;
  }
  // Clearing by source needs no knowledge of which version the old card was for.
  app_.clearActiveNotificationBySource(kUpdateSource);
}

// ---- the card's actions ------------------------------------------------------------

base::Status AppUpdates::HandleNotificationAction(const std::string& notificationID, const std::string& actionID) {
  // Works on one copy, so id, source and payload belong to the same card even if a check replaces
  // the active one meanwhile.
  const std::optional<AppNotification> active = app_.activeNotificationSnapshot();
  // A click on a card that is already gone or replaced counts as success and changes nothing.
  if (!active || active->id != base::trim(notificationID)) return {};
  if (active->source != kUpdateSource) {
    return base::Error("unsupported notification source " + base::quote(active->source));
  }
  return handleUpdateNotificationAction(actionID, *active);
}

base::Status AppUpdates::handleUpdateNotificationAction(const std::string& action, const AppNotification& n) {
  const std::string version = base::trim(payloadValue(n, "version"));
  const std::string trimmed = base::trim(action);
  if (trimmed == "dismiss") {
    if (!version.empty()) {
      const std::int64_t until = app_.clock().unixMillis() + kUpdateSnoozeMillis;
      auto saved = updateAppSettings(app_.settingsContext(), [&](AppSettings& s) {
        s.UpdateNotificationSnoozedVersion = version;
        s.UpdateNotificationSnoozedUntil = until;
      });
      // Returns before the card is cleared, so after a failed save the card is still there to be
      // dismissed again.
      if (!saved) return saved.error();
    }
    app_.clearActiveNotification(n.id);
    return {};
  }
  if (trimmed == "update-now") {
    SettingsLaunchIntent intent;
    intent.Section = "updates";
    intent.Action = "start-update";
    intent.Version = version;
    intent.DownloadURL = base::trim(payloadValue(n, "downloadUrl"));
    intent.SHA256 = base::trim(payloadValue(n, "sha256"));
    intent.SizeBytes = base::parseInt64(payloadValue(n, "sizeBytes"));
    intent.IssuedAt = app_.clock().unixMillis();
    // Comes before the launch, so the snooze is gone even if the launch fails and the card stays.
    clearUpdateNotificationSnooze(version);
    // The card goes only once the settings window is on its way.
    if (auto st = app_.wiring().launchSettingsWindowWithIntent(app_, intent); !st) return st;
    app_.clearActiveNotification(n.id);
    return {};
  }
  // Quotes the action as received, although the comparisons above use the trimmed text.
  return base::Error("unsupported notification action " + base::quote(action));
}

// The first look avoids a write when the snooze is for another version; the second, inside the
// update, catches a change made in between. A failed write is ignored and update-now carries on.
void AppUpdates::clearUpdateNotificationSnooze(const std::string& version) {
  const std::string v = base::trim(version);
  if (v.empty()) return;
  if (loadAppSettings(app_.settingsContext()).UpdateNotificationSnoozedVersion != v) return;
  (void)updateAppSettings(app_.settingsContext(), [&](AppSettings& s) {
    if (s.UpdateNotificationSnoozedVersion != v) return;
    s.UpdateNotificationSnoozedVersion.clear();
    s.UpdateNotificationSnoozedUntil = 0;
  });
}

// ---- download and install -----------------------------------------------------------

base::Result<updates::AppUpdateDownloadResult> AppUpdates::DownloadAppUpdate(
    const updates::AppUpdateDownloadRequest& request, const base::StopSignal* cancel) {
  return updater().download(request, cancel);
}

// Every step that can fail comes before the quit, so an error leaves the program running. The
// caller's path is only a request: the later steps use the one verifiedInstaller() returns.
base::Status AppUpdates::InstallAppUpdate(const std::string& path) {
  auto package = updater().verifiedInstaller(path);
  if (!package) return package.error();
  if (auto st = deps_.installerRegistered(package.value()); !st) return st;
  auto exe = deps_.executable();
  if (!exe) return exe.error();
  auto script = deps_.handOver(package.value(), exe.value(), deps_.processes(exe.value()));
  if (!script) return script.error();
  // With no page ready the hand-over alone is the result, and the panel request, allowClose and
  // the timed quit are skipped.
  if (!app_.pageReady()) return {};
  if (app_.isShell()) app_.wiring().requestPanelQuit(app_);
  app_.allowClose().store(true);
  (void)app_.tasks().spawn([this](base::StopSignal& stop) {
    // The wait runs in a task so that this call can return to the page before the window quits.
    if (!app_.clock().sleepFor(kQuitAfterHandOver, stop)) return;
    if (windowshell::WindowShell* ctx = app_.context()) ctx->quit();
  });
  return {};
}

// ---- bound operations ------------------------------------------------------------------

void AppUpdates::addBoundHandlers(App& app, BoundHandlers& handlers) {
  // The handlers keep a plain pointer, so the App must outlive them.
  App* a = &app;
  handlers["HandleNotificationAction"] = [a](const BridgeArgs& args) -> base::Result<std::string> {
    const base::Status st = a->updates().HandleNotificationAction(args.text(0).value(), args.text(1).value());
    std::string state = encodeUIState(a->currentState());
    if (!st) return st.error();
    return state;
  };
  handlers["DownloadAppUpdate"] = [a](const BridgeArgs& args) -> base::Result<std::string> {
    auto request = updates::decodeDownloadRequest(args.raw(0));
    if (!request) return request.error();
    auto result = a->updates().DownloadAppUpdate(request.value(), args.stop());
    if (!result) return result.error();
    return base::json::encode(updates::toJson(result.value()), -1);
  };
  handlers["InstallAppUpdate"] = [a](const BridgeArgs& args) -> base::Result<std::string> {
    if (auto st = a->updates().InstallAppUpdate(args.text(0).value()); !st) return st.error();
    return std::string();
  };
}

}  // namespace vellomar
