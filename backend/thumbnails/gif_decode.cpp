// The first frame of a GIF through giflib's record reader (not the slurp,
// which decodes every frame). The frame keeps its own rectangle; the
// transparent index of its graphic control extension has alpha 0.
#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "thumbnails/decoders.h"

namespace vellomar::thumbnails::detail {

namespace {

// A read cursor over the caller's bytes, which it does not own. pos never passes size, so size -
// pos cannot wrap.
struct GifInput {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
};

// giflib calls this for its input and finds the cursor through UserData. Near the end it returns
// fewer bytes than asked: with 10 bytes and pos at 8, a request for 5 gives 2 and the next gives
// 0. giflib takes a short count as a read error, so a truncated file ends in an error.
int readGif(GifFileType* gif, GifByteType* out, int count) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), input->size - input->pos);
  std::memcpy(out, input->data + input->pos, n);
  input->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    // The call wants a place for its error code; a deleter has nobody to report it to.
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

base::Error gifError(int code) {
  // GifErrorString returns null for a code it does not know.
  const char* text = GifErrorString(code);
  return base::Error(std::string("gif: ") + (text != nullptr ? text : "decode failed"));
}

// The transparent index of a graphic control extension, -1 for none.
int transparentIndexOf(GifFileType* gif, int current) {
  GifByteType* block = nullptr;
  int code = 0;
  // -2 marks a failed read, apart from -1, which means no transparent index.
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return -2;
  int transparent = current;
  // The first byte of a block is its length and the data follows it. Other extensions leave the
  // current index as it was.
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock gcb;
    if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
  }
  // The remaining sub-blocks must be read up to the null that ends them, or the next record would
  // be read from the middle of this one.
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return -2;
  }
  return transparent;
}

// The rows of the frame in the order they are stored.
std::vector<int> storedRowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  // Interlaced rows come in four passes; for a height of 10 they are 0 8, then 4, then 2 6, then 1
  // 3 5 7 9.
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

base::Result<Image> readFrame(GifFileType* gif, int transparent) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) return gifError(gif->Error);
  const GifImageDesc& desc = gif->Image;
  // The caller has checked the screen size against the pixel cap, so a frame that lies within the
  // screen is under the cap too.
  if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0 ||
      desc.Left + desc.Width > gif->SWidth || desc.Top + desc.Height > gif->SHeight) {
    return base::Error("gif: frame bounds larger than image bounds");
  }
  // A frame's own color table takes precedence over the global one.
  const ColorMapObject* colors = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (colors == nullptr) return base::Error("gif: no color table");
  Image image;
  if (!allocatePixels(&image, desc.Width, desc.Height)) return base::Error("gif: out of memory");
  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
  for (int y : storedRowOrder(desc.Height, desc.Interlace)) {
    // Lines arrive in stored order; y says which row of the image each belongs to.
    if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return gifError(gif->Error);
    for (int x = 0; x < desc.Width; ++x) {
      const int index = line[static_cast<std::size_t>(x)];
      // Checked before the table is read, and before transparency, so a transparent index outside
      // the table is an error as well.
      if (index >= colors->ColorCount) return base::Error("gif: invalid pixel value");
      std::uint8_t* p = image.at(x, y);
      if (index == transparent) {
        p[0] = p[1] = p[2] = p[3] = 0;
        continue;
      }
      const GifColorType& c = colors->Colors[index];
      p[0] = c.Red;
      p[1] = c.Green;
      p[2] = c.Blue;
      p[3] = 255;
    }
  }
  return image;
}

}  // namespace

base::Result<Image> decodeGIFSource(std::string_view bytes) {
  GifInput input{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  int error = 0;
  // The input is declared before the handle, so it still exists when the handle closes the file.
  GifHandle gif(DGifOpen(&input, readGif, &error));
  if (!gif) return gifError(error);
  if (auto dims = checkThumbnailDimensions(gif->SWidth, gif->SHeight); !dims) return dims.error();
  int transparent = -1;
  // Each graphic control extension replaces the index of the one before, so the last ahead of the
  // image counts. Returning at the first image leaves later frames undecoded.
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return gifError(gif->Error);
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE:
        return readFrame(gif.get(), transparent);
      case EXTENSION_RECORD_TYPE:
        transparent = transparentIndexOf(gif.get(), transparent);
        if (transparent == -2) return gifError(gif->Error);
        break;
      case TERMINATE_RECORD_TYPE:
        return base::Error("gif: no image found");
      default:
        return base::Error("gif: unknown block type");
    }
  }
}

}  // namespace vellomar::thumbnails::detail
