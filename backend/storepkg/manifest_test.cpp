/*
 * Runs the manifest code against real package folders written into a temporary directory, and the
 * path and id rules against plain tables of texts. writePackage builds a folder from a map of
 * names to contents, and inspectDir or loadManifest then reads it back. Error texts and JSON are
 * mostly compared in full, so a change of wording or key order shows up here.
 */
#include "storepkg/manifest.h"

#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "gallery/test_tree.h"
#include "tests/support/tempdir.h"

namespace vellomar::storepkg {
namespace {

using gallery::testing::writeTestFile;

// Writes the files of a package folder: a value "link:<target>" makes a
// symbolic link, "dir" a folder.
void writePackage(const std::string& dir, const std::map<std::string, std::string>& files) {
  // A failed ASSERT_ leaves only this helper, not the calling test, which goes on to its own
  // checks with a half-written folder.
  ASSERT_TRUE(base::mkdirAll(dir).ok());
  for (const auto& [name, content] : files) {
    const std::string path = base::joinPath(dir, name);
    if (content == "dir") {
      ASSERT_TRUE(base::mkdirAll(path).ok());
    } else if (content.rfind("link:", 0) == 0) {
      // symlink does not create missing folders, so the link's parent has to exist first.
      ASSERT_TRUE(base::mkdirAll(base::dirName(path)).ok());
      // The target need not exist yet. The map is walked in name order, so "a.css" is linked to
      // "real.css" before that file is written.
      ASSERT_EQ(::symlink(content.substr(5).c_str(), path.c_str()), 0) << path;
    } else {
      writeTestFile(path, content);
    }
  }
}

// Each case writes one folder and inspects it as the given type and id, which covers both ways
// inspectDir can fail as well as success.
TEST(StorePackageManifest, InspectingPackageFolders) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* type;
    const char* id;
    bool ready;
    std::string error;  // exact, or a prefix when it ends ": "
    // Left empty exactly in the cases where loadManifest fails; the checks at the end of the loop
    // use this to tell a failed load from a failed file check.
    std::string manifestID = "";
  };
  // A relative link target counts from the folder holding the link: from "t0/pkg", two steps up is
  // the temporary directory itself.
  const std::string outside = "../../outside.css";  // beside the folder of the test
  // The climbing entry passes through two layers of escaping: the raw literal holds two
  // backslashes, JSON reads them as one, and safeRelativePath sees "..\x.js" as "../x.js". Of the
  // three styles in the repeated case only "a.css" is left, so that single file is enough for the
  // orb to be ready.
  const std::vector<Case> cases{
      {"bom and no type in the orb folder",
       {{"manifest.json", "\xEF\xBB\xBF{\"id\":\"o1\"}"}, {"styles.css", "x"}}, "orb", "o1", true, "", "o1"},
      {"panel type in the orb folder", {{"manifest.json", "{\"id\":\"o1\",\"type\":\"panel.tint\"}"}}, "orb", "o1",
       false, "store package type \"panel\" does not match \"orb\""},
      {"no id takes the requested one", {{"manifest.json", "{\"type\":\"ORB.STYLE\"}"}, {"styles.css", "x"}}, "orb",
       " o2 ", true, "", "o2"},
      {"blank ids on both sides", {{"manifest.json", "{\"id\":\" \"}"}}, "orb", "", false,
       "store package manifest id is empty"},
      {"orb without styles needs styles.css", {{"manifest.json", "{}"}}, "orb", "o3", false,
       "required store package file \"styles.css\" is missing", "o3"},
      {"unsafe and repeated styles are dropped",
       {{"manifest.json", R"({"styles":["a.css","./a.css","../b.css"]})"}, {"a.css", "x"}}, "orb", "o4", true, "",
       "o4"},
      {"climbing plugin entry", {{"manifest.json", R"({"entry":"..\\x.js"})"}}, "plugin", "p1", false,
       "unsafe relative path", "p1"},
      {"plugin with the default entry", {{"manifest.json", R"({"type":" Plugin "})"}, {"index.js", "x"}}, "plugin",
       "p2", true, "", "p2"},
      {"plugin entry is a folder", {{"manifest.json", R"({"entry":"lib"})"}, {"lib", "dir"}}, "plugin", "p3", false,
       "required store package file \"lib\" is a directory", "p3"},
      {"plugin style missing after its entry", {{"manifest.json", R"({"styles":["s.css"]})"}, {"index.js", "x"}},
       "plugin", "p4", false, "required store package file \"s.css\" is missing", "p4"},
      {"tint with a blank bgStrong",
       {{"manifest.json", R"({"tokens":{"accent":"#fff","text":"#000","bgStrong":"  "}})"}}, "panel", "t1", false,
       "panel tint manifest tokens.bgStrong is required", "t1"},
      {"tint with all five tokens",
       {{"manifest.json", R"({"tokens":{"accent":"a","text":"t","bgStrong":"s","bgSoft":"f","border":"b"}})"}},
       "panel", "t2", true, "", "t2"},
      {"version as a number", {{"manifest.json", R"({"version":2})"}}, "orb", "o5", false,
       "parse store package manifest: "},
      {"a style list holding a number", {{"manifest.json", R"({"styles":["a",1]})"}}, "orb", "o5", false,
       "parse store package manifest: "},
      {"bom then garbage", {{"manifest.json", "\xEF\xBB\xBFnot json"}}, "orb", "o6", false,
       "parse store package manifest: "},
      {"no manifest", {{"styles.css", "x"}}, "orb", " o7 ", false, "read store package manifest: "},
      {"a style linking out of the folder",
       {{"manifest.json", R"({"styles":["a.css"]})"}, {"a.css", "link:" + outside}}, "orb", "o8", false,
       "unsafe relative path", "o8"},
      {"a style linking inside the folder",
       {{"manifest.json", R"({"styles":["a.css"]})"}, {"a.css", "link:real.css"}, {"real.css", "x"}}, "orb", "o9",
       true, "", "o9"},
  };
  testing_support::TempDir tmp;
  // The file outside must really exist. Otherwise stat would fail first and the linking case would
  // report a missing file instead of an unsafe path.
  writeTestFile(base::joinPath(tmp.path(), "outside.css"), "x");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case keeps files of an earlier case from satisfying a later one; the
    // extra "pkg" level gives the outside link its two steps up.
    const std::string dir = base::joinPath(tmp.path(), "t" + std::to_string(n++) + "/pkg");
    writePackage(dir, c.files);
    const LocalInstall got = inspectDir(dir, c.type, c.id);
    EXPECT_EQ(got.Ready, c.ready);
    EXPECT_EQ(got.Type, c.type);
    // A trailing blank marks a prefix, used where the rest of the message comes from the file
    // reader or the JSON parser.
    if (!c.error.empty() && c.error.back() == ' ') {
      // rfind with position 0 can match only at the start, so this tests that the error begins
      // with the expected text.
      EXPECT_EQ(got.Error.rfind(c.error, 0), 0u) << got.Error;
    } else {
      EXPECT_EQ(got.Error, c.error);
    }
    // A failed load keeps the trimmed requested id and no manifest.
    const std::string wantID = c.manifestID.empty() ? base::trim(c.id) : c.manifestID;
    EXPECT_EQ(got.ID, wantID);
    EXPECT_EQ(got.Manifest.ID, c.manifestID);
  }
}

// Keys match without regard to case, so "ID" and "id" are the same field and "Title" fills the
// title. An unknown key and a null entry must not fail the load. Of the styles, "x\a.css" and
// "x/a.css" merge, "/abs.css" is dropped as absolute and " b.css " is trimmed.
TEST(StorePackageManifest, NormalisedFields) {
  testing_support::TempDir tmp;
  writePackage(tmp.path(), {{"manifest.json", R"({"ID":"first","id":" o1 ","Title":"  T  ","styles":["x\\a.css","x/a.css",
      "/abs.css"," b.css "],"supportedSizes":[" s ","","s","m"],"surfaceTheme":" DARK ","tokens":{"accent":" a "},
      "unknown":1,"entry":null})"}});
  // loadManifest is called directly, because the listed style files do not exist in the folder and
  // inspectDir would report the first one missing.
  auto m = loadManifest(tmp.path(), "orb", "o1");
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->ID, "o1");  // the later duplicate wins
  EXPECT_EQ(m->Title, "T");
  EXPECT_EQ(m->Styles, (std::vector<std::string>{"x/a.css", "b.css"}));
  EXPECT_EQ(m->SupportedSizes, (std::vector<std::string>{"s", "m"}));
  EXPECT_EQ(m->SurfaceTheme, "dark");
  EXPECT_EQ(m->Tokens.Accent, " a ");  // tokens stay as read
}

