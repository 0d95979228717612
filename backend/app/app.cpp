/*
 * Builds the application object of one process and produces the state its page renders. NewApp
 * constructs the App, then fills the presentation fields and preference copies from the settings
 * file. After that, currentState copies those fields under the read lock and completes the copy
 * from services, shared records and the operating system with the lock released. sendState encodes
 * the result and hands it to the window shell, remembering the last text and item list revision so
 * that unchanged or already delivered data can be left out. Window, notification and quit requests
 * are forwarded to the presentation parts, which the constructor creates last.
 */
#include "app/app.h"

#include <cmath>

#include "app/bridge_hooks.h"
#include "app/logged_shared_state.h"
#include "settings/settings_normalize.h"
#include "base/log.h"
#include "base/text.h"
#include "desktop/service.h"
#include "locale/locale.h"
#include "platform/file_actions_linux.h"
#include "platform/hotkey_manager.h"
#include "platform/process_memory.h"

namespace vellomar {

namespace {

// An empty or unknown mode counts as the shell, matching the constructor, which leaves mode_ at
// Shell for the same values.
std::string stageFor(const std::string& mode) {
  if (mode == "settings") return kStageSettings;
  if (mode == "panel") return kStagePanel;
  return kStageShell;
}

}  // namespace

// With a scale of 1.8, 35 gives 63, 732 gives 1317.6 and so 1318, and 423 gives 761.4 and so 761.
// The product has to fit an int, because the cast does not check it.
int scaleDimension(int value, double scale) {
  const double product = std::round(static_cast<double>(value) * scale);
  return product < 0 ? 0 : static_cast<int>(product);
}

namespace {

// The own heap and the program's child processes.
void trimProcessMemory() {
  if (auto trimmed = platform::OptimizeProcessMemory(); !trimmed.ok()) {
    base::log::warn("failed to optimize process memory: " + trimmed.error().text());
  }
}

std::shared_ptr<platform::FileActions> linuxFileActions(const base::EnvLookup& env) {
  platform::LinuxFileActionsOptions options;
  options.env = env;
  return std::make_shared<platform::LinuxFileActions>(std::move(options));
}

base::Status probeHotkeyOnDisplay(const std::string& binding) { return platform::CanRegisterGlobalHotkey(binding); }

}  // namespace

// Members are initialised in the order app.h declares them, so options_ and settings_ are ready
// before the members built from them. The intent hand-out reads options_ and not the parameter,
// which has been moved from by then. A clock, blocks or window system passed in deps is kept by
// reference or pointer and must outlive the App.
App::App(AppOptions options, AppDeps deps)
    : options_(std::move(options)),
      settings_(deps.settings ? *deps.settings : SettingsContext::forProcess()),
      clock_(deps.clock != nullptr ? *deps.clock : base::systemClock()),
      wiring_(deps.wiring ? deps.wiring : std::make_shared<AppWiring>()),
      factories_(std::move(deps.services)),
      desktopIcons_(deps.desktopIcons ? deps.desktopIcons
                                      : std::shared_ptr<DesktopIconsController>(NewDesktopIconsController(settings_.env))),
      windows_(deps.windows),
      blocks_(deps.blocks != nullptr ? *deps.blocks : loggedProcessSharedStateBlocks()),
      systemStats_(std::move(deps.sampler)),
      version_(std::move(deps.version)),
      trimHeap_(deps.optimizeMemory ? std::move(deps.optimizeMemory) : std::function<void()>(trimProcessMemory)),
      fileActions_(deps.fileActions ? std::move(deps.fileActions) : linuxFileActions(settings_.env)),
      autoStartEntry_(deps.autoStart ? std::move(deps.autoStart)
                                     : std::make_shared<platform::XdgAutoStart>(settings_.env)),
      autoStart_(clock_, [this] { return autoStartEntry_->IsAutoStartEnabled(kAutoStartName); }),
      sidebarEndpoints_(std::move(deps.sidebarEndpoints)),
      placeSearch_(std::move(deps.placeSearch)),
      hotkeyProbe_(deps.hotkeyProbe ? std::move(deps.hotkeyProbe) : probeHotkeyOnDisplay),
      frameReady_(clock_),
      intentHandout_(options_.Mode == "settings", options_.SettingsIntent, blocks_, clock_),
      appFolders_(settings_.env) {
  // mode_ still has its Shell default and parts_ is still null here, so the AppUpdates constructor
  // must not depend on either.
  updates_ = std::make_unique<AppUpdates>(*this, std::move(deps.updates));
  if (options_.Mode == "panel") {
    mode_ = Mode::Panel;
  } else if (options_.Mode == "settings") {
    mode_ = Mode::Settings;
  }
  // Comes last so that the factory receives an App whose mode and updates_ are set. The forwarding
  // methods dereference parts_ without a check, so the factory must not return null.
  parts_ = deps.presentation(*this);
}

// Tasks capture this, so they have to end before the first member is destroyed.
App::~App() { stopTasks(); }

// Writes the App's private fields directly, as a friend, and without stateMu_. That relies on no
// task reading them before the App is filled in.
std::unique_ptr<App> NewApp(int orbWidth, int orbHeight, int panelWidth, int panelHeight, int settingsWidth,
                            int settingsHeight, AppOptions options, AppDeps deps) {
  auto app = std::make_unique<App>(std::move(options), std::move(deps));
  App& a = *app;
  const AppSettings file = loadAppSettings(a.settings_);
  const std::string locale = resolveLanguageLocale(file.Language, a.settings_.env);
  int percent = file.UISizePercent;
  // Zero or a negative percent means the default, while other values are limited to 50 to 300. So
  // 0 becomes 180 and a scale of 1.8, 20 becomes 50 and a scale of 0.5, and 500 becomes 300 and a
  // scale of 3.0.
  if (percent <= 0) percent = 180;
  percent = std::clamp(percent, 50, 300);
  const double scale = static_cast<double>(percent) / 100.0;

  // Only the panel gets its desktop and gallery services this early. In the other modes, or with
  // an empty factory, the references stay null, and currentState checks for that.
  if (a.isPanel()) {
    if (a.factories_.desktop) a.desktopService_.set(a.factories_.desktop(file.CustomPaths));
    if (a.factories_.gallery) a.galleryService_.set(a.factories_.gallery(base::trim(file.GalleryThemeID)));
  }

  a.baseOrbWidth_ = orbWidth;
  a.baseOrbHeight_ = orbHeight;
  a.basePanelWidth_ = panelWidth;
  a.basePanelHeight_ = panelHeight;
  a.baseSettingsWidth_ = settingsWidth;
  a.baseSettingsHeight_ = settingsHeight;
  a.basePanelGap_ = 6;

  AppStateFields& f = a.fields_;
  // The first size depends on the mode: panel and orb sizes are scaled and kept at 1 pixel or
  // more, while settings sizes are taken as given. At 180 percent a 732 by 423 panel starts at
  // 1318 by 761, and an 860 by 720 settings window stays 860 by 720. A shell told to show its
  // window on start opens in the settings view.
  if (a.isPanel()) {
    f.viewMode = "panel";
    f.currentWidth = std::max(1, scaleDimension(panelWidth, scale));
    f.currentHeight = std::max(1, scaleDimension(panelHeight, scale));
  } else if (a.isSettings() || a.options_.ShowWindowOnStart) {
    f.viewMode = "settings";
    f.currentWidth = settingsWidth;
    f.currentHeight = settingsHeight;
  } else {
    f.viewMode = "orb";
    f.currentWidth = std::max(1, scaleDimension(orbWidth, scale));
    f.currentHeight = std::max(1, scaleDimension(orbHeight, scale));
  }
  // Unscaled until the presentation scales them per monitor.
  f.orbWidth = orbWidth;
  f.orbHeight = orbHeight;
  f.panelWidth = panelWidth;
  f.panelHeight = panelHeight;
  f.settingsWidth = settingsWidth;
  f.settingsHeight = settingsHeight;
  f.panelGap = 6;
  f.panelPlacement = "left";
  f.orbLeft = 0;
  f.orbTop = 0;
  f.uiScale = scale;
  f.uiSizePercent = file.UISizePercent;
  f.globalHotkey = file.GlobalHotkey;
  f.themeMode = file.ThemeMode;
  f.languageMode = file.Language;
  f.panelOpacityMode = file.PanelOpacity;
  f.layoutMode = file.LayoutMode;
  f.orbStyleID = base::trim(file.OrbStyleID);
  f.panelTintID = base::trim(file.PanelTintID);
  // A blank tint in the file is replaced here; a blank orb style above stays empty.
  if (f.panelTintID.empty()) f.panelTintID = kDefaultPanelTintID;
  f.floatingOrbVisible = file.FloatingOrb;
  f.autoHideOrbFullscreen = file.AutoHideOrbFullscreen;
  f.desktopPanelEnabled = file.DesktopPanelEnabled;
  f.hotkeyOpensSearch = file.HotkeyOpensSearch;
  // Limits the opacity to a percentage, so -5 becomes 0 and 130 becomes 100.
  f.desktopPanelIdleOpacity = std::clamp(file.DesktopPanelIdleOpacity, 0, 100);
  f.desktopPanelMonitorID = base::trim(file.DesktopPanelMonitorID);
  f.galleryThemeID = file.GalleryThemeID;
  f.sidebarSettings = file.Sidebar;
  f.locale = locale;
  if (file.OrbPosition) {
    // The file stores only a corner, so the rectangle is made one unit wide and high: a position
    // of 200, 150 gives 200, 150, 201, 151. Without a saved position the rectangle keeps its
    // default.
    f.orbRect = platform::Rect{file.OrbPosition->Left, file.OrbPosition->Top, file.OrbPosition->Left + 1,
                               file.OrbPosition->Top + 1};
  }
  a.serviceBase_ = serviceBase(a.settings_.env);
  // Runs after the panel's gallery service and the state fields have been set.
  a.syncGallerySolarLocation(file.Sidebar);
  return app;
}

void App::SetActivationEvents(std::optional<platform::ActivationNotices> events) {
  std::lock_guard<std::mutex> lock(activationMu_);
  activationEvents_ = std::move(events);
}

// Falls back to the process log while no window shell context is set.
void App::logError(const std::string& message) {
  if (windowshell::WindowShell* ctx = context()) {
    ctx->logError(message);
  } else {
    base::log::error(message);
  }
}

// ---- getters ----------------------------------------------------------------

std::string App::GetAppVersion() const {
  // A version made only of white space counts as empty too.
  std::string v = base::trim(version_);
  return v.empty() ? "0.0.0-dev" : v;
}

std::string App::GetSystemLocale() {
  // Copies the locale out under the read lock, so that the detection on the next line runs without
  // it.
  std::string loc = readState([](const AppStateFields& f) { return f.locale; });
  return loc.empty() ? locale::Detect(settings_.env) : loc;
}

systemstats::Snapshot App::GetSystemMonitorSnapshot() {
  if (!systemStats_) {
    systemstats::Snapshot s;
    s.error = "system monitor unavailable";
    return s;
  }
  return systemStats_->Snapshot();
}

std::string App::String() {
  // Builds the complete state for three values, so a call costs as much as a page update, service
  // snapshots and display listing included.
  const UIState s = currentState();
  return "Vellomar(" + s.stage + ", hidden=" + (s.desktopIconsHidden ? "true" : "false") +
         ", tray=" + (s.trayConnected ? "true" : "false") + ")";
}

SettingsLaunchIntent App::ConsumeSettingsIntent() { return intentHandout_.ConsumeSettingsIntent(); }

// Like the other forwarders, this needs parts_, which is null until the presentation factory has
// returned.
void App::QuitApp() { parts_->QuitApp(); }

void App::HideWindow() { parts_->HideWindow(); }

void App::SetDraggingOut(bool on) { parts_->SetDraggingOut(on); }

// The returned object refers to the transitions inside parts_ and must not outlive the App.
App::TransitionNumber App::transitionID() { return TransitionNumber(parts_->transitions()); }

// ---- state ------------------------------------------------------------------

UIState App::currentState() {
  // 1. One pass under the read lock.
  AppStateFields f = readState([](const AppStateFields& fields) { return fields; });
  // Each reference is copied once, so a service replaced or dropped meanwhile stays alive and the
  // same one is used throughout this pass. The state lock has already been released.
  std::shared_ptr<SidebarPort> sidebarRef = sidebarService_.get();
  std::shared_ptr<DesktopItemsPort> desktopRef = desktopService_.get();
  std::shared_ptr<GalleryPort> galleryRef = galleryService_.get();

  UIState s;
  s.stage = stageFor(options_.Mode);
  s.version = GetAppVersion();
  s.appMode = GetLaunchMode();
  s.viewMode = f.viewMode;
  s.panelPlacement = f.panelPlacement;
  s.panelPresentation = f.panelPresentation;
  s.panelFrameWidth = f.panelWidth;
  s.panelFrameHeight = f.panelHeight;
  s.windowVisible = f.windowVisible;
  s.locale = f.locale;
  // The popup size is the window's current size, whereas the panel frame above is the panel's own
  // size, whichever view is showing.
  s.popupWidth = f.currentWidth;
  s.popupHeight = f.currentHeight;
  s.orbWidth = f.orbWidth;
  s.orbHeight = f.orbHeight;
  s.orbLeft = f.orbLeft;
  s.orbTop = f.orbTop;
  s.orbTuckedSide = f.orbTuckedSide;
  s.floatingOrbVisible = f.floatingOrbVisible;
  s.autoHideOrbFullscreen = f.autoHideOrbFullscreen;
  s.desktopPanelEnabled = f.desktopPanelEnabled;
  s.desktopPanelIdle = f.desktopPanelIdle;
  s.desktopPanelIdleOpacity = f.desktopPanelIdleOpacity;
  s.uiSizePercent = f.uiSizePercent;
  s.globalHotkey = f.globalHotkey;
  s.globalHotkeyFocusOnly = !platform::globalHotkeyReachesSession(settings_.env);
  s.themeMode = f.themeMode;
  s.languageMode = f.languageMode;
  s.panelOpacityMode = f.panelOpacityMode;
  s.layoutMode = f.layoutMode;
  s.hotkeyOpensSearch = f.hotkeyOpensSearch;
  s.orbStyleId = f.orbStyleID;
  s.panelTintId = f.panelTintID;
  s.sidebarSettings = f.sidebarSettings;
  s.desktopIconsHidden = f.desktopIconsHidden;

  // 2. The notification.
  s.notification = wiring_->activeNotification(*this);

  // 3. The settings process reads the icons from the system.
  if (isSettings()) {
    // When the system cannot be read, the value copied from the fields stays.
    if (auto hidden = desktopIcons_->hidden(); hidden.ok()) s.desktopIconsHidden = hidden.value();
  }

  // 4. Preliminary status key.
  std::string preliminary;
  if (isShell()) {
    // The first start of the tray is tested before the connection, so a tray that has not been
    // tried yet is reported as starting and not as disconnected.
    if (!initialTrayStarted_.load()) {
      preliminary = "status.trayStarting";
    } else if (!trayConnected_.load()) {
      preliminary = "status.trayDisconnected";
    } else {
      preliminary = "status.shellReady";
    }
  } else if (isPanel()) {
    preliminary = "status.panelExpanded";
  } else {
    preliminary = "status.settingsStandalone";
  }

  // 5. The desktop snapshot.
  if (desktopRef) {
    s.desktop = desktopRef->Snapshot();
  } else if (isSettings()) {
    // Without a service, the settings process reads the custom folders from the settings file anew
    // for each state.
    s.desktop = desktop::DefaultSnapshot(loadAppSettings(settings_).CustomPaths, settings_.env);
  } else {
    // No value means that there is no list yet, which differs from a list that was scanned and is
    // empty.
    s.desktop.Items = std::nullopt;
  }

  // 6. Sidebar and store installs.
  if (sidebarRef) s.sidebar = sidebarRef->Snapshot();
  StoreInstalls installs = cachedStorePackageInstalls();
  s.pluginInstalls = std::move(installs.plugins);
  s.orbStyleInstalls = std::move(installs.orbStyles);
  s.panelTintInstalls = std::move(installs.panelTints);

  // 7. The gallery.
  if (!isShell()) {
    // The gallery is looked up in three steps, each used only while ThemeID is still empty: the
    // shared record, this process's own service, then a snapshot made from the theme ID. The shell
    // skips the first, as it is the process that publishes the record.
    if (auto shared = wiring_->readSharedGallerySnapshot(*this, f.galleryThemeID)) s.gallery = *shared;
  }
  if (s.gallery.ThemeID.empty() && galleryRef) s.gallery = galleryRef->Snapshot();
  // The installs come from the local service even when the snapshot came from the shared record.
  if (galleryRef && !isSettings()) s.galleryInstalls = galleryRef->ListLocalInstalls();
  if (s.gallery.ThemeID.empty() && !f.galleryThemeID.empty() && factories_.galleryForTheme) {
    const sidebar::WeatherLocation& place = f.sidebarSettings.WeatherLocation;
    s.gallery = factories_.galleryForTheme(f.galleryThemeID, clock_.unixMillis(),
                                           gallery::SolarLocation{place.Latitude, place.Longitude, place.Timezone});
  }

  // 8. Auto start.
  if (isSettings()) {
    // The settings window shows what the system says each time.
    const std::optional<bool> on = autoStart_.readAutoStartFromOS();
    // The optional tells a system that answers "off" from one that could not be read; only the
    // latter falls back to the cached flag.
    s.autoStartEnabled = on ? *on : autoStart_.autoStartFlag();
  } else {
    s.autoStartEnabled = autoStart_.autoStartFlag();
  }

  // 9. Displays.
  if (windows_ != nullptr) {
    // A failed listing leaves the monitor list empty. The monitor ID below is worked out from this
    // list, so the listing has to come first.
    if (auto displays = windows_->ListDisplays(); displays.ok()) s.desktopPanelMonitors = displays.value();
  }
  s.desktopPanelMonitorId = desktopPanelMonitorIdFor(f.desktopPanelMonitorID, s.desktopPanelMonitors);

  // 10. Status.
  StatusFields status = statusFor(s.desktop, f.viewMode, isSettings(), preliminary);
  s.statusLine = std::move(status.statusLine);
  s.statusKey = std::move(status.statusKey);
  s.statusItemCount = status.statusItemCount;
  // With the desktop panel off the shell's window only shows the orb (the
  // panel and the spotlight are the panel process's): its page learns that
  // the desktop was scanned, not a crowded desktop's list to hold. With it
  // on, the window shows the hot-key search, which searches this list (a
  // page is still sent a list only once, see sendState).
  if (isShell() && !f.desktopPanelEnabled && s.desktop.Items && !s.desktop.Items->empty()) {
    // Has to stay after statusFor, which works from the full snapshot; emptied earlier, the list
    // would change the status.
    s.desktop.Items = desktop::ItemList(std::vector<desktop::Item>{});
  }

  // 11. The rest.
  s.transitionID = parts_->transitions().transitionID();
  s.trayConnected = trayConnected_.load();
  s.windowReady = frontendReady_.load();
  s.panelReady = wiring_->panelReadyForActivation(*this);
  s.panelPinned = wiring_->readPanelPinnedState(*this);
  return s;
}

namespace {

void traceStateSent(const std::string& state, std::chrono::steady_clock::time_point started) {
  // Returns before any text is built when debug messages are not logged.
  if (base::log::level() > base::log::Level::Debug) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  base::log::debug("state sent: " + std::to_string(state.size()) + " bytes, made in " + std::to_string(ms.count()) +
                   " ms");
}

}  // namespace

// Works in two phases: the state is built and encoded without sentStateMu_, then compared,
// recorded and delivered while holding it. Delivery under the lock keeps the order of sends equal
// to the order of the records. The lock is not recursive, so neither evaluate nor emit may call
// back into sendState on the same thread.
void App::sendState(bool onlyIfChanged, bool throughHook) {
  windowshell::WindowShell* ctx = context();
  if (ctx == nullptr || !frontendReady_.load() || shuttingDown_.load()) return;
  const auto started = std::chrono::steady_clock::now();
  // The settings page is always sent the whole state; the shell's and the
  // panel's pages keep the item list they were sent.
  std::optional<std::uint64_t> pageHas;
  if (!isSettings()) {
    std::lock_guard<std::mutex> lock(sentStateMu_);
    // What the page held when this send began. Another send may change it during the encoding, so
    // it is compared again under the lock below.
    pageHas = pageItemsRevision_;
  }
  // Read outside the lock: reading the state may wait for the main loop,
  // which may be sending a state itself.
  const UIState current = currentState();
  // A crowded list is not written for a page that is going away.
  EncodedUIState state = encodeUIStateForPage(current, pageHas, &shuttingDown_);
  if (state.abandoned) return;
  // Compared in the form a later send takes, the list left out.
  std::string asKept = state.itemsRevision != 0 && pageHas != state.itemsRevision
                           ? encodeUIStateForPage(current, state.itemsRevision).text
                           : state.text;
  // If the page has no list and the state carries revision 7, the full text goes out and 7 is
  // recorded; the next send finds 7 on both sides and omits the list. Revision 0 is never recorded
  // or treated as a list the page already has.
  bool listLeftOut = state.itemsRevision != 0 && pageHas == state.itemsRevision;
  std::lock_guard<std::mutex> lock(sentStateMu_);
  if (onlyIfChanged && asKept == sentState_) return;
  // A state without the list is only for the page that has it: a page
  // loaded meanwhile is sent everything by its own first send. A state
  // with its list always goes; when another send gave the page this very
  // list meanwhile (two sends at the end of a scan), it goes without it.
  if (listLeftOut && pageItemsRevision_ != pageHas) return;
  // For example, two sends both start with no list on the page and both encode revision 7. The
  // first records 7, and the second then finds it here and switches to the short text.
  if (!listLeftOut && state.itemsRevision != 0 && pageItemsRevision_ == state.itemsRevision) {
    state.text = asKept;
    listLeftOut = true;
  }
  // Nor is a crowded state written out for a page that is going away.
  if (shuttingDown_.load()) return;
  // Recorded only after the last early return, so a state that was dropped is not mistaken for one
  // the page has. The move must also follow the copy of asKept made above.
  sentState_ = std::move(asKept);
  if (!listLeftOut && state.itemsRevision != 0) pageItemsRevision_ = state.itemsRevision;
  // Has to come before the delivery, which moves the text away. The time covers building, encoding
  // and waiting for the lock.
  traceStateSent(state.text, started);
  if (throughHook) {
    ctx->evaluate(hookScript(kApplyStateHook, {hookEncoded(std::move(state.text))}));
  } else {
    ctx->emit(std::string(bridge_events::kState.name), std::move(state.text));
  }
}

void App::emitState() { sendState(false, false); }

void App::emitStateIfChanged() { sendState(true, false); }

void App::emitStateAfter(const std::vector<base::Duration>& delays) {
  for (base::Duration d : delays) {
    // Each delay has its own task and counts from the call, so delays of 100 and 500 ms send at
    // about 100 and 500 ms, not 100 and 600. The delay is captured by value because the caller's
    // vector may be gone by then.
    spawn([this, d](base::StopSignal& stop) {
      if (clock_.sleepFor(d, stop)) emitState();
    });
  }
}

void App::applyStateToFrontend() { sendState(false, true); }

void App::runHook(const std::string& script) {
  windowshell::WindowShell* ctx = context();
  // A script that arrives before the page is ready is dropped, not queued.
  if (ctx == nullptr || !frontendReady_.load()) return;
  ctx->evaluate(script);
}

// ---- shapes ------------------------------------------------------------------

void App::showSettingsWindow() { parts_->showSettingsWindow(); }

void App::showOrbWindow() { parts_->showOrbWindow(); }

// ---- the active notification ----------------------------------------------------

void App::setActiveNotification(const AppNotification& n) { parts_->setActiveNotification(n); }
void App::clearActiveNotification(const std::string& id) { parts_->clearActiveNotification(id); }
void App::clearActiveNotificationBySource(const std::string& source) { parts_->clearActiveNotificationBySource(source); }
std::optional<AppNotification> App::activeNotificationSnapshot() { return parts_->activeNotificationSnapshot(); }

}  // namespace vellomar
