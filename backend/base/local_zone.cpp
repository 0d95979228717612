/*
 * Derives the zone name from TZ, the localtime link or the timezone file, in that order, without
 * checking that such a zone exists.
 */
#include "base/local_zone.h"

#include <unistd.h>

#include "base/files.h"
#include "base/text.h"

namespace vellomar::base {

namespace {

// "/usr/share/zoneinfo/Europe/Berlin" → "Europe/Berlin".
std::string zoneFromPath(const std::string& path) {
  static constexpr std::string_view kMarker = "zoneinfo/";
  const auto pos = path.rfind(kMarker);
  if (pos == std::string::npos) return path;
  return path.substr(pos + kMarker.size());
}

}  // namespace

std::string localZoneName(const EnvLookup& env, const std::string& localtimeLink, const std::string& timezoneFile) {
  if (auto tz = env("TZ")) {
    std::string name = trim(*tz);
    if (!name.empty() && name[0] == ':') name.erase(0, 1);
    if (name.empty()) return "UTC";
    return name[0] == '/' ? zoneFromPath(name) : name;
  }
  char buf[4096];
  // readlink writes no terminating zero, so the string is built from n. It returns -1 when the
  // path is missing or is a plain file, and the search then goes on to the timezone file.
  const ssize_t n = ::readlink(localtimeLink.c_str(), buf, sizeof buf - 1);
  if (n > 0) return zoneFromPath(std::string(buf, static_cast<std::size_t>(n)));
  if (auto text = readFile(timezoneFile)) return trim(*text);
  return "";
}

}  // namespace vellomar::base
