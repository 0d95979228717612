// The three launch modes of the executable and how the command line and
// the environment pick one.
#pragma once

#include <string>
#include <vector>

#include "settings/settings_intent.h"
#include "base/env.h"
#include "base/log.h"

namespace vellomar {

inline constexpr const char* kModeShell = "shell";
inline constexpr const char* kModePanel = "panel";
inline constexpr const char* kModeSettings = "settings";

// The fixed description of one launch mode.
struct LaunchProfile {
  std::string mode;
  std::string title;
  std::string mutexName;
  std::string windowClass;
  std::string activationEvent;  // empty: none
  bool showAtStart = false;
  bool hideOnClose = false;
  bool signalExisting = false;
  bool activateExisting = false;
  SettingsLaunchIntent settingsIntent;
  int width = 0;
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  int maxWidth = 0;  // 0: no limit
  int maxHeight = 0;
};

LaunchProfile shellProfile(bool showAtStart);
LaunchProfile panelProfile();
LaunchProfile settingsProfile(SettingsLaunchIntent intent);

// The first argument, trimmed and in lower case ("" when there is none).
std::string firstArgument(const std::vector<std::string>& args);
// True when the first argument asks only to show the desktop icons again.
bool isRestoreCommand(const std::vector<std::string>& args);

// `args` are the arguments after the program name. The settings intent is
// parsed from the arguments after the first and normalised with `nowUnixMillis`.
LaunchProfile currentLaunchProfile(const std::vector<std::string>& args, const base::EnvLookup& env,
                                   std::int64_t nowUnixMillis);

// The level of the process's log in a run: the window shell's error level,
// at which the App's warnings are dropped; VELLOMAR_DEBUG_LOG writes them
// and the debug trace too.
base::log::Level runLogLevel(const base::EnvLookup& env);

// VELLOMAR_DEBUG_SHOW is set and VELLOMAR_START_HIDDEN is not.
bool showWindowOnStart(const base::EnvLookup& env);

// The build's version text: the build setting trimmed, else the built-in
// version file trimmed, else "0.0.0-dev".
std::string appVersion(std::string_view buildSetting, std::string_view versionFile);
std::string appVersion();

}  // namespace vellomar
