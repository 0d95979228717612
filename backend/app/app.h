// The application object: one per process. It owns the services of its
// launch mode, keeps the presentation fields and the preference copies,
// builds the state the pages render, answers the pages' bound calls and
// runs the window shell's lifecycle callbacks.
//
// Locks: `stateMu_` guards the fields of AppStateFields and is never held
// across a window call, a file access, a service call or an emit, nor while
// another lock is taken. The service references have a small lock each
// (ServiceRef); the frame-ready gate, the settings intent hand-out and the
// app-folder files have their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app/app_bound.h"
#include "app/bridge_events.h"
#include "app/app_desktop_icons.h"
#include "app/auto_start_cache.h"
#include "app/app_ports.h"
#include "app/app_tasks.h"
#include "app/app_updates.h"
#include "app/frame_ready.h"
#include "app/notification_store.h"
#include "app/plugin_sandbox_port.h"
#include "app/presentation_port.h"
#include "app/service_base.h"
#include "app/store_installs.h"
#include "app/ui_state.h"
#include "panelproc/presentation_transition.h"
#include "settings/app_folders.h"
#include "settings/settings.h"
#include "settings/settings_intent.h"
#include "settings/settings_watcher.h"
#include "base/clock.h"
#include "base/task.h"
#include "platform/activation_signal.h"
#include "platform/auto_start.h"
#include "platform/file_actions.h"
#include "platform/geometry.h"
#include "platform/shared_state.h"
#include "platform/window_system.h"
#include "sidebar/service_addresses.h"
#include "sidebar/settings.h"
#include "sidebar/weather_fetch.h"
#include "storepkg/packages.h"
#include "systemstats/sampler.h"
#include "windowshell/window_shell.h"

namespace vellomar {

struct AppOptions {
  std::string Mode;
  bool ShowWindowOnStart = false;
  bool KeepDesktopIcons = false;
  SettingsLaunchIntent SettingsIntent;
};

// A service reference that start-up and the wiring replace while other
// tasks read it: every use takes its own copy.
template <typename T>
class ServiceRef {
 public:
  std::shared_ptr<T> get() const {
    std::lock_guard<std::mutex> lock(mu_);
    return ptr_;
  }
  void set(std::shared_ptr<T> p) {
    std::lock_guard<std::mutex> lock(mu_);
    ptr_ = std::move(p);
  }
  std::shared_ptr<T> take() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(ptr_, nullptr);
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<T> ptr_;
};

// The fields under stateMu_.
struct AppStateFields {
  // presentation
  std::string viewMode;
  std::string panelPlacement = "left";
  std::string panelPresentation;
  bool windowVisible = false;
  int currentWidth = 0;
  int currentHeight = 0;
  double uiScale = 1.8;
  int orbWidth = 0, orbHeight = 0, panelWidth = 0, panelHeight = 0, settingsWidth = 0, settingsHeight = 0;
  int panelGap = 6;
  // preference copies
  int uiSizePercent = 180;
  std::string globalHotkey;
  std::string themeMode;
  std::string languageMode;
  std::string panelOpacityMode;
  std::string layoutMode;
  std::string orbStyleID;
  std::string panelTintID;
  bool floatingOrbVisible = true;
  bool autoHideOrbFullscreen = false;
  bool desktopPanelEnabled = false;
  int desktopPanelIdleOpacity = 14;
  std::string desktopPanelMonitorID;
  bool hotkeyOpensSearch = false;
  std::string galleryThemeID;
  sidebar::Settings sidebarSettings;
  std::string locale;
  // desktop panel
  bool desktopPanelIdle = false;
  bool desktopPanelDragActive = false;
  platform::Rect desktopPanelRect;
  // desktop icons
  bool desktopIconsHidden = false;
  bool restoreDesktopIcons = false;
  // orb
  platform::Rect orbRect;
  int orbLeft = 0;
  int orbTop = 0;
  std::string orbTuckedSide;
};

// What the App is built with; empty members take the process defaults.
struct AppDeps {
  std::optional<SettingsContext> settings;  // env, clock and zone of the settings file
  base::Clock* clock = nullptr;
  std::shared_ptr<DesktopIconsController> desktopIcons;
  // Displays and the own window; null: none (displays fail).
  platform::WindowSystem* windows = nullptr;
  std::shared_ptr<AppWiring> wiring;
  AppServiceFactories services;
  platform::SharedStateBlocks* blocks = nullptr;
  // null: GetSystemMonitorSnapshot answers "system monitor unavailable".
  std::shared_ptr<systemstats::Sampler> sampler;
  std::string version;  // empty: "0.0.0-dev"
  // Returns unused memory to the system; default: the process and its
  // children (a failure is a warning).
  std::function<void()> optimizeMemory;
  // The sign-in start entry; null: the XDG autostart entry.
  std::shared_ptr<platform::AutoStart> autoStart;
  // Opening web addresses and revealing folders; null: the Linux ones.
  std::shared_ptr<platform::FileActions> fileActions;
  // The outside services of the place search (the real ones by default).
  sidebar::ServiceEndpoints sidebarEndpoints;
  sidebar::ResolveOptions placeSearch;
  // Whether the system would accept a global hot key now; null: a trial
  // grab on the display.
  std::function<base::Status(const std::string& binding)> hotkeyProbe;
  // Builds the parts of the presentation (required; the program and the
  // tests pass makePresentationParts of backend/presentation).
  PresentationFactory presentation;
  // The release check's and the installer's clients and the hand-over
  // steps (the real ones by default).
  AppUpdateDeps updates;
};

inline constexpr const char* kStageShell = "Desktop Orb Surface";
inline constexpr const char* kStagePanel = "Vellomar Panel";
inline constexpr const char* kStageSettings = "Vellomar Settings";

class App final : public SettingsWatchTarget {
 public:
  App(AppOptions options, AppDeps deps);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppOptions& options() const { return options_; }
  bool isShell() const { return mode_ == Mode::Shell; }
  bool isPanel() const { return mode_ == Mode::Panel; }
  bool isSettings() const { return mode_ == Mode::Settings; }
  base::Clock& clock() { return clock_; }
  const SettingsContext& settingsContext() const { return settings_; }

