// A portable reader of the Windows shell-link (.lnk) format: the header,
// the target's item id list, the link info, the string data and the extra
// data blocks up to the terminal block. Every size and offset is checked
// against the bytes at hand, so any input gives a record or an error.
#pragma once

#include <string_view>

#include "base/result.h"
#include "desktop/ports.h"

namespace vellomar::shellitems {

// The fields of a shell link, each trimmed:
//   Description      the name string;
//   Arguments        the command-line arguments string;
//   WorkingDirectory the working folder string;
//   IconLocation     "<icon location string>,<icon index>", empty without one;
//   TargetPath       the link info's local base path and common path suffix
//                    (or its network share and suffix), else the target of
//                    the environment-variable block, else the file-system
//                    path spelled by the item id list.
// Strings of a link without the Unicode flag are read as Windows-1252, the
// code page of the Western-European systems these files usually come from.
base::Result<desktop::ShortcutMetadata> parseShellLink(std::string_view bytes);

}  // namespace vellomar::shellitems
