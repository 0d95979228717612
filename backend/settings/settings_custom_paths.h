// The user's extra desktop folders ("customPaths" of the settings file):
// trimming, repair of mis-decoded text, lexical cleaning and de-duplication.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellomar {

// Which path rules apply. This platform's paths follow the POSIX rules and
// compare exactly; the Windows rules (either slash, drive and UNC volumes,
// keys compared without regard to case) are kept for paths from Windows data.
enum class PathRules { Posix, Windows };
inline constexpr PathRules kNativePathRules = PathRules::Posix;

// Text as Windows-1252 bytes; nullopt when a character has no such byte.
std::optional<std::string> encodeWindows1252(std::string_view text);

// Undoes UTF-8 text that was read as Windows-1252 ("cafÃ©" → "café"), for
// at most 3 rounds, while the text holds one of U+00C2..U+00FF other than
// U+00D7 and U+00F7 and its Windows-1252 bytes are valid, different UTF-8.
std::string repairPathMojibake(std::string_view text);

// The lexically cleaned path.
std::string cleanSettingPath(std::string_view path, PathRules rules);

// The comparison key of a path: trimmed and cleaned; lower-cased under the
// Windows rules only. Empty for a blank path.
std::string normalizePathSettingKey(std::string_view path, PathRules rules = kNativePathRules);

// Each entry trimmed, repaired and cleaned; "" and "." dropped, and so is an
// entry whose key an earlier one has. Never absent: empty input gives [].
std::vector<std::string> normalizeCustomPaths(const std::vector<std::string>& paths,
                                              PathRules rules = kNativePathRules);

}  // namespace vellomar
