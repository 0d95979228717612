// The name of the process's local time zone ("Europe/Berlin").
#pragma once

#include <string>

#include "base/env.h"

namespace vellomar::base {

// $TZ when set (a leading ":" dropped; a path keeps the part after
// "zoneinfo/"; an empty value is "UTC"); else the zone that the localtime
// link points at; else the text of the timezone file; else "". The two file
// paths are parameters so tests can point them elsewhere.
std::string localZoneName(const EnvLookup& env, const std::string& localtimeLink = "/etc/localtime",
                          const std::string& timezoneFile = "/etc/timezone");

}  // namespace vellomar::base
