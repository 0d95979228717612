// Text helpers with Go's semantics: Unicode-aware trimming and lower-casing,
// strconv.Quote, strict integer parsing, UTF-8 checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellomar::base {

// Removes leading and trailing Unicode White_Space (Go's strings.TrimSpace).
std::string_view trimView(std::string_view s);
std::string trim(std::string_view s);

// Lower-cases every code point (locale-independent, as Go's strings.ToLower).
std::string toLower(std::string_view s);
// Lower-cases ASCII letters only.
std::string asciiLower(std::string_view s);
bool equalFold(std::string_view a, std::string_view b);  // Go's strings.EqualFold

// Go's strconv.Quote, as used by %q.
std::string quote(std::string_view s);

// Go's strconv.ParseInt(s, 10, 64) on the text as given (no trimming).
std::optional<std::int64_t> parseInt64Strict(std::string_view s);
// The trimmed text as a signed decimal number; 0 when it does not parse.
std::int64_t parseInt64(std::string_view s);

// Locale-independent decimal formatting.
std::string formatInt(std::int64_t v);
// Shortest round-trip digits, laid out as Go's strconv.FormatFloat(v, format,
// -1, 64) for 'e' and 'f'; the default switches to the 'e' layout for decimal
// exponents below -4 or from 21 on, as Go's %v does ("116", "31.2304", "1e+21").
std::string formatFloat(double v, char format = 'g');

bool isValidUtf8(std::string_view s);
// Replaces every byte that does not start a valid UTF-8 sequence with U+FFFD.
std::string replaceInvalidUtf8(std::string_view s);
// Decodes one code point at s[i]; returns {codepoint, length} or {-1, 1} when invalid.
std::pair<std::int32_t, int> decodeRune(std::string_view s, std::size_t i);
void appendRune(std::string& out, std::uint32_t cp);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::vector<std::string> split(std::string_view s, char sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// %+v of a record: "{Left:1 Top:2}" from field names and their %v texts.
std::string plusV(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace vellomar::base
