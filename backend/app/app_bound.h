// The handlers of the bound operations, by name. Each part of the App adds
// the operations it answers; a name without a handler answers that it is
// not available in this build.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "app/bridge.h"
#include "base/result.h"

namespace vellomar {

// Returns the JSON text of the result (empty for none).
using BoundHandler = std::function<base::Result<std::string>(const BridgeArgs&)>;
using BoundHandlers = std::map<std::string, BoundHandler>;

}  // namespace vellomar
