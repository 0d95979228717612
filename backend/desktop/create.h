// The rules of creating and renaming desktop items: the create kinds, the
// names of new items, and the one-component check of a new name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "desktop/office_package.h"

namespace vellomar::desktop {

struct CreateSpec {
  std::string extension;  // with its dot; "" for a folder
  bool folder = false;
  std::string defaultName;
  // The package of an Office kind; null for text files and folders.
  PackageParts (*package)(std::int64_t unixSeconds) = nullptr;
};

// "txt", "word", "excel", "powerpoint", "folder" (trimmed, ASCII case
// ignored); nothing for another kind.
std::optional<CreateSpec> createDesktopItemSpecFor(std::string_view kind);

// The name without < > : " / \ | ? * and control characters, blanks and
// dots trimmed from both ends, at most 80 characters.
std::string sanitizeCreatedItemBaseName(std::string_view name);

// The first free "<base><ext>", "<base> 2<ext>" … "<base> 1000<ext>" in the
// folder (links are not followed); "could not find an available name for
// %s%s" after that.
base::Result<std::string> nextAvailableDesktopItemPath(const std::string& folder, const std::string& base,
                                                       const std::string& extension);

// Makes the item: a folder (0755), the kind's package or an empty file,
// each file created exclusively (0644).
base::Status createDesktopItemAt(const CreateSpec& spec, const std::string& path, std::int64_t unixSeconds);

// The new name as the rename uses it: a shortcut keeps its extension
// (".lnk", ".url", ".appref-ms", spelt as in the path) when the name lacks
// it.
std::string renamedItemName(const std::string& path, const std::string& newName);
// A name that stays inside the item's folder: one path component, no NUL
// or control character, not "." or "..".
bool isSinglePathComponent(std::string_view name);

// Renames without ever replacing: "a file or folder with that name already
// exists" when the target is taken, also when it is taken between the
// check and the rename.
base::Status renameNoReplace(const std::string& from, const std::string& to);

}  // namespace vellomar::desktop
