// A tolerant reader of the key files the desktop uses: freedesktop Desktop
// Entry files and icon theme indexes, and Windows INI files (.url). Groups
// and keys keep their file order; malformed lines are skipped rather than
// failing the whole file, since these files come from anywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellomar::xdg {

// No key file worth reading is larger; real ones are a few KiB.
inline constexpr std::size_t kMaxEntryFileBytes = 1 << 20;

struct KeyFileGroup {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;  // key, raw value (trimmed)

  // The value of the last entry with this exact key.
  std::optional<std::string> get(std::string_view key) const;
  // The value of the last entry whose key matches without regard to ASCII case.
  std::optional<std::string> getFold(std::string_view key) const;
};

struct KeyFile {
  std::vector<KeyFileGroup> groups;

  // The first group with this exact name.
  const KeyFileGroup* group(std::string_view name) const;
  // The first group whose name matches without regard to ASCII case.
  const KeyFileGroup* groupFold(std::string_view name) const;
};

// Lines starting with '#' (and ';' when iniComments) are comments; entries
// before the first group header are dropped. A leading UTF-8 byte-order mark
// is ignored.
KeyFile parseKeyFile(std::string_view text, bool iniComments = false);

}  // namespace vellomar::xdg
