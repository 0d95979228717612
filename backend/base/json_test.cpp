/*
 * Pins the JSON reader, the field decoder and the writer to the results Go gives. Most cases turn
 * text into a Node tree with parse and then run a Decoder over it; decodeRec does both for a
 * record that has defaults. A syntax error ends the work before any field is touched, while a type
 * error is kept in the Decoder and the other fields still load. The remaining cases call find,
 * encode or formatNumber directly.
 */
#include "base/json.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <string>

namespace vellomar::base::json {
namespace {

struct Pos {
  int left = 0;
  int top = 0;
};
// With an overload for Pos, the optional pos of Rec can be decoded as a nested record.
void decode(Decoder& d, const Node& n, Pos& p) {
  decodeFields(d, n, {{"left", [&](Decoder& dd, const Node& v) { json::decode(dd, v, p.left); }},
                      {"top", [&](Decoder& dd, const Node& v) { json::decode(dd, v, p.top); }}});
}

// The defaults make an untouched field visible: mode stays "system" after a null, and paths starts
// with one entry so that a null which empties it shows.
struct Rec {
  std::string mode = "system";
  int size = 180;
  bool flag = true;
  std::vector<std::string> paths{"x"};
  std::optional<Pos> pos;
};

// On a syntax error r is left as it was. A type error comes back only after the whole object has
// been gone through, so r may be partly filled although the Status has failed. A key that matches
// none of the names is not an error.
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
  // All three keys name the same field once case is ignored, so "light" and "dark" must both give
  // way to the "x" that comes last.
  ASSERT_TRUE(decodeRec(R"({"themeMode":"light","THEMEMODE":"dark","themeMode":"x"})", r).ok());
  EXPECT_EQ(r.mode, "x");
}

TEST(Json, NullLeavesScalarsAndEmptiesListsAndRecords) {
  Rec r;
  // Filled beforehand so that the null has a value to clear.
  r.pos = Pos{3, 4};
  ASSERT_TRUE(decodeRec(R"({"themeMode":null,"uiSizePercent":null,"paths":null,"pos":null})", r).ok());
  EXPECT_EQ(r.mode, "system");
  EXPECT_EQ(r.size, 180);
  EXPECT_TRUE(r.paths.empty());
  EXPECT_FALSE(r.pos.has_value());
  Rec whole;
  // A bare null in place of the object counts as success, not as a type error.
  EXPECT_TRUE(decodeRec("null", whole).ok());
}

// An empty object is still a value: unlike null it engages the optional, and the members keep
// their own defaults.
TEST(Json, EmptyObjectCreatesRecord) {
  Rec r;
  ASSERT_TRUE(decodeRec(R"({"pos":{}})", r).ok());
  ASSERT_TRUE(r.pos.has_value());
  EXPECT_EQ(r.pos->left, 0);
}

TEST(Json, TypeErrorsSkipTheFieldAndKeepTheRest) {
  // An int field refuses any number written with a fraction or an exponent, even a whole one such
  // as 180.0 or 1e2. 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer. The
  // bad field comes first in each text, so a mode of "dark" proves that decoding went on after the
  // error.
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

// Text that stops early is reported in two ways. Inside a number, a literal or an escape the
// reader complains of a space, as if one followed the input: "nul" wants 'l' and gets ' '. Between
// tokens, or in an open string, it gives the end-of-input text. A leading zero is a complete
// number, so in [01] the 1 is taken for a stray second element. A byte order mark is not skipped;
// its first byte, 0xEF, is shown as the character with that code.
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
      {"-", "invalid character ' ' in numeric literal"},
      {"[-x]", "invalid character 'x' in numeric literal"},
      {"1.", "invalid character ' ' after decimal point in numeric literal"},
      {"[1.e5]", "invalid character 'e' after decimal point in numeric literal"},
      {"1e", "invalid character ' ' in exponent of numeric literal"},
      {"[1e+]", "invalid character ']' in exponent of numeric literal"},
      {"[01]", "invalid character '1' after array element"},
      {"nul", "invalid character ' ' in literal null (expecting 'l')"},
      {"[tru]", "invalid character ']' in literal true (expecting 'e')"},
      {"\"\\", "invalid character ' ' in string escape code"},
      {"\"\\u12", "invalid character ' ' in \\u hexadecimal character escape"},
      {"\"abc", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.in);
    // This must be an ASSERT, since error() on a successful result throws std::bad_variant_access.
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().text(), c.want) << c.in;
  }
}

