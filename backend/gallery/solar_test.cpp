/*
 * Checks the day-slot code with chosen places and dates, from location validity and boundary
 * arithmetic to the sunrise equation, time zones, the cache and JSON. Cases give local clock
 * readings in a named zone, which the helpers turn into instants or moments. The fixture resets
 * the process-wide solar cache before each test, since some tests count how often the equation
 * ran. Solar results are compared with a tolerance, while slots and plain boundary arithmetic must
 * match exactly.
 */
#include "gallery/solar.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/env.h"

namespace vellomar::gallery {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// An unknown name fails the test but still returns null, and at() dereferences the result, so pass
// only names that the time zone database has.
const date::time_zone* zone(const char* name) {
  const date::time_zone* z = findZone(name);
  EXPECT_NE(z, nullptr) << name;
  return z;
}

// The instant of a local clock reading in the zone.
Instant at(const char* zoneName, int y, int mo, int d, int h, int mi = 0, int s = 0) {
  // With choose::earliest a reading that occurs twice, when clocks go back, gives the first
  // instant. Without that argument to_sys throws for an ambiguous or skipped reading.
  const auto local = date::local_days(date::year{y} / mo / d) + hours(h) + minutes(mi) + seconds(s);
  return Instant(zone(zoneName)->to_sys(local, date::choose::earliest).time_since_epoch());
}

Instant utc(int y, int mo, int d, int h, int mi = 0, int s = 0) { return at("Etc/UTC", y, mo, d, h, mi, s); }

// The zone travels with the instant because slotForFixedTime reads the clock of the moment's own
// zone.
Moment localMoment(const char* zoneName, int y, int mo, int d, int h, int mi = 0) {
  return Moment{at(zoneName, y, mo, d, h, mi), zone(zoneName)};
}

// Keeps fractions and drops the sign, so tolerances can be below a minute (0.05 is 3 seconds) and
// the order of the arguments does not matter.
double minutesApart(Instant a, Instant b) {
  return std::fabs(std::chrono::duration<double, std::ratio<60>>(a - b).count());
}

class GallerySolar : public ::testing::Test {
 protected:
  // The cache and its counter outlive a single test, so without this the expected counts would
  // depend on which tests ran before.
  void SetUp() override { resetSolarCacheForTesting(); }
};

TEST_F(GallerySolar, ValidLocations) {
  // NaN needs its own rows because every ordered comparison with it is false: a check written as
  // "below -90 or above 90" would let it pass.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The limits themselves are valid (90 and -90/180), one zero coordinate is valid (0, 1), and
  // only the pair 0, 0 is refused as unset.
  struct Case {
    double lat, lon;
    bool valid;
  } cases[] = {{0, 0, false},  {90, 0, true},     {-90, 180, true}, {90.5, 10, false}, {10, -180.01, false},
               {0, 1, true},   {nan, 10, false},  {10, nan, false}, {39.9, 116.4, true}};
  // The inner parentheses keep the commas of the braced initialiser from splitting the macro's
  // arguments.
  for (const Case& c : cases) EXPECT_EQ((SolarLocation{c.lat, c.lon, ""}.Valid()), c.valid) << c.lat << "," << c.lon;
}

TEST_F(GallerySolar, FixedClockSlots) {
  // Each slot start is probed at its first minute and the minute before: 05:00, 11:00, 17:00 and
  // 22:00. Night runs across midnight, so 22:00, 00:00 and 04:59 share it.
  struct Case {
    int h, m;
    const char* slot;
  } cases[] = {{4, 59, "night"},   {5, 0, "morning"},  {10, 59, "morning"}, {11, 0, "noon"},   {16, 59, "noon"},
               {17, 0, "evening"}, {21, 59, "evening"}, {22, 0, "night"},   {0, 0, "night"},  {23, 59, "night"}};
  for (const Case& c : cases) {
    EXPECT_EQ(slotForFixedTime(localMoment("Etc/UTC", 2024, 3, 1, c.h, c.m)), c.slot) << c.h << ":" << c.m;
    // The local clock of the moment's own zone decides.
    EXPECT_EQ(slotForFixedTime(localMoment("Asia/Shanghai", 2024, 3, 1, c.h, c.m)), c.slot) << c.h << ":" << c.m;
  }
}

TEST_F(GallerySolar, BoundariesFromSunriseAndSunset) {
  struct Probe {
    int h, m;
    const char* slot;
  };
  struct Case {
    int riseH, riseM, setH, setM;
    int morningEndH, morningEndM, noonEndH, noonEndM, eveningEndH, eveningEndM;
    std::vector<Probe> probes;
  };
  // In the first row morning ends 3 hours after sunrise (09:00), noon 2 hours before sunset
  // (16:00) and evening 45 minutes after sunset (18:45). The other days are too short for a noon:
  // from 09:00 to 14:00 both marks would fall on 12:00, so morning and noon both end at the
  // midpoint, 11:30, and evening follows morning directly.
  const Case cases[] = {
      {6, 0, 18, 0, 9, 0, 16, 0, 18, 45,
       {{5, 59, "night"}, {6, 0, "morning"}, {8, 59, "morning"}, {9, 0, "noon"}, {15, 59, "noon"}, {16, 0, "evening"},
        {18, 44, "evening"}, {18, 45, "night"}}},
      {9, 0, 13, 0, 11, 0, 11, 0, 13, 45, {{9, 0, "morning"}, {10, 59, "morning"}, {11, 0, "evening"}, {13, 45, "night"}}},
      {9, 0, 14, 0, 11, 30, 11, 30, 14, 45, {{11, 29, "morning"}, {11, 30, "evening"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.riseH << ":00-" << c.setH << ":00");
    const auto b = boundariesFromSun(utc(2024, 3, 1, c.riseH, c.riseM), utc(2024, 3, 1, c.setH, c.setM));
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->MorningEnd, utc(2024, 3, 1, c.morningEndH, c.morningEndM));
    EXPECT_EQ(b->NoonEnd, utc(2024, 3, 1, c.noonEndH, c.noonEndM));
    EXPECT_EQ(b->EveningEnd, utc(2024, 3, 1, c.eveningEndH, c.eveningEndM));
    // A boundary belongs to the slot it opens: in the first row 08:59 is still morning and 09:00
    // is already noon.
    for (const Probe& p : c.probes) EXPECT_EQ(slotWithin(*b, utc(2024, 3, 1, p.h, p.m)), p.slot) << p.h << ":" << p.m;
  }
  // Equal times are the edge of the rule that sunset must come after sunrise.
  EXPECT_FALSE(boundariesFromSun(utc(2024, 3, 1, 6), utc(2024, 3, 1, 6)).has_value());
}

// Published sunrise and sunset times (local clock) against the equation.
TEST_F(GallerySolar, MatchesPublishedTimes) {
  struct Case {
    const char* place;
    double lat, lon;
    const char* zone;
    int y, m, d;
    int riseH, riseM, setH, setM;
  };
  // The sign in Etc/GMT names is reversed, so Etc/GMT+8 is eight hours behind UTC. It has no
  // summer time, which keeps the June row in standard time too.
  const Case cases[] = {
      {"Beijing", 39.9042, 116.4074, "Asia/Shanghai", 2026, 7, 1, 4, 49, 19, 47},
      {"Sydney", -33.87, 151.21, "Australia/Sydney", 2025, 12, 1, 5, 38, 19, 51},
      {"Cupertino (standard time)", 37.4, -121.9167, "Etc/GMT+8", 2008, 1, 1, 7, 22, 17, 0},
      {"Cupertino (standard time)", 37.4, -121.9167, "Etc/GMT+8", 2008, 6, 1, 4, 48, 19, 23},
      {"Cupertino (standard time)", 37.4, -121.9167, "Etc/GMT+8", 2008, 12, 1, 7, 4, 16, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.place << " " << c.y << "-" << c.m << "-" << c.d);
    const auto b = solarDayBoundariesFor(localMoment(c.zone, c.y, c.m, c.d, 12), SolarLocation{c.lat, c.lon, c.zone});
    ASSERT_TRUE(b.has_value());
    // The boundaries do not hold the sunset itself, so it is recovered by taking off the 45
    // minutes that evening lasts beyond it.
    const Instant sunset = b->EveningEnd - minutes(45);
    // The table has whole minutes only, so the match is allowed two minutes either way.
    EXPECT_LE(minutesApart(b->Sunrise, at(c.zone, c.y, c.m, c.d, c.riseH, c.riseM)), 2.0);
    EXPECT_LE(minutesApart(sunset, at(c.zone, c.y, c.m, c.d, c.setH, c.setM)), 2.0);
  }
  // The date's own day, not the next one: the equation's own values to the second.
  const auto b = solarDayBoundariesFor(localMoment("Asia/Shanghai", 2026, 7, 1, 12),
                                       SolarLocation{39.9042, 116.4074, "Asia/Shanghai"});
  ASSERT_TRUE(b.has_value());
  // 0.05 minutes is 3 seconds, a far tighter check than the table above allows.
  EXPECT_LE(minutesApart(b->Sunrise, at("Asia/Shanghai", 2026, 7, 1, 4, 49, 9)), 0.05);
  EXPECT_LE(minutesApart(b->EveningEnd - minutes(45), at("Asia/Shanghai", 2026, 7, 1, 19, 46, 47)), 0.05);
  // Sunrise must fall on a whole second, whatever the resolution of Instant.
  EXPECT_EQ(b->Sunrise.time_since_epoch() % seconds(1), Instant::duration(0));
}

TEST_F(GallerySolar, DateIsTakenInThePlacesZone) {
  // 2024-06-21T22:30Z on a machine whose local zone is UTC.
  const Moment moment{utc(2024, 6, 21, 22, 30), zone("Etc/UTC")};
  // In Beijing the moment is already 06:30 on 22 June, so the place's date is one day ahead of the
  // machine's. With sunrise near 04:46, 06:30 is in the three hours of morning.
  const SolarLocation beijing{39.9042, 116.4074, "Asia/Shanghai"};
  auto b = solarDayBoundariesFor(moment, beijing);
  ASSERT_TRUE(b.has_value());
  EXPECT_LE(minutesApart(b->Sunrise, utc(2024, 6, 21, 20, 46)), 5.0);  // 04:46 on 06-22 in Beijing
  EXPECT_EQ(slotForSolarTime(moment, beijing), "morning");
  // An empty or unknown name falls back to the moment's zone, here UTC, where the date is still 21
  // June. That day's evening ends near 12:31Z (20:31 in Beijing), so 22:30Z counts as night.
  for (const char* name : {"", "Nowhere/Unknown"}) {
    SCOPED_TRACE(name);
    const SolarLocation local{39.9042, 116.4074, name};
    b = solarDayBoundariesFor(moment, local);
    ASSERT_TRUE(b.has_value());
    EXPECT_LE(minutesApart(b->EveningEnd, utc(2024, 6, 21, 12, 31)), 5.0);
    EXPECT_EQ(slotForSolarTime(moment, local), "night");
  }
}

TEST_F(GallerySolar, PlacesEastOfTheDateLineKeepTheirOwnDay) {
  // Apia is UTC+13 at 171.77°W: its local date runs a day ahead of its
  // longitude. Mid-morning there is morning, not the previous night.
  const SolarLocation apia{-13.83, -171.77, "Pacific/Apia"};
  // 08:30 in Apia is 19:30Z on 20 June, so the UTC date is a day behind as well. With sunrise near
  // 06:49, the reading is about 1 hour 40 minutes into the morning.
  const Moment moment = localMoment("Pacific/Apia", 2024, 6, 21, 8, 30);
  const auto b = solarDayBoundariesFor(moment, apia);
  ASSERT_TRUE(b.has_value());
  EXPECT_LE(minutesApart(b->Sunrise, at("Pacific/Apia", 2024, 6, 21, 6, 49)), 5.0);
  EXPECT_EQ(slotForSolarTime(moment, apia), "morning");
}

TEST_F(GallerySolar, PolarDayAndNightFallBackToTheFixedClock) {
  const Theme time = StoreGalleryTheme("vellomar.theme.a");
  const SolarLocation tromso{69.65, 18.96, "Europe/Oslo"};
  // In Tromsø the sun does not set on the June date and does not rise on the December one. Neither
  // day has boundaries, so slotForTime takes noon from the fixed clock at 12:00.
  for (int month : {6, 12}) {
    SCOPED_TRACE(month);
    const Moment moment = localMoment("Europe/Oslo", 2024, month, 21, 12);
    EXPECT_FALSE(solarDayBoundariesFor(moment, tromso).has_value());
    EXPECT_FALSE(slotForSolarTime(moment, tromso).has_value());
    EXPECT_EQ(slotForTime(moment, tromso, time), "noon");
  }
  const Moment moment = localMoment("Etc/UTC", 2024, 3, 1, 23);
  // At the poles the cosine of the latitude, a divisor in the sunrise equation, is practically
  // zero, so these latitudes must give no slot although Valid() accepts them.
  for (double lat : {90.0, -90.0}) {
    EXPECT_FALSE(slotForSolarTime(moment, SolarLocation{lat, 10, ""}).has_value()) << lat;
  }
  // A failure stores nothing: asking again computes again.
  const int before = solarComputationsForTesting();
  EXPECT_FALSE(solarDayBoundariesFor(moment, SolarLocation{90, 10, ""}).has_value());
  EXPECT_EQ(solarComputationsForTesting(), before + 1);
}

TEST_F(GallerySolar, SlotOfATheme) {
  const SolarLocation beijing{39.9042, 116.4074, "Asia/Shanghai"};
  Theme single;
  single.Mode = "single";
  // A single theme gives "default" whatever the hour, with a usable location or without one.
  EXPECT_EQ(slotForTime(localMoment("Asia/Shanghai", 2024, 6, 21, 8), beijing, single), "default");
  EXPECT_EQ(slotForTime(localMoment("Asia/Shanghai", 2024, 6, 21, 3), SolarLocation{}, single), "default");
  const Theme time = StoreGalleryTheme("vellomar.theme.a");
  // The sun has risen at 05:00 in Beijing in June; the fixed clock would also say morning at 08:00 but
  // night at 04:50.
  EXPECT_EQ(slotForTime(localMoment("Asia/Shanghai", 2024, 6, 21, 4, 50), beijing, time), "morning");
  // The empty location is not valid, so the fixed clock decides, and 04:50 is before its 05:00
  // morning.
  EXPECT_EQ(slotForTime(localMoment("Asia/Shanghai", 2024, 6, 21, 4, 50), SolarLocation{}, time), "night");
}

TEST_F(GallerySolar, CachesOneDayForTheWholeProcess) {
  const SolarLocation beijing{39.9042, 116.4074, "Asia/Shanghai"};
  const SolarLocation sydney{-33.87, 151.21, "Australia/Sydney"};
  const auto first = solarDayBoundariesFor(localMoment("Asia/Shanghai", 2024, 6, 21, 8), beijing);
  // The hour plays no part in the cache match: 08:00 and 20:00 on one date at one place share a
  // single computation.
  const auto again = solarDayBoundariesFor(localMoment("Asia/Shanghai", 2024, 6, 21, 20), beijing);
  EXPECT_EQ(solarComputationsForTesting(), 1);
  EXPECT_EQ(first, again);
  solarDayBoundariesFor(localMoment("Australia/Sydney", 2024, 6, 21, 8), sydney);
  EXPECT_EQ(solarComputationsForTesting(), 2);
  // The cache holds one day only, so the Sydney request pushed Beijing's out although place and
  // date are the same as before.
  solarDayBoundariesFor(localMoment("Asia/Shanghai", 2024, 6, 21, 9), beijing);  // replaced, computed again
  EXPECT_EQ(solarComputationsForTesting(), 3);
  solarDayBoundariesFor(localMoment("Asia/Shanghai", 2024, 6, 22, 9), beijing);  // the next day
  EXPECT_EQ(solarComputationsForTesting(), 4);
}

TEST_F(GallerySolar, MachineLocalZoneFollowsTZ) {
  // A leading colon is dropped and a zoneinfo path is cut to the zone name. TZ set to an empty
  // string means UTC, and an unknown name gives Etc/UTC.
  struct Case {
    const char* tz;
    const char* want;
  } cases[] = {{"Asia/Shanghai", "Asia/Shanghai"},
               {":Europe/Oslo", "Europe/Oslo"},
               {"/usr/share/zoneinfo/Pacific/Apia", "Pacific/Apia"},
               {"", "UTC"},
               {"Nowhere/Unknown", "Etc/UTC"}};
  for (const Case& c : cases) {
    const date::time_zone* z = machineLocalZone(base::fixedEnv({{"TZ", c.tz}}));
    ASSERT_NE(z, nullptr) << c.tz;
    EXPECT_EQ(z->name(), c.want) << c.tz;
  }
  // With TZ unset the answer depends on the host, so only its presence can be checked.
  EXPECT_NE(machineLocalZone(base::fixedEnv({})), nullptr);
}

TEST_F(GallerySolar, LocationJsonLeavesOutEmptyFields) {
  EXPECT_EQ(base::json::encode(toJson(SolarLocation{}), -1), "{}");
  EXPECT_EQ(base::json::encode(toJson(SolarLocation{39.9042, 116.4074, "Asia/Shanghai"}), -1),
            R"({"latitude":39.9042,"longitude":116.4074,"timezone":"Asia/Shanghai"})");
}

}  // namespace
}  // namespace vellomar::gallery
