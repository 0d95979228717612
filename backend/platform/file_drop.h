// The clipboard's file-drop block (CF_HDROP) as the Windows clipboard takes
// it: a 20-byte DROPFILES header, then each path in UTF-16 (little-endian)
// with its NUL, then one more NUL. Nothing on this platform pastes through
// it; the layout is kept for data that crosses to Windows programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace vellomar::platform {

inline constexpr std::size_t kFileDropHeaderSize = 20;

// The block for the paths (UTF-8; invalid sequences become U+FFFD): 20 +
// 2 x n bytes, n counting every path's units, their NULs and the last NUL.
// A path that holds a NUL cannot be encoded: "invalid argument".
base::Result<std::vector<std::uint8_t>> buildHDropGlobal(const std::vector<std::string>& paths);

}  // namespace vellomar::platform
