// Calls one bound operation as a page of another process would: builds the
// application object of a launch mode as the program does (its services,
// wiring and platform layer, but no window shell and no display windows),
// rescans its desktop items once when the mode has them, and runs the
// operation through the bound surface.
//
//   vellomar_bridge_probe <mode> <operation> [<JSON argument list>]
//
// Prints the JSON answer (exit 0) or the error text (exit 1); a usage
// error exits 2. Nothing of the App is started: no task, watch or lock, so
// it runs beside the real processes of the same folders.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/launch_profile.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "httpclient/client.h"
#include "program/running_app.h"

namespace {

using namespace vellomar;

int usage() {
  std::fprintf(stderr, "usage: vellomar_bridge_probe shell|panel|settings <operation> [<JSON argument list>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage();
  const std::string mode = argv[1];
  LaunchProfile profile;
  if (mode == kModeShell) {
    profile = shellProfile(false);
  } else if (mode == kModePanel) {
    profile = panelProfile();
  } else if (mode == kModeSettings) {
    profile = settingsProfile(SettingsLaunchIntent{});
  } else {
    return usage();
  }
  auto args = base::json::parse(argc == 4 ? argv[3] : "[]");
  if (!args.ok() || !args->isArray()) {
    std::fprintf(stderr, "the arguments are not a JSON list\n");
    return 2;
  }
  httpclient::globalInit();
  if (base::envFlag(base::processEnv(), "VELLOMAR_DEBUG_LOG")) base::log::setLevel(base::log::Level::Debug);

  std::unique_ptr<App> app = newRunningApp(runningAppOptions(profile), nullptr, appVersion(),
                                           std::make_shared<thumbnails::ThumbnailStore>());
  if (std::shared_ptr<DesktopItemsPort> items = app->desktopService().get()) {
    if (auto scanned = items->refresh(); !scanned.ok()) {
      std::fprintf(stderr, "rescan: %s\n", scanned.error().text().c_str());
    }
  }
  const windowshell::BoundOperations ops = app->bindings();
  base::Result<std::string> answer = ops.call(argv[2], args.value());
  app->stopTasks();
  if (!answer.ok()) {
    std::printf("%s\n", answer.error().text().c_str());
    return 1;
  }
  std::printf("%s\n", answer.value().c_str());
  return 0;
}
