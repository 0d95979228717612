/*
 * Keeps three package lists under one lock: update swaps in one list, and copies takes all three
 * under a single shared lock, so they belong to the same moment.
 */
#include "app/store_installs.h"

#include <mutex>

namespace vellomar {

void StoreInstallCache::update(std::string_view type, std::vector<storepkg::LocalInstall> list) {
  std::unique_lock lock(storeInstallsMu_);
  if (type == "plugin") {
    plugins_ = std::move(list);
  } else if (type == "orb") {
    orbStyles_ = std::move(list);
  } else if (type == "panel") {
    panelTints_ = std::move(list);
  }
}

StoreInstalls StoreInstallCache::copies() const {
  // Declared outside the block so that the conversion to JSON runs after the lock is released.
  std::vector<storepkg::LocalInstall> plugins, orbStyles, panelTints;
  {
    std::shared_lock lock(storeInstallsMu_);
    plugins = plugins_;
    orbStyles = orbStyles_;
    panelTints = panelTints_;
  }
  return {storepkg::toJson(plugins), storepkg::toJson(orbStyles), storepkg::toJson(panelTints)};
}

}  // namespace vellomar
