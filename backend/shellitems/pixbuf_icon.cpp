/*
 * Decodes icon bytes or files through gdk-pixbuf into an Image with four bytes per pixel. The
 * loader calls onSizePrepared as soon as it knows the picture's size, and there vector art is
 * scaled to the icon size and oversized raster images are stopped. That verdict comes back through
 * a SizeDecision, which decodeIconBytes checks before the loader's own errors.
 */
#include "shellitems/pixbuf_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

#include "base/text.h"
#include "base/capped_file.h"
#include "shellitems/wrap_error.h"

namespace vellomar::shellitems {

namespace {

// The signal handler can't return a value, so it leaves its verdict here. The struct must live
// until the loader is closed.
struct SizeDecision {
  bool tooLarge = false;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* decision = static_cast<SizeDecision*>(data);
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
  if (format != nullptr && gdk_pixbuf_format_is_scalable(format) && width > 0 && height > 0) {
    // Vector art is rendered at the cell size, sharp at any size.
    const int side = std::max(width, height);
    // The longer side becomes kIconSize and the shape is kept: 200 x 100 gives half of kIconSize
    // as height. The lower bound of 1 matters for very thin drawings, since a side rounded to 0
    // would stop the loader.
    gdk_pixbuf_loader_set_size(loader, std::max(width * kIconSize / side, 1), std::max(height * kIconSize / side, 1));
    return;
  }
  // A side exactly at the limit is still accepted.
  if (width > kMaxRasterIconSide || height > kMaxRasterIconSide) {
    decision->tooLarge = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);  // the loader stops before allocating
  }
}

// Takes over the error and frees it once its message has been copied. A null error is allowed.
base::Error gerrorText(const char* context, GError* error) {
  base::Error out(std::string(context) + ": " + (error != nullptr ? error->message : "unknown error"));
  if (error != nullptr) g_error_free(error);
  return out;
}

// Expects 8-bit RGB with at least three channels, which decodeIconBytes checks beforehand.
Image imageFromPixbuf(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guint8* data = gdk_pixbuf_read_pixels(pixbuf);
  Image image = Image::transparent(width, height);
  for (int y = 0; y < height; ++y) {
    // Rows are rowstride apart, but the last row is only width * channels long.
    const guint8* row = data + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guint8* px = row + static_cast<std::size_t>(x) * channels;
      std::uint8_t* out = image.at(x, y);
      out[0] = px[0];
      out[1] = px[1];
      out[2] = px[2];
      // Without an alpha channel there is no fourth byte to read, so the pixel is made opaque.
      out[3] = alpha ? px[3] : 255;
    }
  }
  return image;
}

}  // namespace

base::Result<Image> decodeIconBytes(std::string_view bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  SizeDecision decision;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &decision);
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  GError* closeError = nullptr;
  // The loader must be closed even after a failed write. The close error is then not asked for,
  // because the write error is the one reported.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &closeError : nullptr);
  // The pixbuf belongs to the loader, so the loader is released only after the result, with its
  // copied pixels, has been built.
  auto finish = [&](base::Result<Image> result) {
    g_object_unref(loader);
    return result;
  };
  // Tested first because stopping the loader can also produce an error of its own, which would
  // hide the real reason. Both errors are freed, as neither is passed on.
  if (decision.tooLarge) {
    if (error != nullptr) g_error_free(error);
    if (closeError != nullptr) g_error_free(closeError);
    return finish(base::Error("icon image is larger than " + base::formatInt(kMaxRasterIconSide) + " pixels on a side"));
  }
  if (!written) return finish(gerrorText("decode icon", error));
  if (!closed) return finish(gerrorText("decode icon", closeError));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) < 3 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
    return finish(base::Error("decode icon: unsupported pixel format"));
  }
  return finish(imageFromPixbuf(pixbuf));
}

base::Result<Image> decodeIconFile(const std::string& path) {
  // The size cap applies to the file's bytes, while the limit on sides applies to the decoded
  // picture. A small file can still describe a huge image.
  auto bytes = base::readCappedRegularFile(path, kMaxIconFileBytes);
  if (!bytes) return wrapWithContext("read icon " + base::quote(path), bytes.error());
  return decodeIconBytes(*bytes);
}

}  // namespace vellomar::shellitems
