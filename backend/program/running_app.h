// How the program builds its application object for a launch mode: the
// services, the process wiring, the platform layer and the paste at the
// pointer. The program and the bridge probe of the end-to-end checks build
// it the same way.
#pragma once

#include <memory>

#include "app/app.h"
#include "app/launch_profile.h"
#include "platform/window_system.h"
#include "thumbnails/thumbnail_store.h"

namespace vellomar {

AppOptions runningAppOptions(const LaunchProfile& profile);

// `windows` may be null (no display); it must outlive the App. The
// desktop-items services make their previews in `thumbnails`.
std::unique_ptr<App> newRunningApp(AppOptions options, platform::WindowSystem* windows, std::string version,
                                   std::shared_ptr<thumbnails::ThumbnailStore> thumbnails);

}  // namespace vellomar
