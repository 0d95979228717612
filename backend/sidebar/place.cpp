/*
 * Merges two descriptions of a place field by field and turns a place into a short label for
 * display. The label prefers the structured name parts; the free query text is used only when they
 * are all blank, and then passes through the sanitiser first.
 */
#include "sidebar/place.h"

#include <vector>

#include "base/text.h"

namespace vellomar::sidebar {

namespace {

constexpr std::size_t kDisplayLimitBytes = 60;

std::string pick(std::string_view primary, std::string_view secondary) {
  const std::string p = base::trim(primary);
  return p.empty() ? base::trim(secondary) : p;
}

}  // namespace

WeatherLocation mergeWeatherLocation(const WeatherLocation& primary, const WeatherLocation& secondary) {
  WeatherLocation out;
  out.Query = pick(primary.Query, secondary.Query);
  out.Name = pick(primary.Name, secondary.Name);
  out.Admin1 = pick(primary.Admin1, secondary.Admin1);
  out.Country = pick(primary.Country, secondary.Country);
  out.Timezone = pick(primary.Timezone, secondary.Timezone);
  out.WttrQuery = pick(primary.WttrQuery, secondary.WttrQuery);
  out.Latitude = primary.Latitude != 0 ? primary.Latitude : secondary.Latitude;
  out.Longitude = primary.Longitude != 0 ? primary.Longitude : secondary.Longitude;
  return out;
}

std::string formatLocationLabel(const WeatherLocation& location) {
  std::vector<std::string> parts;
  for (const std::string* part : {&location.Name, &location.Admin1, &location.Country}) {
    std::string p = base::trim(*part);
    // Only the part kept last is compared: "Singapore", "", "Singapore" gives one "Singapore",
    // while A, B, A keeps all three.
    if (p.empty() || (!parts.empty() && parts.back() == p)) continue;
    parts.push_back(std::move(p));
  }
  if (!parts.empty()) return base::join(parts, ", ");
  // The choice comes before the check, so an address-like Query gives "Weather" even when
  // WttrQuery has text.
  std::string fallback = sanitizeLocationDisplay(pick(location.Query, location.WttrQuery));
  return fallback.empty() ? "Weather" : fallback;
}

bool looksLikeURL(std::string_view text) {
  return base::toLower(base::trimView(text)).find("://") != std::string::npos;
}

std::string sanitizeLocationDisplay(std::string_view text) {
  const std::string_view t = base::trimView(text);
  if (t.empty() || looksLikeURL(t)) return {};
  std::size_t end = 0;
  while (end < t.size()) {
    const auto [cp, len] = base::decodeRune(t, end);
    (void)cp;
    // With 58 bytes kept, a 3-byte character would reach 61, so the text ends at 58.
    if (end + static_cast<std::size_t>(len) > kDisplayLimitBytes) break;  // a straddling character is left out whole
    end += static_cast<std::size_t>(len);
  }
  // The cut can fall just after a blank, hence the second trim.
  return base::trim(t.substr(0, end));
}

}  // namespace vellomar::sidebar
