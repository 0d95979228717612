// The tray icon's image: the program's emblem a little inset, as an ICO
// file in the cache folder, and the pixels drawn into the tray.
#pragma once

#include <string>

#include "base/env.h"
#include "base/result.h"

namespace vellomar::platform {

// The built-in tray icon file: nine PNG images at kWindowIconSizes, the
// emblem inset so that at 256 pixels about 18 pixels stay clear.
const std::string& trayIconFile();

// Writes tray-icon.ico into the program's cache folder (else the per-user
// runtime folder), replacing it whole; returns its path.
base::Result<std::string> writeTrayIconFile(const base::EnvLookup& env);

}  // namespace vellomar::platform
