/*
 * Builds, normalises and compares the sidebar's settings and converts them to and from JSON.
 * NormalizeSettings is the main path: it trims the place's texts, fills query and name from each
 * other or from the default place, applies the Shanghai spelling of the locale, and checks news
 * source and categories against the fixed ID lists. Defaults come from the locale and a time zone
 * name; the shorter overloads pass in the zone of the process. EqualSettings compares exactly, so
 * both sides should be normalised first.
 */
#include "sidebar/settings.h"

#include <algorithm>
#include <array>

#include "base/env.h"
#include "base/local_zone.h"
#include "base/text.h"

namespace vellomar::sidebar {

namespace {

namespace json = base::json;

std::string lowerTrim(std::string_view s) { return base::toLower(base::trimView(s)); }

bool isChineseLocale(std::string_view locale) { return base::startsWith(lowerTrim(locale), "zh"); }

// Changes only the bytes a to z, so the bytes of multi-byte UTF-8 characters pass through
// untouched.
std::string asciiUpper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string defaultNewsSource(std::string_view locale) {
  const std::string l = lowerTrim(locale);
  // Matches "zh" alone or with a hyphenated subtag such as "zh-CN"; other locales get "bbc".
  return (l == "zh" || base::startsWith(l, "zh-")) ? "china" : "bbc";
}

// The place named by the local zone ("Europe/Berlin" → "Berlin"), else one
// chosen by the locale.
std::string defaultLocationQuery(std::string_view locale, std::string_view zoneName) {
  const std::string zone = base::trim(zoneName);
  if (!zone.empty() && !base::equalFold(zone, "Local")) {
    std::string place = zone;
    // Keeps the text after the last slash: "America/Argentina/Buenos_Aires" gives "Buenos_Aires",
    // and the replacement below makes it "Buenos Aires". The size check leaves a name that ends in
    // a slash whole, so the place cannot become empty.
    if (const auto slash = place.rfind('/'); slash != std::string::npos && slash + 1 < place.size()) {
      place = place.substr(slash + 1);
    }
    std::replace(place.begin(), place.end(), '_', ' ');
    std::replace(place.begin(), place.end(), '-', ' ');
    const std::string upper = asciiUpper(place);
    // Zones such as "Etc/UTC" or "Etc/GMT+5" name an offset and not a place, so they fall through
    // to the choice by locale.
    if (upper.find("GMT") == std::string::npos && upper.find("UTC") == std::string::npos) return place;
  }
  const std::string l = lowerTrim(locale);
  if (base::startsWith(l, "zh")) return "Shanghai";
  if (base::startsWith(l, "ja")) return "Tokyo";
  if (base::startsWith(l, "ko")) return "Seoul";
  if (base::startsWith(l, "en-gb")) return "London";
  return "New York";
}

bool namesShanghai(std::string_view text) {
  const std::string t = lowerTrim(text);
  // Compares the whole text, so a longer name that merely contains Shanghai does not match.
  return t == "shanghai" || t == "asia/shanghai" || t == "上海" || t == "上海市";
}

// A place is Shanghai when its query or name says so. Its time zone alone
// does not: every place in mainland China has the zone "Asia/Shanghai", and
// a user's Beijing must keep its name.
bool isDefaultShanghaiLocation(const WeatherLocation& location) {
  return namesShanghai(location.Query) || namesShanghai(location.Name);
}

// A region or country text that may be replaced by its localised form:
// blank, or one of the known spellings.
bool shouldReplaceDefaultLocationPart(std::string_view value, std::initializer_list<std::string_view> spellings) {
  const std::string_view v = base::trimView(value);
  if (v.empty()) return true;
  return std::any_of(spellings.begin(), spellings.end(),
                     [&](std::string_view s) { return base::equalFold(v, s); });
}

// Lets a Shanghai place follow the interface language.
WeatherLocation normalizeDefaultWeatherLocation(std::string_view locale, WeatherLocation location) {
  // The query is never rewritten, only name, region and country. Both spellings are recognised on
  // the next call, so the place can switch back when the language does.
  if (!isDefaultShanghaiLocation(location)) return location;
  const bool chinese = isChineseLocale(locale);
  location.Name = chinese ? "上海" : "Shanghai";
  // A region outside this list, such as a district the user entered, is kept.
  if (shouldReplaceDefaultLocationPart(location.Admin1, {"shanghai", "shanghai municipality", "上海市", "上海"})) {
    location.Admin1 = chinese ? "上海市" : "Shanghai Municipality";
  }
  if (shouldReplaceDefaultLocationPart(location.Country, {"china", "中国"})) {
    location.Country = chinese ? "中国" : "China";
  }
  return location;
}

WeatherLocation defaultWeatherLocation(std::string_view locale, std::string_view zoneName) {
  WeatherLocation location;
  location.Query = defaultLocationQuery(locale, zoneName);
  location.Name = location.Query;
  // For "zh-CN" and "Asia/Shanghai" the query is "Shanghai" and the name "上海"; the blank region
  // and country become "上海市" and "中国".
  return normalizeDefaultWeatherLocation(locale, std::move(location));
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

const std::vector<std::string>& newsCategoryIDs() {
  // IDs must be lower case, because input is lowered before it is looked up here. A new category
  // has to be added to this list or normalisation drops it.
  static const std::vector<std::string> ids{"top", "world", "business", "technology", "ai", "startups"};
  return ids;
}

const std::vector<std::string>& newsSourceIDs() {
  static const std::vector<std::string> ids{"bbc", "china"};
  return ids;
}

const std::string& processZoneName() {
  // Looked up on the first call and kept, so a later change of the environment's zone is not
  // noticed.
  static const std::string zone = base::localZoneName(base::processEnv());
  return zone;
}

Settings DefaultSettings(std::string_view locale, std::string_view zoneName) {
  Settings s;
  s.WeatherLocation = defaultWeatherLocation(locale, zoneName);
  s.NewsSource = defaultNewsSource(locale);
  s.NewsCategories = {"top", "technology"};
  return s;
}

Settings DefaultSettings(std::string_view locale) { return DefaultSettings(locale, processZoneName()); }

Settings NormalizeSettings(std::string_view locale, const Settings& settings, std::string_view zoneName) {
  const Settings defaults = DefaultSettings(locale, zoneName);
  Settings out = settings;
  WeatherLocation& loc = out.WeatherLocation;
  for (std::string* field : {&loc.Query, &loc.Name, &loc.Admin1, &loc.Country, &loc.Timezone, &loc.WttrQuery}) {
    *field = base::trim(*field);
  }
  // A place with only a query or only a name gets the other one copied, so both are set from here
  // on.
  if (!loc.Query.empty() && loc.Name.empty()) {
    loc.Name = loc.Query;
  } else if (loc.Query.empty() && !loc.Name.empty()) {
    loc.Query = loc.Name;
  } else if (loc.Query.empty() && loc.Name.empty()) {
    // Replaces the whole place, so a region, time zone or coordinates given without query and name
    // are dropped too.
    loc = defaults.WeatherLocation;
  }
  // Has to follow the filling above, so that a default place is localised in the same way as a
  // given one.
  loc = normalizeDefaultWeatherLocation(locale, std::move(loc));
  out.NewsCategories = NormalizeNewsCategories(settings.NewsCategories);
  // Applies when the list was empty or held only unknown IDs, so the result always has at least
  // one category.
  if (out.NewsCategories.empty()) out.NewsCategories = defaults.NewsCategories;
  out.NewsSource = NormalizeNewsSource(settings.NewsSource, locale);
  return out;
}

Settings NormalizeSettings(std::string_view locale, const Settings& settings) {
  return NormalizeSettings(locale, settings, processZoneName());
}

std::string NormalizeNewsSource(std::string_view source, std::string_view locale) {
  std::string s = lowerTrim(source);
  if (contains(newsSourceIDs(), s)) return s;
  return defaultNewsSource(locale);
}

// The first occurrence fixes the order: "AI", " top ", "ai", "sport" becomes "ai", "top".
std::vector<std::string> NormalizeNewsCategories(const std::vector<std::string>& categories) {
  std::vector<std::string> out;
  for (const std::string& entry : categories) {
    std::string id = lowerTrim(entry);
    if (contains(newsCategoryIDs(), id) && !contains(out, id)) out.push_back(std::move(id));
  }
  return out;
}

// Category order counts, and texts must match exactly: " Berlin " equals "Berlin" only after
// normalisation.
bool EqualSettings(const Settings& a, const Settings& b) {
  const WeatherLocation& x = a.WeatherLocation;
  const WeatherLocation& y = b.WeatherLocation;
  return x.Query == y.Query && x.Name == y.Name && x.Admin1 == y.Admin1 && x.Country == y.Country &&
         x.Timezone == y.Timezone && x.WttrQuery == y.WttrQuery && x.Latitude == y.Latitude &&
         x.Longitude == y.Longitude && a.NewsCategories == b.NewsCategories && a.NewsSource == b.NewsSource;
}

json::Ordered toJson(const WeatherLocation& location) {
  json::Ordered out = json::Ordered::object();
  const std::pair<const char*, const std::string*> texts[] = {
      {"query", &location.Query},     {"name", &location.Name},         {"admin1", &location.Admin1},
      {"country", &location.Country}, {"timezone", &location.Timezone}, {"wttrQuery", &location.WttrQuery},
  };
  for (const auto& [key, value] : texts) {
    if (!value->empty()) out[key] = *value;
  }
  // Each coordinate is checked by itself, so a place on the equator is written with its longitude
  // only.
  if (location.Latitude != 0) out["latitude"] = location.Latitude;
  if (location.Longitude != 0) out["longitude"] = location.Longitude;
  return out;
}

json::Ordered toJson(const Settings& settings) {
  json::Ordered out = json::Ordered::object();
  // Written even when the place is empty, as an empty object; the two news keys are left out when
  // they have no value.
  out["weatherLocation"] = toJson(settings.WeatherLocation);
  if (!settings.NewsSource.empty()) out["newsSource"] = settings.NewsSource;
  if (!settings.NewsCategories.empty()) out["newsCategories"] = settings.NewsCategories;
  return out;
}

// The keys must match those written by toJson above, or a stored field would not be read back.
void decode(json::Decoder& d, const json::Node& n, WeatherLocation& out) {
  json::decodeFields(
      d, n,
      {
          {"query", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Query); }},
          {"name", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Name); }},
          {"admin1", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Admin1); }},
          {"country", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Country); }},
          {"timezone", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Timezone); }},
          {"wttrQuery", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.WttrQuery); }},
          {"latitude", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Latitude); }},
          {"longitude", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.Longitude); }},
      },
      "sidebar.WeatherLocation");
}

// The place goes to the WeatherLocation overload above, while the plain values use json::decode.
void decode(json::Decoder& d, const json::Node& n, Settings& out) {
  json::decodeFields(
      d, n,
      {
          {"weatherLocation", [&](json::Decoder& dd, const json::Node& v) { decode(dd, v, out.WeatherLocation); }},
          {"newsSource", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.NewsSource); }},
          {"newsCategories",
           [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, out.NewsCategories); }},
      },
      "sidebar.Settings");
}

}  // namespace vellomar::sidebar
