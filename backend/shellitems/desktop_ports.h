// The desktop-items service's options with this platform's ports: the
// shell items of this package behind the persistent icon cache and the
// shortcut-metadata cache, and the desktop's own pins (XDG applications and
// the dock's and menu's favourites). Thumbnails keep the service's
// stand-in; the program gives its process-wide store.
#pragma once

#include "base/env.h"
#include "desktop/service.h"

namespace vellomar::shellitems {

desktop::ServiceOptions linuxDesktopServiceOptions(const base::EnvLookup& env);

}  // namespace vellomar::shellitems
