// The configuration folder and the paths in it.
#pragma once

#include <string>
#include <string_view>

#include "base/env.h"
#include "base/result.h"

namespace vellomar {

// "<XDG config>/Vellomar", created (0755) with its parents.
base::Result<std::string> appConfigDir(const base::EnvLookup& env);
// Files in the configuration folder; the files themselves are not created.
base::Result<std::string> appSettingsFilePath(const base::EnvLookup& env);
base::Result<std::string> sidebarCacheFilePath(const base::EnvLookup& env);
base::Result<std::string> notesDBFilePath(const base::EnvLookup& env);
// Folders in the configuration folder, created when missing.
base::Result<std::string> galleryRootDir(const base::EnvLookup& env);
// "store-packages/plugins", "store-packages/orb-styles" or
// "store-packages/panel-tints" for any accepted spelling of the type; any
// other type fails with "unknown store package type: <type as given>".
base::Result<std::string> storePackageRootDir(const base::EnvLookup& env, std::string_view type);

}  // namespace vellomar