TEST(StorePackageManifest, Json) {
  // Encoding with -1 gives compact text on one line, so the comparison also fixes the order of the
  // keys.
  EXPECT_EQ(base::json::encode(toJson(Manifest{}), -1), R"({"id":"","type":"","tokens":{}})");
  Manifest m;
  m.ID = "x";
  m.Type = "panel";
  m.SurfaceTheme = "light";
  m.Styles = {"a.css"};
  m.Title = "T";
  m.Tokens.Accent = "#fff";
  // A whole number is written as 1, not 1.0. The token fields left at "" or 0 must not appear at
  // all.
  m.Tokens.BGAccent = 1;
  m.Tokens.OverlayEnd = 0.5;
  EXPECT_EQ(base::json::encode(toJson(m), -1),
            R"({"id":"x","type":"panel","title":"T","styles":["a.css"],"tokens":{"accent":"#fff",)"
            R"("panelBgAccentAlpha":1,"panelOverlayBgEndAlpha":0.5},"surfaceTheme":"light"})");
  LocalInstall install;
  install.ID = "x";
  install.Type = "orb";
  EXPECT_EQ(base::json::encode(toJson(install), -1),
            R"({"id":"x","type":"orb","ready":false,"manifest":{"id":"","type":"","tokens":{}}})");
  install.Error = "broken";
  EXPECT_EQ(base::json::encode(toJson(install), -1),
            R"({"id":"x","type":"orb","ready":false,"manifest":{"id":"","type":"","tokens":{}},"error":"broken"})");
}

