/*
 * Turns hot key presses and tray events into actions of the App. Each manager puts its events in a
 * queue, a task takes them out one at a time, and a reaction function decides what to open, toggle
 * or quit. ShellInputs owns the managers and the tasks; mu_ guards the pointers to them, while
 * managers are started, updated and stopped outside it. On shutdown the manager stops first and
 * its task second.
 */
#include "app/shell_inputs.h"

#include "app/app.h"
#include "settings/settings.h"
#include "base/log.h"
#include "base/text.h"

namespace vellomar {
namespace {

using namespace std::chrono_literals;

constexpr base::Duration kHotkeyHoverPause = 900ms;

// The next event; nullopt at the queue's end or once the signal has closed.
// The consumer sleeps until an event comes: the managers' Stop closes the
// queue at shutdown, before the consumer is joined, which ends it.
template <typename T>
std::optional<T> nextEvent(base::BoundedQueue<T>& events, base::StopSignal& stop) {
  // The signal is looked at only between events. Events still queued when it closes are not
  // handled, whereas a queue that is merely closed is first emptied.
  if (stop.closed()) return std::nullopt;
  return events.pop();
}

}  // namespace

void presentPanelFromHotkey(App& app) {
  // A press that comes in another process, without a context or before the page is ready is
  // dropped, not kept for later.
  if (!app.isShell() || app.context() == nullptr || !app.frontendReady()) return;
  PresentationPort& presentation = app.presentationPort();
  if (presentation.desktopPanelEnabledFlag()) {
    presentation.presentDesktopHotkeySearch();
    return;
  }
  AppWiring& wiring = app.wiring();
  if (wiring.panelReadyForActivation(app)) {
    // Read at each press: the settings page may have switched it.
    const bool openSearch = loadAppSettings(app.settingsContext()).HotkeyOpensSearch;
    presentation.pauseHover(kHotkeyHoverPause);
    wiring.requestSpotlightPanel(app, "hotkey", openSearch);
    return;
  }
  wiring.showOrbPanelPreparingHint(app);
  app.emitState();
}

void reactToTrayEvent(App& app, const platform::TrayEvent& event) {
  if (event.Type == platform::kTrayOpenMain) {
    if (auto opened = app.wiring().launchSettingsWindowWithIntent(app, SettingsLaunchIntent{}); !opened.ok()) {
      base::log::error("failed to open settings window: " + opened.error().text());
    }
  } else if (event.Type == platform::kTrayToggleDesktopIcons) {
    if (auto toggled = app.presentationPort().toggleDesktopIcons(); !toggled.ok()) {
      base::log::error("failed to toggle desktop icons: " + toggled.error().text());
    }
  } else if (event.Type == platform::kTrayQuit) {
    app.QuitApp();
  }
}

void consumeGlobalHotkeyEvents(App& app, base::BoundedQueue<platform::GlobalHotkeyEvent>& events,
                               base::StopSignal& stop) {
  while (auto event = nextEvent(events, stop)) {
    if (event->Type == platform::kGlobalHotkeyTriggered) presentPanelFromHotkey(app);
  }
}

void consumeTrayEvents(App& app, base::BoundedQueue<platform::TrayEvent>& events, base::StopSignal& stop) {
  while (auto event = nextEvent(events, stop)) reactToTrayEvent(app, *event);
  // The loop also ends on the stop signal; only a queue that has ended marks the tray as
  // disconnected.
  if (events.ended()) {
    app.trayConnected().store(false);
    app.emitState();
  }
}

// This also works when nothing was started, as a null manager is skipped. The results are dropped
// because a destructor cannot return them.
ShellInputs::~ShellInputs() {
  (void)stopTray();
  (void)stopGlobalHotkey();
}

base::Status ShellInputs::startTray(App& app) {
  platform::TrayOptions options;
  options.invoke = deps_.invoke;
  options.env = app.settingsContext().env;
  options.onDocked = [&app](bool docked) {
    app.trayConnected().store(docked);
    app.emitState();
  };
  // Made before the lock is taken. If a tray is already held, this one is discarded without being
  // started and the call succeeds.
  auto tray = platform::NewTrayManager(kTrayTooltip, std::move(options));
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (tray_) return {};
    tray_ = tray;
  }
  if (auto started = tray->Start(); !started.ok()) {
    app.trayConnected().store(false);
    return started;
  }
  // The consumer is made only after a successful Start. Its function holds a shared pointer to the
  // tray, so the queue it reads cannot go away under it.
  std::lock_guard<std::mutex> lock(mu_);
  trayConsumer_ = base::Task([&app, tray](base::StopSignal& stop) { consumeTrayEvents(app, tray->Events(), stop); });
  return {};
}

std::shared_ptr<platform::GlobalHotkeyManager> ShellInputs::hotkeyManager(App& app) {
  // One lock covers the check and the creation, so that concurrent callers share a single manager
  // and a single consumer.
  std::lock_guard<std::mutex> lock(mu_);
  if (!hotkey_) {
    hotkey_ = platform::NewGlobalHotkeyManager();
    hotkeyConsumer_ = base::Task([&app, manager = hotkey_](base::StopSignal& stop) {
      consumeGlobalHotkeyEvents(app, manager->Events(), stop);
    });
  }
  return hotkey_;
}

base::Status ShellInputs::startGlobalHotkey(App& app) {
  const std::string binding = app.readState([](const AppStateFields& f) { return f.globalHotkey; });
  if (auto registered = hotkeyManager(app)->Update(binding); !registered.ok()) {
    base::log::warn("failed to start global hotkey " + base::quote(binding) + ": " + registered.error().text());
  }
  return {};
}

base::Status ShellInputs::updateGlobalHotkey(App& app, const std::string& binding) {
  // Here a binding that cannot be registered is the caller's to handle, while startGlobalHotkey
  // logs it and reports success.
  return hotkeyManager(app)->Update(binding);
}

base::Status ShellInputs::stopTray() {
  std::shared_ptr<platform::TrayManager> tray;
  base::Task consumer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    tray = tray_;
    consumer = std::move(trayConsumer_);
  }
  // Stop comes first because it closes the queue and so wakes a consumer asleep in pop. The task's
  // signal alone would not wake it, and waiting for the task could then hang.
  base::Status stopped = tray ? tray->Stop() : base::Status();
  consumer.stop();  // the closed queue has ended it, or ends it now
  return stopped;
}

base::Status ShellInputs::stopGlobalHotkey() {
  std::shared_ptr<platform::GlobalHotkeyManager> hotkey;
  base::Task consumer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    hotkey = hotkey_;
    consumer = std::move(hotkeyConsumer_);
  }
  // The same order as for the tray: close the queue, then wait for the task, with mu_ released.
  base::Status stopped = hotkey ? hotkey->Stop() : base::Status();
  consumer.stop();
  return stopped;
}

}  // namespace vellomar
