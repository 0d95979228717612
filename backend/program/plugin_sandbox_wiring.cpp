/*
 * Connects the window shell's sandbox view to the widget packages on disk and gives it to the App
 * behind its port. The factory fills one options record with the pages, two package readers, a way
 * to post work to the main thread and a failure report, then moves it into an adapter. The App's
 * calls go in through the adapter, and the view reaches back out through those callbacks.
 */
#include "program/plugin_sandbox_wiring.h"

#include "app/bridge_events.h"
#include "base/json.h"
#include "settings/settings_paths.h"
#include "storepkg/ready_widgets.h"
#include "windowshell/gtk_plugin_sandbox.h"

namespace vellomar {

namespace {

class Sandbox final : public RunningPluginSandbox {
 public:
  explicit Sandbox(windowshell::PluginSandboxOptions options) : sandbox_(std::move(options)) {}

  base::Result<std::string> LoadPluginModule(const std::string& id) override { return sandbox_.loadModule(id); }
  base::Result<std::string> RenderPluginCard(const std::string& id, const std::string& entryJson,
                                             const std::string& contextJson) override {
    return sandbox_.renderCard(id, entryJson, contextJson);
  }
  base::Result<std::string> UpdatePluginCard(const std::string& id, const std::string& argsJson) override {
    return sandbox_.updateCard(id, argsJson);
  }
  void shutdown() override { sandbox_.shutdown(); }

 private:
  windowshell::GtkPluginSandbox sandbox_;
};

}  // namespace

// The posting and failure callbacks hold `shell` by reference, so it must outlive the returned
// object. The two readers carry their own copy of `env`.
std::shared_ptr<RunningPluginSandbox> newRunningPluginSandbox(windowshell::GtkWindowShell& shell,
                                                              windowshell::AssetTree pages, const base::EnvLookup& env) {
  windowshell::PluginSandboxOptions options;
  options.pages = std::move(pages);
  // The folder is looked up at each read: it may appear after the start.
  options.packages.read = [env](const std::string& id, const std::string& path) -> base::Result<std::string> {
    // A failed lookup ends only this read, with its error passed on; nothing is remembered, so the
    // next read tries again.
    auto dir = storePackageRootDir(env, "plugin");
    if (!dir) return dir.error();
    return storepkg::readReadyWidgetFile(*dir, id, path);
  };
  options.packages.entry = [env](const std::string& id) -> base::Result<std::string> {
    // Must name the same type folder as the file reader above, or a widget's entry and its files
    // would come from different places.
    auto dir = storePackageRootDir(env, "plugin");
    if (!dir) return dir.error();
    return storepkg::readyWidgetEntry(*dir, id);
  };
  options.postToMain = [&shell](std::function<void()> fn) { return shell.postToMain(std::move(fn)); };
  // The page shows the failure on the widget's card (a widget the sandbox
  // restarted or stopped).
  options.onWidgetFailed = [&shell](const std::string& id, const std::string& why) {
    base::json::Ordered payload = base::json::Ordered::object();
    payload["id"] = id;
    payload["error"] = why;
    shell.emit(std::string(bridge_events::kPluginFailed.name), base::json::encode(payload, -1));
  };
  return std::make_shared<Sandbox>(std::move(options));
}

}  // namespace vellomar
