/*
 * Resolves time zones by name or from the machine and converts instants to local time, treating a
 * null zone as UTC and even UTC as possibly unavailable.
 */
#include "gallery/moment.h"

#include <string>

#include "base/text.h"

namespace vellomar::gallery {

const date::time_zone* utcZone() {
  // Looked up once per process; a failed lookup is kept too, so this can stay null.
  static const date::time_zone* zone = [] { return findZone("Etc/UTC"); }();
  return zone;
}

const date::time_zone* findZone(std::string_view name) {
  if (name.empty()) return nullptr;
  try {
    return date::locate_zone(name);
  } catch (...) {  // unknown name or no readable database
    return nullptr;
  }
}

const date::time_zone* machineLocalZone(const base::EnvLookup& env) {
  if (auto tz = env("TZ")) {
    std::string_view name = *tz;
    // For example, ":/usr/share/zoneinfo/Europe/Paris" becomes "Europe/Paris". A TZ that is empty
    // or unknown yields UTC, not the machine's zone.
    if (base::startsWith(name, ":")) name.remove_prefix(1);
    constexpr std::string_view kZoneInfo = "/usr/share/zoneinfo/";
    if (base::startsWith(name, kZoneInfo)) name.remove_prefix(kZoneInfo.size());
    const date::time_zone* zone = findZone(name);
    return zone != nullptr ? zone : utcZone();
  }
  try {
    return date::current_zone();
  } catch (...) {  // no /etc/localtime or similar
    return utcZone();
  }
}

date::local_time<std::chrono::milliseconds> localTimeIn(Instant instant, const date::time_zone* zone) {
  if (zone == nullptr) zone = utcZone();
  // Without a zone database the instant's own count is read as local time, a zero offset.
  if (zone == nullptr) return date::local_time<std::chrono::milliseconds>(instant.time_since_epoch());
  return zone->to_local(instant);
}

}  // namespace vellomar::gallery
