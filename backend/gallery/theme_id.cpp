/*
 * Trims the id first, so outer spaces cannot hide the default id or pass for a name.
 */
#include "gallery/theme_id.h"

#include "base/text.h"

namespace vellomar::gallery {

bool IsStoreGalleryThemeID(std::string_view id) {
  const std::string_view trimmed = base::trimView(id);
  return base::startsWith(trimmed, kStoreThemeIDPrefix) && trimmed.size() > kStoreThemeIDPrefix.size() &&
         trimmed != kDefaultThemeID;
}

}  // namespace vellomar::gallery
