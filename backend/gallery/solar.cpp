/*
 * Decides which part of the day a theme shows, from the sun where possible and from fixed clock
 * hours otherwise. slotForTime tries the solar path first: the local date and coordinates give
 * sunrise and sunset, these give the day's boundaries, and the instant is placed between them. An
 * invalid location or a day without sunrise or sunset falls back to the clock. The last computed
 * boundaries are kept in one process-wide cache entry behind a shared mutex.
 */
#include "gallery/solar.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "gallery/wallpapers.h"

namespace vellomar::gallery {

namespace json = base::json;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kJ2000 = 2451545.0;         // 2000-01-01 12:00 UTC as a Julian date
// Julian date of 1970-01-01 00:00 UTC; the half is there because Julian days begin at noon.
constexpr double kUnixEpochJulian = 2440587.5;
constexpr double kHorizonDegrees = -0.83;    // the sun's centre at sunrise and sunset
constexpr double kObliquityDegrees = 23.4397;

double rad(double deg) { return deg * kPi / 180.0; }
double deg(double r) { return r * 180.0 / kPi; }

double julianFromUnixSeconds(double s) { return s / 86400.0 + kUnixEpochJulian; }

// A Julian date as an instant cut to whole seconds; nullopt when it does
// not fit (never converts a non-finite value).
std::optional<Instant> instantFromJulian(double j) {
  const double s = std::trunc((j - kUnixEpochJulian) * 86400.0);
  // The bound also leaves room for Instant's milliseconds: 1e15 seconds is 1e18 ms, below the
  // 64-bit limit of about 9.2e18.
  if (!std::isfinite(s) || std::fabs(s) > 1e15) return std::nullopt;
  return Instant(seconds(static_cast<std::int64_t>(s)));
}

// Holds a single entry, with mu guarding key and value together. The initial empty key matches no
// lookup, because formatted keys contain commas.
struct Cache {
  std::shared_mutex mu;
  std::string key;
  solarDayBoundaries value;
};

Cache& cache() {
  static Cache c;
  return c;
}

// Counts cache misses. It is atomic because it is raised outside the cache's lock.
std::atomic<int> computations{0};

// Takes minutes since local midnight: morning starts at 05:00, noon at 11:00, evening at 17:00 and
// night at 22:00. Minute 659 is still morning and 660 is noon.
std::string slotByMinutes(int m) {
  if (m >= 300 && m < 660) return std::string(kSlotMorning);
  if (m >= 660 && m < 1020) return std::string(kSlotNoon);
  if (m >= 1020 && m < 1320) return std::string(kSlotEvening);
  return std::string(kSlotNight);
}

}  // namespace

// The point 0,0 counts as no location. A NaN coordinate fails the range comparisons, so it is
// invalid too.
bool SolarLocation::Valid() const {
  const bool inRange = Latitude >= -90 && Latitude <= 90 && Longitude >= -180 && Longitude <= 180;
  return inRange && !(Latitude == 0 && Longitude == 0);
}

json::Ordered toJson(const SolarLocation& location) {
  json::Ordered out = json::Ordered::object();
  if (location.Latitude != 0) out["latitude"] = location.Latitude;
  if (location.Longitude != 0) out["longitude"] = location.Longitude;
  if (!location.Timezone.empty()) out["timezone"] = location.Timezone;
  return out;
}

void decode(json::Decoder& d, const json::Node& n, SolarLocation& out) {
  json::decodeFields(
      d, n,
      {{"latitude", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Latitude); }},
       {"longitude", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Longitude); }},
       {"timezone", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Timezone); }}},
      "gallery.SolarLocation");
}

std::optional<SunTimes> sunriseSunset(Instant localNoon, double latitude, double longitude) {
  // Whole days from 2000-01-01 12:00 UTC to the mean solar noon nearest the
  // given local noon. For every zone whose offset follows its longitude this
  // is the date's own day count; it also keeps places on UTC+13/+14 (west of
  // the date line) on their own calendar day.
  const double noonJulian = julianFromUnixSeconds(static_cast<double>(localNoon.time_since_epoch().count()) / 1000.0);
  const double n = std::round(noonJulian - kJ2000 + longitude / 360.0);
  if (!std::isfinite(n)) return std::nullopt;

  // East longitudes reach noon earlier: at 90 degrees east this is n - 0.25, which is 06:00 UTC.
  const double meanNoon = n - longitude / 360.0;  // mean solar noon, days since J2000
  const double anomaly = std::fmod(357.5291 + 0.98560028 * meanNoon, 360.0);
  const double m = rad(anomaly);
  const double centre = 1.9148 * std::sin(m) + 0.0200 * std::sin(2 * m) + 0.0003 * std::sin(3 * m);
  const double eclipticLongitude = rad(std::fmod(anomaly + centre + 180.0 + 102.9372, 360.0));
  // The two sine terms move true noon away from mean noon by at most 0.0122 day, about 18 minutes.
  const double transit = kJ2000 + meanNoon + 0.0053 * std::sin(m) - 0.0069 * std::sin(2 * eclipticLongitude);
  const double sinDeclination = std::sin(eclipticLongitude) * std::sin(rad(kObliquityDegrees));
  const double declination = std::asin(sinDeclination);
  const double phi = rad(latitude);
  const double cosHourAngle = (std::sin(rad(kHorizonDegrees)) - std::sin(phi) * sinDeclination) /
                              (std::cos(phi) * std::cos(declination));
  // Above 1 the sun stays below the horizon, below -1 it stays above; acos has no answer for
  // either.
  if (!std::isfinite(cosHourAngle) || std::fabs(cosHourAngle) > 1) return std::nullopt;  // polar day or night
  // Half the daylight as a fraction of a day: a cosine of 0 gives 90 degrees, so 0.25 day on each
  // side of transit.
  const double halfDay = deg(std::acos(cosHourAngle)) / 360.0;
  auto rise = instantFromJulian(transit - halfDay);
  auto set = instantFromJulian(transit + halfDay);
  if (!rise || !set) return std::nullopt;
  return SunTimes{*rise, *set};
}

