/*
 * Translates the numeric condition codes of two weather services into one set of condition keys,
 * and those keys into icon keys. Each service has its own table, searched from the top, with
 * "unknown" for a code that is not listed. Icons are derived from the condition key and not from
 * the code, so both services follow one icon rule; forecast code 86, for instance, becomes
 * "heavySnowShowers" and then "snow". A key must therefore be spelled the same in the tables and
 * in the icon rule.
 */
#include "sidebar/weather_codes.h"

#include <initializer_list>
#include <utility>

namespace vellomar::sidebar {

namespace {

struct CodeKey {
  int code;
  const char* key;
};

// Also the source of the vocabulary in conditionKeys(), so a new row here extends that list and
// needs a matching branch in conditionKeyToIconKey, or it will show as "cloud".
constexpr CodeKey kWmoCodes[] = {
    {0, "clear"},
    {1, "mainlyClear"},
    {2, "partlyCloudy"},
    {3, "overcast"},
    {45, "fog"},
    {48, "rimeFog"},
    {51, "lightDrizzle"},
    {53, "moderateDrizzle"},
    {55, "denseDrizzle"},
    {56, "lightFreezingDrizzle"},
    {57, "denseFreezingDrizzle"},
    {61, "slightRain"},
    {63, "moderateRain"},
    {65, "heavyRain"},
    {66, "lightFreezingRain"},
    {67, "heavyFreezingRain"},
    {71, "slightSnow"},
    {73, "moderateSnow"},
    {75, "heavySnow"},
    {77, "snowGrains"},
    {80, "slightRainShowers"},
    {81, "moderateRainShowers"},
    {82, "violentRainShowers"},
    {85, "slightSnowShowers"},
    {86, "heavySnowShowers"},
    {95, "thunderstorm"},
    {96, "thunderstormHail"},
    {99, "thunderstormHeavyHail"},
};

// An initializer_list does not own its numbers. Those of the table below live as long as the table
// itself; a copy of a list must not outlive the object it was taken from.
struct CodesKey {
  std::initializer_list<int> codes;
  const char* key;
};

// Several codes share one key. These keys are not added to conditionKeys(), so each has to exist
// in kWmoCodes as well. The groups do not overlap, so their order does not affect the result.
const CodesKey kWttrCodes[] = {
    {{113}, "clear"},
    {{116, 119}, "partlyCloudy"},
    {{122}, "overcast"},
    {{143, 248, 260}, "fog"},
    {{176, 293, 353}, "slightRainShowers"},
    {{179, 323, 368}, "slightSnowShowers"},
    {{182, 185, 281}, "lightFreezingDrizzle"},
    {{200, 386}, "thunderstorm"},
    {{227, 326}, "slightSnow"},
    {{230, 371, 395}, "heavySnowShowers"},
    {{263, 266}, "lightDrizzle"},
    {{284}, "denseFreezingDrizzle"},
    {{296}, "slightRain"},
    {{299, 302, 356}, "moderateRain"},
    {{305, 308, 359}, "heavyRain"},
    {{311}, "lightFreezingRain"},
    {{314}, "heavyFreezingRain"},
    {{317, 320, 350, 362, 365, 374, 377}, "snowGrains"},
    {{329, 332}, "moderateSnow"},
    {{335, 338}, "heavySnow"},
    {{389}, "thunderstormHeavyHail"},
    {{392}, "thunderstormHail"},
};

bool oneOf(std::string_view key, std::initializer_list<std::string_view> keys) {
  for (const std::string_view k : keys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

const std::vector<std::string>& conditionKeys() {
  // Built once on first use, which C++ makes thread-safe, and kept until the program ends, so
  // callers may hold on to the reference.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const CodeKey& c : kWmoCodes) out.emplace_back(c.key);
    out.emplace_back("unknown");
    return out;
  }();
  return keys;
}

const std::vector<std::string>& iconKeys() {
  static const std::vector<std::string> keys = {"sun", "moon", "sunCloud", "moonCloud", "cloud",
                                                "fog", "rain", "snow",     "storm"};
  return keys;
}

std::string weatherCodeToConditionKey(int code) {
  for (const CodeKey& c : kWmoCodes) {
    if (c.code == code) return c.key;
  }
  return "unknown";
}

std::string weatherCodeToIconKey(int code, bool isDay) {
  return conditionKeyToIconKey(weatherCodeToConditionKey(code), isDay);
}

// isDay matters for the clear and partly cloudy keys alone. "overcast", "unknown" and unlisted
// keys fall through to "cloud" at the end.
std::string conditionKeyToIconKey(std::string_view key, bool isDay) {
  if (oneOf(key, {"clear", "mainlyClear"})) return isDay ? "sun" : "moon";
  if (key == "partlyCloudy") return isDay ? "sunCloud" : "moonCloud";
  if (oneOf(key, {"fog", "rimeFog"})) return "fog";
  if (oneOf(key, {"lightDrizzle", "moderateDrizzle", "denseDrizzle", "lightFreezingDrizzle", "denseFreezingDrizzle",
                  "slightRain", "moderateRain", "heavyRain", "lightFreezingRain", "heavyFreezingRain",
                  "slightRainShowers", "moderateRainShowers", "violentRainShowers"})) {
    return "rain";
  }
  if (oneOf(key, {"slightSnow", "moderateSnow", "heavySnow", "snowGrains", "slightSnowShowers", "heavySnowShowers"})) {
    return "snow";
  }
  if (oneOf(key, {"thunderstorm", "thunderstormHail", "thunderstormHeavyHail"})) return "storm";
  return "cloud";
}

std::string wttrCodeToConditionKey(int code) {
  for (const CodesKey& c : kWttrCodes) {
    for (const int v : c.codes) {
      if (v == code) return c.key;
    }
  }
  return "unknown";
}

std::string wttrCodeToIconKey(int code, bool isDay) {
  return conditionKeyToIconKey(wttrCodeToConditionKey(code), isDay);
}

}  // namespace vellomar::sidebar