  // ---- set-up --------------------------------------------------------------
  void SetActivationEvents(std::optional<platform::ActivationNotices> events);
  // The web view where downloaded widgets run; processes without a panel
  // have none.
  void SetPluginSandbox(std::shared_ptr<PluginSandboxPort> sandbox);
  std::shared_ptr<PluginSandboxPort> pluginSandbox() const;
  // The operations the pages call (the bound surface).
  windowshell::BoundOperations bindings();
  // The names of the bound surface that answer "… is not available in this
  // build" (no handler of the App, its parts or its wiring).
  std::vector<std::string> unboundOperationNames();
  // The lifecycle callbacks for the window shell.
  windowshell::Lifecycle lifecycle();

  // ---- lifecycle (window-shell callbacks) -----------------------------------
  void Startup(windowshell::WindowShell& ctx);
  void DomReady(windowshell::WindowShell& ctx);
  bool BeforeClose(windowshell::WindowShell& ctx);
  void Shutdown(windowshell::WindowShell& ctx);
  // Stops and joins every task of the App (also run by Shutdown and the
  // destructor); afterwards no task of the App runs.
  void stopTasks();
  // Stops the settings watcher for good (the shutdown's first step, so that
  // no apply step reaches a stopped hot key or tray).
  void stopSettingsWatcher();

  // ---- state ---------------------------------------------------------------
  UIState currentState();
  void emitState() override;
  // The state, only when it differs from the last one the page was sent:
  // for services that call back after each step (a rescan that found the
  // same items, a refresh that changed nothing).
  void emitStateIfChanged();
  void emitStateAfter(const std::vector<base::Duration>& delays);
  void applyStateToFrontend();
  // Runs a page hook when the context exists and the page is ready.
  void runHook(const std::string& script);
  FrameReadyGate& frameReady() { return frameReady_; }

  template <typename F>
  auto readState(F&& f) const {
    std::shared_lock<std::shared_mutex> lock(stateMu_);
    return f(static_cast<const AppStateFields&>(fields_));
  }
  template <typename F>
  void updateState(F&& f) {
    std::unique_lock<std::shared_mutex> lock(stateMu_);
    f(fields_);
  }

  // ---- bound getters ---------------------------------------------------------
  UIState GetState() { return currentState(); }
  std::string GetLaunchMode() const { return options_.Mode.empty() ? "shell" : options_.Mode; }
  std::string GetAppVersion() const;
  std::string GetSystemLocale();
  systemstats::Snapshot GetSystemMonitorSnapshot();
  std::string String();
  SettingsLaunchIntent ConsumeSettingsIntent();
  void QuitApp();
  void HideWindow();
  void SetDraggingOut(bool on);
  AppFolderStore& appFolders() { return appFolders_; }
  // The update check, its card's actions, the installer download and install.
  AppUpdates& updates() { return *updates_; }

