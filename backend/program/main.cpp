// Process entry: picks the launch profile from the first argument, guards
// the mode against a second start (handing over to the running process),
// builds the application object and runs the window shell.
#include <glib-unix.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_desktop_icons.h"
#include "app/app_runtime_tuning.h"
#include "app/build_info.h"
#include "app/launch_profile.h"
#include "app/service_factories.h"
#include "app/service_base.h"
#include "settings/settings_intent.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/text.h"
#include "httpclient/client.h"
#include "panelproc/panel_request.h"
#include "platform/activation_signal.h"
#include "platform/main_thread.h"
#include "platform/shared_state.h"
#include "platform/single_instance.h"
#include "platform/window_lookup.h"
#include "platform/x11_window_system.h"
#include "program/plugin_sandbox_wiring.h"
#include "program/running_app.h"
#include "thumbnails/asset_handler.h"
#include "thumbnails/thumbnail_store.h"
#include "windowshell/asset_tree.h"
#include "windowshell/embedded_files.h"
#include "windowshell/gtk_window_shell.h"

namespace {

using namespace vellomar;

// The entry point's own messages: standard error with date and time, in
// every run.
void entryLog(const std::string& message) { base::log::always(message); }

windowshell::AssetTree assetFSForMode(const std::string& mode) {
  windowshell::AssetTree all = windowshell::AssetTree::fromFiles(windowshell::programPageFiles());
  windowshell::AssetTree tree = all.subTree("frontend/dist").value_or(all);
  if (mode == kModeSettings) return tree.withRootEntry("settings.html");
  return tree;
}

// Shows the desktop icons again and nothing else: no mutex, no window.
int restoreDesktopIcons() {
  auto icons = NewDesktopIconsController(base::processEnv());
  if (auto shown = icons->show(); !shown.ok()) {
    entryLog("failed to restore desktop icons: " + shown.error().text());
    return 1;
  }
  return 0;
}

// The X server the program's windows live on (XWayland in a Wayland
// session); nothing, after one line that says why, when none can be reached.
std::unique_ptr<platform::WindowSystem> openWindowSystem() {
  platform::X11WindowSystemOptions options;
  options.invoke = platform::defaultContextInvoker();
  options.copyMark = platform::copyMarkFor(base::processEnv());
  // The orb's and the panels' windows: the pointer rules of either process
  // test both.
  options.ownWindowClasses = {std::string(kShellWindowClass), std::string(kPanelWindowClass)};
  auto windows = platform::makeX11WindowSystem(std::move(options));
  if (!windows) {
    entryLog("Vellomar needs an X11 display; in a Wayland session it runs through XWayland, which is not "
             "available here (" + windows.error().text() + ")");
    return nullptr;
  }
  return std::move(windows).value();
}

// A second start: hand over to the running process.
void handOver(const LaunchProfile& profile, platform::WindowSystem* windows) {
  if (profile.mode == kModeSettings && !settingsIntentIsEmpty(profile.settingsIntent)) {
    if (auto written = writeSettingsLaunchIntent(platform::processSharedStateBlocks(), profile.settingsIntent,
                                                 base::systemClock().unixMillis());
        !written.ok()) {
      entryLog("failed to write Vellomar settings launch intent: " + written.error().text());
    }
  }
  if (profile.signalExisting && !profile.activationEvent.empty()) {
    if (auto signalled = platform::SignalActivation(profile.activationEvent); !signalled.ok()) {
      entryLog("failed to signal existing Vellomar instance: " + signalled.error().text());
    }
  }
  if (profile.activateExisting && windows != nullptr) windows->ActivateExistingWindow(profile.windowClass);
}

// SIGTERM and SIGINT end the program through the App's quit, however early
// they come. One handler serves the whole life of the process: it notes the
// quit (the window shell reads the note while it builds the window) and
// wakes the main loop through an event descriptor. A second signal during
// the shutdown is noted again, never the default end by the signal.
volatile std::sig_atomic_t quitSignal = 0;
int quitWake = -1;

extern "C" void noteQuitSignal(int) {
  const int saved = errno;
  quitSignal = 1;
  if (quitWake >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(quitWake, &one, sizeof one);
  }
  errno = saved;
}

// Installed as early as the program's own code runs (before main, once its
// libraries are loaded).
__attribute__((constructor)) void keepQuitSignals() {
  quitWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  struct sigaction keep{};
  keep.sa_handler = noteQuitSignal;
  keep.sa_flags = SA_RESTART;
  sigemptyset(&keep.sa_mask);
  sigaction(SIGTERM, &keep, nullptr);
  sigaction(SIGINT, &keep, nullptr);
}

bool quitSignalled() { return quitSignal != 0; }

// The quit a signal asked for. Until start-up has handed the App its
// window shell the App's quit finds nothing to end, so it is asked again
// every 50 ms until the loop ends.
struct SignalQuit {
  App* app = nullptr;
  guint sources[2] = {0, 0};  // the signal's wake-up, the retry

