/*
 * Turns key file text into groups of key and value strings in one pass, then answers lookups by
 * linear scan. Parsing keeps repeated groups and keys as they come; the lookups settle duplicates,
 * taking the first group of a name but the last entry of a key. The group lookups return pointers
 * into the KeyFile's own vector, which hold only while that object lives and its groups are
 * unchanged.
 */
#include "xdg/key_file.h"

#include "base/text.h"

namespace vellomar::xdg {

namespace {

// Folds only A to Z, whatever the process locale; the bytes of UTF-8 sequences must match exactly.
bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trimAscii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> KeyFileGroup::get(std::string_view key) const {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->first == key) return it->second;
  }
  return std::nullopt;
}

std::optional<std::string> KeyFileGroup::getFold(std::string_view key) const {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (asciiEqualFold(it->first, key)) return it->second;
  }
  return std::nullopt;
}

const KeyFileGroup* KeyFile::group(std::string_view name) const {
  for (const auto& g : groups) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

const KeyFileGroup* KeyFile::groupFold(std::string_view name) const {
  for (const auto& g : groups) {
    if (asciiEqualFold(g.name, name)) return &g;
  }
  return nullptr;
}

KeyFile parseKeyFile(std::string_view text, bool iniComments) {
  if (base::startsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  KeyFile file;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    // On a last line without a newline nl is npos and substr takes the rest. Trimming also removes
    // the '\r' of CRLF line ends.
    std::string_view line = trimAscii(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line.front() == '#' || (iniComments && line.front() == ';')) continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      file.groups.push_back(KeyFileGroup{std::string(line.substr(1, close - 1)), {}});
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || file.groups.empty()) continue;
    const std::string_view key = trimAscii(line.substr(0, eq));
    if (key.empty()) continue;
    // Only the first '=' splits: "Exec=env A=b" gives the key "Exec" and the value "env A=b". An
    // empty value is kept.
    file.groups.back().entries.emplace_back(std::string(key), std::string(trimAscii(line.substr(eq + 1))));
  }
  return file;
}

}  // namespace vellomar::xdg
