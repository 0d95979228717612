// pinned-shell-cache.json: the last results of the pinned-shell sources,
// shared by the shell and the panel process (each save replaces the whole
// file through a uniquely named temporary sibling).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/json.h"
#include "base/result.h"
#include "desktop/ports.h"

namespace vellomar::desktop {

// Compact JSON: version 1, then the Taskband text, the Start applications
// and the layout pins (each left out when empty) and the refresh time in
// Unix ms (left out when 0). A pin carries all four keys, its tile null
// when absent.
std::string encodePinnedShellCache(const PinnedShellState& state);
// The state of the file; anything but a version-1 object gives the empty
// state. The names map is rebuilt; a time <= 0 stays unset.
PinnedShellState decodePinnedShellCache(std::string_view text);

// One Start application ("Name", "AppID") and one layout pin with its
// tile, by the JSON decode rules (keys without regard to case).
void decodeStartAppEntry(base::json::Decoder& d, const base::json::Node& n, StartAppEntry& out);
void decodeStartLayoutPin(base::json::Decoder& d, const base::json::Node& n, StartLayoutPin& out);

// <cache>/Vellomar/pinned-shell-cache.json (the folder created 0700).
base::Result<std::string> pinnedShellCachePath(const base::EnvLookup& env);
PinnedShellState loadPinnedShellCache(const std::string& path);
// Nothing is written when the state has no applications and no pins; an
// unset time is written as nowUnixMilli.
base::Status savePinnedShellCache(const std::string& path, PinnedShellState state, std::int64_t nowUnixMilli);

}  // namespace vellomar::desktop
