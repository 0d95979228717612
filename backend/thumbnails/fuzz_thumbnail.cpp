// libFuzzer entry of the three thumbnail decoders: any bytes give an image
// or an error, never a crash, a hang or undefined behaviour. A decoded
// image small enough is also cropped, so the sampler sees its bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "thumbnails/image_codecs.h"
#include "thumbnails/resize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = vellomar::thumbnails::decodeThumbnailSource(std::string_view(reinterpret_cast<const char*>(data), size));
  if (image.ok() && static_cast<std::int64_t>(image->width) * image->height <= 1'000'000) {
    const auto square = vellomar::thumbnails::resizeCoverNRGBA(*image, 16);
    volatile std::uint8_t first = square.pixels.empty() ? 0 : square.pixels[0];
    (void)first;
  }
  return 0;
}
