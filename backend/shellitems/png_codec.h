// PNG encoding and decoding of icon images (libpng), and the data URI the
// pages show.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shellitems/icon_image.h"

namespace vellomar::shellitems {

inline constexpr std::string_view kPngDataUriPrefix = "data:image/png;base64,";

// 8-bit RGBA PNG bytes of the image.
base::Result<std::string> encodePNG(const Image& image);

// Decodes PNG bytes to straight RGBA.
base::Result<Image> decodePNG(std::string_view bytes);

// "data:image/png;base64," and the padded standard Base64 of the bytes.
std::string pngDataURI(std::string_view pngBytes);

}  // namespace vellomar::shellitems
