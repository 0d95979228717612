// The running program's services behind the App's ports: the desktop-items
// service with this platform's shell items and caches, the sidebar service
// with the outside weather and news providers, and the gallery service that
// sets the desktop wallpaper.
#pragma once

#include <memory>

#include "app/app_ports.h"
#include "base/env.h"

namespace vellomar::desktop {
class Service;
}
namespace vellomar::sidebar {
class Service;
}
namespace vellomar::gallery {
class Service;
}
namespace vellomar::thumbnails {
class ThumbnailStore;
}
namespace vellomar::platform {
class FileActions;
}
namespace vellomar::desktop {
class IconStore;
}

namespace vellomar {

std::shared_ptr<DesktopItemsPort> desktopItemsPort(std::unique_ptr<desktop::Service> service);
std::shared_ptr<SidebarPort> sidebarPort(std::unique_ptr<sidebar::Service> service);
std::shared_ptr<GalleryPort> galleryPort(std::unique_ptr<gallery::Service> service);

// The icon store of the running program: the user's icon folder, whose
// icons the app-folder files also keep.
std::shared_ptr<desktop::IconStore> runningIconStore(const base::EnvLookup& env);

// The factories of the running program over the environment's folders.
// Every desktop-items service lists its thumbnails and icons in the one
// thumbnail store and the one icon store of the process, which the window
// shell's handler serves; without them, the factories make their own.
// The desktop-items services open their items through `fileActions` (null:
// their own).
AppServiceFactories runningServiceFactories(const base::EnvLookup& env,
                                            std::shared_ptr<thumbnails::ThumbnailStore> thumbnails = nullptr,
                                            std::shared_ptr<desktop::IconStore> icons = nullptr,
                                            std::shared_ptr<platform::FileActions> fileActions = nullptr);

}  // namespace vellomar
