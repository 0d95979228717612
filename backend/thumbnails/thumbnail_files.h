// The thumbnail cache folder and its file names, and the making of one
// thumbnail file. The folder is shared by the shell and the panel process:
// a name is a hash of the image's path, modification time and size, each
// process writes through a temporary file named with its process id, and a
// process that loses the race to the final name takes the winner's file.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/result.h"
#include "thumbnails/image_codecs.h"

namespace vellomar::thumbnails {

inline constexpr std::string_view kThumbnailURIPrefix = "/vellomar-thumbnails/";

// How a source path is spelled before it is hashed: as this system's paths
// (cleaned, letter case kept, since two files may differ only in case), or
// as Windows paths (cleaned and lower-cased).
enum class KeyStyle { Posix, Windows };

// ".png" for ".gif" and ".png" sources (any letter case), else ".jpg".
std::string thumbnailOutputExtension(std::string_view sourcePath);
// True for the thumbnails' own image extensions (any letter case).
bool isThumbnailSourceExtension(std::string_view extension);
// The first 32 hex digits of SHA-256(key NUL mtime-ns NUL size NUL "160")
// and the output extension.
std::string thumbnailCacheFileName(std::string_view path, std::int64_t mtimeUnixNano, std::int64_t size,
                                   KeyStyle style = KeyStyle::Posix);
// 32 lower-case hex digits and ".jpg" or ".png" (the extension in any case).
bool isThumbnailCacheFileName(std::string_view name);
// The cache file name of an address, or "" when it names none.
std::string thumbnailFileNameFromURI(std::string_view uri);

// <cache>/Vellomar/thumbnails, created 0700 (an existing folder is narrowed
// to 0700 too: the previews show the user's pictures).
base::Result<std::string> thumbnailCacheDir(const base::EnvLookup& env);
// Creates the folder 0700, narrowing one that exists.
base::Status ensurePrivateDir(const std::string& dir);

// Decodes the source, crops and scales it to 160 x 160 and writes it to the
// destination through "<destination>.<pid>.tmp" (mode 0600).
base::Status generateThumbnail(const std::string& sourcePath, const std::string& destination);
// PNG (with alpha) when the destination ends ".png", else the image
// flattened and written as JPEG at quality 82; written to the temporary
// path, which is created 0600.
base::Status writeThumbnail(const std::string& temporaryPath, const std::string& destination, const Image& image);

// Deletes the cache files of the folder whose names are not kept, and the
// temporary files a crash left (older than an hour); other files stay.
void pruneThumbnailDir(const std::string& dir, const std::set<std::string>& keep, std::int64_t nowUnixSec);

}  // namespace vellomar::thumbnails
