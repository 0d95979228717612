/*
 * Ties one App to the processes around it: sending requests to the panel, serving them inside the
 * panel, and starting and ending the loops and children behind both. Most calls go through
 * parts(), which builds the shared helpers on first use and binds them to that App. A request
 * travels from a request method to the sender; in the panel process onActivation hands over to the
 * server, which calls back into performPanelRequest and so reaches the presentation port. stop()
 * is the single way down: it sets stopped_, which the start methods check, and then shuts the
 * helpers in a fixed order.
 */
#include "app/process_wiring.h"

#include "app/app.h"
#include "app/shared_gallery.h"
#include "app/shell_inputs.h"
#include "panelproc/panel_heartbeat.h"
#include "panelproc/panel_keeper.h"
#include "panelproc/panel_presence.h"
#include "panelproc/panel_sender.h"
#include "base/log.h"
#include "platform/activation_signal.h"
#include "platform/presentation_geometry.h"

namespace vellomar {

namespace {

// Unscaled: currentShellOrbAnchor passes it through scaleDimension together with the orb's width
// and height before use.
constexpr int kOrbAnchorMargin = 16;

// Something was written for the panel (it may still have to start).
bool requestWritten(PanelSendOutcome outcome) {
  // True does not mean that the panel is showing or even running, only that neither the gate nor
  // the write failed.
  return outcome != PanelSendOutcome::Gated && outcome != PanelSendOutcome::WriteFailed;
}

// Both halves are needed: the context may exist before the page has reported that it is ready.
bool pageReady(App& app) { return app.context() != nullptr && app.frontendReady(); }

// allowClose is set before quit(), so that a close caused by the quit already finds it true.
// Without a context only the flag changes.
void quitThroughShell(App& app) {
  app.allowClose().store(true);
  if (windowshell::WindowShell* ctx = app.context()) ctx->quit();
}

}  // namespace

// The parts of one App's wiring. Built once; destroyed with the wiring.
struct ProcessWiring::Parts {
  // Members are initialised in the order of their declaration, not of this list: the sender reads
  // signal and the launcher uses reaper, so both must stay declared earlier. The callbacks keep
  // references to the App, the wiring and this object, so they may run only while all three live.
  Parts(App& a, ProcessWiring& wiring, const Options& options)
      : app(a),
        panel(a.isPanel()),
        signal(options.signal ? options.signal
                              : std::function<base::Status(std::string_view)>([&a](std::string_view name) {
                                  // The environment is looked up at each signal, not once when the
                                  // parts are built.
                                  return platform::SignalActivation(a.settingsContext().env, name);
                                })),
        reaper(a.clock(), options.reapPeriod),
        launcher(reaper, options.launcher),
        sender({a.blocks(), a.clock(), signal, [this] { return launcher.launchPanelWindowWithRequest(true); },
                a.isShell() ? std::function<bool()>([&wiring, &a] { return wiring.panelReadyForActivation(a); })
                            : std::function<bool()>(),
                a.isShell() ? std::function<void()>([&wiring, &a] {
                  // Given to the sender in the shell only; other processes pass empty functions
                  // for the gate and for this hint.
                  wiring.showOrbPanelPreparingHint(a);
                  a.emitState();
                })
                            : std::function<void()>()}),
        server({a.blocks(), a.clock(), [&a] { return pageReady(a); },
                [&a] { return a.presentationPort().transitions().busy(); },
                [&a] { return a.presentationPort().defaultPanelAnchor(); }, [&a] { return panelView(a); },
                [&wiring, &a](PanelRequestAction action, const panelActivationRequest& req) {
                  // The result goes back to the server: false means that the request was not
                  // carried out and has to stay open for another try.
                  return wiring.performPanelRequest(a, action, req);
                }}),
        heartbeats(a.blocks(), a.clock()),
        inputs(ShellInputs::Deps{options.invoke}) {
    // Without a window system keeper and lifetime stay null, so every use of them must test the
    // pointer first.
    if (platform::WindowSystem* windows = a.windows()) {
      keeper = std::make_unique<ShellPanelKeeper>(ShellPanelKeeper::Deps{
          a.blocks(), a.clock(), *windows, [this] { return launcher.launchPanelWindowWithRequest(false); },
          [&a] { return a.readState([](const AppStateFields& f) { return f.viewMode == "orb"; }); },
          [&a](bool ready) {
            // State goes out when readiness is gained and when it is lost; the presentation port
            // hears only of the gain.
            a.emitState();
            if (ready) a.presentationPort().panelBecameReady();
          }});
      lifetime = std::make_unique<ShellLifetimeWatcher>(a.clock(), *windows, [&a] {
        base::log::info("shell window gone: the panel quits");
        quitThroughShell(a);
      });
    }
  }