  // ---- atomics read by the other parts ---------------------------------------
  windowshell::WindowShell* context() const { return ctx_.load(); }
  bool frontendReady() const { return frontendReady_.load(); }
  // The context exists and the page is ready.
  bool pageReady() const;
  std::atomic<bool>& trayConnected() { return trayConnected_; }
  std::atomic<bool>& initialTrayStarted() { return initialTrayStarted_; }
  std::atomic<bool>& allowClose() { return allowClose_; }
  // The transition number of the window's shape changes, kept by the
  // presentation's transitions (the one flag and number of the App).
  class TransitionNumber {
   public:
    explicit TransitionNumber(PresentationTransitions& t) : t_(t) {}
    std::uint64_t load() const { return t_.transitionID(); }
    // Raises the number to at least v; it never goes down.
    void store(std::uint64_t v) {
      while (t_.transitionID() < v) t_.raise();
    }

   private:
    PresentationTransitions& t_;
  };
  TransitionNumber transitionID();
  AppTasks& tasks() { return tasks_; }
  AppWiring& wiring() { return *wiring_; }
  ServiceRef<DesktopItemsPort>& desktopService() { return desktopService_; }
  ServiceRef<SidebarPort>& sidebarService() { return sidebarService_; }
  ServiceRef<GalleryPort>& galleryService() { return galleryService_; }
  DesktopIconsController& desktopIcons() { return *desktopIcons_; }
  // The displays and the own window; null when the App was built without.
  platform::WindowSystem* windows() const { return windows_; }
  platform::SharedStateBlocks& blocks() { return blocks_; }
  platform::FileActions& fileActions() { return *fileActions_; }
  platform::AutoStart& autoStartEntry() { return *autoStartEntry_; }
  AutoStartCache& autoStart() { return autoStart_; }
  const sidebar::ServiceEndpoints& sidebarEndpoints() const { return sidebarEndpoints_; }
  const sidebar::ResolveOptions& placeSearchOptions() const { return placeSearch_; }
  base::Status probeGlobalHotkey(const std::string& binding) const { return hotkeyProbe_(binding); }

  // ---- the parts of the presentation (built with the App, never null) ---------
  // The App's own calls into them.
  PresentationPort& presentationPort() { return *parts_; }
  Presentation& presentation() { return parts_->presentation(); }
  HoverTracker& hover() { return parts_->hover(); }
  OrbWindow& orb() { return parts_->orb(); }
  DesktopPanelWindow& desktopPanel() { return parts_->desktopPanel(); }

  // ---- services and watchers (start-once) ------------------------------------
  void startActivationWatcher();
  // Settings process: marks the shared launch intent pending and tells the
  // page ("vellomar:settings-intent") to ask for it.
  void emitSettingsIntentAvailable();
  void startSettingsWatcher();
  void startHoverMonitor();
  void startMemoryReclaimer();
  void scheduleHiddenPanelMemoryReclaim();
  void optimizeMemory(const char* reason);
  // The desktop-items service: built, started, stopped and rebuilt by
  // start-up, the desktop panel's switch and the hot-key search, one at a
  // time (desktopServiceLifecycleMu_).
  // Starts it once: a start error clears the once-flag, so a later call
  // tries again.
  void startDesktopService();
  // Stops the desktop-items service and drops it (also when its stop
  // fails), so that the next ensureDesktopService builds a fresh one.
  void stopDesktopService();
  // Builds one when there is none; whether one exists.
  bool ensureDesktopService(const std::vector<std::string>& customRoots);
  // The hot-key search's list: built from the settings file's folders,
  // rescanned once when not yet started, then started.
  void prepareDesktopSearchService();
  // The desktop-items service's callback (on its task, with its rescan lock
  // held: it only logs and emits).
  void onDesktopSnapshot();
  void startSidebarService();
  void startGalleryService();
  void createGalleryService(const std::string& themeID);
  // The gallery's callback: the shell publishes the snapshot; emits.
  void onGallerySnapshot();
  // Shell: writes the gallery snapshot into the shared record.
  void publishGallerySnapshot();
  // Shell start-up: the desktop icons' visibility before the program
  // touches them ("desktop icon baseline unavailable" when unreadable).
  void captureDesktopIconBaseline();
  // Reads the visibility into the state; outside the shell the icons are
  // then not ours to restore. Nullopt when it cannot be read.
  std::optional<bool> readDesktopIconsHiddenFromOS();

