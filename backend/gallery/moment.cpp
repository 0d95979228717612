/*
 * Resolves time zones with null as the failure value instead of exceptions, falling back to UTC,
 * and converts instants to local time.
 */
#include "gallery/moment.h"

#include <string>

#include "base/local_zone.h"

namespace vellomar::gallery {

const date::time_zone* utcZone() {
  // Looked up once per process; a null result is kept as well.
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
  const date::time_zone* zone = findZone(base::localZoneName(env));
  return zone != nullptr ? zone : utcZone();
}

date::local_time<std::chrono::milliseconds> localTimeIn(Instant instant, const date::time_zone* zone) {
  if (zone == nullptr) zone = utcZone();
  // With no zone database, the count since the epoch is reread as local time, which equals UTC.
  if (zone == nullptr) return date::local_time<std::chrono::milliseconds>(instant.time_since_epoch());
  return zone->to_local(instant);
}

}  // namespace vellomar::gallery