  // Gathers what the server needs to know about the panel before it picks an action for a request.
  static PanelRequestView panelView(App& a) {
    PanelRequestView v;
    v.desktopPanelShown = a.presentationPort().desktopPanelPresentationActive();
    v.pinned = vellomar::readPanelPinnedState(a.blocks());
    bool systemVisible = false;
    if (platform::WindowSystem* windows = a.windows()) {
      // A failed query counts as not visible, so the App's own flag then decides: with a failed
      // query and windowVisible true, v.visible is still true.
      auto shown = windows->CurrentProcessWindowVisible();
      systemVisible = shown.ok() && shown.value();
    }
    const auto [visible, presentation] = a.readState(
        [](const AppStateFields& f) { return std::pair(f.windowVisible, f.panelPresentation); });
    v.visible = systemVisible || visible;
    v.presentation = presentation;
    return v;
  }

  App& app;
  const bool panel;
  // Makes the body of stop() run once for these parts. The wiring's stopped_ is separate because
  // it can be set before any parts exist.
  std::atomic<bool> stopped{false};
  // Closed by stop(), which ends a waitForPage in progress as well as the server's wait for the
  // page.
  base::StopSignal stop;  // the waits of the activation reactions
  std::function<base::Status(std::string_view)> signal;
  // Declared before the launcher that uses it, so it is built first and destroyed last of the two.
  ChildReaper reaper;
  PanelProcessLauncher launcher;
  PanelRequestSender sender;
  PanelRequestServer server;
  PanelHeartbeats heartbeats;
  std::unique_ptr<ShellPanelKeeper> keeper;         // with a window system
  std::unique_ptr<ShellLifetimeWatcher> lifetime;   // with a window system
  ShellInputs inputs;                                // the shell's tray and hot key
  SharedGalleryWatcher galleryWatcher;               // the panel's and the settings'
};

ProcessWiring::ProcessWiring(Options options) : options_(std::move(options)) {
  if (!options_.invoke) options_.invoke = platform::defaultContextInvoker();
}

// stop() runs while all members are still alive. If the App's task has already stopped the parts,
// this call returns early.
ProcessWiring::~ProcessWiring() { stop(); }

// The App of the first call is the one the parts keep; a later call with another App would still
// get the first one's parts. The parts are not replaced before the wiring is destroyed, so the
// returned reference stays valid after the lock is released, and also after stop().
ProcessWiring::Parts& ProcessWiring::parts(App& app) {
  bool fresh = false;
  Parts* p = nullptr;
  {
    std::lock_guard<std::mutex> lock(partsMu_);
    if (!parts_) {
      // The constructor runs with partsMu_ held, so nothing in it may call parts() or stop()
      // directly; its callbacks may do so only later.
      parts_ = std::make_unique<Parts>(app, *this, options_);
      fresh = true;
    }
    p = parts_.get();
  }
  // Outside the lock, because stop() takes partsMu_ itself and the mutex is not recursive.
  if (fresh) {
    // The loops end with the App's tasks (memoryReclaimStop).
    const bool watching = app.tasks().spawn([this](base::StopSignal& stop) {
      base::Clock& wall = base::systemClock();
      // The hour has no meaning of its own: the loop just sleeps again until the task's stop
      // signal makes sleepFor return false.
      while (wall.sleepFor(std::chrono::hours(1), stop)) {
      }
      // The this-> is needed, since the lambda's parameter hides the method of the same name.
      this->stop();
    });
    // Covers a stop() that came before the parts existed: it set stopped_, found nothing to stop
    // and returned. The new parts are then stopped here, as they are when the App takes no more
    // tasks.
    if (!watching || stopped_.load()) stop();
  }
  return *p;
}

// May be called from several threads and more than once. stopped_ is set first, so that starts
// arriving from now on see it; the pointer is fetched under the lock, but the stopping itself runs
// without it.
void ProcessWiring::stop() {
  stopped_.store(true);
  Parts* p = nullptr;
  {
    std::lock_guard<std::mutex> lock(partsMu_);
    p = parts_.get();
  }
  // Only the first caller goes on. A second one returns at once, possibly before the first has
  // finished.
  if (p == nullptr || p->stopped.exchange(true)) return;
  p->stop.close();
  (void)p->inputs.stopTray();
  (void)p->inputs.stopGlobalHotkey();
  p->galleryWatcher.stop();
  p->sender.stop();
  if (p->keeper) p->keeper->stop();
  if (p->lifetime) p->lifetime->stop();
  // A panel that stops writes its records inactive (after its loops ended).
  if (p->panel) p->heartbeats.shutdown();
  // Comes after the sender and the keeper, as both hold callbacks that launch children through
  // this reaper.
  p->reaper.stop();
}

// ---- start-up and page ready ---------------------------------------------------

void ProcessWiring::startPanelWindowWarmup(App& app) {
  AppWiring::startPanelWindowWarmup(app);
  if (!app.isShell()) return;
  Parts& p = parts(app);
  // A pin left behind by a run that ended without unpinning (the block
  // outlives every process) must not make every hide refuse.
  if (!pinReset_.exchange(true)) {
    // Done once per wiring, so a later warm-up does not undo a pin the user has set since. A
    // failed write is logged and the warm-up goes on.
    if (auto st = writePanelPinnedState(app.blocks(), app.clock(), false); !st.ok()) {
      base::log::warn("failed to reset panel pin: " + st.error().text());
    }
  }
  if (p.keeper && !stopped_.load()) p.keeper->startPanelWindowWarmup();
}

void ProcessWiring::startPanelWarmKeeper(App& app) {
  AppWiring::startPanelWarmKeeper(app);
  if (!app.isShell()) return;
  Parts& p = parts(app);
  if (p.keeper && !stopped_.load()) p.keeper->startPanelWarmKeeper();
}

void ProcessWiring::startPanelWarmReadinessWatcher(App& app) {
  AppWiring::startPanelWarmReadinessWatcher(app);
  if (!app.isShell()) return;
  Parts& p = parts(app);
  if (p.keeper && !stopped_.load()) p.keeper->startPanelWarmReadinessWatcher();
}

void ProcessWiring::startPanelAliveHeartbeat(App& app) {
  AppWiring::startPanelAliveHeartbeat(app);
  if (!app.isPanel()) return;
  Parts& p = parts(app);
  // stop() writes the panel's records inactive, and a heartbeat begun after that would mark them
  // active again.
  if (!stopped_.load()) p.heartbeats.startPanelAliveHeartbeat();
}

void ProcessWiring::startPanelReadyHeartbeat(App& app) {
  AppWiring::startPanelReadyHeartbeat(app);
  if (!app.isPanel()) return;
  Parts& p = parts(app);
  if (!stopped_.load()) p.heartbeats.startPanelReadyHeartbeat();
}

void ProcessWiring::startShellLifetimeWatcher(App& app) {
  AppWiring::startShellLifetimeWatcher(app);
  if (!app.isPanel()) return;
  Parts& p = parts(app);
  if (p.lifetime && !stopped_.load()) p.lifetime->startShellLifetimeWatcher();
}

void ProcessWiring::showPanelWindowFromFreshRequest(App& app, std::int64_t maxAgeMillis) {
  AppWiring::showPanelWindowFromFreshRequest(app, maxAgeMillis);
  if (!app.isPanel()) return;
  parts(app).server.showPanelWindowFromFreshRequest(maxAgeMillis);
}

base::Status ProcessWiring::launchPanelWindowWithRequest(App& app) {
  (void)AppWiring::launchPanelWindowWithRequest(app);
  Parts& p = parts(app);
  // After stop() no panel is started and the caller gets a default Status.
  if (stopped_.load()) return {};
  return p.launcher.launchPanelWindowWithRequest(false);
}

// ---- the shell's tray and hot key, the shared gallery record -----------------------

void ProcessWiring::captureDesktopIconBaseline(App& app) {
  AppWiring::captureDesktopIconBaseline(app);
  app.captureDesktopIconBaseline();
}

base::Status ProcessWiring::startTray(App& app) {
  (void)AppWiring::startTray(app);
  return parts(app).inputs.startTray(app);
}

base::Status ProcessWiring::startGlobalHotkey(App& app) {
  (void)AppWiring::startGlobalHotkey(app);
  return parts(app).inputs.startGlobalHotkey(app);
}

base::Status ProcessWiring::stopTray(App& app) {
  (void)AppWiring::stopTray(app);
  return parts(app).inputs.stopTray();
}

base::Status ProcessWiring::stopGlobalHotkey(App& app) {
  (void)AppWiring::stopGlobalHotkey(app);
  return parts(app).inputs.stopGlobalHotkey();
}

base::Status ProcessWiring::updateGlobalHotkey(App& app, const std::string& binding) {
  (void)AppWiring::updateGlobalHotkey(app, binding);
  return parts(app).inputs.updateGlobalHotkey(app, binding);
}

base::Status ProcessWiring::launchSettingsWindowWithIntent(App& app, const SettingsLaunchIntent& intent) {
  (void)AppWiring::launchSettingsWindowWithIntent(app, intent);
  // A settings process that runs already takes the intent from the block.
  const std::int64_t now = app.clock().unixMillis();
  // Normalized once, with one time, so that the block read by a running settings process and the
  // arguments of a new one carry the same intent.
  const SettingsLaunchIntent normalized = normalizeSettingsLaunchIntent(intent, now);
  // A failed write does not end the call, because the launch below passes the intent on the
  // command line too.
  if (auto written = writeSettingsLaunchIntent(app.blocks(), normalized, now); !written) {
    base::log::warn("failed to write settings launch intent: " + written.error().text());
  }
  return parts(app).launcher.launchSettingsProcess(settingsLaunchIntentArgs(normalized));
}

void ProcessWiring::startNotificationCenter(App& app) {
  AppWiring::startNotificationCenter(app);
  app.updates().startNotificationCenter();
}

void ProcessWiring::startSharedGallerySnapshotWatcher(App& app) {
  AppWiring::startSharedGallerySnapshotWatcher(app);
  if (app.isShell()) return;
  parts(app).galleryWatcher.start(app);
}

std::optional<gallery::Snapshot> ProcessWiring::readSharedGallerySnapshot(App& app, std::string_view themeID) {
  // The qualifier is needed: inside the class the plain name finds this member instead of the free
  // function.
  auto record = vellomar::readSharedGallerySnapshot(app.blocks(), themeID, app.clock().unixMillis());
  if (!record) return std::nullopt;
  return record->snapshot;
}

// ---- requests ------------------------------------------------------------------

void ProcessWiring::requestDesktopPanelWindow(App& app, std::string_view reason) {
  AppWiring::requestDesktopPanelWindow(app, reason);
  const platform::Rect anchor = app.presentationPort().defaultPanelAnchor();
  parts(app).sender.requestDesktopPanelWindow(reason, anchor);
}

void ProcessWiring::requestPanelQuit(App& app) {
  AppWiring::requestPanelQuit(app);
  parts(app).sender.requestPanelQuit();
}

void ProcessWiring::endChildProcesses(App& app) {
  AppWiring::endChildProcesses(app);
  // Looks at parts_ directly rather than calling parts(), which would build everything just to
  // find no children. The lock is held during endAll(), so other callers of parts() wait until it
  // returns.
  std::lock_guard<std::mutex> lock(partsMu_);
  if (parts_) parts_->reaper.endAll();
}

bool ProcessWiring::requestPanelWindow(App& app, const platform::Rect& anchor, std::string_view reason) {
  AppWiring::requestPanelWindow(app, anchor, reason);
  // An empty anchor gives no place to show the panel, so nothing is sent and the caller gets
  // false.
  if (anchor.empty()) return false;
  // The empty third argument is the presentation; runPanelRequest treats whatever is neither
  // spotlight nor desktop as the detached panel at this anchor.
  return requestWritten(parts(app).sender.sendPanelActivationRequest("show", reason, "", false, anchor));
}

bool ProcessWiring::requestSpotlightPanel(App& app, std::string_view reason, bool openSearch) {
  AppWiring::requestSpotlightPanel(app, reason, openSearch);
  const platform::Rect anchor = app.presentationPort().defaultPanelAnchor();
  return requestWritten(
      parts(app).sender.sendPanelActivationRequest("toggle", reason, "spotlight", openSearch, anchor));
}

void ProcessWiring::requestPanelHide(App& app) {
  AppWiring::requestPanelHide(app);
  parts(app).sender.requestPanelHide();
}

void ProcessWiring::showOrbPanelPreparingHint(App& app) {
  AppWiring::showOrbPanelPreparingHint(app);
  if (!app.isShell()) return;
  // The script tests for its function before calling it, so a page that has not defined it does
  // nothing.
  app.runHook(kOrbBootHintScript);
}

// The stored rectangle selects the metrics, and these are scaled to the orb's size. The current
// anchor for that size is preferred; only when it is empty does ensureOrbRect supply one.
platform::Rect ProcessWiring::currentShellOrbAnchor(App& app) {
  const platform::Rect stored = app.readState([](const AppStateFields& f) { return f.orbRect; });
  const platform::AdaptiveMetrics m = app.presentationPort().refreshAdaptiveMetrics(stored);
  const double scale = app.presentationPort().windowScale();
  const int width = platform::scaleDimension(m.orbWidth, scale);
  const int height = platform::scaleDimension(m.orbHeight, scale);
  platform::Rect anchor = app.presentationPort().currentOrbAnchorRect(width, height, scale);
  if (anchor.empty()) {
    anchor = app.presentationPort().ensureOrbRect(width, height, platform::scaleDimension(kOrbAnchorMargin, scale));
  }
  // Stored even when unchanged, so the next call takes its metrics from the rectangle returned
  // here.
  app.updateState([&](AppStateFields& f) { f.orbRect = anchor; });
  return anchor;
}

// ---- the panel's serving -----------------------------------------------------------

PanelRequestAction ProcessWiring::handlePanelActivationRequest(App& app) {
  return parts(app).server.handlePanelActivationRequest();
}

std::int64_t ProcessWiring::lastHandledPanelRequestAt(App& app) {
  return parts(app).server.lastHandledPanelRequestAt();
}

std::size_t ProcessWiring::pendingChildren(App& app) { return parts(app).reaper.pending(); }

bool ProcessWiring::performPanelRequest(App& app, PanelRequestAction action, const panelActivationRequest& req) {
  // For a show request without a reason the log text reads "show, -".
  const std::string what = req.command + ", " + (req.reason.empty() ? "-" : req.reason);
  // A present that meets another shape change is not served: the sender's
  // next signal tries it again, so it is logged as served only once shown.
  const bool present = action == PanelRequestAction::Present;
  if (!present) base::log::info("panel request served (" + what + ")");
  const bool done = runPanelRequest(app, action, req);
  if (present && done) base::log::info("panel request served (" + what + ")");
  if (present && !done) base::log::debug("panel request not served yet (" + what + "): another shape change was under way");
  return done;
}

// Only the three show calls under Present can return false; every other action counts as served
// once it has run.
bool ProcessWiring::runPanelRequest(App& app, PanelRequestAction action, const panelActivationRequest& req) {
  PresentationPort& presentation = app.presentationPort();
  // Does its best only: without a window system it does nothing, and a refused activation is
  // logged while the request still counts as served.
  const auto frontAndFocus = [&app] {
    platform::WindowSystem* windows = app.windows();
    if (windows == nullptr) return;
    if (auto st = windows->ForceActivateCurrentWindow(); !st.ok()) {
      base::log::warn("failed to activate panel window: " + st.error().text());
    }
  };
  using A = PanelRequestAction;
  switch (action) {
    case A::Nothing:
      return true;
    case A::Quit:
      quitThroughShell(app);
      return true;
    case A::HideDesktopPanel:
      app.presentationPort().hideDesktopPanelWindow("request");
      return true;
    case A::HidePanel:
      presentation.hidePanelWindow();
      return true;
    case A::FrontAndState:
      frontAndFocus();
      app.emitState();
      return true;
    case A::Present:
      if (req.presentation == "spotlight") return presentation.showSpotlightPanelWindow(req);
      if (req.presentation != "desktop") return presentation.showDetachedPanelWindow(req.anchor, req.reason);
      // The flag is read when the request is served, not when it was sent. If the desktop panel
      // was switched off in between, the request hides it instead.
      if (presentation.desktopPanelEnabledFlag()) return presentation.showDesktopPanelWindow(req.reason);
      presentation.hideDesktopPanelWindow(req.reason);  // runs whatever holds the flag
      return true;
    case A::RefreshGalleryAndState:
      presentation.refreshPanelGalleryState();
      app.emitState();
      return true;
    case A::RefreshGalleryFrontAndState:
      // The refresh comes first in all three gallery cases, so that the window is raised and the
      // state emitted only afterwards.
      presentation.refreshPanelGalleryState();
      frontAndFocus();
      app.emitState();
      return true;
    case A::RefreshGalleryAndFront:
      presentation.refreshPanelGalleryState();
      frontAndFocus();
      return true;
  }
  // Reached only by a value outside the listed cases. The switch has no default, which lets a
  // compiler warn when a new action is not handled.
  return true;
}

// ---- activation ---------------------------------------------------------------------

bool ProcessWiring::waitForPage(App& app) {
  Parts& p = parts(app);
  for (int i = 0; i < kActivationPageAttempts; ++i) {
    if (pageReady(app)) return true;
    // No sleep follows the last check, so 20 attempts make 19 sleeps and the wait lasts about 1.9
    // seconds at most. A sleep cut short by stop() gives up at once.
    if (i + 1 < kActivationPageAttempts && !app.clock().sleepFor(kActivationPageInterval, p.stop)) return false;
  }
  return false;
}

void ProcessWiring::onActivation(App& app) {
  AppWiring::onActivation(app);
  if (app.isPanel()) {
    Parts& p = parts(app);
    // Takes p.stop so that stop() can end this wait; the server looks for the page through the
    // pageReady callback it was built with.
    p.server.showPanelWindowWhenReady(p.stop);
  } else if (app.isSettings()) {
    onSettingsActivation(app);
  } else {
    onShellActivation(app);
  }
}

void ProcessWiring::onSettingsActivation(App& app) {
  // If the page does not come up in time, the activation is dropped without showing a window.
  if (!waitForPage(app)) return;
  app.showSettingsWindow();
  // Carries no intent itself; launchSettingsWindowWithIntent has put that in the shared block.
  app.emitSettingsIntentAvailable();
}

void ProcessWiring::onShellActivation(App& app) {
  if (!waitForPage(app)) return;
  // A second start, or the settings process after switching the desktop
  // panel: the file is the truth.
  const bool fileDesktopPanel = loadAppSettings(app.settingsContext()).DesktopPanelEnabled;
  // Example: file on and flag off applies the change and returns. With both off the orb window is
  // shown; with both on the orb is hidden and the panel is requested.
  if (fileDesktopPanel != app.presentationPort().desktopPanelEnabledFlag()) {
    app.applyDesktopPanelEnabled(fileDesktopPanel);
    return;
  }
  if (!fileDesktopPanel) {
    app.showOrbWindow();
    return;
  }
  hideOrbWindowByPreference(app);
  requestDesktopPanelWindow(app, "activation");
}

void ProcessWiring::writePanelPresenceInactive(App& app) {
  AppWiring::writePanelPresenceInactive(app);
  // The parts are then built even if nothing has used them yet, because stop() without parts would
  // return before writing the records.
  if (!app.isPanel()) return;
  (void)parts(app);
  // Every loop ends first, so that no late tick writes a record active
  // again; then both records are written inactive.
  stop();
}

// ---- what the state reads --------------------------------------------------------------

bool ProcessWiring::panelReadyForActivation(App& app) {
  // The sender's gate in the shell; any other process is told yes without a check.
  if (!app.isShell()) return true;
  // Takes partsMu_, and the sender calls this method back, so the sender must not be called with
  // that lock held.
  Parts& p = parts(app);
  if (p.keeper) return p.keeper->panelReadyForActivation();
  // Without a keeper the Ready record decides: it must be no older than
  // kPanelPresenceMaxAgeMillis.
  return panelPresenceRecently(app.blocks(), app.clock(), kPanelReadyBlock, kPanelPresenceMaxAgeMillis);
}

bool ProcessWiring::readPanelPinnedState(App& app) { return vellomar::readPanelPinnedState(app.blocks()); }

// ---- the pin record -----------------------------------------------------------------------

base::Result<UIState> ProcessWiring::SetPanelPinned(App& app, bool pinned) {
  // Only pinning is turned away here, and without an error: the record is written unpinned and the
  // caller gets the current state. Unpinning takes the normal path below even with the desktop
  // panel on.
  if (pinned && app.presentationPort().desktopPanelEnabledFlag()) {
    // The desktop panel is never pinned.
    (void)writePanelPinnedState(app.blocks(), app.clock(), false);
    return app.currentState();
  }
  const base::Status written = writePanelPinnedState(app.blocks(), app.clock(), pinned);
  // Taken after the write, so that it can reflect the new pin. If the write failed, the error is
  // returned instead and no state is emitted.
  UIState state = app.currentState();
  if (!written.ok()) return written.error();
  app.emitState();
  return state;
}

base::Result<UIState> ProcessWiring::TogglePanelPinned(App& app) {
  // Starts from the shared record, not from a copy in this process, so a pin changed by another
  // process is toggled from its real value.
  return SetPanelPinned(app, !vellomar::readPanelPinnedState(app.blocks()));
}

// The handlers keep this wiring and the App by reference, so both must outlive the map. The local
// answer is copied into each handler, since it is gone when this method returns.
void ProcessWiring::addBoundHandlers(App& app, BoundHandlers& handlers) {
  const auto answer = [](base::Result<UIState> r) -> base::Result<std::string> {
    if (!r.ok()) return r.error();
    return encodeUIState(r.value());
  };
  handlers["SetPanelPinned"] = [this, &app, answer](const BridgeArgs& a) -> base::Result<std::string> {
    // A missing or unusable first argument is answered with its error before the pin record is
    // touched.
    auto pinned = a.flag(0);
    if (!pinned.ok()) return pinned.error();
    return answer(SetPanelPinned(app, pinned.value()));
  };
  handlers["TogglePanelPinned"] = [this, &app, answer](const BridgeArgs&) -> base::Result<std::string> {
    return answer(TogglePanelPinned(app));
  };
}

}  // namespace vellomar
