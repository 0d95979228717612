// The plugin sandbox: one web view per widget package, each with a web
// process and an origin of its own (vellomar-plugin://<host>,
// plugin_sandbox_routes.h), in a web context of the sandbox's own
// (ephemeral website data, no message handler, no bridge runtime, local
// storage off), kept in offscreen windows that are never shown. Downloaded
// widget code runs there; what comes back is text only: a module's
// descriptor or a card's markup. One widget can neither see another's
// context nor touch its card, and a widget that hangs or outgrows its
// memory stops only itself.
//
// Threads: the calls wait for their answer and must not run on the main
// thread; each posts its work there and waits at most the call limit from
// the moment the widget's code is called (the start of the widget's view,
// built on its first call, comes before). A call past the limit, or a web
// process whose resident memory passes the memory limit (checked every
// second), ends that widget's web process and loads its page again
// (modules load again on the next call that needs them); the second time
// the widget is no longer loaded, and every later call for it fails at once
// with why. Both are reported through onWidgetFailed.
#pragma once

#include <chrono>
#include <cstdint>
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
  // The most resident memory a widget's web process may hold.
  std::int64_t memoryLimitBytes = 512LL * 1024 * 1024;
  // Main thread, optional: the widget was restarted or stopped, and why
  // ("plugin sandbox: the widget did not answer in time", "plugin sandbox:
  // the widget used more than 512 MiB of memory", each followed by " and
  // is no longer loaded" once it stays stopped).
  std::function<void(const std::string& id, const std::string& why)> onWidgetFailed;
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
