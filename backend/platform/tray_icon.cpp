/*
 * Draws the emblem at each window icon size, packs the PNGs into one ICO held in memory, and
 * writes that to the cache on request.
 */
#include "platform/tray_icon.h"

#include <vector>

#include "platform/window_icon.h"

namespace vellomar::platform {
namespace {

// The emblem drawn at 244/256 of the canvas, centred.
std::string insetEmblemRgba(int size) {
  // 256 gives an emblem of 244 with a pad of 6; 16 gives 15 with a pad of 0, the odd pixel staying
  // clear at the right and bottom.
  const int inner = (size * 244 + 128) / 256;
  const int pad = (size - inner) / 2;
  const std::string emblem = renderEmblemRgba(inner);
  // Zero bytes leave the margin fully transparent.
  std::string out(static_cast<std::size_t>(size) * size * 4, '\0');
  for (int y = 0; y < inner; ++y) {
    out.replace((static_cast<std::size_t>(y + pad) * size + pad) * 4, static_cast<std::size_t>(inner) * 4,
                emblem, static_cast<std::size_t>(y) * inner * 4, static_cast<std::size_t>(inner) * 4);
  }
  return out;
}

}  // namespace

const std::string& trayIconFile() {
  static const std::string file = [] {
    std::vector<IcoImage> images;
    for (int size : kWindowIconSizes) images.push_back(IcoImage{size, encodePngRgba(size, size, insetEmblemRgba(size))});
    return buildIco(images);
  }();
  return file;
}

base::Result<std::string> writeTrayIconFile(const base::EnvLookup& env) {
  return writeCachedIconFile(env, "tray-icon.ico", trayIconFile());
}

}  // namespace vellomar::platform
