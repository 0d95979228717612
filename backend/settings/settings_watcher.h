// The settings watcher: every 900 ms each process loads settings.json and
// applies what another process saved. The apply steps belong to the
// application object, which implements SettingsWatchTarget.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "base/clock.h"
#include "base/result.h"
#include "base/task.h"
#include "sidebar/settings.h"

namespace vellomar {

inline constexpr base::Duration kSettingsWatchPeriod = std::chrono::milliseconds(900);

// The in-memory copies of the watched preferences, copied under the read
// lock of the application state.
struct LiveSettings {
  int uiSizePercent = 0;
  std::string globalHotkey;
  std::string themeMode;
  std::string languageMode;
  std::string panelOpacityMode;
  std::string layoutMode;
  std::string orbStyleID;
  std::string panelTintID;
  bool floatingOrbVisible = false;
  bool autoHideOrbFullscreen = false;
  bool desktopPanelEnabled = false;
  int desktopPanelIdleOpacity = 0;
  std::string desktopPanelMonitorID;
  std::string galleryThemeID;
  bool desktopIconsHidden = false;
};

// What the watcher reads from and calls on the application object. Every
// call is made without the state lock held.
class SettingsWatchTarget {
 public:
  virtual ~SettingsWatchTarget() = default;

  virtual LiveSettings liveSettings() = 0;
  virtual sidebar::Settings liveSidebarSettings() = 0;
  // The custom folders of the desktop-items service's snapshot; nullopt when
  // the process has no such service.
  virtual std::optional<std::vector<std::string>> desktopCustomRoots() = 0;

  virtual void applyUISizePercent(int percent, bool relayout) = 0;
  virtual base::Status applyGlobalHotkey(const std::string& binding) = 0;
  virtual void applyThemeMode(const std::string& mode) = 0;
  virtual void applyLanguageMode(const std::string& language, const sidebar::Settings& sidebarBlock) = 0;
  virtual void applyPanelOpacityMode(const std::string& mode) = 0;
  virtual void applyLayoutMode(const std::string& mode) = 0;
  virtual void applyOrbStyleID(const std::string& id) = 0;
  virtual void applyPanelTintID(const std::string& id) = 0;
  virtual void applyFloatingOrbVisible(bool visible, bool forced) = 0;
  virtual void applyAutoHideOrbFullscreen(bool on) = 0;
  virtual void applyDesktopPanelEnabled(bool on) = 0;
  virtual void applyDesktopPanelIdleOpacity(int percent) = 0;
  virtual void applyDesktopPanelMonitorID(const std::string& id) = 0;
  virtual void applyGalleryTheme(const std::string& id) = 0;

  // Hides the icons when they are visible and records that they are hidden.
  virtual void ensureDesktopIconsHidden() = 0;
  // Sets restoreDesktopIcons: the icons are shown again at shutdown.
  virtual void markDesktopIconsForRestore() = 0;
  virtual base::Status showDesktopIcons() = 0;
  // Clears desktopIconsHidden and restoreDesktopIcons.
  virtual void clearDesktopIconsState() = 0;

  // Gives the desktop-items service new custom folders.
  virtual base::Status SetCustomRoots(const std::vector<std::string>& roots) = 0;
  virtual void emitState() = 0;
  virtual void applySidebarSettings(bool refresh, const sidebar::Settings& sidebarBlock) = 0;
};

struct SettingsWatchOptions {
  bool shell = false;             // desktop icons are watched in the shell only
  bool keepDesktopIcons = false;  // VELLOMAR_KEEP_DESKTOP_ICONS
  PathRules pathRules = kNativePathRules;
};

// One tick's comparisons and apply calls for the file's (normalised) record.
void applyWatchedSettings(SettingsWatchTarget& target, const AppSettings& file, const SettingsWatchOptions& options);

// One tick: loads the file and applies it; a file that does not parse is
// skipped, so a half-edited file never resets every process.
void settingsWatchTick(const SettingsContext& ctx, SettingsWatchTarget& target, const SettingsWatchOptions& options);

// Owns the watcher task. The target must outlive the watcher.
class SettingsWatcher {
 public:
  SettingsWatcher(SettingsContext ctx, SettingsWatchTarget& target, SettingsWatchOptions options);
  ~SettingsWatcher();
  SettingsWatcher(const SettingsWatcher&) = delete;
  SettingsWatcher& operator=(const SettingsWatcher&) = delete;

  // Starts the ticker the first time; later calls do nothing and return false.
  bool startSettingsWatcher();
  // Closes the watcher's stop signal and joins the task.
  void stop();

 private:
  SettingsContext ctx_;
  SettingsWatchTarget& target_;
  SettingsWatchOptions options_;
  std::atomic<bool> settingsWatcherStarted_{false};
  base::Task task_;
};

}  // namespace vellomar
