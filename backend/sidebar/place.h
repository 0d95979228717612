// Small place functions shared by the weather code: the field-wise merge of
// two places, the display label of a place and the sanitiser of place texts.
#pragma once

#include <string>
#include <string_view>

#include "sidebar/settings.h"

namespace vellomar::sidebar {

// Each text is the trimmed primary value unless blank, else the trimmed
// secondary one; each coordinate the primary unless 0, else the secondary.
WeatherLocation mergeWeatherLocation(const WeatherLocation& primary, const WeatherLocation& secondary);

// Name, Admin1 and Country joined with ", " (blank parts and a repeat of the
// part just before are skipped); else the sanitised first non-blank of
// Query and WttrQuery; else "Weather".
std::string formatLocationLabel(const WeatherLocation& location);

// Trimmed; blank or address-like text gives ""; otherwise cut to at most
// 60 bytes at a character boundary and trimmed again.
std::string sanitizeLocationDisplay(std::string_view text);

// The trimmed, lower-cased text contains "://".
bool looksLikeURL(std::string_view text);

}  // namespace vellomar::sidebar
