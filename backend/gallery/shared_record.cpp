/*
 * Writes a snapshot with its timestamp as JSON and reads such a payload back. Reading runs from
 * parsing through field decoding to checks on time and theme, and the first step that fails ends
 * it with nullopt.
 */
#include "gallery/shared_record.h"

namespace vellomar::gallery {

namespace json = base::json;

std::string encodeSharedGalleryRecord(const Snapshot& snapshot, std::int64_t nowMillis) {
  json::Ordered record = json::Ordered::object();
  record["snapshot"] = toJson(snapshot);
  record["updatedAt"] = nowMillis;
  return json::encode(record, -1);
}

std::optional<SharedGalleryRecord> acceptSharedGalleryRecord(std::string_view payload, std::string_view themeID,
                                                             std::int64_t nowMillis) {
  auto node = json::parse(payload);
  if (!node) return std::nullopt;
  SharedGalleryRecord record;
  json::Decoder d;
  json::decodeFields(
      d, *node,
      {{"snapshot", [&](json::Decoder& dd, const json::Node& v) { decode(dd, v, record.snapshot); }},
       {"updatedAt", [&](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, record.updatedAt); }}},
      "app.sharedGallerySnapshotState");
  if (!d.ok() || record.updatedAt <= 0) return std::nullopt;
  const std::int64_t age = nowMillis - record.updatedAt;
  // A negative age means the record is stamped ahead of the reader's clock. Ages of 15000 and
  // -15000 still pass, while 15001 is refused.
  if (age > kSharedGalleryMaxAgeMillis || age < -kSharedGalleryMaxAgeMillis) return std::nullopt;
  if (record.snapshot.ThemeID != themeID) return std::nullopt;
  return record;
}

}  // namespace vellomar::gallery
