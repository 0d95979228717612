// What the application object reaches through interfaces: the services it
// owns (desktop items, sidebar, gallery) and the steps of the presentation,
// tray, hot key and process coordination. Until those land, the App runs
// with the empty defaults here: a missing service gives its empty snapshot
// and every step does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_bound.h"
#include "settings/settings_intent.h"
#include "base/json.h"
#include "base/result.h"
#include "desktop/item.h"
#include "gallery/download.h"
#include "gallery/snapshot.h"
#include "gallery/solar.h"
#include "platform/geometry.h"
#include "sidebar/settings.h"
#include "sidebar/snapshot.h"

namespace vellomar {

class App;

// The service calls this after each change; the App rebuilds and emits its
// state.
using ServiceChanged = std::function<void()>;

class DesktopItemsPort {
 public:
  virtual ~DesktopItemsPort() = default;
  virtual desktop::Snapshot Snapshot() = 0;
  // The custom folders the service scans (the settings watcher asks every
  // tick; a snapshot would copy every item and its icon).
  virtual std::vector<std::string> CustomRoots() { return Snapshot().CustomPaths; }
  virtual base::Status Start(ServiceChanged onChange) = 0;
  virtual base::Status Stop() = 0;
  virtual base::Status SetCustomRoots(const std::vector<std::string>& roots) = 0;
  // Rescans once now (the hot-key search's first list).
  virtual base::Status refresh() { return {}; }
  // The file actions on the service's items (the service's own texts).
  virtual base::Result<desktop::Item> Create(const std::string& /*kind*/, const std::string& /*name*/) {
    return base::Error("desktop service is unavailable");
  }
  virtual base::Status Rename(const std::string& /*path*/, const std::string& /*newName*/) {
    return base::Error("desktop service is unavailable");
  }
  virtual base::Status Delete(const std::string& /*path*/) { return base::Error("desktop service is unavailable"); }
  virtual base::Status Open(const std::string& /*path*/) { return base::Error("desktop service is unavailable"); }
  virtual base::Status OpenAsAdmin(const std::string& /*path*/) {
    return base::Error("desktop service is unavailable");
  }
};

class SidebarPort {
 public:
  virtual ~SidebarPort() = default;
  virtual sidebar::Snapshot Snapshot() = 0;
  // Starts with a copy of the App's sidebar settings.
  virtual void Start(const sidebar::Settings& settings, ServiceChanged onChange) = 0;
  // Closes the service's stop signal; a second call does nothing.
  virtual void CloseStop() = 0;
  virtual void UpdateSettings(const sidebar::Settings& /*settings*/) {}
  virtual void UpdateLocale(const std::string& /*locale*/, const sidebar::Settings& /*settings*/) {}
  virtual void RefreshNow() {}
};

class GalleryPort {
 public:
  virtual ~GalleryPort() = default;
  virtual gallery::Snapshot Snapshot() = 0;
  // The installed themes of the service's folder (a JSON list).
  virtual base::json::Ordered ListLocalInstalls() = 0;
  virtual void Start(ServiceChanged onChange) = 0;
  virtual void CloseStop() = 0;
  // Applies the snapshot of the current time slot again, unforced.
  virtual void ApplyNow() {}
  virtual void SetTheme(const std::string& /*themeID*/) {}
  // Off outside the shell: only the shell keeps the wallpaper in step.
  virtual void SetWallpaperEnabled(bool /*enabled*/) {}
  // Applies the current slot's wallpaper even when it did not change.
  virtual void ApplyNowForced() {}

  // Installs (or, with a blank address, activates an installed) theme; a
  // failure comes with the unchanged snapshot.
  struct InstallOutcome {
    gallery::Snapshot snapshot;
    base::Status status;
  };
  // Closing `cancel` aborts the download.
  virtual InstallOutcome InstallThemeWithProgress(const std::string& /*themeID*/, const std::string& /*url*/,
                                                  const gallery::ProgressFunc& /*progress*/,
                                                  const base::StopSignal* /*cancel*/) {
    return {Snapshot(), base::Error("gallery service unavailable")};
  }
  virtual gallery::Snapshot DeleteTheme(const std::string& /*themeID*/) { return Snapshot(); }
  virtual gallery::Snapshot ResetTheme() { return Snapshot(); }
  // Stored only; the caller applies afterwards.
  virtual void SetSolarLocation(const gallery::SolarLocation& /*location*/) {}
  virtual gallery::SolarLocation CurrentSolarLocation() { return {}; }
};

// The steps of the other parts of the program that the lifecycle and the
// bridge call. The process coordination steps are no-ops here (the running
// program's wiring overrides them); the presentation steps run the App's own
// parts. `trace` names every step that runs, so a recording test double
// needs to override only it.
class AppWiring {
 public:
  virtual ~AppWiring() = default;
  virtual void trace(std::string_view /*step*/) {}

