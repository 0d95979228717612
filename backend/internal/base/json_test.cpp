/*
 * Pins the JSON behaviour that stored files and error messages depend on: key matching, null
 * handling, type errors, syntax error texts, text repair and output format. Most decoding tests go
 * through decodeRec, which parses a text and fills a Rec whose defaults are set beforehand, so a
 * test can tell an untouched field from an overwritten one.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace vellomar::base::json {
namespace {

struct Pos {
  int left = 0;
  int top = 0;
};
void decode(Decoder& d, const Node& n, Pos& p) {
  decodeFields(d, n, {{"left", [&](Decoder& dd, const Node& v) { json::decode(dd, v, p.left); }},
                      {"top", [&](Decoder& dd, const Node& v) { json::decode(dd, v, p.top); }}});
}

// The defaults differ from zero and empty values on purpose of the tests: a field that was wrongly
// cleared shows up at once.
struct Rec {
  std::string mode = "system";
  int size = 180;
  bool flag = true;
  std::vector<std::string> paths{"x"};
  std::optional<Pos> pos;
};

// A syntax error returns before any field is touched. A type error is reported only after all
// fields have been tried, so r may be partly filled when the status is bad.
Status decodeRec(std::string_view text, Rec& r) {
  auto node = parse(text);
  if (!node) return node.error();
  Decoder d;
  decodeFields(d, *node,
               {{"themeMode", [&](Decoder& dd, const Node& v) { json::decode(dd, v, r.mode); }},
                {"uiSizePercent", [&](Decoder& dd, const Node& v) { json::decode(dd, v, r.size); }},
                {"flag", [&](Decoder& dd, const Node& v) { json::decode(dd, v, r.flag); }},
                {"paths", [&](Decoder& dd, const Node& v) { json::decode(dd, v, r.paths); }},
                {"pos", [&](Decoder& dd, const Node& v) { json::decode(dd, v, r.pos); }}});
  return d.status();
}

TEST(Json, LaterKeyInFileOrderWinsWithoutRegardToCase) {
  Rec r;
  // All three keys reach the same field decoder in turn, giving "light", then "dark", then "x".
  ASSERT_TRUE(decodeRec(R"({"themeMode":"light","THEMEMODE":"dark","themeMode":"x"})", r).ok());
  EXPECT_EQ(r.mode, "x");
}

TEST(Json, NullLeavesScalarsAndEmptiesListsAndRecords) {
  Rec r;
  r.pos = Pos{3, 4};
  ASSERT_TRUE(decodeRec(R"({"themeMode":null,"uiSizePercent":null,"paths":null,"pos":null})", r).ok());
  EXPECT_EQ(r.mode, "system");
  EXPECT_EQ(r.size, 180);
  EXPECT_TRUE(r.paths.empty());
  EXPECT_FALSE(r.pos.has_value());
  Rec whole;
  // A bare null as the whole document counts as success and changes nothing.
  EXPECT_TRUE(decodeRec("null", whole).ok());
}

TEST(Json, EmptyObjectCreatesRecord) {
  Rec r;
  ASSERT_TRUE(decodeRec(R"({"pos":{}})", r).ok());
  ASSERT_TRUE(r.pos.has_value());
  EXPECT_EQ(r.pos->left, 0);
}

TEST(Json, TypeErrorsSkipTheFieldAndKeepTheRest) {
  // Fraction and exponent spellings fail even for whole values, and the last number exceeds int64.
  // The bad field comes first in each text, so a "dark" mode proves that decoding continued past
  // it.
  const char* wrong[] = {R"({"uiSizePercent":"big","themeMode":"dark"})", R"({"uiSizePercent":180.5,"themeMode":"dark"})",
                         R"({"uiSizePercent":180.0,"themeMode":"dark"})", R"({"uiSizePercent":1e2,"themeMode":"dark"})",
                         R"({"uiSizePercent":18446744073709551615,"themeMode":"dark"})"};
  for (const char* text : wrong) {
    Rec r;
    const Status st = decodeRec(text, r);
    EXPECT_FALSE(st.ok()) << text;
    EXPECT_EQ(r.size, 180) << text;
    EXPECT_EQ(r.mode, "dark") << text;
  }
}

TEST(Json, SyntaxErrorsUseGoTexts) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"  ", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"\xEF\xBB\xBF{}", "invalid character 'ï' looking for beginning of value"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"[1 2]", "invalid character '2' after array element"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().text(), c.want) << c.in;
  }
}

TEST(Json, BadUtf8AndLoneSurrogatesBecomeReplacementCharacters) {
  // One bad byte, one high surrogate without its partner, and one valid pair that forms U+1F600.
  auto r = parse("[\"a\xFF\", \"\\ud800x\", \"\\ud83d\\ude00\"]");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->items[0].text, "a\xEF\xBF\xBD");
  EXPECT_EQ(r->items[1].text, "\xEF\xBF\xBDx");
  EXPECT_EQ(r->items[2].text, "\xF0\x9F\x98\x80");
}

TEST(Json, EncodeFollowsGo) {
  // Keys are added out of alphabetical order to show that insertion order is kept.
  Ordered v;
  v["b"] = "<a&b>\xE2\x80\xA8";
  v["a"] = 116.0;
  v["c"] = 31.2304;
  v["d"] = Ordered::array();
  v["e"] = Ordered::object();
  v["f"] = std::string("x\xFFy");
  v["g"] = 1e-7;
  EXPECT_EQ(encode(v),
            "{\n  \"b\": \"\\u003ca\\u0026b\\u003e\\u2028\",\n  \"a\": 116,\n  \"c\": 31.2304,\n  \"d\": [],\n"
            "  \"e\": {},\n  \"f\": \"x\\ufffdy\",\n  \"g\": 1e-7\n}");
  // Indent -1 selects the compact form, with no blank after commas.
  EXPECT_EQ(encode(Ordered::array({1, "x"}), -1), "[1,\"x\"]");
}

}  // namespace
}  // namespace vellomar::base::json
