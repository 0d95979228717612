// The three decoders behind decodeThumbnailSource; each checks the
// header's dimensions before it decodes.
#pragma once

#include <string_view>

#include "thumbnails/image_codecs.h"

namespace vellomar::thumbnails::detail {

base::Result<Image> decodePNGSource(std::string_view bytes);
base::Result<Image> decodeGIFSource(std::string_view bytes);
base::Result<Image> decodeJPEGSource(std::string_view bytes);

// Room for width x height RGBA pixels; false when it cannot be had. Never
// throws, so the C decoders may call it between their setjmp and longjmp.
bool allocatePixels(Image* image, int width, int height, int channels = 4) noexcept;

}  // namespace vellomar::thumbnails::detail
