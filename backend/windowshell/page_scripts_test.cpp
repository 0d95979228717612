/*
 * Checks that difficult text survives the trip into generated page scripts unchanged. One table of
 * texts feeds both tests: the first searches the scripts for sequences that must not appear raw,
 * the second writes scripts and expected calls to a temporary JSON file, has node run them and
 * takes its exit status as the verdict. The second is skipped where node does not run.
 */
#include "windowshell/page_scripts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/files.h"
#include "tests/support/tempdir.h"

namespace vellomar::windowshell {
namespace {

using base::json::Ordered;

// Texts that would end or change a script if pasted into it.
const std::vector<std::string>& hostileTexts() {
  // The text with a NUL states its length, 8 (3 + 1 + 4), because building it from a plain C
  // string would stop at the NUL. The empty text counts too, since the texts also serve as keys
  // and names.
  static const std::vector<std::string> texts{
      "plain",
      "quote\" and 'single'",
      "back\\slash",
      "new\nline",
      "line\xE2\x80\xA8separator",
      "</script><script>alert(1)</script>",
      "x\");alert(1);//",
      "x');alert(1);//",
      "emoji \xF0\x9F\x98\x80",
      "escape-like \\u0000 text",
      std::string("nul\0byte", 8),
      "",
      "it\\'s a trailing backslash\\",
      "lone surrogate \xED\xA0\x80 and bad byte \xFF",
      "astral \xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
  };
  return texts;
}

std::string runtimeSource() { return std::string(pageRuntimeSource("page_runtime.js")); }

TEST(PageScripts, ScriptsNeverLeaveTheirString) {
  for (const std::string& text : hostileTexts()) {
    // The text is both event name and payload, so one script covers both positions.
    const std::string script = eventScript(text, text);
    EXPECT_EQ(script.find("</script"), std::string::npos) << script;
    EXPECT_EQ(script.find('\n'), std::string::npos) << script;
    EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos) << script;
  }
  // Invalid UTF-8 becomes U+FFFD instead of breaking the script.
  EXPECT_NE(eventScript("bad \xFF byte", std::nullopt).find("\\ufffd"), std::string::npos);
}

// Runs every generated script in node against a stand-in runtime that
// records its arguments (page_runtime_test.mjs), and the bootstrap against
// the real runtime.
TEST(PageScripts, HostileTextsReachThePageUnchanged) {
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  Ordered calls = Ordered::array();
  for (const std::string& text : hostileTexts()) {
    calls.push_back({{"script", eventScript(text, text)}, {"expect", Ordered::array({{"dispatch", text, text}})}});
    calls.push_back({{"script", eventScript(text, std::nullopt)}, {"expect", Ordered::array({{"dispatch", text}})}});
    calls.push_back({{"script", channelScript({text, text})}, {"expect", Ordered::array({{"deliverChannel", text, text}})}});
    StorageUpdate update;
    // Pairs a set with a removal: "plain" gives ["plain","plain"] and ["plain-gone",null], so
    // nullopt has to arrive as null.
    update.changes = {{text, text}, {text + "-gone", std::nullopt}};
    update.ack = 3;
    Ordered expectUpdate = {{"clear", false},
                            {"changes", Ordered::array({Ordered::array({text, text}), Ordered::array({text + "-gone", nullptr})})},
                            {"ack", 3}};
    calls.push_back({{"script", storageUpdateScript(update)},
                     {"expect", Ordered::array({Ordered::array({"applyStorage", expectUpdate})})}});
  }
  StoreState storage;
  Ordered items = Ordered::object();
  std::vector<std::string> bound;
  for (const std::string& text : hostileTexts()) {
    storage.items[text] = text;
    items[text] = text;
    bound.push_back(text);
  }
  const std::string bootstrap = runtimeBootstrap(runtimeSource(), bound, storage, {});
  EXPECT_EQ(bootstrap.find("</script"), std::string::npos);
  Ordered cases = {{"bootstrap", {{"script", bootstrap}, {"bound", bound}, {"items", items}}}, {"calls", calls}};

  testing_support::TempDir dir;
  const std::string file = dir.path() + "/scripts.json";
  // Stops the test on failure, since node would have no cases to read.
  ASSERT_TRUE(base::writeFileAtomic(file, base::json::encode(cases, -1), 0600));
  // Both paths stand in single quotes for the shell, so neither may contain one. Node's output
  // goes to a file so that a failure can show it.
  const std::string command = "PAGE_SCRIPTS_FILE='" + file + "' node --test --test-name-pattern=hostile '" +
                              std::string(VELLOMAR_WINDOWSHELL_SOURCE_DIR) + "/page_runtime_test.mjs' > '" +
                              dir.path() + "/out.txt' 2>&1";
  const int rc = std::system(command.c_str());
  EXPECT_EQ(rc, 0) << base::readFile(dir.path() + "/out.txt").valueOr("");
}

}  // namespace
}  // namespace vellomar::windowshell
