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

namespace vellomar {

std::shared_ptr<DesktopItemsPort> desktopItemsPort(std::unique_ptr<desktop::Service> service);
std::shared_ptr<SidebarPort> sidebarPort(std::unique_ptr<sidebar::Service> service);
std::shared_ptr<GalleryPort> galleryPort(std::unique_ptr<gallery::Service> service);

// The factories of the running program over the environment's folders.
// Every desktop-items service makes its thumbnails through the one store
// of the process, whose list the window shell's thumbnail handler serves;
// without one, each service gets a store of its own.
AppServiceFactories runningServiceFactories(const base::EnvLookup& env,
                                            std::shared_ptr<thumbnails::ThumbnailStore> thumbnails = nullptr);

}  // namespace vellomar
