// The window shell's lifecycle callbacks of the App: start-up, page ready,
// before close and shutdown, per launch mode.
#include "app/app.h"
#include "base/log.h"

namespace vellomar {

using namespace std::chrono_literals;

windowshell::Lifecycle App::lifecycle() {
  windowshell::Lifecycle l;
  l.onStartup = [this](windowshell::WindowShell& ctx) { Startup(ctx); };
  l.onDomReady = [this](windowshell::WindowShell& ctx) { DomReady(ctx); };
  l.onBeforeClose = [this](windowshell::WindowShell& ctx) { return BeforeClose(ctx); };
  l.onShutdown = [this](windowshell::WindowShell& ctx) { Shutdown(ctx); };
  return l;
}

void App::Startup(windowshell::WindowShell& ctx) { startup(ctx); }
void App::DomReady(windowshell::WindowShell& ctx) { domReady(ctx); }
bool App::BeforeClose(windowshell::WindowShell& ctx) { return beforeClose(ctx); }
void App::Shutdown(windowshell::WindowShell& ctx) { shutdown(ctx); }

void App::startup(windowshell::WindowShell& ctx) {
  // 1-2. Keep the context; subscribe to the page's events.
  ctx_.store(&ctx);
  ctx.on(std::string(bridge_events::kFrameReady.name), [this](const base::json::Node& payload) {
    base::log::debug("page frame ready (transition " + (payload.isNull() ? std::string("0") : payload.text) + ")");
    frameReady_.signalFrameReady(payload);
  });
  ctx.on(std::string(bridge_events::kPanelReady.name), [this](const base::json::Node&) {
    if (isPanel()) wiring_->startPanelReadyHeartbeat(*this);
  });
  // The page's trace lines (counts, queries, names) for the end-to-end
  // checks: debug log only, one line each, capped.
  ctx.on(std::string(bridge_events::kTrace.name), [](const base::json::Node& payload) {
    if (!payload.isString()) return;
    std::string line = payload.text.substr(0, 4000);
    for (char& c : line) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    base::log::debug(line);
  });

  // 3. The settings file.
  const AppSettings file = loadAppSettings(settings_);

  // 4-5. The shell hides the desktop icons, or shows them.
  if (isShell()) {
    wiring_->captureDesktopIconBaseline(*this);
    if (!options_.KeepDesktopIcons && file.HideDesktopIcons) {
      ensureDesktopIconsHidden();
    } else {
      if (auto shown = desktopIcons_->show(); !shown.ok()) {
        base::log::warn("failed to show desktop icons: " + shown.error().text());
      }
      updateState([](AppStateFields& f) { f.desktopIconsHidden = false; });
    }
  }

  // 6. By mode.
  if (isSettings()) {
    auto hidden = desktopIcons_->hidden();
    (void)autoStart_.readAutoStartFromOS();
    updateState([&](AppStateFields& f) {
      if (hidden.ok()) f.desktopIconsHidden = hidden.value();
      f.restoreDesktopIcons = false;
    });
    startActivationWatcher();
    startDeferredSettingsServices();
  } else if (isShell()) {
    // Until a tray starts, the page reads "tray starting", not "disconnected".
    if (auto tray = wiring_->startTray(*this); !tray.ok()) {
      base::log::error("failed to start tray manager: " + tray.error().text());
    } else {
      initialTrayStarted_.store(true);
    }
    if (auto hotkey = wiring_->startGlobalHotkey(*this); !hotkey.ok()) {
      base::log::warn("failed to start global hotkey: " + hotkey.error().text());
    }
    startActivationWatcher();
    startSettingsWatcher();
    wiring_->startPanelWindowWarmup(*this);
    wiring_->startPanelWarmKeeper(*this);
    wiring_->startNotificationCenter(*this);
  } else {
    startDesktopService();
    startSidebarService();
    startSettingsWatcher();
    startGalleryService();
    startActivationWatcher();
    wiring_->startShellLifetimeWatcher(*this);
  }

  // 7-8.
  if (!isShell()) wiring_->startSharedGallerySnapshotWatcher(*this);
  startStorePackageCacheRefresh();
  startMemoryReclaimer();
}

void App::startDeferredSettingsServices() {
  if (!isSettings()) return;
  spawn([this](base::StopSignal& stop) {
    if (!clock_.sleepFor(400ms, stop) || context() == nullptr) return;
    startSettingsWatcher();
    if (factories_.gallery) {
      createGalleryService(readState([](const AppStateFields& f) { return f.galleryThemeID; }));
    }
    startGalleryService();
  });
}

void App::applyWindowIcon() {
  if (context() == nullptr || windows_ == nullptr) return;
  if (auto done = windows_->ApplyWindowIcon(); !done.ok()) {
    base::log::warn("failed to apply window icon: " + done.error().text());
  }
}

void App::domReady(windowshell::WindowShell& /*ctx*/) {
  {
    std::lock_guard<std::mutex> lock(sentStateMu_);
    sentState_.clear();  // a new page has been sent nothing
    pageItemsRevision_.reset();
  }
  frontendReady_.store(true);
  if (isSettings()) {
    showSettingsWindow();
    applyWindowIcon();
    return;
  }
  if (windows_ != nullptr) {
    if (auto done = windows_->ConfigureAsToolWindow(); !done.ok()) {
      base::log::warn("failed to configure desktop shell window: " + done.error().text());
    }
  }
  const bool desktopPanel = readState([](const AppStateFields& f) { return f.desktopPanelEnabled; });
  if (isPanel()) {
    if (desktopPanel) {
      spawn([this](base::StopSignal&) { wiring_->showDesktopPanelWindowWhenReady(*this, "startup"); });
    } else {
      wiring_->prepareHiddenPanelWindow(*this);
    }
    if (!desktopPanel && base::envFlag(settings_.env, "VELLOMAR_PANEL_SHOW_REQUEST")) {
      spawn([this](base::StopSignal&) { wiring_->showPanelWindowFromFreshRequest(*this, 60'000); });
    }
    wiring_->startPanelAliveHeartbeat(*this);
  } else if (options_.ShowWindowOnStart) {
    showSettingsWindow();
  } else {
    if (desktopPanel) {
      wiring_->hideOrbWindowByPreference(*this);
      wiring_->requestDesktopPanelWindow(*this, "startup");
    } else {
      // Without the frame wait: a window shell may run this callback on
      // the thread that loaded the page (the test shell does), which the
      // wait would hold; the orb's hover cool-down covers its first frame.
      parts_->showOrbWindowNoWait();
    }
    wiring_->scheduleOrbVisibilityChecks(*this);
    startDeferredShellServices();
    wiring_->startPanelWarmReadinessWatcher(*this);
  }
  applyWindowIcon();
  startHoverMonitor();
  emitState();
  emitStateAfter({150ms, 700ms, 1500ms});
}

void App::startDeferredShellServices() {
  if (!isShell()) return;
  spawn([this](base::StopSignal& stop) {
    if (!clock_.sleepFor(80ms, stop) || context() == nullptr) return;
    const AppSettings file = loadAppSettings(settings_);
    const bool desktopPanel = readState([](const AppStateFields& f) { return f.desktopPanelEnabled; });
    if (!desktopPanel) ensureDesktopService(file.CustomPaths);
    createGalleryService(file.GalleryThemeID);
    if (!desktopPanel) startDesktopService();
    startSidebarService();
    startSettingsWatcher();
    startGalleryService();
    if (!clock_.sleepFor(3s, stop) || context() == nullptr) return;
    if (auto launched = wiring_->launchPanelWindowWithRequest(*this); !launched.ok()) {
      base::log::warn("panel warmup failed: " + launched.error().text());
    }
  });
}

bool App::beforeClose(windowshell::WindowShell& ctx) {
  if (isSettings() || allowClose_.load()) return false;
  ctx.hide();
  if (!isShell()) {
    updateState([](AppStateFields& f) { f.windowVisible = false; });
    return true;
  }
  updateState([](AppStateFields& f) {
    f.viewMode = "orb";
    f.windowVisible = false;
  });
  emitState();
  return true;
}

void App::shutdown(windowshell::WindowShell& ctx) {
  // No state goes to a page that is going away: a scan that ends now
  // neither makes nor sends one.
  shuttingDown_.store(true);
  if (isShell()) wiring_->requestPanelQuit(*this);
  if (isPanel()) wiring_->writePanelPresenceInactive(*this);
  // The watcher first: an apply step of a changed binding must not grab
  // the hot key again once it is stopped.
  stopSettingsWatcher();
  // A scan of a crowded desktop stops at its next file, not after the
  // App's tasks (which may wait for it) have ended.
  if (std::shared_ptr<DesktopItemsPort> desktop = desktopService_.get()) {
    if (auto stopped = desktop->Stop(); !stopped.ok()) {
      ctx.logError("failed to stop desktop service: " + stopped.error().text());
    }
  }
  base::log::debug("shutdown: desktop service stopped");
  // The tray's and the hot key's consumers end when their queues close.
  if (isShell()) {
    if (auto stopped = wiring_->stopTray(*this); !stopped.ok()) {
      ctx.logError("failed to stop tray manager: " + stopped.error().text());
    }
    if (auto stopped = wiring_->stopGlobalHotkey(*this); !stopped.ok()) {
      ctx.logError("failed to stop global hotkey manager: " + stopped.error().text());
    }
  }
  stopTasks();
  base::log::debug("shutdown: App tasks stopped");
  if (std::shared_ptr<SidebarPort> sidebar = sidebarService_.get()) sidebar->CloseStop();
  if (std::shared_ptr<GalleryPort> gallery = galleryService_.get()) gallery->CloseStop();
  if (isShell()) {
    const bool restore = readState([](const AppStateFields& f) { return f.restoreDesktopIcons; });
    if (restore) {
      if (auto shown = desktopIcons_->show(); !shown.ok()) {
        ctx.logError("failed to restore desktop icons: " + shown.error().text());
      } else {
        clearDesktopIconsState();
      }
    }
  }
  // Every task has ended, so no child starts any more.
  if (isShell()) wiring_->endChildProcesses(*this);
  // The window shell goes away after this: a late callback of anything
  // finds no context and does nothing.
  ctx_.store(nullptr);
}

void App::stopSettingsWatcher() {
  {
    std::lock_guard<std::mutex> lock(tickersMu_);
    tickersStopped_ = true;  // no watcher starts after this
  }
  if (settingsWatcher_) settingsWatcher_->stop();
}

void App::stopTasks() {
  // The stop signals: hover monitor, settings watcher, memory trimming; the
  // activation task; then every other task of the App.
  base::Task hover, reclaim, activation, publisher;
  {
    std::lock_guard<std::mutex> lock(tickersMu_);
    tickersStopped_ = true;
    hover = std::move(hoverMonitor_);
    reclaim = std::move(memoryReclaimer_);
    activation = std::move(activationTask_);
    publisher = std::move(galleryPublisher_);
  }
  parts_->stopWaits();  // ends a tick's pauses, so that the ticker joins at once
  hover.stop();
  if (settingsWatcher_) settingsWatcher_->stop();
  reclaim.stop();
  publisher.stop();
  {
    std::lock_guard<std::mutex> lock(activationMu_);
    if (activationEvents_) activationEvents_->close();  // wakes the activation task
  }
  activation.stop();
  tasks_.stopAll();
}

}  // namespace vellomar
