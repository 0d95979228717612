// Reads files that anyone may drop on the desktop: opened without blocking
// (a FIFO named "x.lnk" must not stall a scan), regular files only, and
// never more than a cap.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace vellomar::base {

// The whole content of a regular file of at most maxBytes bytes.
base::Result<std::string> readCappedRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace vellomar::base
