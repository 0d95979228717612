// The two vocabularies every weather reading is told in: the condition
// keys ("partlyCloudy") and the icon keys ("moonCloud"). The pages turn the
// first into text and the second into a picture, so both sets are fixed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellomar::sidebar {

// The 29 condition keys, "unknown" last.
const std::vector<std::string>& conditionKeys();
// The 9 icon keys.
const std::vector<std::string>& iconKeys();

// A WMO weather interpretation code of the forecast API; "unknown" for any
// other code, negatives included.
std::string weatherCodeToConditionKey(int code);
std::string weatherCodeToIconKey(int code, bool isDay);

// The icon of a condition key, shared by both weather services: clear skies
// give "sun"/"moon", partly cloudy "sunCloud"/"moonCloud", fog, rain, snow
// and storm keys their icon, anything else "cloud".
std::string conditionKeyToIconKey(std::string_view conditionKey, bool isDay);

// A condition code of the text weather service; "unknown" for any other
// code, 0 included.
std::string wttrCodeToConditionKey(int code);
std::string wttrCodeToIconKey(int code, bool isDay);

}  // namespace vellomar::sidebar
