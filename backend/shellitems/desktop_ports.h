// The desktop-items service's options with this platform's ports: the
// shell items of this package behind the icon store and the
// shortcut-metadata cache, and the desktop's own pins (XDG applications and
// the dock's and menu's favourites). Thumbnails keep the service's
// stand-in; the program gives its process-wide store.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/env.h"
#include "desktop/icon_store.h"
#include "desktop/service.h"

namespace vellomar::shellitems {

// An icon store of the user's icon folder that finds and draws icons with
// this package's shell items; referencingFiles keep the icons they name.
std::shared_ptr<desktop::IconStore> linuxIconStore(const base::EnvLookup& env,
                                                   std::vector<std::string> referencingFiles = {});

// Without a store, the service gets one of its own.
desktop::ServiceOptions linuxDesktopServiceOptions(const base::EnvLookup& env,
                                                   std::shared_ptr<desktop::IconStore> icons = nullptr);

}  // namespace vellomar::shellitems
