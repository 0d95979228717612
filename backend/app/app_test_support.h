// A rig for the App's tests: a private settings folder, a fake clock, a
// fake window shell, a recording wiring, fake services and displays.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/app/app.h"
#include "backend/presentation/presentation_parts.h"
#include "backend/settings/settings_test_support.h"
#include "tests/support/fake_shared_state.h"
#include "tests/support/fake_window_system.h"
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

  std::optional<base::json::Ordered> notification;
  // The state carries the App's own active notification instead.
  bool appNotification = false;
  bool panelReady = false;
  bool panelPinned = false;
  std::optional<base::Error> trayStopError;

 private:
  std::mutex mu_;
  std::vector<std::string> steps_;
};

class FakeDesktop final : public DesktopItemsPort {
 public:
  desktop::Snapshot Snapshot() override {
    std::lock_guard<std::mutex> lock(mu);
    return snapshot;
  }
  base::Status Start(ServiceChanged) override {
    std::lock_guard<std::mutex> lock(mu);
    ++starts;
    return {};
  }
  base::Status Stop() override {
    std::lock_guard<std::mutex> lock(mu);
    ++stops;
    return stopError ? base::Status(*stopError) : base::Status();
  }
  base::Status SetCustomRoots(const std::vector<std::string>& roots) override {
    std::lock_guard<std::mutex> lock(mu);
    snapshot.CustomPaths = roots;
    return {};
  }

  std::mutex mu;
  desktop::Snapshot snapshot;
  int starts = 0;
  int stops = 0;
  std::optional<base::Error> stopError;
};

// A ready desktop with `count` items at a fixed time.
inline desktop::Snapshot readyDesktop(int count = 0) {
  desktop::Snapshot s;
  s.Items = std::vector<desktop::Item>{};
  for (int i = 0; i < count; ++i) {
    desktop::Item item;
    item.ID = item.Path = "/home/user/Desktop/file" + std::to_string(i) + ".txt";
    item.Name = "file" + std::to_string(i) + ".txt";
    s.Items->push_back(item);
  }
  s.Ready = true;
  s.Watching = true;
  s.LastUpdatedLabel = "09:30:00";
  s.UserDesktopPath = "/home/user/Desktop";
  return s;
}

struct Rig {
  explicit Rig(std::string mode, bool showOnStart = false) : mode(std::move(mode)), showOnStart(showOnStart) {
    folder.setVar("XDG_DESKTOP_DIR", "/home/user/Desktop");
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
    if (withDesktop) {
      deps.services.desktop = [this](const std::vector<std::string>&) { return desktop; };
    }
    app = NewApp(35, 35, 732, 423, 860, 720, options, std::move(deps));
    return *app;
  }

  std::string mode;
  bool showOnStart = false;
  bool keepDesktopIcons = false;
  bool withDesktop = false;
  std::function<gallery::Snapshot(const std::string& themeID)> galleryForTheme;
  settings_testing::SettingsFolder folder;
  testing_support::FakeWindowSystem windows;
  testing_support::FakeSharedStateBlocks blocks;
  std::shared_ptr<RecordingWiring> wiring = std::make_shared<RecordingWiring>();
  // Another wiring to build the App with (the recording one otherwise).
  std::shared_ptr<AppWiring> wiringOverride;
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  windowshell::FakeWindowShell shell;
  std::atomic<int> trims{0};
  std::unique_ptr<App> app;
};

}  // namespace vellomar::app_testing
