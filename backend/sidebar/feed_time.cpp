/*
 * Reads the date text of a feed item into Unix seconds by matching it against layouts kept as
 * data. A layout is a list of pieces; each takes its characters from the front of a string view or
 * refuses the text, so helpers such as skipText and number shorten the caller's view. Once the
 * text is used up, the fields form a wall time and the zone's offset is subtracted from it. An
 * abbreviation gets its offset from the machine's zone, or 0 when that zone does not use it. Text
 * that no layout accepts goes to parseRFC3339.
 */
#include "sidebar/feed_time.h"

#include <array>
#include <chrono>
#include <string>

#include "base/text.h"
#include "sidebar/weather_time.h"

namespace vellomar::sidebar {

namespace {

using namespace std::chrono;

enum class Part { Text, Weekday, Day2, Month, Year4, Year2, Hour, Minute2, Second2, NumericZone, ZoneName };

struct Piece {
  Part part;
  std::string_view text = {};
};

// The four mail-style layouts, in the order they are tried.
const std::array<std::vector<Piece>, 4>& layouts() {
  static const std::array<std::vector<Piece>, 4> all = {{
      {{Part::Weekday}, {Part::Text, ", "}, {Part::Day2}, {Part::Text, " "}, {Part::Month}, {Part::Text, " "},
       {Part::Year4}, {Part::Text, " "}, {Part::Hour}, {Part::Text, ":"}, {Part::Minute2}, {Part::Text, ":"},
       {Part::Second2}, {Part::Text, " "}, {Part::NumericZone}},
      {{Part::Weekday}, {Part::Text, ", "}, {Part::Day2}, {Part::Text, " "}, {Part::Month}, {Part::Text, " "},
       {Part::Year4}, {Part::Text, " "}, {Part::Hour}, {Part::Text, ":"}, {Part::Minute2}, {Part::Text, ":"},
       {Part::Second2}, {Part::Text, " "}, {Part::ZoneName}},
      {{Part::Day2}, {Part::Text, " "}, {Part::Month}, {Part::Text, " "}, {Part::Year2}, {Part::Text, " "},
       {Part::Hour}, {Part::Text, ":"}, {Part::Minute2}, {Part::Text, " "}, {Part::NumericZone}},
      {{Part::Day2}, {Part::Text, " "}, {Part::Month}, {Part::Text, " "}, {Part::Year2}, {Part::Text, " "},
       {Part::Hour}, {Part::Text, ":"}, {Part::Minute2}, {Part::Text, " "}, {Part::ZoneName}},
  }};
  return all;
}

constexpr std::string_view kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isDigit(std::string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

std::string_view cutSpace(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// A literal of the layout; a blank in it matches a run of blanks.
bool skipText(std::string_view& value, std::string_view text) {
  while (!text.empty()) {
    if (text.front() == ' ') {
      // A blank in the layout needs at least one blank in the value, unless the value is used up:
      // "Mon,02" is refused, "Mon,   02" passes.
      if (!value.empty() && value.front() != ' ') return false;
      text = cutSpace(text);
      value = cutSpace(value);
      continue;
    }
    if (value.empty() || value.front() != text.front()) return false;
    text.remove_prefix(1);
    value.remove_prefix(1);
  }
  return true;
}

// Index of the three-letter name at the start of value (any case), or -1.
template <std::size_t N>
int lookupName(std::string_view& value, const std::string_view (&names)[N]) {
  if (value.size() < 3) return -1;
  for (std::size_t i = 0; i < N; ++i) {
    // Just three letters are taken, so "Tuesday" leaves "sday" and fails at the comma the layout
    // expects next.
    if (base::equalFold(value.substr(0, 3), names[i])) {
      value.remove_prefix(3);
      return static_cast<int>(i);
    }
  }
  return -1;
}

// One or two digits (two when fixed).
std::optional<int> number(std::string_view& value, bool fixed) {
  if (!isDigit(value, 0)) return std::nullopt;
  if (!isDigit(value, 1)) {
    // A fixed field refuses a single digit, so "2 Jan" does not match a two-digit day, while the
    // hour in "9:05" is read as 9.
    if (fixed) return std::nullopt;
    const int v = value[0] - '0';
    value.remove_prefix(1);
    return v;
  }
  const int v = (value[0] - '0') * 10 + (value[1] - '0');
  value.remove_prefix(2);
  return v;
}

// The length of a zone abbreviation at the start of value, 0 when none:
// three upper-case letters, four ending in "T" (or "WITA", "ChST", "MeST"),
// five ending in "T", "GMT" with an hour offset, or a bare "+07".
std::size_t zoneNameLength(std::string_view value) {
  if (value.size() < 3) return 0;
  // These two hold a lower-case letter, so the count of capitals below would stop at 1 and refuse
  // them.
  if (value.size() >= 4 && (value.substr(0, 4) == "ChST" || value.substr(0, 4) == "MeST")) return 4;
  auto signedOffset = [](std::string_view v) -> std::size_t {
    if (v.empty() || (v[0] != '+' && v[0] != '-')) return 0;
    std::size_t i = 1;
    long long x = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
      x = x * 10 + (v[i] - '0');
      // Stops a long run of digits before x can overflow; such a value is over 23 and is refused
      // below.
      if (x > 1000) break;
      ++i;
    }
    // A sign without digits, or more than 23 hours, counts as no offset. After "GMT" that leaves
    // the rest unread: "GMT-8" has length 5, but "GMT+25" has length 3 and parseLayout then fails
    // on the leftover "+25".
    if (i == 1 || x > 23) return 0;
    return i;
  };
  if (value.substr(0, 3) == "GMT") return 3 + signedOffset(value.substr(3));
  if (value[0] == '+' || value[0] == '-') return signedOffset(value);
  // Counts up to six capitals, one more than the longest name allowed, so that a longer word falls
  // to the default case instead of being cut to five.
  std::size_t upper = 0;
  while (upper < 6 && upper < value.size() && value[upper] >= 'A' && value[upper] <= 'Z') ++upper;
  switch (upper) {
    case 3:
      return 3;
    case 4:
      return value[3] == 'T' || value.substr(0, 4) == "WITA" ? 4 : 0;
    case 5:
      return value[4] == 'T' ? 5 : 0;
    default:
      return 0;
  }
}

// The offset the zone gives the abbreviation around the wall time read as
// UTC: the one in effect then when it carries that name, else any use of the
// name within half a year either side.
std::optional<seconds> abbreviationOffset(const date::time_zone* zone, std::string_view name, sys_seconds t) {
  if (zone == nullptr) return std::nullopt;
  std::optional<seconds> candidate;
  // Half a year either way reaches the other side of a summer-time change. In a New York zone,
  // "EST" on a July date misses at t, is found at t - 183 days, and gives -5 hours.
  for (const auto probe : {t, t - days(183), t + days(183)}) {
    const date::sys_info info = zone->get_info(probe);
    if (info.abbrev != name) continue;
    // t is a wall time read as UTC, so the true instant is t less the offset. The name is checked
    // again there, since the probe itself may fall on the wrong side of a change.
    const date::sys_info then = zone->get_info(t - info.offset);
    if (then.abbrev == name) return then.offset;
    // The first match is kept as a fallback; a later probe replaces it only if the name is in
    // effect at the corrected instant.
    if (!candidate) candidate = info.offset;
  }
  return candidate;
}

std::optional<std::int64_t> parseLayout(std::string_view value, const std::vector<Piece>& layout,
                                        const date::time_zone* machine) {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  // Stays 0 for the two layouts that have no seconds.
  int second = 0;
  std::optional<seconds> offset;
  std::string zoneName;
  for (const Piece& p : layout) {
    switch (p.part) {
      case Part::Text:
        if (!skipText(value, p.text)) return std::nullopt;
        break;
      case Part::Weekday:
        // The weekday only has to be a known name; it is not compared with the date.
        if (lookupName(value, kWeekdays) < 0) return std::nullopt;
        break;
      case Part::Month: {
        const int m = lookupName(value, kMonths);
        if (m < 0) return std::nullopt;
        month = m + 1;
        break;
      }
      case Part::Day2: {
        const auto d = number(value, true);
        if (!d) return std::nullopt;
        day = *d;
        break;
      }
      case Part::Year4:
        if (!isDigit(value, 0) || !isDigit(value, 1) || !isDigit(value, 2) || !isDigit(value, 3)) return std::nullopt;
        year = (value[0] - '0') * 1000 + (value[1] - '0') * 100 + (value[2] - '0') * 10 + (value[3] - '0');
        value.remove_prefix(4);
        break;
      case Part::Year2: {
        const auto y = number(value, true);
        if (!y) return std::nullopt;
        // Two-digit years split at 69: "69" is 1969 and "68" is 2068.
        year = *y >= 69 ? 1900 + *y : 2000 + *y;
        break;
      }
      case Part::Hour: {
        const auto h = number(value, false);
        if (!h || *h >= 24) return std::nullopt;
        hour = *h;
        break;
      }
      case Part::Minute2: {
        const auto m = number(value, true);
        if (!m || *m >= 60) return std::nullopt;
        minute = *m;
        break;
      }
      case Part::Second2: {
        const auto s = number(value, true);
        if (!s || *s >= 60) return std::nullopt;
        second = *s;
        // A fraction is accepted although no layout names one: "05.123 " is read as 5 and leaves
        // the blank for the next piece.
        if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') && isDigit(value, 1)) {
          std::size_t n = 2;
          while (isDigit(value, n)) ++n;
          value.remove_prefix(n);  // fractions of a second are dropped
        }
        break;
      }
      case Part::NumericZone: {
        if (value.size() < 5 || (value[0] != '+' && value[0] != '-')) return std::nullopt;
        // Reading through separate views leaves value untouched, so its sign can still be tested
        // below. "-0530" gives 5 hours 30 minutes, then negated.
        std::string_view hh = value.substr(1, 2);
        std::string_view mm = value.substr(3, 2);
        const auto h = number(hh, true);
        const auto m = number(mm, true);
        if (!h || !m || *h > 24 || *m > 60) return std::nullopt;
        offset = hours(*h) + minutes(*m);
        if (value[0] == '-') offset = -*offset;
        value.remove_prefix(5);
        break;
      }
      case Part::ZoneName: {
        // Sets the offset at once, so the machine's zone is not asked about "UTC".
        if (value.size() >= 3 && value.substr(0, 3) == "UTC") {
          offset = seconds(0);
          value.remove_prefix(3);
          break;
        }
        const std::size_t n = zoneNameLength(value);
        if (n == 0) return std::nullopt;
        zoneName = std::string(value.substr(0, n));
        value.remove_prefix(n);
        break;
      }
    }
  }
  // The layout must cover the whole text; anything left over refuses it.
  if (!value.empty()) return std::nullopt;
  // Each layout has a month piece, so month is 1 to 12 here. This refuses "00" and "30 Feb" before
  // the date is built.
  if (day < 1 || day > static_cast<int>(daysInMonth(year, static_cast<unsigned>(month)))) return std::nullopt;

  const sys_seconds wall = date::sys_days(date::year(year) / static_cast<unsigned>(month) / static_cast<unsigned>(day)) +
                           hours(hour) + minutes(minute) + seconds(second);
  if (!offset) offset = abbreviationOffset(machine, zoneName, wall).value_or(seconds(0));
  // Local time is UTC plus the offset, so the offset is taken away: 15:04:05 at -0700 becomes
  // 22:04:05 UTC.
  return (wall - *offset).time_since_epoch().count();
}

}  // namespace

std::optional<std::int64_t> parseFeedTime(std::string_view text, const date::time_zone* machine) {
  const std::string_view t = base::trimView(text);
  if (t.empty()) return std::nullopt;
  for (const auto& layout : layouts()) {
    // The view is passed by value, so each layout starts again from the full text, whatever the
    // one before consumed.
    if (auto unix = parseLayout(t, layout, machine)) return unix;
  }
  if (auto instant = parseRFC3339(t)) return instant->time_since_epoch().count();
  return std::nullopt;
}

}  // namespace vellomar::sidebar
