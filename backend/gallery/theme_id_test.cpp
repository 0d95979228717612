#include "gallery/theme_id.h"

#include <gtest/gtest.h>

namespace vellomar::gallery {
namespace {

TEST(GalleryThemeID, StoreThemeIDs) {
  struct Case {
    const char* id;
    bool store;
  };
  const Case cases[] = {
      {"vellomar.theme.aurora", true},
      {" vellomar.theme.aurora\t", true},
      {"vellomar.theme.", false},  // the prefix alone names no theme
      {" vellomar.theme. ", false},
      {"vellomar.theme.x", true},
      {"vellomar.theme.default", false},
      {"  vellomar.theme.default ", false},
      {"Vellomar.Theme.aurora", false},  // the prefix is compared with case
      {"vellomar.orb.default", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsStoreGalleryThemeID(c.id), c.store) << c.id;
}

}  // namespace
}  // namespace vellomar::gallery
