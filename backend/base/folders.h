// The program's per-user folders (XDG base directories).
#pragma once

#include <string>

#include "base/env.h"
#include "base/result.h"

namespace vellomar::base {

// $XDG_CONFIG_HOME, else $HOME/.config (empty values count as unset).
Result<std::string> userConfigDir(const EnvLookup& env);
// $XDG_CACHE_HOME, else $HOME/.cache.
Result<std::string> userCacheDir(const EnvLookup& env);
// $XDG_DESKTOP_DIR, else the DESKTOP entry of user-dirs.dirs, else $HOME/Desktop.
Result<std::string> userDesktopDir(const EnvLookup& env);

// "<config>/Vellomar" and "<cache>/Vellomar", created (0755) with their parents.
Result<std::string> appConfigDir(const EnvLookup& env);
Result<std::string> appCacheDir(const EnvLookup& env);

// The per-user runtime folder of the kernel-object stand-ins:
// $XDG_RUNTIME_DIR/vellomar, else /tmp/vellomar-<uid>. Created 0700 and
// checked to be a real folder owned by us with no group or other bits.
Result<std::string> runtimeDir(const EnvLookup& env);

}  // namespace vellomar::base
