// The four parts of an App's presentation, built together for one App and
// answering the App's port.
#pragma once

#include <memory>

#include "app/presentation_port.h"

namespace vellomar {

// The factory the App is built with (AppDeps::presentation).
std::unique_ptr<PresentationPort> makePresentationParts(App& app);

}  // namespace vellomar
