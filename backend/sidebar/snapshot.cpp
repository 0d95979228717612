/*
 * Turns the published sidebar state into JSON and back. Writing descends from the whole snapshot
 * through weather and news to the single forecast or story, with small helpers deciding whether a
 * key appears at all; the order of the assignments is the order of the keys in the output. Reading
 * takes the same path down through tables that pair a key with a decoder bound to one member of
 * the record. Type errors gather in one shared Decoder, which parseSnapshot checks at the end.
 * Both directions must use the same keys, or a written snapshot does not come back equal.
 */
#include "sidebar/snapshot.h"

namespace vellomar::sidebar {

namespace {

namespace json = base::json;
using json::Ordered;

// Empty text and missing text are the same in the JSON, so an empty string survives a round trip
// without its key.
void putText(Ordered& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

// Tests presence, not value: an optional holding 0.0 writes 0, an empty one writes nothing.
// Testing *v instead would lose a calm wind or a temperature at freezing point.
void putReading(Ordered& j, const char* key, const std::optional<double>& v) {
  if (v) j[key] = *v;
}

// A plain integer has no empty state, so 0 itself stands for absent.
void putUnix(Ordered& j, const char* key, std::int64_t v) {
  if (v != 0) j[key] = v;
}

// Binds a decoder to one member by reference, so the record must outlive the returned function.
// The tables below are built inside the decode call, while the caller still holds the record.
template <typename T>
json::FieldDecoder field(T& target) {
  return [&target](json::Decoder& d, const json::Node& n) {
    using json::decode;
    // The using declaration offers the base::json overloads for strings, numbers and flags, and
    // hides this namespace's own from ordinary lookup; those are still found through the type of
    // the target. Writing json::decode here would switch that lookup off.
    decode(d, n, target);  // unqualified: finds this package's records too
  };
}

// Merges by category: a key in the input replaces the list stored under it, and categories not
// named stay. Null empties the map, whereas for a plain value it changes nothing; Go treats maps
// this way too.
void decodeCategories(json::Decoder& d, const json::Node& n, std::map<std::string, std::vector<NewsStory>>& out) {
  if (n.isNull()) {
    out.clear();
    return;
  }
  if (!n.isObject()) {
    // The map stays as it was, and the failure shows only in d, which the caller has to check.
    d.typeError(n, "map[string][]sidebar.NewsStory");
    return;
  }
  for (const auto& [key, value] : n.members) {
    // A fresh list for each key keeps stories already stored under it from mixing with the new
    // ones. It is stored even if a story inside it had a wrong type; parseSnapshot then discards
    // the whole record.
    std::vector<NewsStory> stories;
    json::decode(d, value, stories);
    out[key] = std::move(stories);
  }
}

}  // namespace

Ordered toJson(const WeatherHourlyForecast& v) {
  Ordered j = Ordered::object();
  putText(j, "time", v.time);
  putReading(j, "temperatureC", v.temperatureC);
  putText(j, "conditionKey", v.conditionKey);
  putText(j, "iconKey", v.iconKey);
  // Written even when false, since night is a statement and not a gap.
  j["isDay"] = v.isDay;
  return j;
}

Ordered toJson(const WeatherDailyForecast& v) {
  Ordered j = Ordered::object();
  putText(j, "date", v.date);
  putReading(j, "temperatureMinC", v.temperatureMinC);
  putReading(j, "temperatureMaxC", v.temperatureMaxC);
  putText(j, "conditionKey", v.conditionKey);
  putText(j, "iconKey", v.iconKey);
  return j;
}

Ordered toJson(const WeatherSnapshot& v) {
  Ordered j = Ordered::object();
  j["ready"] = v.ready;
  j["loading"] = v.loading;
  putText(j, "error", v.error);
  putUnix(j, "updatedUnix", v.updatedUnix);
  putText(j, "locationLabel", v.locationLabel);
  putText(j, "conditionKey", v.conditionKey);
  putText(j, "iconKey", v.iconKey);
  putReading(j, "temperatureC", v.temperatureC);
  putReading(j, "apparentTemperatureC", v.apparentTemperatureC);
  putReading(j, "temperatureMaxC", v.temperatureMaxC);
  putReading(j, "temperatureMinC", v.temperatureMinC);
  putReading(j, "windSpeedKph", v.windSpeedKph);
  // The same presence test as in putReading, for an int: a chance of 0 percent is written, an
  // unknown one is not.
  if (v.precipitationProbability) j["precipitationProbability"] = *v.precipitationProbability;
  j["isDay"] = v.isDay;
  // A missing key leaves the list of a fresh record empty, so leaving out an empty list loses
  // nothing.
  if (!v.hourly.empty()) {
    Ordered list = Ordered::array();
    for (const auto& h : v.hourly) list.push_back(toJson(h));
    j["hourly"] = std::move(list);
  }
  if (!v.daily.empty()) {
    Ordered list = Ordered::array();
    for (const auto& day : v.daily) list.push_back(toJson(day));
    j["daily"] = std::move(list);
  }
  return j;
}

// Id, title, source and url are written even when empty, so a reader can count on these keys;
// summary and time may be missing.
Ordered toJson(const NewsStory& v) {
  Ordered j = Ordered::object();
  j["id"] = v.id;
  j["title"] = v.title;
  putText(j, "summary", v.summary);
  j["source"] = v.source;
  j["url"] = v.url;
  putUnix(j, "publishedUnix", v.publishedUnix);
  return j;
}

Ordered toJson(const NewsSnapshot& v) {
  Ordered j = Ordered::object();
  j["ready"] = v.ready;
  j["loading"] = v.loading;
  putText(j, "error", v.error);
  putUnix(j, "updatedUnix", v.updatedUnix);
  // Two kinds of empty are kept apart: no categories at all gives no key, while a category without
  // stories still gives an empty array, because its list is added whatever its length.
  if (!v.categories.empty()) {
    Ordered map = Ordered::object();  // std::map: keys sorted, as Go writes maps
    for (const auto& [id, stories] : v.categories) {
      Ordered list = Ordered::array();
      for (const auto& s : stories) list.push_back(toJson(s));
      map[id] = std::move(list);
    }
    j["categories"] = std::move(map);
  }
  return j;
}

Ordered toJson(const Snapshot& v) {
  Ordered j = Ordered::object();
  j["weather"] = toJson(v.weather);
  j["news"] = toJson(v.news);
  return j;
}

void decode(json::Decoder& d, const json::Node& n, WeatherHourlyForecast& out) {
  json::decodeFields(d, n,
                     {{"time", field(out.time)},
                      {"temperatureC", field(out.temperatureC)},
                      {"conditionKey", field(out.conditionKey)},
                      {"iconKey", field(out.iconKey)},
                      {"isDay", field(out.isDay)}},
                     "sidebar.WeatherHourlyForecast");
}

void decode(json::Decoder& d, const json::Node& n, WeatherDailyForecast& out) {
  json::decodeFields(d, n,
                     {{"date", field(out.date)},
                      {"temperatureMinC", field(out.temperatureMinC)},
                      {"temperatureMaxC", field(out.temperatureMaxC)},
                      {"conditionKey", field(out.conditionKey)},
                      {"iconKey", field(out.iconKey)}},
                     "sidebar.WeatherDailyForecast");
}

// Mirrors the keys of the matching toJson. A member written there but not listed here would be
// lost silently when the JSON is read back, because unknown keys are not an error.
void decode(json::Decoder& d, const json::Node& n, WeatherSnapshot& out) {
  json::decodeFields(d, n,
                     {{"ready", field(out.ready)},
                      {"loading", field(out.loading)},
                      {"error", field(out.error)},
                      {"updatedUnix", field(out.updatedUnix)},
                      {"locationLabel", field(out.locationLabel)},
                      {"conditionKey", field(out.conditionKey)},
                      {"iconKey", field(out.iconKey)},
                      {"temperatureC", field(out.temperatureC)},
                      {"apparentTemperatureC", field(out.apparentTemperatureC)},
                      {"temperatureMaxC", field(out.temperatureMaxC)},
                      {"temperatureMinC", field(out.temperatureMinC)},
                      {"windSpeedKph", field(out.windSpeedKph)},
                      {"precipitationProbability", field(out.precipitationProbability)},
                      {"isDay", field(out.isDay)},
                      {"hourly", field(out.hourly)},
                      {"daily", field(out.daily)}},
                     "sidebar.WeatherSnapshot");
}

void decode(json::Decoder& d, const json::Node& n, NewsStory& out) {
  json::decodeFields(d, n,
                     {{"id", field(out.id)},
                      {"title", field(out.title)},
                      {"summary", field(out.summary)},
                      {"source", field(out.source)},
                      {"url", field(out.url)},
                      {"publishedUnix", field(out.publishedUnix)}},
                     "sidebar.NewsStory");
}

// The map goes through decodeCategories rather than field, which gives it the replacement by
// category and the clearing on null.
void decode(json::Decoder& d, const json::Node& n, NewsSnapshot& out) {
  json::decodeFields(d, n,
                     {{"ready", field(out.ready)},
                      {"loading", field(out.loading)},
                      {"error", field(out.error)},
                      {"updatedUnix", field(out.updatedUnix)},
                      {"categories",
                       [&out](json::Decoder& dd, const json::Node& nn) { decodeCategories(dd, nn, out.categories); }}},
                     "sidebar.NewsSnapshot");
}

void decode(json::Decoder& d, const json::Node& n, Snapshot& out) {
  json::decodeFields(d, n, {{"weather", field(out.weather)}, {"news", field(out.news)}}, "sidebar.Snapshot");
}

// Text that is not JSON ends at once with the parser's error; a wrong type is acted on only after
// the whole tree has been walked, and the partly filled record is then dropped. The caller gets a
// fully decoded snapshot or an error. Decoding starts from defaults, so keys missing from the text
// leave default values.
base::Result<Snapshot> parseSnapshot(std::string_view text) {
  auto node = json::parse(text);
  if (!node.ok()) return node.error();
  json::Decoder d;
  Snapshot s;
  decode(d, *node, s);
  if (!d.ok()) return *d.error();
  return s;
}

}  // namespace vellomar::sidebar
