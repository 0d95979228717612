// Icon files decoded with gdk-pixbuf (PNG, SVG through librsvg, XPM, ICO,
// ...). Icon files may be named by files anyone can drop on the desktop, so
// the read is capped and raster images are refused above a side of 1024
// before their pixels are allocated. gdk-pixbuf may be used off the main
// thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shellitems/icon_image.h"

namespace vellomar::shellitems {

inline constexpr std::size_t kMaxIconFileBytes = 8 << 20;
inline constexpr int kMaxRasterIconSide = 1024;

// Decodes image bytes: a scalable image is rendered to fit 256 x 256, a
// raster image keeps its size. A source without alpha comes out opaque.
base::Result<Image> decodeIconBytes(std::string_view bytes);

// The same for a regular file of at most kMaxIconFileBytes.
base::Result<Image> decodeIconFile(const std::string& path);

}  // namespace vellomar::shellitems
