// The App's services and watchers: start-once starts, the settings
// watcher's reads and desktop-icon steps, the activation watcher and memory
// trimming.
#include "app/app.h"

#include "base/log.h"
#include "base/text.h"

namespace vellomar {

namespace {
constexpr base::Duration kHoverPeriod = std::chrono::milliseconds(120);
constexpr base::Duration kMemoryReclaimPeriod = std::chrono::seconds(60);
constexpr base::Duration kHiddenPanelReclaimDelay = std::chrono::seconds(30);
}  // namespace

void App::startSettingsWatcher() {
  {
    std::lock_guard<std::mutex> lock(tickersMu_);
    if (tickersStopped_) return;
    if (!settingsWatcher_) {
      SettingsWatchOptions watch;
      watch.shell = isShell();
      watch.keepDesktopIcons = options_.KeepDesktopIcons;
      watch.pathRules = settings_.pathRules;
      settingsWatcher_ = std::make_unique<SettingsWatcher>(settings_, *this, watch);
    }
  }
  settingsWatcher_->startSettingsWatcher();
}

void App::startHoverMonitor() {
  bool expected = false;
  if (!hoverMonitorStarted_.compare_exchange_strong(expected, true)) return;
  std::lock_guard<std::mutex> lock(tickersMu_);
  if (tickersStopped_) return;
  hoverMonitor_ = base::startTicker(clock_, kHoverPeriod, [this] { wiring_->hoverTick(*this); });
}

void App::startMemoryReclaimer() {
  bool expected = false;
  if (!memoryReclaimStarted_.compare_exchange_strong(expected, true)) return;
  std::lock_guard<std::mutex> lock(tickersMu_);
  if (tickersStopped_) return;
  memoryReclaimer_ = base::startTicker(clock_, kMemoryReclaimPeriod, [this] { optimizeMemory("periodic"); });
}

void App::scheduleHiddenPanelMemoryReclaim() {
  if (!isPanel()) return;
  spawn([this](base::StopSignal& stop) {
    if (!clock_.sleepFor(kHiddenPanelReclaimDelay, stop)) return;
    const bool hidden = readState([](const AppStateFields& f) { return f.viewMode == "panel" && !f.windowVisible; });
    if (hidden) optimizeMemory("panel-hidden");
  });
}

void App::optimizeMemory(const char* /*reason*/) {
  // The reason goes to the debug trace only, and no debug logger is set.
  trimHeap_();
}

// ---- activation --------------------------------------------------------------------

void App::startActivationWatcher() {
  std::optional<platform::ActivationNotices> events;
  {
    std::lock_guard<std::mutex> lock(activationMu_);
    events = activationEvents_;
  }
  if (!events) return;
  bool expected = false;
  if (!activationStarted_.compare_exchange_strong(expected, true)) return;
  std::lock_guard<std::mutex> lock(tickersMu_);
  if (tickersStopped_) return;
  activationTask_ = base::Task([this, events = std::move(*events)](base::StopSignal& stop) mutable {
    // Sleeps until a notice comes; the queue ends when the watcher stops,
    // or when stopTasks closes it before joining this task.
    while (!stop.closed()) {
      if (!events.pop()) return;
      std::string line = "activation received (" + GetLaunchMode();
      if (isSettings()) {
        // The hand-over writes the intent before it signals.
        if (auto intent = readSettingsLaunchIntent(blocks_); intent.ok()) {
          line += ", intent section " + base::quote(intent->Section);
        }
      }
      base::log::info(line + ")");
      // The per-mode reaction; the settings process's shows the window and
      // then calls emitSettingsIntentAvailable once the page can hear it.
      wiring_->onActivation(*this);
    }
  });
}

void App::emitSettingsIntentAvailable() {
  if (!isSettings()) return;
  intentHandout_.markSharedIntentPending();
  if (windowshell::WindowShell* ctx = context()) ctx->emit(std::string(bridge_events::kSettingsIntent.name));
}

// ---- the settings watcher's target ------------------------------------------------

LiveSettings App::liveSettings() {
  return readState([](const AppStateFields& f) {
    LiveSettings l;
    l.uiSizePercent = f.uiSizePercent;
    l.globalHotkey = f.globalHotkey;
    l.themeMode = f.themeMode;
    l.languageMode = f.languageMode;
    l.panelOpacityMode = f.panelOpacityMode;
    l.layoutMode = f.layoutMode;
    l.orbStyleID = f.orbStyleID;
    l.panelTintID = f.panelTintID;
    l.floatingOrbVisible = f.floatingOrbVisible;
    l.autoHideOrbFullscreen = f.autoHideOrbFullscreen;
    l.desktopPanelEnabled = f.desktopPanelEnabled;
    l.desktopPanelIdleOpacity = f.desktopPanelIdleOpacity;
    l.desktopPanelMonitorID = f.desktopPanelMonitorID;
    l.galleryThemeID = f.galleryThemeID;
    l.desktopIconsHidden = f.desktopIconsHidden;
    return l;
  });
}

sidebar::Settings App::liveSidebarSettings() {
  return readState([](const AppStateFields& f) { return f.sidebarSettings; });
}

std::optional<std::vector<std::string>> App::desktopCustomRoots() {
  std::shared_ptr<DesktopItemsPort> service = desktopService_.get();
  if (!service) return std::nullopt;
  return service->CustomRoots();
}

base::Status App::applyGlobalHotkey(const std::string& raw) {
  const std::string binding = normalizeStoredGlobalHotkey(raw);
  if (isShell()) {
    if (auto registered = wiring_->updateGlobalHotkey(*this, binding); !registered.ok()) return registered;
  }
  bool changed = false;
  updateState([&](AppStateFields& f) {
    changed = f.globalHotkey != binding;
    f.globalHotkey = binding;
  });
  if (changed) emitState();
  return {};
}

void App::ensureDesktopIconsHidden() {
  auto hidden = desktopIcons_->hidden();
  if (!hidden.ok()) {
    // Unknown: hiding now could hide icons that are not ours to show again.
    base::log::warn("desktop icon snapshot unavailable: " + hidden.error().text());
    return;
  }
  if (hidden.value()) {
    // The user had hidden them: not shown again at exit. Unless an earlier
    // run of ours hid them and ended without showing them again (a crash):
    // then they are still ours to show.
    const bool ours = desktopIcons_->hiddenByProgram().valueOr(false);
    updateState([ours](AppStateFields& f) {
      f.desktopIconsHidden = true;
      f.restoreDesktopIcons = ours;
    });
    return;
  }
  if (auto done = desktopIcons_->hide(); !done.ok()) {
    base::log::warn("failed to hide desktop icons: " + done.error().text());
    return;
  }
  updateState([](AppStateFields& f) {
    f.desktopIconsHidden = true;
    f.restoreDesktopIcons = true;
  });
}

void App::markDesktopIconsForRestore() {
  updateState([](AppStateFields& f) { f.restoreDesktopIcons = true; });
}

base::Status App::showDesktopIcons() { return desktopIcons_->show(); }

void App::clearDesktopIconsState() {
  updateState([](AppStateFields& f) {
    f.desktopIconsHidden = false;
    f.restoreDesktopIcons = false;
  });
}

base::Status App::SetCustomRoots(const std::vector<std::string>& roots) {
  std::shared_ptr<DesktopItemsPort> service = desktopService_.get();
  if (!service) return {};
  return service->SetCustomRoots(roots);
}

}  // namespace vellomar
