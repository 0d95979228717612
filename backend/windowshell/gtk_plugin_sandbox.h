// The plugin sandbox: a second web view, in a web context of its own
// (ephemeral website data, no message handler, no bridge runtime, local
// storage off), kept in an offscreen window that is never shown. Its only
// origin is vellomar-plugin://sandbox (plugin_sandbox_routes.h). Downloaded
// widget code runs there; what comes back is text only: a module's
// descriptor or a card's markup.
//
// Threads: the calls wait for their answer and must not run on the main
// thread; each posts its work there and waits at most the call limit from
// the moment the widget's code is called (a start of the sandbox, which
// builds the view on the first call and loads its page, comes before). A
// call past the limit ends the sandbox's web process and loads the sandbox
// page again (modules load again on the next call that needs them).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "windowshell/asset_tree.h"
#include "windowshell/plugin_sandbox_routes.h"

namespace vellomar::windowshell {

struct PluginSandboxOptions {
  // The page tree holding "sandbox/index.html" and "sandbox/sandbox.js".
  AssetTree pages;
  PluginPackageFiles packages;
  std::chrono::milliseconds callLimit{2000};
  // Runs a call on the main thread (the window shell's dispatcher); false
  // when refused.
  std::function<bool(std::function<void()>)> postToMain;
};

class GtkPluginSandbox {
 public:
  explicit GtkPluginSandbox(PluginSandboxOptions options);
  ~GtkPluginSandbox();
  GtkPluginSandbox(const GtkPluginSandbox&) = delete;
  GtkPluginSandbox& operator=(const GtkPluginSandbox&) = delete;

  // The JSON text of the module's descriptor: its non-function members and
  // hasRender, hasCacheNodes, hasUpdate.
  base::Result<std::string> loadModule(const std::string& id);
  // The card's markup for a layout entry and the context's data (JSON texts).
  base::Result<std::string> renderCard(const std::string& id, const std::string& entryJson,
                                       const std::string& contextJson);
  // The card's markup after the widget's update with these arguments (a
  // JSON array).
  base::Result<std::string> updateCard(const std::string& id, const std::string& argsJson);

  // Main thread: ends the view and refuses every later call.
  void shutdown();

  struct Impl;

 private:
  base::Result<std::string> call(const std::string& function, const std::string& id,
                                 std::vector<std::string> extra);

  std::shared_ptr<Impl> impl_;
};

}  // namespace vellomar::windowshell
