// The App's cache of the installed store packages, one list per type, that
// the state carries. Its lock (storeInstallsMu) is a leaf lock: copies are
// made under it, JSON outside it.
#pragma once

#include <shared_mutex>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "storepkg/manifest.h"

namespace vellomar {

// The cached lists as the state writes them (JSON lists).
struct StoreInstalls {
  base::json::Ordered plugins = base::json::Ordered::array();
  base::json::Ordered orbStyles = base::json::Ordered::array();
  base::json::Ordered panelTints = base::json::Ordered::array();
};

class StoreInstallCache {
 public:
  // Replaces the list of the type ("plugin", "orb" or "panel"); any other
  // type changes nothing.
  void update(std::string_view type, std::vector<storepkg::LocalInstall> list);
  StoreInstalls copies() const;

 private:
  mutable std::shared_mutex storeInstallsMu_;
  std::vector<storepkg::LocalInstall> plugins_;
  std::vector<storepkg::LocalInstall> orbStyles_;
  std::vector<storepkg::LocalInstall> panelTints_;
};

}  // namespace vellomar
