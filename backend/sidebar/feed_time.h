// Dates of feed items.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <date/tz.h>

namespace vellomar::sidebar {

// Unix seconds of a feed date. Tried in turn, each on the whole trimmed
// text: "Mon, 02 Jan 2006 15:04:05 -0700", the same with a zone
// abbreviation, "02 Jan 06 15:04 -0700", the same with an abbreviation,
// then RFC 3339. The day of the month takes two digits. An abbreviation
// counts with the offset the machine's zone gives it; "UTC" and names that
// zone does not use read as offset 0.
std::optional<std::int64_t> parseFeedTime(std::string_view text, const date::time_zone* machine);

}  // namespace vellomar::sidebar