  // ---- start-up ----------------------------------------------------------
  virtual void captureDesktopIconBaseline(App&) { trace("captureDesktopIconBaseline"); }
  virtual base::Status startTray(App&) { trace("startTray"); return {}; }
  virtual base::Status startGlobalHotkey(App&) { trace("startGlobalHotkey"); return {}; }
  virtual void startPanelWindowWarmup(App&) { trace("startPanelWindowWarmup"); }
  virtual void startPanelWarmKeeper(App&) { trace("startPanelWarmKeeper"); }
  virtual void startNotificationCenter(App&) { trace("startNotificationCenter"); }
  virtual void startShellLifetimeWatcher(App&) { trace("startShellLifetimeWatcher"); }
  virtual void startSharedGallerySnapshotWatcher(App&) { trace("startSharedGallerySnapshotWatcher"); }
  virtual void startPanelReadyHeartbeat(App&) { trace("startPanelReadyHeartbeat"); }

  // ---- page ready ----------------------------------------------------------
  virtual void showDesktopPanelWindowWhenReady(App& app, std::string_view reason);
  virtual void prepareHiddenPanelWindow(App& app);
  virtual void showPanelWindowFromFreshRequest(App&, std::int64_t /*maxAgeMillis*/) {
    trace("showPanelWindowFromFreshRequest");
  }
  virtual void startPanelAliveHeartbeat(App&) { trace("startPanelAliveHeartbeat"); }
  virtual void hideOrbWindowByPreference(App& app);
  virtual void requestDesktopPanelWindow(App&, std::string_view /*reason*/) { trace("requestDesktopPanelWindow"); }
  virtual void scheduleOrbVisibilityChecks(App& app);
  virtual void startPanelWarmReadinessWatcher(App&) { trace("startPanelWarmReadinessWatcher"); }
  // One tick of the hover monitor (every 120 ms).
  virtual void hoverTick(App& app);
  virtual base::Status launchPanelWindowWithRequest(App&) { trace("launchPanelWindowWithRequest"); return {}; }

  // ---- activation, shutdown ----------------------------------------------
  virtual void onActivation(App&) { trace("onActivation"); }
  virtual void requestPanelQuit(App&) { trace("requestPanelQuit"); }
  // The end of the shell's shutdown: the children it started that still run
  // are asked to end (a panel started a moment ago does not listen yet).
  virtual void endChildProcesses(App&) { trace("endChildProcesses"); }
  // Shell: asks the panel process for the detached panel at the anchor
  // ("show", no presentation); false when nothing was sent.
  virtual bool requestPanelWindow(App&, const platform::Rect& /*anchor*/, std::string_view /*reason*/) {
    trace("requestPanelWindow");
    return false;
  }
  // Asks the panel process to toggle the spotlight (the global hot key).
  virtual bool requestSpotlightPanel(App&, std::string_view /*reason*/, bool /*openSearch*/) {
    trace("requestSpotlightPanel");
    return false;
  }
  virtual void requestPanelHide(App&) { trace("requestPanelHide"); }
  // The orb's hint that the panel is still being prepared.
  virtual void showOrbPanelPreparingHint(App&) { trace("showOrbPanelPreparingHint"); }
  // The orb's screen rectangle used as the anchor of a request.
  virtual platform::Rect currentShellOrbAnchor(App&) { return {}; }
  virtual void writePanelPresenceInactive(App&) { trace("writePanelPresenceInactive"); }
  virtual base::Status stopTray(App&) { trace("stopTray"); return {}; }
  virtual base::Status stopGlobalHotkey(App&) { trace("stopGlobalHotkey"); return {}; }
  // The shell's registration of a new binding (the apply step); an error
  // leaves the old one in force.
  virtual base::Status updateGlobalHotkey(App&, const std::string& /*binding*/) {
    trace("updateGlobalHotkey");
    return {};
  }
  // Starts the settings process with the intent's arguments.
  virtual base::Status launchSettingsWindowWithIntent(App&, const SettingsLaunchIntent& /*intent*/) {
    trace("launchSettingsWindowWithIntent");
    return {};
  }

  // The bound operations the wiring answers (added over the App's own).
  virtual void addBoundHandlers(App&, BoundHandlers&) {}

  // ---- what the state reads ------------------------------------------------
  virtual bool panelReadyForActivation(App&) { return false; }
  virtual bool readPanelPinnedState(App&) { return false; }
  // The active notification with its card layout; nullopt when none.
  virtual std::optional<base::json::Ordered> activeNotification(App& app);
  // The shell's shared gallery snapshot when it is valid.
  virtual std::optional<gallery::Snapshot> readSharedGallerySnapshot(App&, std::string_view /*themeID*/) {
    return std::nullopt;
  }
};

// How the App builds the services of a mode; an empty factory gives none.
struct AppServiceFactories {
  std::function<std::shared_ptr<DesktopItemsPort>(const std::vector<std::string>& customRoots)> desktop;
  std::function<std::shared_ptr<SidebarPort>(const std::string& locale)> sidebar;
  std::function<std::shared_ptr<GalleryPort>(const std::string& themeID)> gallery;
  // The gallery snapshot of a theme id computed from the gallery folder at
  // a moment (Unix ms) and the weather location: the state's fallback when
  // neither the shared record nor a gallery service gave one.
  std::function<gallery::Snapshot(const std::string& themeID, std::int64_t nowUnixMillis,
                                  const gallery::SolarLocation& place)>
      galleryForTheme;
};

}  // namespace vellomar
