// A rig for the App's tests: a private settings folder, a fake clock, a
// fake window shell, a recording wiring, fake services and displays.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "presentation/presentation_parts.h"
#include "settings/settings_test_support.h"
#include "base/text.h"
#include "platform/file_actions_fake.h"
#include "tests/support/fake_shared_state.h"
#include "tests/support/fake_window_system.h"
#include "tests/support/loopback_server.h"
#include "windowshell/fake_window_shell.h"

namespace vellomar::app_testing {

class RecordingWiring : public AppWiring {
 public:
  void trace(std::string_view step) override {
    std::lock_guard<std::mutex> lock(mu_);
    steps_.emplace_back(step);
  }
  std::vector<std::string> steps() {
    std::lock_guard<std::mutex> lock(mu_);
    return steps_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    steps_.clear();
  }
  std::optional<base::json::Ordered> activeNotification(App& app) override {
    if (appNotification) return AppWiring::activeNotification(app);
    return notification;
  }
  bool panelReadyForActivation(App&) override { return panelReady; }
  bool readPanelPinnedState(App&) override { return panelPinned; }
  base::Status stopTray(App& app) override {
    (void)AppWiring::stopTray(app);
    return trayStopError ? base::Status(*trayStopError) : base::Status();
  }

  base::Status startTray(App& app) override {
    (void)AppWiring::startTray(app);
    return trayStartError ? base::Status(*trayStartError) : base::Status();
  }
  base::Status stopGlobalHotkey(App& app) override {
    base::Status st = AppWiring::stopGlobalHotkey(app);
    if (duringHotkeyStop) duringHotkeyStop();
    return st;
  }

  base::Status updateGlobalHotkey(App& app, const std::string& binding) override {
    (void)AppWiring::updateGlobalHotkey(app, binding);
    if (duringHotkeyUpdate) duringHotkeyUpdate();
    return hotkeyUpdateError ? base::Status(*hotkeyUpdateError) : base::Status();
  }

  std::optional<base::json::Ordered> notification;
  std::optional<base::Error> hotkeyUpdateError;
  // Runs inside the registration (another process writing meanwhile).
  std::function<void()> duringHotkeyUpdate;
  // Runs once the shutdown has stopped the hot key.
  std::function<void()> duringHotkeyStop;
  // The state carries the App's own active notification instead.
  bool appNotification = false;
  bool panelReady = false;
  bool panelPinned = false;
  std::optional<base::Error> trayStopError;
  std::optional<base::Error> trayStartError;

 private:
  std::mutex mu_;
  std::vector<std::string> steps_;
};

// Desktop icons whose state the test sets: hidden or not (or unreadable),
// and whether an earlier run of the program hid them.
class FakeDesktopIcons final : public DesktopIconsController {
 public:
  base::Result<bool> hidden() override {
    std::lock_guard<std::mutex> lock(mu);
    if (readError) return *readError;
    return isHidden;
  }
  base::Status show() override {
    std::lock_guard<std::mutex> lock(mu);
    ++shows;
    isHidden = false;
    return {};
  }
  base::Status hide() override {
    std::lock_guard<std::mutex> lock(mu);
    ++hides;
    isHidden = true;
    return {};
  }
  base::Result<bool> hiddenByProgram() override {
    std::lock_guard<std::mutex> lock(mu);
    return byProgram;
  }

