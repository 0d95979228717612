// The bound operations of the plugin sandbox over a fake port.
#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/plugin_sandbox_port.h"

namespace vellomar {
namespace {

using app_testing::Rig;

// Records each call as one line of text and answers with whatever the test put in descriptor or
// markup, so that arguments and answers can be checked separately.
class FakeSandbox final : public PluginSandboxPort {
 public:
  base::Result<std::string> LoadPluginModule(const std::string& id) override {
    seen.push_back("load " + id);
    return descriptor;
  }
  base::Result<std::string> RenderPluginCard(const std::string& id, const std::string& entry,
                                             const std::string& context) override {
    seen.push_back("render " + id + " " + entry + " " + context);
    return markup;
  }
  base::Result<std::string> UpdatePluginCard(const std::string& id, const std::string& args) override {
    seen.push_back("update " + id + " " + args);
    return markup;
  }
  std::vector<std::string> seen;
  base::Result<std::string> descriptor = std::string(R"({"hasRender":true,"titleKey":"News"})");
  // The quotes and angle brackets make sure that the markup survives being encoded as a JSON
  // string and parsed again.
  base::Result<std::string> markup = std::string("<p>\"hi\"</p>");
};

// Calls go through the shell's bindings rather than straight to the handlers, so the tests also
// cover how the page's argument list reaches them.
struct SandboxRig {
  explicit SandboxRig(std::shared_ptr<FakeSandbox> fake) {
    App& app = rig.build();
    // With a null fake the App is left without a sandbox, which is the case the first test needs.
    if (fake) app.SetPluginSandbox(fake);
    windowshell::ShellOptions options;
    options.bindings = app.bindings();
    rig.shell.load(std::move(options));
  }
  base::Result<std::string> call(std::string_view name, std::string_view args) {
    return rig.shell.callBound(name, args);
  }
  // Its initialiser runs before the constructor's body, so build() can be called there.
  Rig rig{"panel"};
};

TEST(AppPluginSandbox, WithoutASandboxEveryCallIsRefused) {
  SandboxRig b(nullptr);
  // The arguments have the right shape for each operation, so the refusal comes from the missing
  // sandbox and not from a bad argument.
  for (auto [name, args] : {std::pair{"LoadPluginModule", R"(["w"])"}, {"RenderPluginCard", R"(["w",{},{}])"},
                            {"UpdatePluginCard", R"(["w",[]])"}}) {
    auto r = b.call(name, args);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().text(), "plugin sandbox is unavailable") << name;
  }
}

TEST(AppPluginSandbox, ArgumentsTravelAsJsonTextAndMarkupComesBackAsAString) {
  auto fake = std::make_shared<FakeSandbox>();
  SandboxRig b(fake);
  EXPECT_EQ(b.call("LoadPluginModule", R"(["w.news"])").value(), R"({"hasRender":true,"titleKey":"News"})");
  // Markup is a JSON string (Go's encoding escapes "<" and ">").
  const auto markup = [](base::Result<std::string> r) {
    // Failures are turned into text as well, so a failed comparison shows the cause.
    if (!r) return "error: " + r.error().text();
    auto parsed = base::json::parse(*r);
    return parsed && parsed->isString() ? parsed->text : "not a string: " + *r;
  };
  EXPECT_EQ(markup(b.call("RenderPluginCard",
                          R"(["w.news",{"id":"w.news","size":"2x2"},{"locale":"en-US","n":[1,2.5,null,true]}])")),
            "<p>\"hi\"</p>");
  EXPECT_EQ(markup(b.call("UpdatePluginCard", R"(["w.news",[{"items":[]},"tech"]])")), "<p>\"hi\"</p>");
  // The id arrives as plain text, while the other arguments arrive as compact JSON with key order
  // and number forms kept.
  EXPECT_EQ(fake->seen, (std::vector<std::string>{
                            "load w.news",
                            R"(render w.news {"id":"w.news","size":"2x2"} {"locale":"en-US","n":[1,2.5,null,true]})",
                            R"(update w.news [{"items":[]},"tech"])",
                        }));
  // Only an object goes back as a descriptor; the sandbox's errors pass through.
  fake->descriptor = std::string("[1]");
  // An array is valid JSON but no object, so it is refused.
  EXPECT_EQ(b.call("LoadPluginModule", R"(["w"])").error().text(), "plugin sandbox: bad answer");
  fake->markup = base::Error("plugin sandbox: timed out");
  EXPECT_EQ(b.call("RenderPluginCard", R"(["w",{},{}])").error().text(), "plugin sandbox: timed out");
  // A number in place of the id must fail; the wording is left open.
  auto wrong = b.call("RenderPluginCard", R"([1,{},{}])");
  ASSERT_FALSE(wrong.ok());
  // Builds 70 arrays one inside another as the second argument, at depths 0 to 69. The conversion
  // stops at depth 65, before the sandbox is called.
  std::string deep = "[\"w\",";
  for (int i = 0; i < 70; ++i) deep += "[";
  for (int i = 0; i < 70; ++i) deep += "]";
  EXPECT_EQ(b.call("UpdatePluginCard", deep + "]").error().text(), "plugin sandbox: argument nested too deeply");
}

}  // namespace
}  // namespace vellomar
