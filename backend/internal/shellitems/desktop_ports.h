// The desktop-items service's options with this platform's ports: the
// shell items of this package behind the persistent icon cache and the
// shortcut-metadata cache. Thumbnails and the pinned sources keep the
// service's stand-ins.
#pragma once

#include "base/env.h"
#include "desktop/service.h"

namespace vellomar::shellitems {

desktop::ServiceOptions linuxDesktopServiceOptions(const base::EnvLookup& env);

}  // namespace vellomar::shellitems