  // ---- SettingsWatchTarget ----------------------------------------------------
  LiveSettings liveSettings() override;
  sidebar::Settings liveSidebarSettings() override;
  std::optional<std::vector<std::string>> desktopCustomRoots() override;
  void applyUISizePercent(int percent, bool relayout) override;
  base::Status applyGlobalHotkey(const std::string& binding) override;
  void applyThemeMode(const std::string& mode) override;
  void applyLanguageMode(const std::string& language, const sidebar::Settings& sidebarBlock) override;
  void applyPanelOpacityMode(const std::string& mode) override;
  void applyLayoutMode(const std::string& mode) override;
  void applyOrbStyleID(const std::string& id) override;
  void applyPanelTintID(const std::string& id) override;
  void applyFloatingOrbVisible(bool visible, bool forced) override;
  void applyAutoHideOrbFullscreen(bool on) override;
  void applyDesktopPanelEnabled(bool on) override;
  void applyDesktopPanelIdleOpacity(int percent) override;
  void applyDesktopPanelMonitorID(const std::string& id) override;
  void applyGalleryTheme(const std::string& id) override;
  void ensureDesktopIconsHidden() override;
  void markDesktopIconsForRestore() override;
  base::Status showDesktopIcons() override;
  void clearDesktopIconsState() override;
  base::Status SetCustomRoots(const std::vector<std::string>& roots) override;
  void applySidebarSettings(bool refresh, const sidebar::Settings& sidebarBlock) override;

  // Shows the settings view; the plain form until the presentation lands.
  void showSettingsWindow();
  // The orb's show; waits up to 400 ms for the page's frame before the
  // transition flag is given back.
  void showOrbWindow();

  // ---- the active notification (kept by the orb) ------------------------------
  void setActiveNotification(const AppNotification& n);
  void clearActiveNotification(const std::string& id);
  void clearActiveNotificationBySource(const std::string& source);
  std::optional<AppNotification> activeNotificationSnapshot();

  // ---- gallery themes and store packages (app_content.cpp) ---------------------
  // A bound operation's state, built after it ran, beside its outcome.
  struct StateOutcome {
    UIState state;
    base::Status status;
  };
  // Closing `cancel` (the bound call's stop signal) aborts the download.
  StateOutcome InstallGalleryTheme(const std::string& themeID, const std::string& url,
                                   const base::StopSignal* cancel = nullptr);
  StateOutcome DeleteGalleryTheme(const std::string& themeID);
  storepkg::InstallOutcome InstallStorePackage(const std::string& id, const std::string& type,
                                               const std::string& url, const base::StopSignal* cancel = nullptr);
  base::Result<std::vector<storepkg::LocalInstall>> ListStorePackages(const std::string& type);
  base::Result<std::string> ReadStorePackageFile(const std::string& type, const std::string& id,
                                                 const std::string& path);
  base::Status DeleteStorePackage(const std::string& type, const std::string& id);
  base::Status resetGalleryTheme();
  // Makes the gallery service from the settings file when there is none.
  void ensureGalleryService();
  // The weather place's zone and coordinates as the gallery's solar
  // location; the shell then re-applies the wallpaper.
  void syncGallerySolarLocation(const sidebar::Settings& settings);
  void applyGalleryWallpaperIfShell();
  // Resolves a weather place without coordinates in the background (never
  // saved to the settings file).
  void ensureGallerySolarLocationAsync();
  // Lists the three type folders after the delay and emits; a request while
  // one runs is dropped.
  void startStorePackageCacheRefresh(base::Duration delay = std::chrono::milliseconds(1500));
  void refreshStorePackageCache();
  void updateCachedStorePackageInstalls(std::string_view type, std::vector<storepkg::LocalInstall> list);
  StoreInstalls cachedStorePackageInstalls() const;
  // A page event with a JSON payload, once the page is ready.
  void emitEvent(const BridgeEvent& event, const base::json::Ordered& payload);
  static void addContentBoundHandlers(App& app, BoundHandlers& handlers);

 private:
  // Every handler of the App, its parts and its wiring, by name.
  BoundHandlers boundHandlers();
  enum class Mode { Shell, Panel, Settings };
  friend std::unique_ptr<App> NewApp(int, int, int, int, int, int, AppOptions, AppDeps);

  void startup(windowshell::WindowShell& ctx);
  void domReady(windowshell::WindowShell& ctx);
  bool beforeClose(windowshell::WindowShell& ctx);
  void shutdown(windowshell::WindowShell& ctx);
  void startDeferredShellServices();
  void startDeferredSettingsServices();
  void applyWindowIcon();
  void activationLoop(base::StopSignal& stop);
  bool spawn(std::function<void(base::StopSignal&)> body) { return tasks_.spawn(std::move(body)); }
  void logError(const std::string& message);

