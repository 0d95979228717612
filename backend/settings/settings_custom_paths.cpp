/*
 * Turns the user's list of folders into a clean one without repeats. Each entry passes through
 * trimming, repair of wrongly decoded text and lexical cleaning; a comparison key made from the
 * result then decides whether an earlier entry already stands for it. The repair rests on the
 * Windows-1252 encoder, which gives back the bytes the text may have been read from. The functions
 * work on text alone and share no state.
 */
#include "settings/settings_custom_paths.h"

#include <algorithm>
#include <array>

#include "base/path_clean.h"
#include "base/text.h"

namespace vellomar {

namespace {

// The code points of the bytes 0x80..0x9F in Windows-1252. The five bytes
// that the code page leaves undefined map to the C1 controls of the same
// value, as Windows itself and the WHATWG table do.
constexpr std::array<std::uint32_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Below 0x80 and from 0xA0 to 0xFF the byte equals the code point, so the table is searched only
// for the rest: U+0192 sits at index 3 and gives 0x83. U+0080 is in neither range nor table and
// gets no byte.
std::optional<unsigned char> windows1252Byte(std::uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
  for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
    if (kWindows1252High[i] == cp) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

// True when the text holds a character that mis-decoded UTF-8 lead bytes
// turn into: U+00C2..U+00FF without U+00D7 and U+00F7.
bool looksMisdecoded(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, n] = base::decodeRune(text, i);
    if (cp >= 0xC2 && cp <= 0xFF && cp != 0xD7 && cp != 0xF7) return true;
    i += static_cast<std::size_t>(n);
  }
  return false;
}

}  // namespace

std::optional<std::string> encodeWindows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, n] = base::decodeRune(text, i);
    if (cp < 0) return std::nullopt;
    const auto byte = windows1252Byte(static_cast<std::uint32_t>(cp));
    if (!byte) return std::nullopt;
    out.push_back(static_cast<char>(*byte));
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// Each round peels off one wrong decoding. "cafÃ©" encodes to 63 61 66 C3 A9, which is "café"; the
// next round still sees U+00E9, but its lone byte E9 is no UTF-8, so the loop stops and keeps the
// good text.
std::string repairPathMojibake(std::string_view text) {
  std::string current(text);
  for (int round = 0; round < 3; ++round) {
    if (current.empty() || !looksMisdecoded(current)) break;
    const auto bytes = encodeWindows1252(current);
    if (!bytes || bytes->empty() || !base::isValidUtf8(*bytes) || *bytes == current) break;
    current = *bytes;
  }
  return current;
}

std::string cleanSettingPath(std::string_view path, PathRules rules) {
  return rules == PathRules::Windows ? base::cleanWindowsPath(path) : base::cleanPosixPath(path);
}

std::string normalizePathSettingKey(std::string_view path, PathRules rules) {
  const std::string_view trimmed = base::trimView(path);
  if (trimmed.empty()) return "";
  std::string cleaned = cleanSettingPath(trimmed, rules);
  return rules == PathRules::Windows ? base::toLower(cleaned) : cleaned;
}

std::vector<std::string> normalizeCustomPaths(const std::vector<std::string>& paths, PathRules rules) {
  std::vector<std::string> out;
  std::vector<std::string> keys;
  for (const std::string& entry : paths) {
    const std::string repaired = repairPathMojibake(base::trimView(entry));
    if (repaired.empty()) continue;
    std::string cleaned = cleanSettingPath(repaired, rules);
    // Checked after cleaning as well, because an entry such as "a/.." only becomes "." here.
    if (cleaned.empty() || cleaned == ".") continue;
    std::string key = normalizePathSettingKey(cleaned, rules);
    // The first spelling stays in the list: under the Windows rules "D:\Daten" followed by
    // "D:/DATEN/" leaves "D:\Daten", as both have the key "d:\daten".
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    out.push_back(std::move(cleaned));
  }
  return out;
}

}  // namespace vellomar