// Values too small for a double become zero without an error. The smallest positive double is
// about 4.94e-324, so 2e-324 lies below half of it and gives 0, while 5e-324 rounds to it. The
// long case has a positive exponent and still underflows, so the exponent alone can't decide the
// range.
TEST(Json, NumbersDecodeAsGoReadsThem) {
  struct Case {
    const char* in;
    double want;
    bool negativeZero;
  } floats[] = {
      {"1e-400", 0, false},
      {"2e-324", 0, false},
      {"-1e-400", 0, true},
      {"0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000001e5",
       0, false},
      {"5e-324", 5e-324, false},
      {"1.7976931348623157e308", 1.7976931348623157e308, false},
  };
  for (const auto& c : floats) {
    auto node = parse(c.in);
    ASSERT_TRUE(node.ok()) << c.in;
    // Starts at -1 so that a value never written can't pass for a decoded zero.
    double out = -1;
    Decoder d;
    decode(d, *node, out);
    EXPECT_TRUE(d.ok()) << c.in;
    EXPECT_EQ(out, c.want) << c.in;
    // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(out), c.negativeZero) << c.in;
  }
  // Overflow is a type error, not a syntax error: parse succeeds and the node keeps the sign, but
  // decoding fails, quotes the number as it was written and leaves out at 7. 1000e306 is 1e309,
  // beyond the limit of about 1.8e308 even though its exponent alone is not.
  for (const char* huge : {"-1e400", "1e400", "1000e306"}) {
    auto node = parse(huge);
    ASSERT_TRUE(node.ok()) << huge;
    EXPECT_EQ(std::signbit(node->number), huge[0] == '-') << huge;
    double out = 7;
    Decoder d;
    decode(d, *node, out);
    ASSERT_FALSE(d.ok()) << huge;
    EXPECT_EQ(d.error()->text(), std::string("json: cannot unmarshal number ") + huge + " into Go value of type float64");
    EXPECT_EQ(out, 7);
  }
}

// Two limits apply. A number that fits 64 bits but not int is clamped without an error, so
// 3000000000 gives INT32_MAX. One past the 64-bit maximum, 9223372036854775808, is a type error.
TEST(Json, IntegersAre64BitsWideAndSaturateIntoInt) {
  struct Case {
    const char* in;
    int want;
  } cases[] = {
      {"3000000000", INT32_MAX},
      {"-3000000000", INT32_MIN},
      {"9223372036854775807", INT32_MAX},
      {"-9223372036854775808", INT32_MIN},
      {"42", 42},
  };
  for (const auto& c : cases) {
    Rec r;
    ASSERT_TRUE(decodeRec(std::string("{\"uiSizePercent\":") + c.in + "}", r).ok()) << c.in;
    EXPECT_EQ(r.size, c.want) << c.in;
  }
  Rec r;
  const Status st = decodeRec(R"({"uiSizePercent":9223372036854775808})", r);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "json: cannot unmarshal number 9223372036854775808 into Go value of type int");
}

TEST(Json, KeysMatchUnderGoSimpleCaseFolding) {
  struct Case {
    const char* key;
    bool matches;
  } cases[] = {
      {"FLAG", true},
      {"fla\xC4\xB1", false},  // dotless small i folds to nothing else
      {"FLA\xC4\xB0", false},  // nor does the dotted capital I
      {"Fla\xC4\xA3", false},  // a g with a cedilla is no g
      {"flag", true},
  };
  for (const auto& c : cases) {
    Rec r;
    const std::string doc = std::string("{\"") + c.key + "\":false}";
    ASSERT_TRUE(decodeRec(doc, r).ok()) << doc;
    // Each document sets the flag to false, so a flag still true means the key was not matched and
    // was passed over.
    EXPECT_EQ(!r.flag, c.matches) << doc;
  }
  // The Kelvin sign and the long s fold to k and s, as in Go.
  Node obj;
  // Built by hand, so the folding in find is checked apart from parse and decodeFields.
  obj.kind = Node::Kind::Object;
  obj.members.push_back(Member{"\xE2\x84\xAAind", Node{}});
  obj.members.push_back(Member{"\xC5\xBFize", Node{}});
  EXPECT_NE(obj.find("kind"), nullptr);
  EXPECT_NE(obj.find("SIZE"), nullptr);
  EXPECT_EQ(obj.find("\xC4\xB1nd"), nullptr);
}

