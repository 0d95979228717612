/*
 * Turns feed markup into one line of plain text and shortens it by bytes without splitting a
 * character. normalizeSnippet removes tags, then decodes references, then trims and folds, and
 * each step relies on the one before. The decoder copies the text between ampersands and hands
 * each ampersand to a numeric or a named reader. A reader appends its text and returns the bytes
 * it used; 0 means that it appended nothing and the ampersand is literal.
 */
#include "sidebar/news_text.h"

#include <cstdint>
#include <vector>

#include "base/text.h"
#include "sidebar/html_entities.h"

namespace vellomar::sidebar {

namespace {

// Bounds the scan and the prefix lookups when an ampersand is followed by a long run of text.
constexpr std::size_t kMaxNameRunes = 32;
constexpr std::uint32_t kBeyondUnicode = 0x110000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a hex digit. Setting bit 0x20 folds the case: 'F' becomes 'f', which gives 5 + 10 = 15.
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
bool endsName(char c) { return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' || c == ';'; }
bool isFoldedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The loops here advance by this length, so i must lie inside s.
std::size_t runeLength(std::string_view s, std::size_t i) {
  const auto [cp, len] = base::decodeRune(s, i);
  (void)cp;
  return static_cast<std::size_t>(len);
}

void appendNumeric(std::string& out, std::uint32_t number) {
  // The replacements come first: 150 is a valid code point and would otherwise be appended as a
  // control character. A dropped number adds nothing, but the caller still counts its bytes as
  // used.
  if (auto replaced = replacedCharacterReference(number)) {
    out += *replaced;
  } else if ((number >= 0xD800 && number <= 0xDFFF) || number >= kBeyondUnicode) {
    base::appendRune(out, 0xFFFD);
  } else if (!droppedCharacterReference(number)) {
    base::appendRune(out, number);
  }
}

// A numeric reference at s[i] ("&#..."); the bytes it spans, 0 when none.
std::size_t numericReference(std::string_view s, std::size_t i, std::string& out) {
  std::size_t j = i + 2;
  const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
  if (hex) ++j;
  const std::size_t digitsStart = j;
  std::uint32_t number = 0;
  while (j < s.size() && (hex ? isHexDigit(s[j]) : isDigit(s[j]))) {
    const std::uint32_t digit = static_cast<std::uint32_t>(hex ? hexValue(s[j]) : s[j] - '0');
    // The largest value that can arise is 0x10FFFF * 16 + 15 = 0x10FFFFF, well within 32 bits.
    if (number < kBeyondUnicode) number = number * (hex ? 16 : 10) + digit;  // saturates past Unicode
    ++j;
  }
  // Without digits, as in "&#;", nothing has been appended yet, so the caller can keep the text as
  // written.
  if (j == digitsStart) return 0;
  if (j < s.size() && s[j] == ';') ++j;
  appendNumeric(out, number);
  return j - i;
}

// A named reference at s[i] ("&name"): the longest known name, or the
// longest known prefix of it; the bytes it spans, 0 when none.
std::size_t namedReference(std::string_view s, std::size_t i, std::string& out) {
  std::size_t j = i + 1;
  std::size_t runes = 0;
  std::vector<std::size_t> runeEnds;  // byte offset after each code point of the name
  while (j < s.size() && runes < kMaxNameRunes && !endsName(s[j])) {
    j += runeLength(s, j);
    runeEnds.push_back(j);
    ++runes;
  }
  if (runes == 0) return 0;
  // The semicolon becomes part of the name, so "amp;" and "amp" are separate lookups.
  if (j < s.size() && s[j] == ';') {
    ++j;
    runeEnds.push_back(j);
  }
  const std::string_view name = s.substr(i + 1, j - i - 1);
  if (auto text = namedCharacterReference(name)) {
    out += *text;
    return j - i;
  }
  // The longest prefix of at least two code points, shorter than the whole.
  for (std::size_t x = runeEnds.size() - 1; x >= 2; --x) {
    // For "&amplified" at i = 0, x falls from 8 to 3, where end is 4 and the name is "amp". The
    // whole name was looked up above, and a name of one code point never enters the loop.
    const std::size_t end = runeEnds[x - 1];
    if (auto text = namedCharacterReference(s.substr(i + 1, end - i - 1))) {
      out += *text;
      // The rest of the name can be copied undecoded because the scan stops at an ampersand.
      out += s.substr(end, j - end);
      return j - i;
    }
  }
  return 0;
}

}  // namespace

std::string decodeHTMLReferences(std::string_view s) {
  if (s.find('&') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out += s.substr(i);
      break;
    }
    out += s.substr(i, amp - i);
    std::size_t used = 0;
    if (amp + 1 < s.size() && s[amp + 1] == '#') {
      used = numericReference(s, amp, out);
    } else {
      used = namedReference(s, amp, out);
    }
    if (used == 0) {
      out.push_back('&');
      i = amp + 1;
    } else {
      // Decoded text is not scanned again, so "&amp;lt;" gives "&lt;".
      i = amp + used;
    }
  }
  return out;
}

std::string normalizeSnippet(std::string_view text) {
  if (text.empty()) return {};
  std::string untagged;
  untagged.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('<', i);
    if (open == std::string_view::npos) {
      untagged += text.substr(i);
      break;
    }
    const std::size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) {  // no tag: the rest stays as it is
      untagged += text.substr(i);
      break;
    }
    untagged += text.substr(i, open - i);
    // Keeps the words on either side of a tag apart; surplus blanks are folded below.
    untagged.push_back(' ');
    i = close + 1;
  }
  const std::string decoded = decodeHTMLReferences(untagged);
  const std::string_view trimmed = base::trimView(decoded);
  std::string out;
  out.reserve(trimmed.size());
  for (std::size_t k = 0; k < trimmed.size(); ++k) {
    // Folding after decoding also catches blanks written as references.
    if (isFoldedSpace(trimmed[k])) {
      while (k + 1 < trimmed.size() && isFoldedSpace(trimmed[k + 1])) ++k;
      out.push_back(' ');
    } else {
      out.push_back(trimmed[k]);
    }
  }
  return out;
}

std::string truncateText(std::string_view text, int limit) {
  // The sign is tested before the cast, which would turn a negative limit into a huge size.
  if (limit <= 0 || text.size() <= static_cast<std::size_t>(limit)) return std::string(text);
  const auto n = static_cast<std::size_t>(limit);
  if (n <= 3) return std::string(text.substr(0, n));
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t len = runeLength(text, end);
    // With limit 6, "Größe" keeps "Grö" (4 bytes), since "ß" would end at 6, past 5. The ellipsis
    // adds 3 bytes, so the result may exceed the limit by up to two.
    if (end + len > n - 1) break;
    end += len;
  }
  return base::trim(text.substr(0, end)) + "\u2026";
}

std::size_t runeCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += runeLength(text, i)) ++count;
  return count;
}

}  // namespace vellomar::sidebar
