/*
 * Checks the path from raw feed text to what the sidebar shows: HTML references are decoded,
 * snippets lose their markup, long text is cut, and dates become Unix seconds. Each table pairs an
 * input with its exact result, and a failing row prints its input. The date rows also carry a time
 * zone, because an abbreviation such as CST has no fixed offset of its own.
 */
#include "sidebar/news_text.h"

#include <gtest/gtest.h>

#include "sidebar/feed_time.h"
#include "sidebar/html_entities.h"
#include "sidebar/weather_time.h"

namespace vellomar::sidebar {
namespace {

TEST(NewsText, ReferencesDecodeAsHTMLDoes) {
  EXPECT_EQ(namedCharacterReferenceCount(), 2231u);
  // A name without its semicolon matches by its longest known prefix, so &notit; gives U+00AC and
  // then "it;". Zero, a surrogate and a number past the Unicode range give U+FFFD, while control
  // characters 1 and 0x7F vanish.
  const std::pair<const char*, const char*> cases[] = {
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"&amp", "&"},
      {"&amplified", "&lified"},
      {"&AMP;&lt;&GT", "&<>"},
      {"&#150;", "\u2013"},
      {"&#0;", "\uFFFD"},
      {"&#x1F600;&#128512", "\U0001F600\U0001F600"},
      {"&#xD800;|&#99999999999999;", "\uFFFD|\uFFFD"},
      {"a&#1;b&#x7f;c", "abc"},
      {"&#13;", "\r"},
      {"&NotNestedGreaterGreater;", "\u2AA2\u0338"},
      {"&notit;", "\u00ACit;"},
      {"&unknown; & AT&T &#; &#x; &", "&unknown; & AT&T &#; &#x; &"},
      {"&nbsp中文", "\u00A0中文"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decodeHTMLReferences(in), out) << in;
}

TEST(NewsText, SnippetsLoseTagsThenReferencesThenExtraSpace) {
  // Tags go first, so markup spelled with references survives as visible text. Ordinary blanks
  // collapse to one; no-break spaces stay inside the text and are trimmed at its edges.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"<p>Text</p>", "Text"},
      {"  <p class=\"a\n b\">Line\n\tone</p>\r\n<br/>two  ", "Line one two"},
      {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},  // written with references: stays visible
      {"a&nbsp;&nbsp;b", "a\u00A0\u00A0b"},
      {"&nbsp;edge&nbsp;", "edge"},
      {"x < y and no close", "x < y and no close"},
      {"<img src='x.jpg'/>新版本", "新版本"},
      {"A <![CDATA[B]]> D", "A D"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizeSnippet(in), out) << in;
}

TEST(NewsText, SummariesAreCutAtACharacterBoundary) {
  std::string cjk;
  for (int i = 0; i < 167; ++i) cjk += "海";  // 501 bytes
  // The limit covers the kept text alone: 138 bytes and the 3 of the ellipsis make 141, one over
  // 140.
  const std::string cut = truncateText(cjk, 140);
  EXPECT_EQ(cut.size(), 141u);  // 46 characters (138 bytes) and "…"
  EXPECT_EQ(cut.substr(138), "\u2026");
  const std::string exact(140, 'a');
  EXPECT_EQ(truncateText(exact, 140), exact);
  // The input has 141 bytes; a cut at 140 ends on the blank, which is dropped before the ellipsis.
  EXPECT_EQ(truncateText(std::string(139, 'a') + " b", 140), std::string(139, 'a') + "\u2026");
  // With a limit below the ellipsis's own 3 bytes the cut is bare; a limit of 0 turns cutting off.
  EXPECT_EQ(truncateText("abcdef", 2), "ab");
  EXPECT_EQ(truncateText("abcdef", 0), "abcdef");
}

TEST(NewsFeedTime, MailAndRFC3339DatesAreRead) {
  const auto* shanghai = findZone("Asia/Shanghai");
  const auto* newYork = findZone("America/New_York");
  const auto* london = findZone("Europe/London");
  // The count is in seconds, so adding 181 * 86400 below moves it from 10 January to 10 July.
  const std::int64_t at0800Z = parseRFC3339("2025-01-10T08:00:00Z")->time_since_epoch().count();
  struct Case {
    const char* text;
    const date::time_zone* zone;
    std::optional<std::int64_t> unix;
  };
  const Case cases[] = {
      {"Fri, 10 Jan 2025 08:00:00 GMT", shanghai, at0800Z},
      {"Fri, 10 Jan 2025 16:00:00 +0800", newYork, at0800Z},
      {"fri, 10 jan 2025 8:00:00.250 -0000", shanghai, at0800Z},
      {"Fri,  10 Jan 2025 08:00:00 UTC", newYork, at0800Z},
      {"Fri, 10 Jan 2025 16:00:00 CST", shanghai, at0800Z},  // the machine's zone names CST
      {"Fri, 10 Jan 2025 08:00:00 EST", shanghai, at0800Z},  // unknown there: offset 0
      {"Fri, 10 Jan 2025 03:00:00 EST", newYork, at0800Z},
      {"Thu, 10 Jul 2025 04:00:00 EDT", newYork, at0800Z + 181 * 86400},
      {"Fri, 10 Jan 2025 03:00:00 EST", london, at0800Z - 5 * 3600},
      {"10 Jan 25 16:00 +0800", newYork, at0800Z},
      {"10 Jan 25 08:00 GMT", london, at0800Z},
      {"2025-01-10T16:00:00.5+08:00", newYork, at0800Z},
      {"  2025-01-10T08:00:00Z  ", nullptr, at0800Z},
      {"Fri, 3 Jan 2025 09:00:00 GMT", shanghai, std::nullopt},  // a one-digit day
      {"Fri, 10 Jan 2025 08:00:00 GMT extra", shanghai, std::nullopt},
      {"Fri, 31 Feb 2025 08:00:00 GMT", shanghai, std::nullopt},
      {"Fri, 10 Jan 2025 24:00:00 GMT", shanghai, std::nullopt},
      {"Fri, 10 Jan 2025 08:00:00 Gmt", shanghai, std::nullopt},
      {"10 January 2025", shanghai, std::nullopt},
      {"", shanghai, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseFeedTime(c.text, c.zone), c.unix) << c.text;
}

}  // namespace
}  // namespace vellomar::sidebar
