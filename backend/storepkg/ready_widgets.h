// The files of installed widget packages as the plugin sandbox serves
// them: only from a package that is installed and ready.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vellomar::storepkg {

// ReadTextFile's rules (a safe relative path, no link leading out of the
// package, at most 2 MiB) for a ready "plugin" package of the type folder.
base::Result<std::string> readReadyWidgetFile(const std::string& typeDir, std::string_view id,
                                              std::string_view relativePath);

// The safe path of the ready widget package's module ("index.js" when the
// manifest names none).
base::Result<std::string> readyWidgetEntry(const std::string& typeDir, std::string_view id);

}  // namespace vellomar::storepkg
