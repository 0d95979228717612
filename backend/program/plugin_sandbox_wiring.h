// The plugin sandbox of a process that shows the panel: the window shell's
// sandbox view over the installed widget packages, as the App's port.
#pragma once

#include <memory>
#include <string_view>

#include "app/plugin_sandbox_port.h"
#include "base/env.h"
#include "windowshell/asset_tree.h"
#include "windowshell/gtk_window_shell.h"

namespace vellomar {

class RunningPluginSandbox : public PluginSandboxPort {
 public:
  // Main thread, once the shell's loop has ended.
  virtual void shutdown() = 0;
};

// `pages` holds the sandbox page; the packages are those of the plugin
// type folder of `env`'s configuration.
std::shared_ptr<RunningPluginSandbox> newRunningPluginSandbox(windowshell::GtkWindowShell& shell,
                                                              windowshell::AssetTree pages, const base::EnvLookup& env);

}  // namespace vellomar
