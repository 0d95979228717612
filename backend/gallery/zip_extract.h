// Extracting a package archive (a ZIP file held in memory) into a fresh
// staging folder, and swapping a complete folder into place. Shared by the
// gallery's theme packages and the store packages; each names its own
// messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vellomar::gallery {

// Caps on what an archive may expand to, counted while extracting.
struct ExtractLimits {
  std::uint64_t maxBytes = 512ull * 1024 * 1024;
  std::uint64_t maxEntries = 10000;
};

// The words of an archive's failures: "<open>: <cause>", "<unsafeEntry>: <stored name>",
// "<package> has more than N entries", "<package> expands beyond N MB".
struct ArchiveWording {
  std::string open = "open gallery zip";
  std::string unsafeEntry = "unsafe gallery zip entry";
  std::string package = "gallery package";
};

// One entry of an archive by its cleaned name.
struct ArchiveName {
  std::string cleaned;
  bool isFolder = false;
};

struct ExtractOptions {
  ExtractLimits limits;
  ArchiveWording wording;
  // Given every entry once all stored names passed the check, the folder
  // ("D/") whose entries alone are extracted, with that prefix cut; empty
  // (or no function) extracts everything as it is.
  std::function<std::string(const std::vector<ArchiveName>&)> selectRoot;
};

// The cleaned relative name of a stored entry name ("\" read as "/"), or
// nullopt when it is ".", climbs out (starts with ".."), is absolute or
// names a drive.
std::optional<std::string> cleanEntryName(std::string_view stored);

// Opens the bytes as a ZIP archive and checks every stored name (a climbing,
// absolute or drive name, or a symbolic link, refuses the whole archive)
// before anything is written; then makes `staging` afresh and extracts the
// regular files and folders into it, never through a link. On failure
// nothing stays at `staging`.
base::Status extractArchive(std::string_view bytes, const std::string& staging, const ExtractOptions& options);

// Removes a folder on every way out of a scope.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
  ~RemoveOnExit();
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  std::string path_;
};

// Puts the complete staging folder where the live folder is. On success the
// staging path holds nothing or the previous content (removed afterwards);
// on failure the live folder is as it was.
using FolderSwap = std::function<base::Status(const std::string& staging, const std::string& live)>;
base::Status swapFolderIntoPlace(const std::string& staging, const std::string& live);
// The same by two renames, for file systems without an atomic exchange: the
// live folder moves aside to "<live>.tmp.tmp" and back when the second
// rename fails.
base::Status swapFolderByRenames(const std::string& staging, const std::string& live);

}  // namespace vellomar::gallery