  std::mutex mu;
  bool isHidden = false;
  bool byProgram = false;
  std::optional<base::Error> readError;
  int hides = 0;
  int shows = 0;
};

class FakeDesktop final : public DesktopItemsPort {
 public:
  base::Status record(std::string action) {
    std::lock_guard<std::mutex> lock(mu);
    actions_.push_back(std::move(action));
    return {};
  }
  desktop::Snapshot Snapshot() override {
    std::lock_guard<std::mutex> lock(mu);
    return snapshot;
  }
  base::Status Start(ServiceChanged onChange) override {
    std::lock_guard<std::mutex> lock(mu);
    ++starts;
    changed = std::move(onChange);
    if (startError) return *std::exchange(startError, std::nullopt);  // fails once
    return {};
  }
  base::Status Stop() override {
    std::lock_guard<std::mutex> lock(mu);
    ++stops;
    return stopError ? base::Status(*stopError) : base::Status();
  }
  base::Status SetCustomRoots(const std::vector<std::string>& roots) override {
    std::lock_guard<std::mutex> lock(mu);
    if (rootsError) return *rootsError;
    snapshot.CustomPaths.clear();
    for (const std::string& r : roots) {
      if (r != refusedRoot) snapshot.CustomPaths.push_back(r);
    }
    return {};
  }
  base::Result<desktop::Item> Create(const std::string& kind, const std::string& name) override {
    (void)record("create " + kind + " " + name);
    desktop::Item item;
    item.Name = name;
    item.ID = item.Path = "/home/user/Desktop/" + name;
    return item;
  }
  base::Status Rename(const std::string& path, const std::string& newName) override {
    return record("rename " + path + " " + newName);
  }
  base::Status Delete(const std::string& path) override { return record("delete " + path); }
  base::Status Open(const std::string& path) override { return record("open " + path); }
  base::Status OpenAsAdmin(const std::string& path) override { return record("admin " + path); }
  std::vector<std::string> actions() {
    std::lock_guard<std::mutex> lock(mu);
    return actions_;
  }

  // Calls the App back as the service does after a scan.
  void reportChange() {
    ServiceChanged callback;
    {
      std::lock_guard<std::mutex> lock(mu);
      callback = changed;
    }
    if (callback) callback();
  }

  std::mutex mu;
  desktop::Snapshot snapshot;
  ServiceChanged changed;
  std::optional<base::Error> rootsError;
  std::string refusedRoot;  // a folder SetCustomRoots leaves out
  std::vector<std::string> actions_;
  int starts = 0;
  int stops = 0;
  std::optional<base::Error> startError;
  std::optional<base::Error> stopError;
};

// Sidebar and gallery doubles that record the calls the App makes.
class FakeSidebar final : public SidebarPort {
 public:
  sidebar::Snapshot Snapshot() override { return {}; }
  void Start(const sidebar::Settings&, ServiceChanged) override { record("Start"); }
  void CloseStop() override {}
  void UpdateSettings(const sidebar::Settings& s) override {
    record("UpdateSettings");
    std::lock_guard<std::mutex> lock(mu);
    settings = s;
  }
  void UpdateLocale(const std::string& locale, const sidebar::Settings& s) override {
    record("UpdateLocale " + locale);
    std::lock_guard<std::mutex> lock(mu);
    settings = s;
  }
  void RefreshNow() override { record("RefreshNow"); }
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(mu);
    return calls_;
  }

  std::mutex mu;
  sidebar::Settings settings;

 private:
  void record(std::string call) {
    std::lock_guard<std::mutex> lock(mu);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> calls_;
};

// The calls a fake records, in order, from any thread.
class CallLog {
 public:
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> lock(callsMu_);
    return calls_;
  }

 protected:
  void record(std::string call) {
    std::lock_guard<std::mutex> lock(callsMu_);
    calls_.push_back(std::move(call));
  }

 private:
  std::mutex callsMu_;
  std::vector<std::string> calls_;
};

class FakeGallery final : public GalleryPort, public CallLog {
 public:
  gallery::Snapshot Snapshot() override { return {}; }
  base::json::Ordered ListLocalInstalls() override { return base::json::Ordered::array(); }
  void Start(ServiceChanged) override {}
  void CloseStop() override {}
  void ApplyNow() override { record("ApplyNow"); }
  void SetTheme(const std::string& id) override { record("SetTheme " + base::quote(id)); }
};

// The sign-in start entry, counted.
class FakeAutoStart final : public platform::AutoStart {
 public:
  base::Result<bool> IsAutoStartEnabled(const std::string&) override {
    ++reads;
    std::lock_guard<std::mutex> lock(mu_);
    if (readError) return *readError;
    return on;
  }
  base::Status SetAutoStartEnabled(const std::string&, const std::string& path, bool enabled) override {
    ++writes;
    std::lock_guard<std::mutex> lock(mu_);
    on = enabled;
    lastPath = path;
    return {};
  }
  std::atomic<int> reads{0};
  std::atomic<int> writes{0};
  bool on = false;
  std::string lastPath;
  std::optional<base::Error> readError;

