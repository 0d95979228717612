// The shell's gallery snapshot as the other processes read it: a record
// {"snapshot": ..., "updatedAt": Unix ms} that a reader accepts only while
// it is fresh and for the reader's own theme.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gallery/snapshot.h"

namespace vellomar::gallery {

inline constexpr std::string_view kSharedGalleryBlock = "Local\\Vellomar.Gallery.Snapshot";
// A record older (or further ahead) than this is ignored.
inline constexpr std::int64_t kSharedGalleryMaxAgeMillis = 15000;

struct SharedGalleryRecord {
  Snapshot snapshot;
  std::int64_t updatedAt = 0;
};

std::string encodeSharedGalleryRecord(const Snapshot& snapshot, std::int64_t nowMillis);

// The record when it parses, its "updatedAt" is above 0 and within the
// maximum age of now in either direction, and its theme id equals the
// reader's (already normalised; empty matches only empty).
std::optional<SharedGalleryRecord> acceptSharedGalleryRecord(std::string_view payload, std::string_view themeID,
                                                             std::int64_t nowMillis);

}  // namespace vellomar::gallery
