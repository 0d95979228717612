// Shortcut files read as shortcuts: Windows shell links (.lnk), Internet
// shortcuts (.url) and freedesktop Desktop Entry files (.desktop).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "desktop/ports.h"

namespace vellomar::shellitems {

// No shortcut file is larger; real ones are a few KiB.
inline constexpr std::size_t kMaxShortcutBytes = 1 << 20;

// An Internet shortcut has only a target: URL= of [InternetShortcut]
// (section and key without regard to case); every other field is empty.
desktop::ShortcutMetadata parseUrlShortcut(std::string_view text);

// A Desktop Entry as a shortcut: Exec's program is the target and the rest
// of Exec the arguments (field codes dropped), Path the working folder, Icon
// the icon location, the localised Comment the description; a Type=Link
// entry targets its URL. A file without a [Desktop Entry] group is an error.
base::Result<desktop::ShortcutMetadata> parseDesktopEntryShortcut(std::string_view text,
                                                                 const std::vector<std::string>& locales);

// The fields of the shortcut file at path, chosen by its extension (any
// letter case). Errors: "resolve shortcut metadata: empty path" for a blank
// path, otherwise "CreateShortcut(<path>): <cause>".
base::Result<desktop::ShortcutMetadata> resolveShortcutFile(const std::string& path,
                                                           const std::vector<std::string>& locales);

}  // namespace vellomar::shellitems
