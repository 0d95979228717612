// Desktop icon visibility. This platform has no common facility for it, so
// the layer keeps the state in a file of the configuration folder
// ("desktop-icons.json", {"hidden": true|false}); applying it to a known
// desktop comes with the desktop-icons layer.
#pragma once

#include <memory>
#include <string>

#include "base/env.h"
#include "base/result.h"

namespace vellomar {

class DesktopIconsController {
 public:
  virtual ~DesktopIconsController() = default;
  // Whether the icons are hidden now.
  virtual base::Result<bool> hidden() = 0;
  virtual base::Status show() = 0;
  virtual base::Status hide() = 0;
};

class StateFileDesktopIcons final : public DesktopIconsController {
 public:
  explicit StateFileDesktopIcons(base::EnvLookup env) : env_(std::move(env)) {}
  base::Result<bool> hidden() override;
  base::Status show() override { return write(false); }
  base::Status hide() override { return write(true); }
  // The state file's path.
  base::Result<std::string> path() const;

 private:
  base::Status write(bool hidden);
  base::EnvLookup env_;
};

std::unique_ptr<DesktopIconsController> NewDesktopIconsController(base::EnvLookup env);

}  // namespace vellomar
