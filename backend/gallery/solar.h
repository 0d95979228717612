// Time-of-day slots: from the solar day of a place (sunrise and sunset by
// the sunrise equation, in the place's time zone) or from fixed hours of
// the local clock.
#pragma once

#include <optional>
#include <string>

#include <date/date.h>

#include "base/json.h"
#include "gallery/moment.h"
#include "gallery/theme.h"

namespace vellomar::gallery {

// The place for the solar day (the weather location).
struct SolarLocation {
  double Latitude = 0;   // degrees, north positive
  double Longitude = 0;  // degrees, east positive
  std::string Timezone;  // tz database name, or empty

  // Latitude in -90..90, longitude in -180..180, and not both zero.
  bool Valid() const;
  bool operator==(const SolarLocation&) const = default;
};
base::json::Ordered toJson(const SolarLocation& location);
void decode(base::json::Decoder& d, const base::json::Node& n, SolarLocation& out);

struct solarDayBoundaries {
  Instant Sunrise{};
  Instant MorningEnd{};
  Instant NoonEnd{};
  Instant EveningEnd{};
  bool operator==(const solarDayBoundaries&) const = default;
};

struct SunTimes {
  Instant sunrise{};
  Instant sunset{};
};

// Sunrise and sunset of the solar day whose mean noon lies nearest the
// given instant (local noon of the wanted date) at the place, in whole
// seconds; nullopt when the sun does not rise or set there that day.
std::optional<SunTimes> sunriseSunset(Instant localNoon, double latitude, double longitude);

// The boundaries of a day with that sunrise and sunset; nullopt when the
// sunset is not after the sunrise.
std::optional<solarDayBoundaries> boundariesFromSun(Instant sunrise, Instant sunset);
// The day slot of an instant within those boundaries.
std::string slotWithin(const solarDayBoundaries& b, Instant instant);

// The zone of the location's name; the local zone when empty or unknown.
const date::time_zone* timezoneLocation(const SolarLocation& location, const date::time_zone* localZone);

// The boundaries of the moment's day at the place (one cached day for the
// whole process).
std::optional<solarDayBoundaries> solarDayBoundariesFor(const Moment& moment, const SolarLocation& location);
std::optional<std::string> slotForSolarTime(const Moment& moment, const SolarLocation& location);
std::string slotForFixedTime(const Moment& moment);
// "default" for a theme that is not a time theme, else the solar slot, else
// the fixed clock's.
std::string slotForTime(const Moment& moment, const SolarLocation& location, const Theme& theme);

// For tests: empty the cache and count how often the equation ran.
void resetSolarCacheForTesting();
int solarComputationsForTesting();

}  // namespace vellomar::gallery
