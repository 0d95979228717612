/*
 * Carries changes made to the settings file over to the running application. A ticker loads the
 * file once per period and hands the record to applyWatchedSettings, which compares it with the
 * target's live values and calls the target only where they differ. No earlier file content is
 * remembered between ticks, so a value that failed to apply is tried again for as long as the live
 * value still differs.
 */
#include "settings/settings_watcher.h"

#include "base/log.h"
#include "base/text.h"

namespace vellomar {

namespace {

void applyDesktopIcons(SettingsWatchTarget& target, const AppSettings& file, const LiveSettings& live) {
  const bool wantHidden = file.HideDesktopIcons;
  if (wantHidden == live.desktopIconsHidden) return;
  if (wantHidden) {
    target.ensureDesktopIconsHidden();
    target.markDesktopIconsForRestore();
  } else {
    if (auto st = target.showDesktopIcons(); !st) base::log::warn("failed to show desktop icons: " + st.error().text());
    target.clearDesktopIconsState();
  }
  target.emitState();
}

// Both lists are normalised for the comparison only; the target is given the paths as the file has
// them. After a failure no state is emitted, since the roots did not change.
void applyCustomPaths(SettingsWatchTarget& target, const AppSettings& file,
                      const std::optional<std::vector<std::string>>& serviceRoots,
                      const SettingsWatchOptions& options) {
  const std::vector<std::string> wanted = normalizeCustomPaths(file.CustomPaths, options.pathRules);
  const std::vector<std::string> current =
      normalizeCustomPaths(serviceRoots.value_or(std::vector<std::string>{}), options.pathRules);
  // Absent service roots count as an empty list in the comparison, but even a differing list is
  // not applied while there are none to replace.
  if (wanted == current || !serviceRoots) return;
  if (auto st = target.SetCustomRoots(file.CustomPaths); !st) {
    base::log::warn("failed to apply custom desktop paths: " + st.error().text());
    return;
  }
  target.emitState();
}

}  // namespace

// The live values are read once at the start, so the comparisons with them don't see changes made
// by earlier calls in the same pass.
void applyWatchedSettings(SettingsWatchTarget& target, const AppSettings& file, const SettingsWatchOptions& options) {
  const LiveSettings live = target.liveSettings();
  const std::optional<std::vector<std::string>> serviceRoots = target.desktopCustomRoots();

  if (file.UISizePercent != live.uiSizePercent) target.applyUISizePercent(file.UISizePercent, true);
  if (file.GlobalHotkey != live.globalHotkey) {
    if (auto st = target.applyGlobalHotkey(file.GlobalHotkey); !st) {
      base::log::warn("failed to apply global hotkey " + base::quote(file.GlobalHotkey) + ": " + st.error().text());
    }
  }
  if (file.ThemeMode != live.themeMode) target.applyThemeMode(file.ThemeMode);
  if (file.Language != live.languageMode) {
    // The language re-normalises the sidebar block; the rest waits a tick.
    target.applyLanguageMode(file.Language, file.Sidebar);
    // Only a tick that finds the live language equal to the file's gets past this point.
    return;
  }
  if (file.PanelOpacity != live.panelOpacityMode) target.applyPanelOpacityMode(file.PanelOpacity);
  if (file.LayoutMode != live.layoutMode) target.applyLayoutMode(file.LayoutMode);
  // Normalising both sides keeps two spellings of the same ID from being applied again on every
  // tick.
  if (normalizeOrbStyleID(file.OrbStyleID) != normalizeOrbStyleID(live.orbStyleID)) {
    target.applyOrbStyleID(file.OrbStyleID);
  }
  if (normalizePanelTintID(file.PanelTintID) != normalizePanelTintID(live.panelTintID)) {
    target.applyPanelTintID(file.PanelTintID);
  }
  if (file.FloatingOrb != live.floatingOrbVisible) target.applyFloatingOrbVisible(file.FloatingOrb, true);
  if (file.AutoHideOrbFullscreen != live.autoHideOrbFullscreen) {
    target.applyAutoHideOrbFullscreen(file.AutoHideOrbFullscreen);
  }
  if (file.DesktopPanelEnabled != live.desktopPanelEnabled) target.applyDesktopPanelEnabled(file.DesktopPanelEnabled);
  // The clamped value is both compared and applied. With the raw one, an out-of-range number would
  // never match a clamped live value and would be applied on each tick.
  const int idleOpacity = clampDesktopPanelIdleOpacity(file.DesktopPanelIdleOpacity);
  if (idleOpacity != live.desktopPanelIdleOpacity) target.applyDesktopPanelIdleOpacity(idleOpacity);
  if (base::trim(file.DesktopPanelMonitorID) != base::trim(live.desktopPanelMonitorID)) {
    target.applyDesktopPanelMonitorID(file.DesktopPanelMonitorID);
  }
  if (file.GalleryThemeID != live.galleryThemeID) target.applyGalleryTheme(file.GalleryThemeID);

  // Under KeepDesktopIcons the icons are the user's own toggle's, never the
  // file's.
  if (options.shell && !options.keepDesktopIcons) applyDesktopIcons(target, file, live);
  applyCustomPaths(target, file, serviceRoots, options);

  // Read afresh here rather than at the start, so changes the calls above made to the sidebar are
  // taken into account.
  if (!sidebar::EqualSettings(target.liveSidebarSettings(), file.Sidebar)) {
    target.applySidebarSettings(true, file.Sidebar);
  }
}

// An unparseable file, such as one caught half edited, is skipped so that the dark theme of the
// parse-error record doesn't reach the running application. A missing file is not skipped: its
// defaults are applied.
void settingsWatchTick(const SettingsContext& ctx, SettingsWatchTarget& target, const SettingsWatchOptions& options) {
  const LoadedAppSettings loaded = loadAppSettingsFile(ctx);
  if (loaded.state == SettingsFileState::Unparseable) return;
  applyWatchedSettings(target, loaded.settings, options);
}

SettingsWatcher::SettingsWatcher(SettingsContext ctx, SettingsWatchTarget& target, SettingsWatchOptions options)
    : ctx_(std::move(ctx)), target_(target), options_(options) {}

// The ticker's callback captures this, so it has to be stopped before the members go away.
SettingsWatcher::~SettingsWatcher() { stop(); }

bool SettingsWatcher::startSettingsWatcher() {
  bool expected = false;
  // The exchange lets just one of several concurrent callers start the ticker. stop() doesn't
  // reset the flag, so a start after it returns false.
  if (!settingsWatcherStarted_.compare_exchange_strong(expected, true)) return false;
  task_ = base::startTicker(*ctx_.clock, kSettingsWatchPeriod, [this] { settingsWatchTick(ctx_, target_, options_); });
  return true;
}

void SettingsWatcher::stop() { task_.stop(); }

}  // namespace vellomar