  // fixed at construction
  AppOptions options_;
  Mode mode_ = Mode::Shell;
  SettingsContext settings_;
  base::Clock& clock_;
  std::shared_ptr<AppWiring> wiring_;
  AppServiceFactories factories_;
  std::shared_ptr<DesktopIconsController> desktopIcons_;
  platform::WindowSystem* windows_ = nullptr;
  platform::SharedStateBlocks& blocks_;
  std::shared_ptr<systemstats::Sampler> systemStats_;
  std::string version_;
  std::function<void()> trimHeap_;
  std::shared_ptr<platform::FileActions> fileActions_;
  std::shared_ptr<platform::AutoStart> autoStartEntry_;
  AutoStartCache autoStart_;
  sidebar::ServiceEndpoints sidebarEndpoints_;
  sidebar::ResolveOptions placeSearch_;
  std::function<base::Status(const std::string&)> hotkeyProbe_;
  int baseOrbWidth_ = 35, baseOrbHeight_ = 35, basePanelWidth_ = 732, basePanelHeight_ = 423,
      baseSettingsWidth_ = 860, baseSettingsHeight_ = 720, basePanelGap_ = 6;

  // set once during start-up
  std::atomic<windowshell::WindowShell*> ctx_{nullptr};
  std::mutex activationMu_;
  std::optional<platform::ActivationNotices> activationEvents_;
  mutable std::mutex pluginSandboxMu_;
  std::shared_ptr<PluginSandboxPort> pluginSandbox_;

  // services
  ServiceRef<DesktopItemsPort> desktopService_;
  ServiceRef<GalleryPort> galleryService_;
  ServiceRef<SidebarPort> sidebarService_;

  // Encodes the state and hands it to the page, as an event or through the
  // apply hook; with onlyIfChanged, not when the page has it already.
  void sendState(bool onlyIfChanged, bool throughHook);
  // the last state sent to the page (its encoded text), for emitStateIfChanged
  std::mutex sentStateMu_;
  std::string sentState_;
  std::optional<std::uint64_t> pageItemsRevision_;  // the item list the page was sent

  // atomics
  std::atomic<bool> frontendReady_{false};
  std::atomic<bool> shuttingDown_{false};  // set first thing at shutdown: no state is sent after it
  std::atomic<bool> hoverMonitorStarted_{false};
  std::atomic<bool> activationStarted_{false};
  std::atomic<bool> desktopServiceStarted_{false};
  std::atomic<const void*> trimmedAfterList_{nullptr};  // the whole item list the heap was last trimmed after
  std::atomic<bool> storeInstallsRefreshing_{false};
  std::atomic<bool> memoryReclaimStarted_{false};
  std::atomic<bool> sidebarStarted_{false};
  std::atomic<bool> galleryStarted_{false};
  std::recursive_mutex desktopServiceLifecycleMu_;
  std::atomic<bool> trayConnected_{false};
  std::atomic<bool> initialTrayStarted_{false};
  std::atomic<bool> allowClose_{false};

  // stateMu_
  mutable std::shared_mutex stateMu_;
  AppStateFields fields_;

  FrameReadyGate frameReady_;
  SettingsIntentHandout intentHandout_;
  AppFolderStore appFolders_;
  std::unique_ptr<AppUpdates> updates_;
  std::unique_ptr<SettingsWatcher> settingsWatcher_;
  // The ticker tasks ended by their stop signals (hoverMonitorStop,
  // memoryReclaimStop); the activation task.
  std::mutex tickersMu_;
  bool tickersStopped_ = false;
  base::Task hoverMonitor_;
  base::Task memoryReclaimer_;
  base::Task galleryPublisher_;  // the shell's shared gallery record
  base::Task activationTask_;
  AppTasks tasks_;
  StoreInstallCache storeInstalls_;
  ServiceBase serviceBase_;

  // Last, so that they go first (after stopTasks) when the App is destroyed.
  std::unique_ptr<PresentationPort> parts_;
};

// Builds the application object from the settings file; never fails.
std::unique_ptr<App> NewApp(int orbWidth, int orbHeight, int panelWidth, int panelHeight, int settingsWidth,
                            int settingsHeight, AppOptions options, AppDeps deps = {});

// The product rounded half away from zero, never below 0.
int scaleDimension(int value, double scale);

}  // namespace vellomar