// Sunrise at 06:00 and sunset at 18:00 give morning until 09:00, noon until 16:00 and evening
// until 18:45.
std::optional<solarDayBoundaries> boundariesFromSun(Instant sunrise, Instant sunset) {
  if (sunset <= sunrise) return std::nullopt;
  solarDayBoundaries b;
  b.Sunrise = sunrise;
  b.MorningEnd = sunrise + hours(3);
  b.NoonEnd = sunset - hours(2);
  b.EveningEnd = sunset + minutes(45);
  // With five hours of daylight or less the noon slot vanishes, and morning meets evening halfway.
  // For 10:00 to 14:00 the ends would be 13:00 and 12:00, so both become 12:00.
  if (b.NoonEnd <= b.MorningEnd) {
    const Instant mid = sunrise + (sunset - sunrise) / 2;
    b.MorningEnd = mid;
    b.NoonEnd = mid;
  }
  return b;
}

// Each range includes its start and excludes its end, so a boundary instant belongs to the later
// slot. Times before sunrise are night, as are those from EveningEnd on.
std::string slotWithin(const solarDayBoundaries& b, Instant t) {
  if (t >= b.Sunrise && t < b.MorningEnd) return std::string(kSlotMorning);
  if (t >= b.MorningEnd && t < b.NoonEnd) return std::string(kSlotNoon);
  if (t >= b.NoonEnd && t < b.EveningEnd) return std::string(kSlotEvening);
  return std::string(kSlotNight);
}

// The result can still be null when localZone is; solarDayBoundariesFor then reads local noon as
// UTC.
const date::time_zone* timezoneLocation(const SolarLocation& location, const date::time_zone* localZone) {
  const date::time_zone* zone = findZone(location.Timezone);
  return zone != nullptr ? zone : localZone;
}

std::optional<solarDayBoundaries> solarDayBoundariesFor(const Moment& moment, const SolarLocation& location) {
  const date::time_zone* zone = timezoneLocation(location, moment.zone);
  const auto localDay = date::floor<date::days>(localTimeIn(moment.instant, zone));
  const date::year_month_day ymd{localDay};
  const std::string key =
      fmt::format("{:.5f},{:.5f},{:04d}-{:02d}-{:02d}", location.Latitude, location.Longitude, int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()));
  Cache& c = cache();
  {
    std::shared_lock lock(c.mu);
    // Copies the value out while the shared lock is held, so a writer can't change it midway.
    if (c.key == key) return c.value;
  }
  // No lock is held while computing, so two threads that miss together may both do the work; the
  // later store wins.
  computations.fetch_add(1);
  // Local noon of the date as an instant (the earlier reading when a clock
  // change makes it ambiguous).
  const auto noonLocal = date::local_time<milliseconds>(localDay) + hours(12);
  Instant noon;
  if (zone == nullptr) {
    noon = Instant(noonLocal.time_since_epoch());
  } else {
    const auto info = zone->get_info(noonLocal);
    // Local time minus the offset is UTC: noon at UTC+2 becomes 10:00.
    noon = Instant(noonLocal.time_since_epoch() - info.first.offset);
  }
  const auto sun = sunriseSunset(noon, location.Latitude, location.Longitude);
  // Days without a result are not stored, so each call for one computes again and the previous
  // entry stays.
  if (!sun) return std::nullopt;
  const auto b = boundariesFromSun(sun->sunrise, sun->sunset);
  if (!b) return std::nullopt;
  {
    std::unique_lock lock(c.mu);
    c.key = key;
    c.value = *b;
  }
  return b;
}

std::optional<std::string> slotForSolarTime(const Moment& moment, const SolarLocation& location) {
  if (!location.Valid()) return std::nullopt;
  const auto b = solarDayBoundariesFor(moment, location);
  if (!b) return std::nullopt;
  return slotWithin(*b, moment.instant);
}

std::string slotForFixedTime(const Moment& moment) {
  const auto local = localTimeIn(moment.instant, moment.zone);
  const auto sinceMidnight = local - date::floor<date::days>(local);
  const auto m = std::chrono::duration_cast<minutes>(sinceMidnight).count();
  return slotByMinutes(static_cast<int>(m));
}

// Themes in any other mode get the default slot whatever the time or place.
std::string slotForTime(const Moment& moment, const SolarLocation& location, const Theme& theme) {
  if (theme.Mode != kModeTime) return std::string(kSlotDefault);
  if (auto slot = slotForSolarTime(moment, location)) return *slot;
  return slotForFixedTime(moment);
}

void resetSolarCacheForTesting() {
  Cache& c = cache();
  std::unique_lock lock(c.mu);
  // An empty key is enough to make the next lookup miss.
  c.key.clear();
  c.value = {};
  computations.store(0);
}

int solarComputationsForTesting() { return computations.load(); }

}  // namespace vellomar::gallery
