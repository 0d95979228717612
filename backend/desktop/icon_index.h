// The icon store's records: its icon files, named by their content and
// served under "/vellomar-icons/<name>", and its index of which icon each
// item path has, and which icon each icon source made.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vellomar::desktop {

inline constexpr std::string_view kIconURIPrefix = "/vellomar-icons/";

// The icon of one item path when it was last looked at.
struct IconIndexEntry {
  std::int64_t MtimeUnixNano = 0;  // the item's modification time
  bool IsDirectory = false;        // the item was a folder
  std::string Icon;                // the icon's file name
  bool operator==(const IconIndexEntry&) const = default;
};

struct IconIndex {
  std::map<std::string, IconIndexEntry> paths;  // item path (as listed) -> its icon
  std::map<std::string, std::string> sources;   // icon source key -> icon file name
  bool operator==(const IconIndex&) const = default;
};

// The icon file name of PNG bytes: the first 32 hexadecimal digits of their
// SHA-256 and ".png".
std::string iconFileNameOf(std::string_view png);
// 32 lower-case hexadecimal digits and ".png".
bool isIconFileName(std::string_view name);
// "/vellomar-icons/<name>".
std::string iconURI(std::string_view name);
// The icon file name of an address, "" when it names none.
std::string iconFileNameFromURI(std::string_view uri);
// Every icon file name that an address inside the text names (the text of
// an app-folder file, for one).
std::set<std::string> iconFileNamesIn(std::string_view text);

// The index as one compact JSON object: "paths" (each entry with
// mtimeUnixNano, isDirectory and icon) and "sources", members sorted by key.
std::string encodeIconIndex(const IconIndex& index);
// The error of a text that is not such an object or holds a value of a
// wrong type. Entries with a blank path or key, or without a valid icon
// file name, are dropped.
base::Result<IconIndex> decodeIconIndex(std::string_view text);

}  // namespace vellomar::desktop
