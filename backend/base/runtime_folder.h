// The path of the per-user runtime folder (base::runtimeDir) for an
// environment, neither created nor checked: to compare another process's
// runtime folder with ours.
#pragma once

#include <string>

#include "base/env.h"

namespace vellomar::base {

// $XDG_RUNTIME_DIR/vellomar, else /tmp/vellomar-<uid>.
std::string runtimeDirPath(const EnvLookup& env);

}  // namespace vellomar::base
