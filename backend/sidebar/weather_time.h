// Time for the weather readings: the place's wall clock, in which both
// weather services give their hours, and the machine's zone, in which the
// pages get them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <date/tz.h>

namespace vellomar::sidebar {

using Instant = std::chrono::sys_seconds;

// A wall clock: a fixed offset from UTC or a zone of the tz database.
class WallClock {
 public:
  static WallClock fixedOffset(std::chrono::seconds offset);
  // nullptr reads as UTC.
  static WallClock inZone(const date::time_zone* zone);

  // A wall time that a DST change skips or repeats takes the earliest instant.
  Instant toInstant(date::local_seconds local) const;
  date::local_seconds toLocal(Instant t) const;

 private:
  const date::time_zone* zone_ = nullptr;
  std::chrono::seconds offset_{0};
};

// The zone the database knows by that name; nullptr for "" or an unknown name.
const date::time_zone* findZone(std::string_view name);
// The machine's zone (named by $TZ or /etc/localtime); UTC when unknown.
const date::time_zone* machineZone();

// "2025-01-10T15:00:00+01:00" in the zone (nullptr is UTC), "Z" at offset 0.
std::string formatRFC3339(Instant t, const date::time_zone* zone);

// "2006-01-02T15:04:05[.fraction](Z|±hh:mm)", the whole text; fractions are
// dropped (the instant's second).
std::optional<Instant> parseRFC3339(std::string_view text);
// "2006-01-02T15:04", the whole text, as a wall time.
std::optional<date::local_seconds> parseLocalMinute(std::string_view text);
// "2006-01-02", the whole text.
std::optional<date::local_days> parseDate(std::string_view text);

// Days in the month (1-12) of the year.
unsigned daysInMonth(int year, unsigned month);

}  // namespace vellomar::sidebar
