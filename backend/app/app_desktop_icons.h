// Desktop icon visibility. This platform has no common facility for it, so
// the layer keeps the state in a file of the configuration folder
// ("desktop-icons.json") and applies it to the desktop's own "show desktop
// icons" setting when the session runs a desktop we know:
//
//   Xfce      xfconf channel "xfce4-desktop", property "/desktop-icons/style"
//             (0: no icons; the value seen before a hide is put back)
//   MATE      GSettings "org.mate.background" key "show-desktop-icons"
//   Cinnamon  GSettings "org.nemo.desktop" key "show-desktop-icons"
//
// The desktop is told by XDG_CURRENT_DESKTOP; its setting counts as present
// when its tool reads it (a schema that is not installed, or a tool that is
// missing, leaves the state file alone in charge). The tools run with a
// fixed argument vector, never through a shell.
//
// The file is kept in the configuration folder, which outlives the session
// (the desktop's own setting does too). While the icons are hidden because
// this program hid them, the file also holds the visibility seen before the
// hide (the baseline): a start after a crash finds it and knows that the
// hidden icons are the program's doing, not the user's choice. A show
// clears it.
//
// File: {"hidden": bool, "baseline": {"visible": true, "desktop": "xfce",
// "value": "2"}}; "baseline" is left out when there is none.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/result.h"

namespace vellomar {

class DesktopIconsController {
 public:
  virtual ~DesktopIconsController() = default;
  // Whether the icons are hidden now.
  virtual base::Result<bool> hidden() = 0;
  virtual base::Status show() = 0;
  // Hiding hidden icons succeeds and writes the same state again.
  virtual base::Status hide() = 0;
  // Whether the icons are hidden because this program hid them and nothing
  // showed them since (an earlier run that ended without its show).
  virtual base::Result<bool> hiddenByProgram() { return false; }
  // Shows hidden icons, hides shown ones; the new visibility.
  base::Result<bool> toggle();
};

// Runs a program with exactly these arguments (argv[0] is looked up in
// PATH) and answers its standard output; a start failure, a non-zero exit or
// a time-out is an error.
using CommandRunner = std::function<base::Result<std::string>(const std::vector<std::string>& argv)>;
// Runs programs with an environment of a few variables read through env
// (PATH, HOME, the XDG folders, the session bus, the GSettings backend).
CommandRunner programRunner(base::EnvLookup env);

// A desktop's own icon switch, read and written through its tool.
struct NativeIconSetting {
  std::string desktop;                 // "xfce", "mate", "cinnamon"
  std::vector<std::string> readArgv;   // prints the value
  std::vector<std::string> writeArgv;  // the value is appended
  std::string hiddenValue;             // the value meaning "no icons"
  std::string shownValue;              // shown, when no earlier value is known
};
// The setting of the desktop XDG_CURRENT_DESKTOP names; nothing for others.
std::optional<NativeIconSetting> knownDesktopIconSetting(const base::EnvLookup& env);

class StateFileDesktopIcons final : public DesktopIconsController {
 public:
  // An empty runner runs the real tools (programRunner(env)).
  explicit StateFileDesktopIcons(base::EnvLookup env, CommandRunner run = {});
  base::Result<bool> hidden() override;
  base::Status show() override;
  base::Status hide() override;
  base::Result<bool> hiddenByProgram() override;
  // The state file's path.
  base::Result<std::string> path() const;

 private:
  struct Baseline {
    bool visible = true;
    std::string desktop;
    std::string value;  // the desktop setting's value before the hide
  };
  struct FileState {
    bool hidden = false;
    std::optional<Baseline> baseline;
  };
  // The desktop setting in effect, with its value now; nothing when there
  // is no known desktop or its tool cannot read the setting.
  struct Native {
    NativeIconSetting setting;
    std::string value;
  };
  std::optional<Native> native();
  base::Status writeNative(const NativeIconSetting& setting, const std::string& value);
  base::Result<FileState> readState();
  base::Status writeState(const FileState& state);

  base::EnvLookup env_;
  CommandRunner run_;
};

std::unique_ptr<DesktopIconsController> NewDesktopIconsController(base::EnvLookup env);

}  // namespace vellomar
