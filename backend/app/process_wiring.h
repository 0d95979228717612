// The running program's wiring between its processes: the shell's requests
// to the panel process (with the readiness gate and the start of a panel
// when none runs), the warm-up, keeper and readiness watcher of the shell,
// the panel's serving of requests, its Alive and Ready records and its
// watch on the shell, the starts and reaping of child processes, the
// reactions to an activation of each process, and the shared pin record.
//
// The parts are built on the first call with the App, since the wiring is
// made before the App it serves. Every loop ends when the App stops its
// tasks (memoryReclaimStop); a panel ends its loops at shutdown before it
// writes its records inactive.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "app/app_ports.h"
#include "app/ui_state.h"
#include "panelproc/panel_launcher.h"
#include "panelproc/panel_serve.h"
#include "base/clock.h"
#include "base/result.h"
#include "platform/main_thread.h"

namespace vellomar {

inline constexpr const char* kOrbBootHintScript =
    "window.VellomarShowOrbBootHint && window.VellomarShowOrbBootHint();";
inline constexpr int kActivationPageAttempts = 20;
inline constexpr base::Duration kActivationPageInterval = std::chrono::milliseconds(100);

class ProcessWiring : public AppWiring {
 public:
  struct Options {
    // Sets another process's activation event; empty:
    // platform::SignalActivation over the App's environment.
    std::function<base::Status(std::string_view eventName)> signal;
    // How child processes are started (the running executable by default).
    PanelProcessLauncher::Deps launcher;
    base::Duration reapPeriod = std::chrono::milliseconds(500);
    // The toolkit's main thread for the tray's menu; empty: an invoker
    // made by the constructor (build the wiring on the main thread).
    platform::MainThreadInvoker invoke;
  };

  ProcessWiring() : ProcessWiring(Options{}) {}
  explicit ProcessWiring(Options options);
  ~ProcessWiring() override;
  ProcessWiring(const ProcessWiring&) = delete;
  ProcessWiring& operator=(const ProcessWiring&) = delete;

  // ---- start-up and page ready ------------------------------------------------
  void startPanelWindowWarmup(App& app) override;
  void startPanelWarmKeeper(App& app) override;
  void startPanelWarmReadinessWatcher(App& app) override;
  void startPanelAliveHeartbeat(App& app) override;
  void startPanelReadyHeartbeat(App& app) override;
  void startShellLifetimeWatcher(App& app) override;
  void showPanelWindowFromFreshRequest(App& app, std::int64_t maxAgeMillis) override;
  base::Status launchPanelWindowWithRequest(App& app) override;

  // ---- the shell's tray and hot key, the shared gallery record -------------------
  void captureDesktopIconBaseline(App& app) override;
  base::Status startTray(App& app) override;
  base::Status startGlobalHotkey(App& app) override;
  base::Status stopTray(App& app) override;
  base::Status stopGlobalHotkey(App& app) override;
  base::Status updateGlobalHotkey(App& app, const std::string& binding) override;
  base::Status launchSettingsWindowWithIntent(App& app, const SettingsLaunchIntent& intent) override;
  void startNotificationCenter(App& app) override;
  void startSharedGallerySnapshotWatcher(App& app) override;
  std::optional<gallery::Snapshot> readSharedGallerySnapshot(App& app, std::string_view themeID) override;

  // ---- requests -------------------------------------------------------------
  void requestDesktopPanelWindow(App& app, std::string_view reason) override;
  void requestPanelQuit(App& app) override;
  void endChildProcesses(App& app) override;
  bool requestPanelWindow(App& app, const platform::Rect& anchor, std::string_view reason) override;
  bool requestSpotlightPanel(App& app, std::string_view reason, bool openSearch) override;
  void requestPanelHide(App& app) override;
  void showOrbPanelPreparingHint(App& app) override;
  platform::Rect currentShellOrbAnchor(App& app) override;

  // ---- activation, shutdown -------------------------------------------------
  void onActivation(App& app) override;
  void writePanelPresenceInactive(App& app) override;

  void addBoundHandlers(App& app, BoundHandlers& handlers) override;

  // ---- what the state reads --------------------------------------------------
  bool panelReadyForActivation(App& app) override;
  bool readPanelPinnedState(App& app) override;

  // ---- the pin record (bound as SetPanelPinned, TogglePanelPinned) --------------
  base::Result<UIState> SetPanelPinned(App& app, bool pinned);
  base::Result<UIState> TogglePanelPinned(App& app);

  // The panel's serving of one request, as the activation task runs it.
  PanelRequestAction handlePanelActivationRequest(App& app);
  // Carries out what the dispatch chose for a request.
  // False when a present met another shape change and did nothing.
  bool performPanelRequest(App& app, PanelRequestAction action, const panelActivationRequest& req);
  // The request's action; false when a present met another shape change.
  bool runPanelRequest(App& app, PanelRequestAction action, const panelActivationRequest& req);
  std::int64_t lastHandledPanelRequestAt(App& app);
  // Children started and not yet collected.
  std::size_t pendingChildren(App& app);

  // Ends every loop and the re-signals, and collects the children that have
  // ended; later starts do nothing. Also run when the App stops its tasks.
  void stop();

 private:
  struct Parts;
  Parts& parts(App& app);
  void onShellActivation(App& app);
  void onSettingsActivation(App& app);
  // Waits (100 ms apart, at most 20 times) for the context and the page.
  bool waitForPage(App& app);

  Options options_;
  std::mutex partsMu_;
  std::unique_ptr<Parts> parts_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> pinReset_{false};
};

}  // namespace vellomar