 private:
  std::mutex mu_;
};

// Runs f on this thread while a page that draws at once answers every
// frame wait (the orb's and the panels' shows wait for the page's frame).
template <typename F>
void answeringFrames(App& app, F f) {
  std::atomic<bool> done{false};
  std::thread page([&] {
    while (!done.load()) {
      app.frameReady().signalFrameReady(std::numeric_limits<std::uint64_t>::max());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  f();
  done.store(true);
  page.join();
}

// A published list is never changed in place: a test edits a copy and
// publishes it in the list's place.
inline void editItems(desktop::Snapshot& s, const std::function<void(std::vector<desktop::Item>&)>& edit) {
  std::vector<desktop::Item> items = s.Items ? *s.Items : std::vector<desktop::Item>{};
  edit(items);
  s.Items = std::move(items);
}

// A ready desktop with `count` items at a fixed time.
inline desktop::Snapshot readyDesktop(int count = 0) {
  desktop::Snapshot s;
  std::vector<desktop::Item> items;
  for (int i = 0; i < count; ++i) {
    desktop::Item item;
    item.ID = item.Path = "/home/user/Desktop/file" + std::to_string(i) + ".txt";
    item.Name = "file" + std::to_string(i) + ".txt";
    items.push_back(item);
  }
  s.Items = std::move(items);
  s.Ready = true;
  s.Watching = true;
  s.LastUpdatedLabel = "09:30:00";
  s.UserDesktopPath = "/home/user/Desktop";
  return s;
}

// An HTTP client that never reaches the network: the shell's release check
// in the App's tests fails as offline unless a test gives its own client.
class OfflineClient final : public httpclient::Client {
 public:
  base::Result<httpclient::Response> get(const httpclient::Request&) override {
    return base::Error("Couldn't resolve host name");
  }
  base::Status download(const httpclient::DownloadRequest&) override {
    return base::Error("Couldn't resolve host name");
  }
};

inline AppUpdateDeps offlineUpdates() {
  AppUpdateDeps deps;
  deps.feedClient = std::make_shared<OfflineClient>();
  deps.downloadClient = deps.feedClient;
  return deps;
}

// Outside services on a loopback port with no listener.
inline sidebar::ServiceEndpoints unreachableEndpoints() {
  const std::string base = "http://127.0.0.1:" + std::to_string(testing_support::closedPort());
  sidebar::ServiceEndpoints e;
  e.forecast = base + "/forecast";
  e.geocoding = base + "/geo";
  e.reverseGeocoding = base + "/nominatim";
  e.textWeather = base + "/wttr";
  return e;
}

// Runs a bound call on a thread of its own, waits (real time, up to 5 s)
// until `started` holds, then ends the window's loop as the real shell does
// (fireShutdown). The call's answer when it came within `limit` of the loop's
// end; none when it did not (the answer is then awaited before returning).
inline std::optional<base::Result<std::string>> callCutByTheLoopsEnd(windowshell::FakeWindowShell& shell,
                                                                     std::string name, std::string argsJson,
                                                                     const std::function<bool()>& started,
                                                                     std::chrono::milliseconds limit) {
  std::promise<base::Result<std::string>> answer;
  std::future<base::Result<std::string>> future = answer.get_future();
  std::thread call([&] { answer.set_value(shell.callBound(name, argsJson)); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!started() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  shell.fireShutdown();
  const bool inTime = future.wait_for(limit) == std::future_status::ready;
  call.join();
  if (!inTime) return std::nullopt;
  return future.get();
}

struct Rig {
  explicit Rig(std::string mode, bool showOnStart = false) : mode(std::move(mode)), showOnStart(showOnStart) {
    folder.setVar("XDG_DESKTOP_DIR", "/home/user/Desktop");
  }

  // Built, started and with its page ready (no services started).
  App& ready() {
    App& a = build();
    windowshell::ShellOptions options;
    options.bindings = a.bindings();
    shell.load(std::move(options));
    a.Startup(shell);
    a.DomReady(shell);
    wiring->clear();
    shell.clearCalls();
    return a;
  }
  // How many state events the page got.
  std::size_t stateEmits() {
    std::size_t n = 0;
    for (const auto& e : shell.emitted()) n += e.event == "vellomar:state" ? 1 : 0;
    return n;
  }

  App& build() {
    AppOptions options;
    options.Mode = mode;
    options.ShowWindowOnStart = showOnStart;
    options.KeepDesktopIcons = keepDesktopIcons;
    AppDeps deps;
    deps.settings = folder.ctx();
    deps.clock = &folder.clock();
    deps.windows = &windows;
    deps.wiring = wiringOverride ? wiringOverride : wiring;
    deps.blocks = &blocks;
    deps.presentation = makePresentationParts;
    deps.version = "0.1.0";
    deps.optimizeMemory = [this] { ++trims; };
    deps.services.galleryForTheme = galleryForTheme;
    if (desktopIcons) deps.desktopIcons = desktopIcons;
    deps.fileActions = fileActions;
    deps.autoStart = autoStart;
    deps.updates = updates;
    if (galleryService) {
      deps.services.gallery = [this](const std::string&) { return galleryService; };
    }
    deps.sidebarEndpoints = sidebarEndpoints;
    deps.placeSearch = placeSearch;
    deps.hotkeyProbe = [this](const std::string& binding) -> base::Status {
      std::lock_guard<std::mutex> lock(probeMu);
      probed.push_back(binding);
      return probeError ? base::Status(*probeError) : base::Status();
    };
    if (desktopFactory) {
      deps.services.desktop = desktopFactory;
    } else if (withDesktop) {
      deps.services.desktop = [this](const std::vector<std::string>&) { return desktop; };
    }
    app = NewApp(35, 35, 732, 423, 860, 720, options, std::move(deps));
    return *app;
  }

  std::string mode;
  bool showOnStart = false;
  bool keepDesktopIcons = false;
  bool withDesktop = false;
  std::function<gallery::Snapshot(const std::string& themeID, std::int64_t nowUnixMillis,
                                  const gallery::SolarLocation& place)>
      galleryForTheme;
  // The desktop icons the App sees (the state file of the folder when null).
  std::shared_ptr<DesktopIconsController> desktopIcons;
  AppUpdateDeps updates = offlineUpdates();
  // The gallery service every factory call gives (none when null).
  std::shared_ptr<GalleryPort> galleryService;
  settings_testing::SettingsFolder folder;
  testing_support::FakeWindowSystem windows;
  testing_support::FakeSharedStateBlocks blocks;
  std::shared_ptr<RecordingWiring> wiring = std::make_shared<RecordingWiring>();
  // Another wiring to build the App with (the recording one otherwise).
  std::shared_ptr<AppWiring> wiringOverride;
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  // Builds the desktop-items services in place of `desktop` when set.
  std::function<std::shared_ptr<DesktopItemsPort>(const std::vector<std::string>&)> desktopFactory;
  std::shared_ptr<FakeAutoStart> autoStart = std::make_shared<FakeAutoStart>();
  std::shared_ptr<platform::RecordingFileActions> fileActions = std::make_shared<platform::RecordingFileActions>();
  windowshell::FakeWindowShell shell;
  std::atomic<int> trims{0};
  // The outside services of the place search: never a real host, a loopback
  // port nobody serves unless a test gives its stand-in's addresses.
  sidebar::ServiceEndpoints sidebarEndpoints = unreachableEndpoints();
  sidebar::ResolveOptions placeSearch;
  // The hot-key probe: the bindings it was asked about and its answer.
  std::mutex probeMu;
  std::vector<std::string> probed;
  std::optional<base::Error> probeError;
  std::unique_ptr<App> app;
};

}  // namespace vellomar::app_testing
