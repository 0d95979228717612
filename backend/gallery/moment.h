// Moments on the local clock and time-zone lookups over the system's tz
// database.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include <date/tz.h>

#include "base/env.h"

namespace vellomar::gallery {

using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// An instant together with the zone of the clock it was read from.
struct Moment {
  Instant instant{};
  const date::time_zone* zone = nullptr;  // nullptr reads as UTC

  static Moment fromUnixMillis(std::int64_t ms, const date::time_zone* zone) {
    return {Instant(std::chrono::milliseconds(ms)), zone};
  }
};

const date::time_zone* utcZone();
// The zone the database knows by that name; nullptr for "" or an unknown name.
const date::time_zone* findZone(std::string_view name);
// The machine's local zone as Go finds it: TZ when set (an empty or unknown
// value gives UTC), else the system's configured zone, else UTC.
const date::time_zone* machineLocalZone(const base::EnvLookup& env);

// The local calendar time of the moment in the zone (UTC for nullptr).
date::local_time<std::chrono::milliseconds> localTimeIn(Instant instant, const date::time_zone* zone);

}  // namespace vellomar::gallery
