/*
 * Turns the first command-line argument and a few environment variables into the window
 * description of one launch mode, and also settles the log level and the version text. The shell
 * is the fallback for a missing or unknown argument. Each mode has its own mutex, window class and
 * event names, so the modes do not collide on them.
 */
#include "app/launch_profile.h"

#include "app/build_info.h"
#include "base/text.h"

namespace vellomar {

namespace {
// The version file built into the executable.
constexpr const char* kVersionFile = "1.1.0\n";
}  // namespace

LaunchProfile shellProfile(bool showAtStart) {
  LaunchProfile p;
  p.mode = kModeShell;
  p.title = "Vellomar";
  p.mutexName = "Local\\Vellomar.Shell.Singleton";
  p.windowClass = "VellomarShellWindow";
  p.activationEvent = "Local\\Vellomar.Shell.Activate";
  p.showAtStart = showAtStart;
  p.hideOnClose = true;
  p.signalExisting = true;
  p.activateExisting = true;
  p.width = 75;
  p.height = 75;
  p.minWidth = 1;
  p.minHeight = 1;
  return p;
}

LaunchProfile panelProfile() {
  // The fields not set here keep the struct's defaults: the panel neither shows at start nor
  // signals or activates a running instance, and its size has no upper limit.
  LaunchProfile p;
  p.mode = kModePanel;
  p.title = "Vellomar Panel";
  p.mutexName = "Local\\Vellomar.Panel.Singleton";
  p.windowClass = "VellomarPanelWindow";
  p.activationEvent = "Local\\Vellomar.Panel.Activate";
  p.hideOnClose = true;
  p.width = 732;
  p.height = 423;
  p.minWidth = 1;
  p.minHeight = 1;
  return p;
}

LaunchProfile settingsProfile(SettingsLaunchIntent intent) {
  LaunchProfile p;
  p.mode = kModeSettings;
  p.title = "Vellomar Settings";
  p.mutexName = "Local\\Vellomar.Settings.Singleton";
  p.windowClass = "VellomarSettingsWindow";
  p.activationEvent = "Local\\Vellomar.Settings.Activate";
  p.showAtStart = true;
  p.signalExisting = true;
  p.activateExisting = true;
  p.settingsIntent = std::move(intent);
  // Equal minimum, maximum and start sizes fix the window at 860 by 720.
  p.width = p.minWidth = p.maxWidth = 860;
  p.height = p.minHeight = p.maxHeight = 720;
  return p;
}

std::string firstArgument(const std::vector<std::string>& args) {
  if (args.empty()) return "";
  // Trimming and lower case let " Panel " match the mode name "panel".
  return base::toLower(base::trim(args.front()));
}

base::log::Level runLogLevel(const base::EnvLookup& env) {
  return base::envFlag(env, "VELLOMAR_DEBUG_LOG") ? base::log::Level::Debug : base::log::Level::Error;
}

bool isRestoreCommand(const std::vector<std::string>& args) { return firstArgument(args) == "restore"; }

LaunchProfile currentLaunchProfile(const std::vector<std::string>& args, const base::EnvLookup& env,
                                   std::int64_t nowUnixMillis) {
  // "restore" is no mode and would end in the shell profile below, so a caller has to ask
  // isRestoreCommand separately.
  const std::string first = firstArgument(args);
  if (first == kModePanel) return panelProfile();
  if (first == kModeSettings) {
    // A match with "settings" proves that args is not empty, so begin() + 1 is valid.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    return settingsProfile(normalizeSettingsLaunchIntent(parseSettingsLaunchIntent(rest), nowUnixMillis));
  }
  return shellProfile(showWindowOnStart(env));
}

bool showWindowOnStart(const base::EnvLookup& env) {
  // Hiding wins when both variables are set.
  return base::envFlag(env, "VELLOMAR_DEBUG_SHOW") && !base::envFlag(env, "VELLOMAR_START_HIDDEN");
}

std::string appVersion(std::string_view buildSetting, std::string_view versionFile) {
  std::string v = base::trim(buildSetting);
  // A blank build setting counts as absent: "  " with the file text "1.1.0\n" gives "1.1.0".
  if (v.empty()) v = base::trim(versionFile);
  if (v.empty()) v = "0.0.0-dev";
  return v;
}

std::string appVersion() { return appVersion(kAppVersion, kVersionFile); }

}  // namespace vellomar
