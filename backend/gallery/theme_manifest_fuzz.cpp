// libFuzzer entry of the theme manifest: any bytes give a manifest or
// nothing, and a manifest becomes a theme with panels for its slots, never
// a crash, a hang or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gallery/theme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto manifest = vellomar::gallery::parseThemeManifest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!manifest) return 0;
  (void)vellomar::gallery::themeFolderName(manifest->ID);
  const auto theme = vellomar::gallery::themeFromManifest("vellomar.theme.fuzz", *manifest);
  for (const auto& slot : manifest->Slots) (void)vellomar::gallery::panelForSlot(slot, theme);
  (void)vellomar::gallery::panelForSlot("morning", theme);
  return 0;
}
