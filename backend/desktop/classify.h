// The rules that turn one folder entry into an Item: extension, display
// name, file URI, kind and category, search text, skipped entries, and the
// rank tables that de-duplication and sorting use.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "desktop/item.h"
#include "desktop/ports.h"

namespace vellomar::desktop {

// The text from the last dot to the end, "" when a "/" or "\" follows that
// dot or there is none. Letter case as in the name.
std::string extensionOf(std::string_view name);
// extensionOf in lower case, as classification uses it.
std::string lowerExtension(std::string_view name);

// A folder's name, and a name whose extension is not ".lnk", ".url" or
// ".appref-ms", stay as they are; otherwise the extension is cut off unless
// nothing would be left.
std::string displayNameFor(std::string_view name, std::string_view lowerExt, bool isDirectory);

// The display-name key: the name without its extension, lower-cased,
// trimmed, every run of white space turned into one blank.
std::string normalizeDisplayName(std::string_view name);

// Lower-cases and collapses every run of Unicode white space into one blank,
// trimming both ends.
std::string collapseSpaceLower(std::string_view text);

// "file://" URI of a path (backslashes read as slashes), each segment
// percent-encoded: C:\Users\ann\a b.txt -> file:///C:/Users/ann/a%20b.txt,
// /home/ann/a b.txt -> file:///home/ann/a%20b.txt.
std::string fileURI(std::string_view path);

// The number of non-empty parts of the lexically cleaned path, "/" and "\"
// both separating; "." has depth 0.
int pathDepth(std::string_view path);

bool isApplicationExtension(std::string_view lowerExt);
bool isApplicationSource(std::string_view source);
bool isDesktopApplicationItem(const Item& item);
int categoryRankValue(std::string_view category);
int sourceRank(std::string_view source);
int applicationExtensionRank(std::string_view lowerExt);

// What a scan knows of an entry from its status.
FileInfo fileInfoFromStat(const std::string& name, const struct stat& st);

// ID, Path, PathURI, Name, Extension, Source, IsDirectory, ModifiedUnix set;
// the rest left for the caller.
Item buildItem(const std::string& path, std::string_view source, const FileInfo& info);
// An item without a file: a "::{class id}" shell icon, a packaged app or a
// web address. Kind and category "application", nothing else set.
Item buildVirtualApplicationItem(const std::string& path, std::string_view name,
                                 std::string_view classifierText, std::string_view source);

std::string classifyKind(const Item& item);
std::string classifyCategory(const Item& item);

// The search text from the item's name and path and the shortcut details.
std::string classifierTextFor(const Item& item, const ShortcutMetadata& metadata);
// Sets ClassifierText; ".lnk" and ".url" read their details through the cache.
void populateClassifierText(Item& item, std::int64_t mtimeUnixNano, ShortcutCache& shortcuts);

// True for "desktop.ini" in any letter case and for hidden or system
// entries; an attribute read failure is returned (callers skip the entry).
base::Result<bool> shouldSkipPath(const std::string& path, std::string_view name, FileAttributeReader& attributes);

// True when the display-name key is empty or names an uninstaller.
bool shouldSkipApplicationName(std::string_view name);

}  // namespace vellomar::desktop