// "./x/../a.css" climbs but stays inside and cleans to "a.css", while "a/../../x" ends up one
// level above and is refused. "..a.css" could be an ordinary file name, yet it is refused because
// the rule looks only at the leading "..". "C:x" counts as a Windows volume even without a slash.
TEST(StorePackagePaths, SafeRelativePaths) {
  struct Case {
    const char* given;
    const char* want;  // nullptr: refused
  };
  const Case cases[] = {
      {"a.css", "a.css"},        {" ./x/../a.css ", "a.css"}, {"sub\\a.css", "sub/a.css"}, {"", nullptr},
      {".", nullptr},            {"..a.css", nullptr},        {"..\\x.js", nullptr},       {"/x", nullptr},
      {"\\\\srv\\s\\x", nullptr}, {"C:x", nullptr},            {"C:/x", nullptr},           {"a/../../x", nullptr},
  };
  for (const Case& c : cases) {
    auto got = safeRelativePath(c.given);
    if (c.want == nullptr) {
      ASSERT_FALSE(got.ok()) << c.given;
      EXPECT_EQ(got.error().text(), "unsafe relative path");
    } else {
      ASSERT_TRUE(got.ok()) << c.given;
      EXPECT_EQ(*got, c.want);
    }
  }
}

// The first id holds each of the nine replaced characters once, plus blanks at both ends that are
// trimmed, not replaced.
TEST(StorePackagePaths, PackageFolderNames) {
  struct Case {
    const char* id;
    const char* want;  // nullptr: refused
  };
  const Case cases[] = {
      {" a/b\\c:d*e?f\"g<h>i|j ", "a-b-c-d-e-f-g-h-i-j"},
      {"x.TMP", "x.TMP"},
      {"..", nullptr},
      {" . ", nullptr},
      {"x.tmp", nullptr},
      {"  ", nullptr},
  };
  for (const Case& c : cases) {
    auto got = packageFolderName(c.id);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.id;
    } else {
      // The fallback text makes a wrongly refused id readable in the failure message, where
      // value() would throw.
      EXPECT_EQ(got.value_or("<refused>"), c.want);
    }
  }
  // Stands outside the table because a const char* ends at the NUL: the explicit length 3 keeps
  // all of "a", NUL and "b", where the table would pass just "a".
  EXPECT_FALSE(packageFolderName(std::string("a\0b", 3)).has_value());
}

}  // namespace
}  // namespace vellomar::storepkg
