// What the App reaches of the plugin sandbox, the web view where downloaded
// widget code runs (the window shell's GtkPluginSandbox in the processes
// that show the panel). Arguments and answers are JSON texts.
#pragma once

#include <memory>
#include <string>

#include "app/app_bound.h"
#include "base/result.h"

namespace vellomar {

class App;

class PluginSandboxPort {
 public:
  virtual ~PluginSandboxPort() = default;
  // The descriptor of the package's module (a JSON object's text).
  virtual base::Result<std::string> LoadPluginModule(const std::string& id) = 0;
  // Card markup, at most 256 KiB.
  virtual base::Result<std::string> RenderPluginCard(const std::string& id, const std::string& entryJson,
                                                     const std::string& contextJson) = 0;
  virtual base::Result<std::string> UpdatePluginCard(const std::string& id, const std::string& argsJson) = 0;
};

// LoadPluginModule, RenderPluginCard and UpdatePluginCard over the App's
// sandbox; without one they answer "plugin sandbox is unavailable".
void addPluginSandboxBoundHandlers(App& app, BoundHandlers& handlers);

}  // namespace vellomar