  static gboolean retry(gpointer data) {
    static_cast<SignalQuit*>(data)->app->QuitApp();
    return G_SOURCE_CONTINUE;
  }
  static gboolean onSignal(gint fd, GIOCondition, gpointer data) {
    std::uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
    auto* q = static_cast<SignalQuit*>(data);
    q->app->QuitApp();
    if (q->sources[1] == 0) q->sources[1] = g_timeout_add(50, &SignalQuit::retry, q);
    return G_SOURCE_CONTINUE;
  }
  // A signal that came before is acted on as soon as the loop runs (the
  // descriptor is readable).
  void install() {
    if (quitWake >= 0) sources[0] = g_unix_fd_add(quitWake, G_IO_IN, &SignalQuit::onSignal, this);
  }
  void remove() {
    for (guint& s : sources) {
      if (s != 0) g_source_remove(s);
      s = 0;
    }
  }
};

// Where the pages may connect and show images from: the web service, and
// the loopback stand-in for it that a test names in VELLOMAR_SERVICE_BASE_URL.
std::vector<std::string> pageServiceAddresses() {
  std::vector<std::string> out{kServiceBaseURL};
  if (const ServiceBase service = serviceBase(base::processEnv()); service.loopback) out.push_back(service.url);
  return out;
}

windowshell::ShellOptions shellOptions(const LaunchProfile& profile, App& app, const RuntimeTuning& tuning) {
  windowshell::ShellOptions options;
  options.window.title = profile.title;
  options.window.width = profile.width;
  options.window.height = profile.height;
  options.window.minWidth = profile.minWidth;
  options.window.minHeight = profile.minHeight;
  options.window.maxWidth = profile.maxWidth;
  options.window.maxHeight = profile.maxHeight;
  options.window.hideOnClose = profile.hideOnClose;
  options.window.alwaysOnTop = false;
  options.window.background = windowshell::Rgba{246, 249, 252, 0};
  options.window.windowClass = profile.windowClass;
  // The other processes of this copy find the window by its class and mark.
  options.window.textProperties = {
      {std::string(platform::kCopyMarkProperty), platform::copyMarkFor(base::processEnv())}};
  options.pages = assetFSForMode(profile.mode);
  options.bindings = app.bindings();
  options.lifecycle = app.lifecycle();
  options.webMemoryLimitMB = tuning.webMemoryLimitMB;
  options.connectAddresses = pageServiceAddresses();
  options.imageAddresses = options.connectAddresses;
  // The debug log also carries the page's console (the end-to-end checks read its trace).
  options.pageConsoleToStdout = base::envFlag(base::processEnv(), "VELLOMAR_DEBUG_LOG");
  // The shell's window is the small orb, which breathes all day. The panel
  // paints without the compositor too: its first frame with the compositor
  // cost seconds (the compositor's start in the web process at the first
  // show), its later ones no less than without it.
  options.paintWithoutCompositor = profile.mode == kModeShell || profile.mode == kModePanel;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vellomar;
  httpclient::globalInit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (isRestoreCommand(args)) return restoreDesktopIcons();
  windowshell::useX11Toolkit();
  // The window shell's log: errors only; with a debug log also the App's
  // warnings and traces.
  base::log::setLevel(runLogLevel(base::processEnv()));

  const RuntimeTuning tuning = tuneRuntimeForLowMemory();
  const std::string version = appVersion();
  const LaunchProfile profile = currentLaunchProfile(args, base::processEnv(), base::systemClock().unixMillis());

  // The window class is the lookup key of this process's window; the shell
  // sets it on its toplevel once the toolkit is up.
  std::unique_ptr<platform::WindowSystem> windows = openWindowSystem();
  if (!windows) return 1;
  windows->SetCurrentProcessWindowClassName(profile.windowClass);

  auto acquired = platform::AcquireSingleInstance(profile.mutexName);
  if (!acquired) {
    entryLog(acquired.error().text());
    return 1;
  }
  if (!acquired->acquired) {
    handOver(profile, windows.get());
    return 0;
  }
  std::unique_ptr<platform::SingleInstanceGuard> guard = std::move(acquired->guard);
  base::log::debug("vellomar " + version + " starting (" + profile.mode + ")");

  // One thumbnail store and one icon store per process: its services list
  // the previews and icons, and the window shell's handler serves them.
  auto thumbnailStore = std::make_shared<thumbnails::ThumbnailStore>();
  auto iconStore = runningIconStore(base::processEnv());
  std::unique_ptr<App> app =
      newRunningApp(runningAppOptions(profile), windows.get(), version, thumbnailStore, iconStore);

  std::unique_ptr<platform::ActivationSignal> activation;
  if (!profile.activationEvent.empty()) {
    auto started = platform::StartActivationSignal(profile.activationEvent);
    if (started) {
      activation = std::move(started).value();
      app->SetActivationEvents(activation->Events());
    } else {
      entryLog("failed to start activation signal: " + started.error().text());
    }
  }

  windowshell::GtkWindowShell shell;
  // Downloaded widgets run in a web view of their own, in the processes that show the panel.
  std::shared_ptr<RunningPluginSandbox> pluginSandbox;
  if (profile.mode != kModeSettings) {
    pluginSandbox = newRunningPluginSandbox(shell, assetFSForMode(profile.mode), base::processEnv());
    app->SetPluginSandbox(pluginSandbox);
  }
  windowshell::ShellOptions shellOpts = shellOptions(profile, *app, tuning);
  if (pluginSandbox) {
    shellOpts.lifecycle.onShutdown = [shutdown = shellOpts.lifecycle.onShutdown,
                                      pluginSandbox](windowshell::WindowShell& ctx) {
      if (shutdown) shutdown(ctx);
      pluginSandbox->shutdown();
    };
  }
  shellOpts.requestHandler = thumbnails::NewItemAssetHandler(thumbnailStore, iconStore);
  shellOpts.quitRequested = quitSignalled;
  // The platform layer's own-window operations work on the shell's window.
  shellOpts.lifecycle.onDomReady = [&shell, &app, w = windows.get()](windowshell::WindowShell& ctx) {
    if (w != nullptr) w->SetCurrentProcessWindowHandle(shell.x11WindowId());
    app->DomReady(ctx);
  };
  SignalQuit signalQuit;
  signalQuit.app = app.get();
  // Once the loop has ended no quit is asked for any more, and no window
  // call of the platform layer waits for the loop.
  shellOpts.lifecycle.onLoopEnded = [&signalQuit] {
    signalQuit.remove();
    platform::closeContextInvokers();
  };
  signalQuit.install();
  // Asked to end before the window was even built: nothing to show.
  base::Status ran = quitSignalled() ? base::okStatus() : shell.run(std::move(shellOpts));
  signalQuit.remove();
  // Every task of the App ends before the process does, however the shell
  // ended; the App and its services (their tasks joined) go before the
  // window shell they report to.
  app->stopTasks();
  app.reset();
  base::log::debug("shutdown: App released");
  if (!ran.ok()) {
    entryLog(ran.error().text());
    if (activation) (void)activation->Close();
    (void)guard->Release();
    return 1;
  }
  if (activation) {
    if (auto closed = activation->Close(); !closed.ok()) {
      entryLog("failed to close activation signal: " + closed.error().text());
    }
  }
  if (auto released = guard->Release(); !released.ok()) {
    entryLog("failed to release instance guard: " + released.error().text());
  }
  return 0;
}