// Runs fn on a thread with the given stack size and waits for it.
void onSmallStack(std::size_t bytes, void (*fn)(void*), void* arg) {
  // The new thread reads this struct through a pointer into our stack frame, so the function must
  // not return before the join.
  struct Call {
    void (*fn)(void*);
    void* arg;
  } call{fn, arg};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  // If the thread can't be created, the ASSERT returns at once and no join is tried on an unset
  // handle.
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* c = static_cast<Call*>(p);
                  c->fn(c->arg);
                  return nullptr;
                },
                &call),
            0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

// Depth 10000 must parse and 10001 must fail, for arrays and objects alike, within a stack of 512
// KiB.
TEST(Json, DeepDocumentsParseOnASmallStackUpToGoLimit) {
  struct Run {
    int depth;
    char open;
    bool ok = false;
    std::string error;
  };
  // nested(2, '[') gives [[1]] and nested(2, '{') gives {"k":{"k":null}}.
  auto nested = [](int depth, char open) {
    std::string doc;
    for (int i = 0; i < depth; ++i) doc += open == '[' ? "[" : "{\"k\":";
    doc += open == '[' ? "1" : "null";
    for (int i = 0; i < depth; ++i) doc += open == '[' ? ']' : '}';
    return doc;
  };
  for (Run run : {Run{10000, '[', false, ""}, Run{10001, '[', false, ""}, Run{10000, '{', false, ""},
                  Run{10001, '{', false, ""}}) {
    const std::string doc = nested(run.depth, run.open);
    struct Job {
      const std::string* doc;
      Run* run;
    } job{&doc, &run};
    onSmallStack(
        512 * 1024,
        [](void* p) {
          auto* j = static_cast<Job*>(p);
          // The tree is also destroyed on this thread, so freeing 10000 levels has to fit the
          // small stack as well as parsing them.
          auto node = parse(*j->doc);
          j->run->ok = node.ok();
          if (!node.ok()) j->run->error = node.error().text();
        },
        &job);
    EXPECT_EQ(run.ok, run.depth <= 10000) << run.depth << run.open;
    if (!run.ok) {
      EXPECT_EQ(run.error, std::string("invalid character '") + run.open + "' exceeded max depth");
    }
  }
}

// A raw invalid byte and a high surrogate without its partner each turn into U+FFFD, and the x
// after the latter is kept. A proper pair is joined: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
TEST(Json, BadUtf8AndLoneSurrogatesBecomeReplacementCharacters) {
  auto r = parse("[\"a\xFF\", \"\\ud800x\", \"\\ud83d\\ude00\"]");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->items[0].text, "a\xEF\xBF\xBD");
  EXPECT_EQ(r->items[1].text, "\xEF\xBF\xBDx");
  EXPECT_EQ(r->items[2].text, "\xF0\x9F\x98\x80");
}

TEST(Json, EncodeFollowsGo) {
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
  EXPECT_EQ(encode(Ordered::array({1, "x"}), -1), "[1,\"x\"]");
}

// Plain digits are used from 1e-6 up to just below 1e21, and the exponent form outside that range.
// The digits are the fewest that read back as the same double, filled up with zeros, so
// 123456789012345678 prints as 123456789012345680.
TEST(Json, FloatsUseGoShortestForm) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {1e20, "100000000000000000000"},
      {123456789012345678.0, "123456789012345680"},
      {1.2345678901234567e20, "123456789012345670000"},
      {9.999999999999999e20, "999999999999999900000"},
      {1e21, "1e+21"},
      {-2.5e22, "-2.5e+22"},
      {1e-6, "0.000001"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {1e-100, "1e-100"},
      {0.1, "0.1"},
      {-0.0, "-0"},
      {100, "100"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vellomar::base::json
