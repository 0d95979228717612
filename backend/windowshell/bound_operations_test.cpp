/*
 * Tests BoundOperations with a fixed set of six operations that succeed, return nothing, check
 * their argument, fail or throw. One test covers the list itself: its order, the refused names and
 * the lookup. The other feeds whole page messages to callFromMessage and compares the result or
 * the exact error text.
 */
#include "windowshell/bound_operations.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vellomar::windowshell {
namespace {

using base::json::Node;

BoundOperations sampleOperations() {
  BoundOperations ops;
  EXPECT_TRUE(ops.add("GetState", [](const Node&) -> base::Result<std::string> { return std::string(R"({"ok":true})"); }));
  EXPECT_TRUE(ops.add("CollapsePanel", [](const Node&) -> base::Result<std::string> { return std::string(); }));
  EXPECT_TRUE(ops.add("SetUISizePercent", [](const Node& args) -> base::Result<std::string> {
    base::json::Decoder d;
    int percent = 0;
    if (args.items.size() != 1) return base::Error("SetUISizePercent takes one argument");
    // A type mismatch is kept in the decoder, so `d` has to be asked before `percent` is used: 150
    // gives "150", while 1.5 gives an error.
    base::json::decode(d, args.items[0], percent);
    if (!d.ok()) return *d.error();
    return std::to_string(percent);
  }));
  EXPECT_TRUE(ops.add("SetGlobalHotkey", [](const Node&) -> base::Result<std::string> {
    return base::Error("global hotkey cannot be empty");
  }));
  // Gives back the text as the parser decoded it, not as JSON, so that the table can compare the
  // decoded bytes.
  EXPECT_TRUE(ops.add("Echo", [](const Node& args) -> base::Result<std::string> { return args.items[0].text; }));
  EXPECT_TRUE(ops.add("Throws", [](const Node&) -> base::Result<std::string> { throw std::runtime_error("bad"); }));
  return ops;
}

TEST(BoundOperations, ListKeepsOrderAndRefusesBadNames) {
  BoundOperations ops = sampleOperations();
  EXPECT_EQ(ops.names(),
            (std::vector<std::string>{"GetState", "CollapsePanel", "SetUISizePercent", "SetGlobalHotkey", "Echo", "Throws"}));
  auto noop = [](const Node&) -> base::Result<std::string> { return std::string(); };
  // A bound name, a blank one, one with an outer space and a null handler are refused in turn. The
  // count of 6 below shows that a refused add leaves no name behind.
  EXPECT_FALSE(ops.add("GetState", noop));
  EXPECT_FALSE(ops.add("", noop));
  EXPECT_FALSE(ops.add(" Padded", noop));
  EXPECT_FALSE(ops.add("NoHandler", nullptr));
  EXPECT_EQ(ops.names().size(), 6u);
  EXPECT_TRUE(ops.has("Echo"));
  EXPECT_FALSE(ops.has("Startup"));
}

TEST(BoundOperations, CallsFromPageMessages) {
  const BoundOperations ops = sampleOperations();
  struct Case {
    const char* message;
    bool ok;
    const char* text;  // result JSON or error text
  };
  // A message without `args` must act like one with []. The object passed to Echo is refused
  // before the handler runs. The last expected string is split before "b", because \xBDb would be
  // read as one hex escape.
  const Case cases[] = {
      {R"({"name":"GetState","args":[]})", true, R"({"ok":true})"},
      {R"({"name":"GetState"})", true, R"({"ok":true})"},
      {R"({"name":"CollapsePanel","args":[]})", true, ""},
      {R"({"name":"SetUISizePercent","args":[150]})", true, "150"},
      {R"({"name":"SetUISizePercent","args":[1.5]})", false,
       "json: cannot unmarshal number 1.5 into Go value of type int"},
      {R"({"name":"SetUISizePercent","args":["150"]})", false,
       "json: cannot unmarshal string into Go value of type int"},
      {R"({"name":"SetGlobalHotkey","args":[""]})", false, "global hotkey cannot be empty"},
      {R"({"name":"Startup","args":[]})", false, "unknown bound operation \"Startup\""},
      {R"({"name":"Echo","args":{"0":1}})", false, "bound operation arguments must be an array"},
      {R"({"name":"Throws","args":[]})", false, "Throws failed: bad"},
      {R"({"args":[]})", false, "invalid bound call: no operation name"},
      {R"({"name":)", false, "invalid bound call: unexpected end of JSON input"},
      // JSON.stringify writes a lone surrogate as an escape; it becomes U+FFFD.
      {R"({"name":"Echo","args":["a\udc00b"]})", true, "a\xEF\xBF\xBD" "b"},
  };
  for (const Case& c : cases) {
    const auto r = ops.callFromMessage(c.message);
    // Ends the test at the first wrong outcome, and the streamed message tells which case it was.
    ASSERT_EQ(r.ok(), c.ok) << c.message;
    EXPECT_EQ(r.ok() ? *r : r.error().text(), c.text) << c.message;
  }
}

}  // namespace
}  // namespace vellomar::windowshell
