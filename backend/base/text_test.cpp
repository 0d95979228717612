/*
 * Pins the text helpers to byte-exact results, with odd characters and malformed UTF-8 spelled as
 * escapes. Quoting and integer parsing run from tables of input and expected output; the rest are
 * single checks.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace vellomar::base {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("\t\n\v\f\r x \xC2\x85\xC2\xA0\xE3\x80\x80"), "x");
  // The literals are split because a hex escape takes as many hex digits as follow, so "\x80a"
  // would swallow the "a".
  EXPECT_EQ(trim("\xE2\x80\x80" "a b" "\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F"), "a b");
  // U+200B and U+FEFF are not White_Space.
  EXPECT_EQ(trim("\xE2\x80\x8Bx\xEF\xBB\xBF"), "\xE2\x80\x8Bx\xEF\xBB\xBF");
  EXPECT_EQ(trim("   "), "");
  // The stray FF byte stays, though the blank after it goes.
  EXPECT_EQ(trim("\xFF "), "\xFF");
}

TEST(Text, LowerCasesPerCodePoint) {
  EXPECT_EQ(toLower("LIGHT"), "light");
  EXPECT_EQ(toLower("ÉCOLE Ä"), "école ä");
  EXPECT_TRUE(equalFold("themeMode", "THEMEMODE"));
  EXPECT_FALSE(equalFold("themeMode", "themeMod"));
}

TEST(Text, QuoteFollowsGo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r\a\b\f\v", R"("\n\t\r\a\b\f\v")"},
      {std::string("\x01", 1), R"("\x01")"},
      {"\x7f", R"("\x7f")"},
      {"\xff", R"("\xff")"},
      {"\xC2\xA0", R"("\u00a0")"},
      {"é桌", "\"é桌\""},
      {"\xEF\xBB\xBF", R"("\ufeff")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(Text, ParseInt64FollowsGo) {
  struct Case {
    const char* in;
    // A want of 0 marks rejected text. The digits 9223372036854775808 are one too many without a
    // sign but valid with a minus.
    std::int64_t want;
  } cases[] = {{"12x", 0},  {"+42", 42}, {"-5", -5}, {" 7 ", 7}, {"+-5", 0}, {"", 0},
               {"9223372036854775807", INT64_MAX}, {"9223372036854775808", 0},
               {"-9223372036854775808", INT64_MIN}, {"1.5", 0}};
  for (const auto& c : cases) EXPECT_EQ(parseInt64(c.in), c.want) << c.in;
}

TEST(Text, FormatFloatShortest) {
  EXPECT_EQ(formatFloat(116), "116");
  EXPECT_EQ(formatFloat(31.2304), "31.2304");
  // Here the default layout switches to an exponent; 0.0001 below stays fixed and 0.00001 does
  // not.
  EXPECT_EQ(formatFloat(1e21), "1e+21");
  EXPECT_EQ(formatFloat(0.0001), "0.0001");
  EXPECT_EQ(formatFloat(0.00001), "1e-05");
  EXPECT_EQ(formatFloat(-2.5), "-2.5");
}

TEST(Text, Utf8Repair) {
  EXPECT_TRUE(isValidUtf8("桌面"));
  // These are the first two bytes of a three-byte character.
  EXPECT_FALSE(isValidUtf8("\xE6\xA1"));
  EXPECT_EQ(replaceInvalidUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace vellomar::base
