// Text cleaning for news stories: markup stripped, HTML character
// references decoded, white space folded, summaries shortened.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellomar::sidebar {

// Decodes named and numeric character references as HTML does: "&amp;",
// the legacy names without ";" ("&amp" and, as a prefix, "&amplified" gives
// "&lified"), "&#150;" as the Windows-1252 "–", "&#0;" as U+FFFD.
std::string decodeHTMLReferences(std::string_view text);

// Tags (from "<" to the next ">", across lines) become blanks, references
// are decoded, the ends trimmed, and runs of " \t\n\r\f" folded into one
// blank. A tag written with references ("&lt;b&gt;") stays visible text.
std::string normalizeSnippet(std::string_view text);

// Texts longer than limit bytes are cut to limit-1 bytes at a character
// boundary, trimmed and given a trailing "…" (limits of 1 to 3 keep that
// many bytes). A limit of 0 or less changes nothing.
std::string truncateText(std::string_view text, int limit);

// The number of code points of valid UTF-8 (an invalid byte counts as one).
std::size_t runeCount(std::string_view text);

}  // namespace vellomar::sidebar
