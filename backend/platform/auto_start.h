// Starting the program at sign-in: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<name in lower case>.desktop, else
// ~/.config/autostart/) that runs the executable with no arguments.
#pragma once

#include <string>

#include "base/env.h"
#include "base/result.h"

namespace vellomar::platform {

class AutoStart {
 public:
  virtual ~AutoStart() = default;
  // On when the entry exists, parses, has a non-blank Exec and is neither
  // Hidden=true nor X-GNOME-Autostart-enabled=false. A missing folder or
  // file is off. Failures "open run registry key: %w" (the folder) and
  // "read run registry value: %w" (the entry).
  virtual base::Result<bool> IsAutoStartEnabled(const std::string& valueName) = 0;
  // On writes the entry atomically (0644); off removes it, a missing entry
  // being no error. Failures "open run registry key for write: %w",
  // "write run registry value: %w", "delete run registry value: %w".
  virtual base::Status SetAutoStartEnabled(const std::string& valueName, const std::string& executablePath,
                                           bool enabled) = 0;
};

class XdgAutoStart final : public AutoStart {
 public:
  explicit XdgAutoStart(base::EnvLookup env = base::processEnv()) : env_(std::move(env)) {}
  base::Result<bool> IsAutoStartEnabled(const std::string& valueName) override;
  base::Status SetAutoStartEnabled(const std::string& valueName, const std::string& executablePath,
                                   bool enabled) override;

 private:
  base::EnvLookup env_;
};

// The Exec value that runs the path as one argument: in double quotes with
// '"', '`', '$' and '\' escaped, then string-escaped (each '\' doubled). A
// path holding '%' or a control character cannot be written.
base::Result<std::string> desktopExecForPath(const std::string& path);
// The whole entry for a value name and an executable path.
base::Result<std::string> autoStartEntryText(const std::string& valueName, const std::string& executablePath);

}  // namespace vellomar::platform
