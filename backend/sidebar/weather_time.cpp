/*
 * Converts between wall time, instants and their text forms for the weather readings. The parsers
 * check every position and range themselves and return nullopt on any mismatch, so no exception or
 * half-read value reaches the caller. WallClock turns a parsed wall time into an instant, and
 * formatRFC3339 writes an instant out in a chosen zone. A null zone means UTC throughout, which
 * lets a failed zone lookup be passed on as it is.
 */
#include "sidebar/weather_time.h"

#include <charconv>

#include "base/env.h"
#include "base/local_zone.h"

namespace vellomar::sidebar {

namespace {

using namespace std::chrono;

// The digits text[pos, pos+n) as a number within [lo, hi].
std::optional<int> fixedNumber(std::string_view text, std::size_t pos, std::size_t n, int lo, int hi) {
  if (pos + n > text.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

// Reads ten characters from pos and ignores what follows, so callers that want a bare date check
// the length themselves. The day is checked last because its limit depends on year and month:
// 2024-02-29 passes, 2025-02-29 doesn't.
std::optional<date::local_days> dateAt(std::string_view text, std::size_t pos) {
  if (text.size() < pos + 10) return std::nullopt;
  const auto y = fixedNumber(text, pos, 4, 0, 9999);
  const auto m = fixedNumber(text, pos + 5, 2, 1, 12);
  if (!y || !m || text[pos + 4] != '-' || text[pos + 7] != '-') return std::nullopt;
  const auto d = fixedNumber(text, pos + 8, 2, 1, static_cast<int>(daysInMonth(*y, static_cast<unsigned>(*m))));
  if (!d) return std::nullopt;
  return date::local_days(date::year(*y) / static_cast<unsigned>(*m) / static_cast<unsigned>(*d));
}

// The width counts digits and not the sign: 7 at width 2 gives 07, and -5 at width 4 gives -0005.
void appendPadded(std::string& out, long long v, int width) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof(buf), v < 0 ? -v : v);
  const int len = static_cast<int>(res.ptr - buf);
  if (v < 0) out.push_back('-');
  for (int i = len; i < width; ++i) out.push_back('0');
  out.append(buf, res.ptr);
}

}  // namespace

WallClock WallClock::fixedOffset(std::chrono::seconds offset) {
  WallClock c;
  c.offset_ = offset;
  return c;
}

WallClock WallClock::inZone(const date::time_zone* zone) {
  WallClock c;
  c.zone_ = zone;
  return c;
}

Instant WallClock::toInstant(date::local_seconds local) const {
  // Without a choice, to_sys throws for a wall time that a DST change skips or repeats.
  if (zone_ != nullptr) return zone_->to_sys(local, date::choose::earliest);
  // An offset is counted east of UTC, so it is taken away here: 15:00 at +01:00 is 14:00 UTC.
  return Instant(local.time_since_epoch() - offset_);
}

date::local_seconds WallClock::toLocal(Instant t) const {
  if (zone_ != nullptr) return zone_->to_local(t);
  return date::local_seconds(t.time_since_epoch() + offset_);
}

const date::time_zone* findZone(std::string_view name) {
  if (name.empty()) return nullptr;
  try {
    return date::locate_zone(name);
  } catch (...) {  // unknown name or no readable database
    return nullptr;
  }
}

const date::time_zone* machineZone() {
  // Looked up once, on first use; a later change of $TZ has no effect. The result is still nullptr
  // if the database has no Etc/UTC either.
  static const date::time_zone* zone = [] {
    // The date library's current_zone() ignores $TZ; the shared lookup
    // reads it first, as the rest of the program does.
    const date::time_zone* z = findZone(base::localZoneName(base::processEnv()));
    return z != nullptr ? z : findZone("Etc/UTC");
  }();
  return zone;
}

unsigned daysInMonth(int year, unsigned month) {
  const date::year_month_day_last last{date::year(year), date::month_day_last{date::month(month)}};
  return static_cast<unsigned>(last.day());
}

std::string formatRFC3339(Instant t, const date::time_zone* zone) {
  seconds offset{0};
  // The offset in force at this very instant, so summer and winter times of one zone differ.
  if (zone != nullptr) offset = zone->get_info(t).offset;
  const auto local = date::local_seconds(t.time_since_epoch() + offset);
  // Rounds towards the earlier day, which keeps the time of day from going negative for instants
  // before 1970.
  const auto day = floor<date::days>(local);
  const date::year_month_day ymd(day);
  const date::hh_mm_ss<seconds> hms(local - day);
  std::string out;
  appendPadded(out, static_cast<int>(ymd.year()), 4);
  out.push_back('-');
  appendPadded(out, static_cast<unsigned>(ymd.month()), 2);
  out.push_back('-');
  appendPadded(out, static_cast<unsigned>(ymd.day()), 2);
  out.push_back('T');
  appendPadded(out, hms.hours().count(), 2);
  out.push_back(':');
  appendPadded(out, hms.minutes().count(), 2);
  out.push_back(':');
  appendPadded(out, hms.seconds().count(), 2);
  // Depends on the offset and not on the zone: a zone that is at UTC in winter gets Z then.
  if (offset == seconds{0}) {
    out.push_back('Z');
  } else {
    // The sign is split off first so that division and remainder work on a positive number: 330
    // minutes gives +05:30.
    const auto minutesEast = duration_cast<minutes>(offset).count();
    out.push_back(minutesEast < 0 ? '-' : '+');
    const auto m = minutesEast < 0 ? -minutesEast : minutesEast;
    appendPadded(out, m / 60, 2);
    out.push_back(':');
    appendPadded(out, m % 60, 2);
  }
  return out;
}

std::optional<Instant> parseRFC3339(std::string_view s) {
  // The length up to the seconds; it also makes the fixed positions read below valid.
  if (s.size() < 19) return std::nullopt;
  const auto day = dateAt(s, 0);
  const auto h = fixedNumber(s, 11, 2, 0, 23);
  const auto mi = fixedNumber(s, 14, 2, 0, 59);
  const auto se = fixedNumber(s, 17, 2, 0, 59);
  if (!day || !h || !mi || !se || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  std::size_t i = 19;
  // A point without a digit after it isn't consumed. It stays in the zone part, which then fails
  // the check.
  if (i + 1 < s.size() && s[i] == '.' && s[i + 1] >= '0' && s[i + 1] <= '9') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  const std::string_view zone = s.substr(i);
  seconds offset{0};
  if (zone != "Z") {
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const auto zh = fixedNumber(zone, 1, 2, 0, 23);
    const auto zm = fixedNumber(zone, 4, 2, 0, 59);
    if (!zh || !zm) return std::nullopt;
    offset = hours(*zh) + minutes(*zm);
    // The sign covers hours and minutes together: -03:30 is minus 210 minutes.
    if (zone[0] == '-') offset = -offset;
  }
  const auto local = day->time_since_epoch() + hours(*h) + minutes(*mi) + seconds(*se);
  return Instant(local - offset);
}

std::optional<date::local_seconds> parseLocalMinute(std::string_view s) {
  if (s.size() != 16 || s[10] != 'T' || s[13] != ':') return std::nullopt;
  const auto day = dateAt(s, 0);
  const auto h = fixedNumber(s, 11, 2, 0, 23);
  const auto mi = fixedNumber(s, 14, 2, 0, 59);
  if (!day || !h || !mi) return std::nullopt;
  return date::local_seconds(*day) + hours(*h) + minutes(*mi);
}

std::optional<date::local_days> parseDate(std::string_view s) {
  if (s.size() != 10) return std::nullopt;
  return dateAt(s, 0);
}

}  // namespace vellomar::sidebar
