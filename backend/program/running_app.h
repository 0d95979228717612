// How the program builds its application object for a launch mode: the
// services, the process wiring, the platform layer and the paste at the
// pointer. The program and the bridge probe of the end-to-end checks build
// it the same way.
#pragma once

#include <memory>

#include "app/app.h"
#include "app/launch_profile.h"
#include "desktop/icon_store.h"
#include "platform/window_system.h"
#include "thumbnails/thumbnail_store.h"

namespace vellomar {

AppOptions runningAppOptions(const LaunchProfile& profile);

// `windows` may be null (no display); it must outlive the App. The
// desktop-items services list their previews in `thumbnails` and their
// icons in `icons` (without one, a store of the App's own).
std::unique_ptr<App> newRunningApp(AppOptions options, platform::WindowSystem* windows, std::string version,
                                   std::shared_ptr<thumbnails::ThumbnailStore> thumbnails,
                                   std::shared_ptr<desktop::IconStore> icons = nullptr);

}  // namespace vellomar
