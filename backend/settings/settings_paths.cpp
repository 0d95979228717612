/*
 * Builds the paths of the program's files and folders under one configuration folder, found from
 * the environment that is passed in. Files go through configFile, which only joins the name;
 * folders go through configFolder, which also creates them. A failure to find the folder is passed
 * up as an error.
 */
#include "settings/settings_paths.h"

#include "base/files.h"
#include "base/folders.h"
#include "storepkg/package_type.h"

namespace vellomar {

namespace {

base::Result<std::string> configFile(const base::EnvLookup& env, std::string_view name) {
  auto dir = appConfigDir(env);
  if (!dir) return dir.error();
  return base::joinPath(*dir, name);
}

// The relative path may have several parts, as in "store-packages/plugins"; mkdirAll creates the
// missing ones, and a failure there is returned in place of the path.
base::Result<std::string> configFolder(const base::EnvLookup& env, std::string_view relative) {
  auto path = configFile(env, relative);
  if (!path) return path;
  if (auto st = base::mkdirAll(*path, 0755); !st) return st.error();
  return path;
}

}  // namespace

base::Result<std::string> appConfigDir(const base::EnvLookup& env) { return base::appConfigDir(env); }

base::Result<std::string> appSettingsFilePath(const base::EnvLookup& env) { return configFile(env, "settings.json"); }

base::Result<std::string> sidebarCacheFilePath(const base::EnvLookup& env) {
  return configFile(env, "sidebar_cache.json");
}

base::Result<std::string> notesDBFilePath(const base::EnvLookup& env) { return configFile(env, "vellomar.db"); }

base::Result<std::string> galleryRootDir(const base::EnvLookup& env) { return configFolder(env, "gallery"); }

base::Result<std::string> storePackageRootDir(const base::EnvLookup& env, std::string_view type) {
  const std::string normalized = storepkg::NormalizePackageType(type);
  // Stays null for a type that matches none of the names, so nothing is created on disk for an
  // unknown type.
  const char* folder = nullptr;
  if (normalized == "plugin") folder = "plugins";
  if (normalized == "orb") folder = "orb-styles";
  if (normalized == "panel") folder = "panel-tints";
  if (folder == nullptr) return base::Error("unknown store package type: " + std::string(type));
  return configFolder(env, std::string("store-packages/") + folder);
}

}  // namespace vellomar
