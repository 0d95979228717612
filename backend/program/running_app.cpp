#include "program/running_app.h"

#include "app/file_action_prompts.h"
#include "app/process_wiring.h"
#include "app/service_factories.h"
#include "presentation/presentation.h"
#include "presentation/presentation_parts.h"
#include "base/env.h"
#include "platform/file_actions_linux.h"
#include "systemstats/sampler.h"

namespace vellomar {

AppOptions runningAppOptions(const LaunchProfile& profile) {
  AppOptions options;
  options.Mode = profile.mode;
  options.ShowWindowOnStart = profile.showAtStart;
  options.KeepDesktopIcons = base::envFlag(base::processEnv(), "VELLOMAR_KEEP_DESKTOP_ICONS");
  options.SettingsIntent = profile.settingsIntent;
  return options;
}

std::unique_ptr<App> newRunningApp(AppOptions options, platform::WindowSystem* windows, std::string version,
                                   std::shared_ptr<thumbnails::ThumbnailStore> thumbnails,
                                   std::shared_ptr<desktop::IconStore> icons) {
  AppDeps deps;
  deps.windows = windows;
  deps.presentation = makePresentationParts;
  // Requests between the processes, the panel's warm-up and presence, the
  // child processes and the activation reactions.
  // (Built here, on the main thread: the tray's menu runs through it.)
  deps.wiring = std::make_shared<ProcessWiring>();
  // One set of file actions for the App and its desktop-items service: the
  // desktop's default applications, whose failures the user sees in the
  // App's window shell.
  auto prompts = std::make_shared<AppFileActionPrompts>();
  platform::LinuxFileActionsOptions fileOptions;
  fileOptions.prompts = prompts;
  auto fileActions = std::make_shared<platform::LinuxFileActions>(std::move(fileOptions));
  deps.fileActions = fileActions;
  // The desktop-items, sidebar and gallery services of each mode.
  deps.services = runningServiceFactories(base::processEnv(), std::move(thumbnails), std::move(icons), fileActions);
  deps.version = std::move(version);
  deps.sampler = std::shared_ptr<systemstats::Sampler>(systemstats::NewSampler());
  std::unique_ptr<App> app = NewApp(35, 35, 732, 423, 860, 720, std::move(options), std::move(deps));
  prompts->attach(*app);
  // The paste at the pointer goes through the platform's file actions.
  app->presentation().setFilePaster(
      [a = app.get()](const std::string& path) { return a->fileActions().PasteFileAtCursor(path); });
  return app;
}

}  // namespace vellomar
