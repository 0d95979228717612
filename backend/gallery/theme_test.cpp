/*
 * Checks how a theme folder on disk becomes a theme record and how that record picks the tokens
 * for a slot. The resolving cases write a manifest and wallpapers under a temporary root and
 * compare the record that comes back. Further cases call the manifest decoder, the folder-name
 * rules, the panel choice, the wallpaper lookup and the folder listing directly, so that a failure
 * points to one stage. The built-in token sets are compared as exact JSON text, which makes key
 * order and number spelling part of the contract.
 */
#include "gallery/theme.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "gallery/test_tree.h"
#include "gallery/wallpapers.h"
#include "tests/support/tempdir.h"

namespace vellomar::gallery {
namespace {

using testing::makeTestDir;
using testing::writeTestFile;
using testing_support::TempDir;

// The blanks and capitals in surfaceTheme are deliberate input: " DARK " has to come out as "dark"
// once the default tokens are found usable.
const char* kUsableSingle = R"({"mode":"single","surfaceTheme":" DARK ","default":{
  "accent":"#111","text":"#222","muted":"#333","border":"#444","bgStrong":"#555","bgSoft":"#666",
  "panelBgAccentAlpha":0.5}})";

// The tokens that the default block of kUsableSingle decodes to. Fields not set here keep the
// initial values of PanelTokens, so an equal result also shows that nothing was filled in from a
// built-in set.
PanelTokens usableSingleTokens() {
  PanelTokens t;
  t.Accent = "#111";
  t.Text = "#222";
  t.Muted = "#333";
  t.Border = "#444";
  t.BGStrong = "#555";
  t.BGSoft = "#666";
  t.BGAccent = 0.5;
  return t;
}

// Spelled out instead of taken from kDaySlots, so that a changed name or order there makes the
// cases fail. Order counts, because slot lists are compared as vectors.
std::vector<std::string> daySlots() { return {"morning", "noon", "evening", "night"}; }

// One theme folder per case: its files, then the resolved record.
TEST(GalleryTheme, ResolvesFromManifestAndWallpapers) {
  struct Case {
    const char* name;
    // Handed to the resolver as written, blanks included, while the folder on disk gets the
    // sanitized name.
    std::string id;
    std::map<std::string, std::string> files;  // relative path -> bytes
    std::string wantMode;
    std::vector<std::string> wantSlots;
    std::string wantTitle;
    PanelTokens wantDefault;
    std::string wantSurface;
  };
  // Swaps the quoted colour for a quoted blank. The 6 covers the four characters of #333 and both
  // quotes, so the text stays valid JSON and only the value becomes unusable. One blank colour is
  // enough to empty the whole default set and the surface theme.
  std::string mutedBlank = kUsableSingle;
  mutedBlank.replace(mutedBlank.find("\"#333\""), 6, "\" \"");
  // Mode comes from the manifest and the wallpapers together. The text "Single" is not "single"
  // and gives time; a lone default image without a manifest gives single; an image for a day slot,
  // such as noon.bmp or night.jpg, gives time even when the manifest says single. The title falls
  // back to the id without its "vellomar.theme." prefix, so "vellomar.theme.a" is titled "a".
  const Case cases[] = {
      {"mode with a capital S reads as time", "vellomar.theme.a", {{"manifest.json", R"({"mode":"Single"})"}},
       "time", daySlots(), "a", DefaultLightPanelTokens(), ""},
      {"single manifest with usable tokens and a default PNG", "vellomar.theme.a",
       {{"manifest.json", kUsableSingle}, {"wallpapers/default.png", "p"}}, "single", {"default"}, "a",
       usableSingleTokens(), "dark"},
      {"single manifest with a blank muted colour", "vellomar.theme.a",
       {{"manifest.json", mutedBlank}, {"wallpapers/default.png", "p"}}, "single", {"default"}, "a", PanelTokens{},
       ""},
      {"no manifest and a default JPEG", "vellomar.theme.a", {{"wallpapers/default.jpg", "j"}}, "single",
       {"default"}, "a", DefaultLightPanelTokens(), ""},
      {"default and night wallpapers", "vellomar.theme.a",
       {{"wallpapers/default.jpg", "j"}, {"wallpapers/night.jpg", "j"}}, "time", daySlots(), "a",
       DefaultLightPanelTokens(), ""},
      {"single manifest turned time keeps its slot list", "vellomar.theme.a",
       {{"manifest.json", R"({"mode":"single","slots":["default"]})"}, {"wallpapers/noon.bmp", "b"}}, "time",
       daySlots(), "a", PanelTokens{}, ""},
      {"slots trimmed, blanks and repeats dropped, unknown kept", "vellomar.theme.a",
       {{"manifest.json", R"({"slots":[" dawn ","","noon","dawn",null]})"}}, "time", {"dawn", "noon"}, "a",
       DefaultLightPanelTokens(), ""},
      {"manifest id and title trimmed", "vellomar.theme.a",
       {{"manifest.json", R"({"id":" vellomar.theme.b ","title":"\u3000Dawn "})"}}, "time", daySlots(), "Dawn",
       DefaultLightPanelTokens(), ""},
      {"blanks around the id", "  vellomar.theme.a  ", {}, "time", daySlots(), "a", DefaultLightPanelTokens(), ""},
  };
  for (const Case& c : cases) {
    // The cases share the assertions below, so the name is what tells which one failed.
    SCOPED_TRACE(c.name);
    TempDir root;
    // Uses the sanitized id, so "  vellomar.theme.a  " gets the folder "vellomar.theme.a", the
    // same one the plain id has.
    const std::string dir = base::joinPath(root.path(), sanitizeThemeID(c.id));
    // Made even when a case lists no files, which keeps "folder present but empty" apart from "no
    // folder".
    makeTestDir(dir);
    for (const auto& [rel, bytes] : c.files) writeTestFile(base::joinPath(dir, rel), bytes);
    const auto theme = resolveTheme(c.id, root.path());
    // Ends the whole test and not just this case, because the lines below dereference the result.
    ASSERT_TRUE(theme.has_value());
    EXPECT_EQ(theme->Mode, c.wantMode);
    EXPECT_EQ(theme->Slots, c.wantSlots);
    EXPECT_EQ(theme->Title, c.wantTitle);
    EXPECT_EQ(theme->Default, c.wantDefault);
    EXPECT_EQ(theme->SurfaceTheme, c.wantSurface);
  }
}

// Refusal depends on the id and not only on what is on disk: "vellomar.theme." has a folder here
// and still gives nothing. The prefix is compared with case, a name is needed after it, and both
// the id "vellomar.theme.default" and the ending ".tmp" are refused.
TEST(GalleryTheme, OnlyStoreIdsWithSafeFolderNamesResolve) {
  TempDir root;
  makeTestDir(base::joinPath(root.path(), "vellomar.theme."));  // a folder there names no theme
  for (const char* id : {"vellomar.theme.default", "vellomar.theme", "vellomar.theme.", " vellomar.theme. ",
                         "VELLOMAR.THEME.x", "", "..", "vellomar.theme.a.tmp"}) {
    EXPECT_FALSE(resolveTheme(id, root.path()).has_value()) << id;
  }
  // The length is passed because a string built from the literal alone would end at the NUL and
  // become a valid id. The 16 characters of "vellomar.theme.a", the NUL and the x make 18.
  const std::string withNul("vellomar.theme.a\0x", 18);
  EXPECT_FALSE(resolveTheme(withNul, root.path()).has_value());
  // A store id with no folder resolves to the built-in time theme.
  const auto theme = resolveTheme("vellomar.theme.none", root.path());
  ASSERT_TRUE(theme.has_value());
  EXPECT_EQ(*theme, StoreGalleryTheme("vellomar.theme.none"));
}

TEST(GalleryTheme, FolderNames) {
  EXPECT_EQ(sanitizeThemeID(" a/b\\c:d*e?f\"g<h>i|j "), "a-b-c-d-e-f-g-h-i-j");
  for (const char* unsafe : {"", "  ", ".", "..", " .. ", "vellomar.theme.a.tmp", "x.tmp"}) {
    EXPECT_FALSE(themeFolderName(unsafe).has_value()) << unsafe;
  }
  // With the slashes replaced, the dots no longer form path steps, so the result is one plain
  // folder name and is accepted.
  EXPECT_EQ(themeFolderName("vellomar.theme.a/../.."), "vellomar.theme.a-..-..");
  // The refused ending is compared with case: "x.tmp" is turned down above, "x.TMP" is kept.
  EXPECT_EQ(themeFolderName("x.TMP"), "x.TMP");
}

// The ok flag separates a refused manifest from an empty one. A top-level null decodes to a
// manifest with empty fields, while an array or a string at the top gives no manifest.
TEST(GalleryTheme, ManifestDecodingFollowsGoRules) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    std::string wantMode;
    std::string wantTitle;
  };
  // Keys match without case and the later one wins in either order, and a null leaves the earlier
  // value standing. One value of a wrong type, even deep inside panel, discards the whole
  // manifest. A broken UTF-8 byte does not: E9 becomes the replacement character U+FFFD, the bytes
  // EF BF BD.
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"mode\":\"single\"}", false, "", ""},
      {"later key wins without regard to case", R"({"mode":"single","MODE":"time"})", true, "time", ""},
      {"exact key still loses to a later folded one", R"({"MODE":"time","mode":"single"})", true, "single", ""},
      {"version as text", R"({"version":"1","mode":"single"})", false, "", ""},
      {"version as a float", R"({"version":1.5})", false, "", ""},
      {"version as an integer", R"({"version":3,"mode":"single"})", true, "single", ""},
      {"a number among the slots", R"({"slots":["noon",1]})", false, "", ""},
      {"a wrong type inside panel", R"({"panel":{"noon":{"accent":1}}})", false, "", ""},
      {"invalid UTF-8 in the title", "{\"title\":\"caf\xE9\"}", true, "", "caf\xEF\xBF\xBD"},
      {"null keeps the field", R"({"mode":"single","mode":null})", true, "single", ""},
      {"top-level null", "null", true, "", ""},
      {"top-level array", "[]", false, "", ""},
      {"top-level string", R"("single")", false, "", ""},
      {"syntax error", R"({"mode":)", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = parseThemeManifest(c.bytes);
    ASSERT_EQ(m.has_value(), c.ok);
    // A refused manifest has no fields to compare; the empty texts in those cases only fill the
    // struct.
    if (!m) continue;
    EXPECT_EQ(m->Mode, c.wantMode);
    EXPECT_EQ(m->Title, c.wantTitle);
  }
}

// Looks at the same refused bytes on two levels: the loader reports nothing, and the resolver
// answers with the built-in theme. Neither "single" nor the title "X" may leak through, so the
// title is the "a" taken from the id.
TEST(GalleryTheme, UnparsableManifestGivesTheBuiltInTimeTheme) {
  TempDir root;
  const std::string dir = base::joinPath(root.path(), "vellomar.theme.a");
  writeTestFile(base::joinPath(dir, "manifest.json"), "\xEF\xBB\xBF{\"mode\":\"single\",\"title\":\"X\"}");
  EXPECT_FALSE(LoadThemeFromManifest("vellomar.theme.a", dir).has_value());
  const auto theme = resolveTheme("vellomar.theme.a", root.path());
  ASSERT_TRUE(theme.has_value());
  EXPECT_EQ(theme->Mode, "time");
  EXPECT_EQ(theme->Title, "a");
}

// In a time theme the slot's own panel set wins, a day slot without one takes the built-in day
// set, and an unknown slot such as "dawn" takes the shared single set.
TEST(GalleryTheme, PanelForSlot) {
  Theme time = StoreGalleryTheme("vellomar.theme.a");
  EXPECT_EQ(panelForSlot("noon", time), SharedTimeGalleryPanelTokens().at("noon"));
  EXPECT_EQ(panelForSlot("dawn", time), SharedSingleGalleryPanelTokens());
  // A single theme turned time has no map and gets the built-in day sets.
  Theme noMap = time;
  noMap.Panel.clear();
  EXPECT_EQ(panelForSlot("evening", noMap), SharedTimeGalleryPanelTokens().at("evening"));
  Theme custom = time;
  // Replaces the noon set in a copy, which proves that the theme's map is asked before the
  // built-in sets.
  custom.Panel["noon"] = usableSingleTokens();
  EXPECT_EQ(panelForSlot("noon", custom), usableSingleTokens());

  Theme single;
  single.Mode = "single";
  single.Default = usableSingleTokens();
  EXPECT_EQ(panelForSlot("default", single), usableSingleTokens());
  // A tab alone counts as blank. As with the blank muted colour in the resolving cases, one
  // unusable colour empties the whole set; the good ones are not kept.
  single.Default.BGSoft = "\t";
  EXPECT_EQ(panelForSlot("default", single), PanelTokens{});
  Theme other;
  // A mode that is neither "time" nor "single" gives empty tokens, even for a day slot that has a
  // built-in set.
  other.Mode = "other";
  EXPECT_EQ(panelForSlot("noon", other), PanelTokens{});
}

// Needs a file system that tells case apart, because morning.jpg and MORNING.jpg must exist side
// by side. The order of steps matters too: files are added between the checks, and the same call
// for "night" changes its answer.
TEST(GalleryTheme, WallpaperLookup) {
  TempDir root;
  const std::string dir = root.path();
  writeTestFile(dir + "/wallpapers/morning.png", "png");
  writeTestFile(dir + "/wallpapers/morning.jpg", "jpg");
  makeTestDir(dir + "/wallpapers/noon.jpg");  // a folder is no wallpaper
  writeTestFile(dir + "/wallpapers/noon.bmp", "bmp");
  writeTestFile(dir + "/wallpapers/Evening.JPG", "jpg");  // names are matched without case
  writeTestFile(dir + "/wallpapers/MORNING.jpg", "jpg");  // an exact name comes first
  // Both a .jpg and a .png exist, and .jpg is tried first.
  EXPECT_EQ(findWallpaperExact(dir, "morning"), dir + "/wallpapers/morning.jpg");
  // The folder noon.jpg is passed over and the search runs on to .bmp, the last extension.
  EXPECT_EQ(findWallpaperExact(dir, "noon"), dir + "/wallpapers/noon.bmp");
  EXPECT_EQ(findWallpaperExact(dir, "evening"), dir + "/wallpapers/Evening.JPG");
  // There is no default image yet, so even the lookup with a fallback comes back empty.
  EXPECT_EQ(findWallpaper(dir, "night"), "");
  writeTestFile(dir + "/wallpapers/default.jpeg", "jpeg");
  // The same call as above now falls back to the default image.
  EXPECT_EQ(findWallpaper(dir, "night"), dir + "/wallpapers/default.jpeg");
  // A link to a file counts.
  ASSERT_EQ(::symlink((dir + "/wallpapers/morning.jpg").c_str(), (dir + "/wallpapers/night.png").c_str()), 0);
  // The path returned is that of the link and not of the file it points to.
  EXPECT_EQ(findWallpaperExact(dir, "night"), dir + "/wallpapers/night.png");

  TempDir capital;
  writeTestFile(capital.path() + "/Wallpapers/Night.png");
  // The folder name is matched without case as well, and the path keeps the spelling found on
  // disk.
  EXPECT_EQ(findWallpaperExact(capital.path(), "night"), capital.path() + "/Wallpapers/Night.png");

  TempDir only;
  writeTestFile(only.path() + "/wallpapers/default.jpg");
  // A default image alone does not count as a time wallpaper, although findWallpaper would return
  // it for each day slot.
  EXPECT_FALSE(hasTimeWallpapers(only.path()));
  EXPECT_TRUE(hasAnyWallpaper(only.path()));
  TempDir none;
  writeTestFile(none.path() + "/morning.jpg");
  // The image lies beside the wallpapers folder instead of in it, so it is not seen.
  EXPECT_FALSE(hasAnyWallpaper(none.path()));
}

TEST(GalleryTheme, ListsThemeFoldersOnly) {
  TempDir root;
  const std::string r = root.path();
  writeTestFile(r + "/vellomar.theme.b/wallpapers/night.jpg");
  makeTestDir(r + "/vellomar.theme.a");
  makeTestDir(r + "/vellomar.theme.b.tmp");
  makeTestDir(r + "/X.TMP");
  makeTestDir(r + "/Z");
  writeTestFile(r + "/file.json");
  ASSERT_EQ(::symlink((r + "/Z").c_str(), (r + "/link").c_str()), 0);
  // Names are in byte order, which puts the capitals X and Z before v. The ".tmp" folder, the
  // plain file and the link to a folder are left out; "X.TMP" stays because the ending is compared
  // with case. Only the folder holding a wallpaper is ready.
  const std::vector<LocalInstall> want = {
      {"X.TMP", false}, {"Z", false}, {"vellomar.theme.a", false}, {"vellomar.theme.b", true}};
  EXPECT_EQ(ListLocalInstalls(r), want);
  // A root that does not exist gives an empty list and no failure.
  EXPECT_TRUE(ListLocalInstalls(r + "/missing").empty());
  EXPECT_EQ(base::json::encode(toJson(want[3]), -1), R"({"themeId":"vellomar.theme.b","ready":true})");
}

// The raw strings need the delimiter j because the colours contain )" which would end a plain raw
// string early. The four panelOverlay keys appear in the day sets only; the two general sets leave
// them out instead of writing zero.
TEST(GalleryTheme, BuiltInTokenSetsAsJson) {
  EXPECT_EQ(base::json::encode(toJson(DefaultLightPanelTokens()), -1),
            R"j({"accent":"#2778d8","accentStrong":"#155eaf","text":"#102033","muted":"#566b84",)j"
            R"j("border":"rgba(19, 45, 78, 0.14)","borderStrong":"rgba(34, 119, 212, 0.38)",)j"
            R"j("shadow":"0 24px 56px rgba(32, 62, 92, 0.18)","bgStrong":"rgba(248, 251, 255, 0.92)",)j"
            R"j("bgSoft":"rgba(24, 45, 72, 0.08)","bgSofter":"rgba(24, 45, 72, 0.05)",)j"
            R"j("panelBgAccentAlpha":0.18,"panelBgTintAlpha":0.14,"panelBgStartAlpha":0.94,)j"
            R"j("panelBgEndAlpha":0.9,"panelBgLightTintAlpha":0.66})j");
  EXPECT_EQ(base::json::encode(toJson(SharedSingleGalleryPanelTokens()), -1),
            R"j({"accent":"#73b8ff","accentStrong":"#4a93e7","text":"#f4f8ff","muted":"#9db4d6",)j"
            R"j("border":"rgba(255, 255, 255, 0.11)","borderStrong":"rgba(124, 193, 255, 0.38)",)j"
            R"j("shadow":"0 30px 72px rgba(0, 0, 0, 0.4)","bgStrong":"rgba(9, 15, 28, 0.88)",)j"
            R"j("bgSoft":"rgba(255, 255, 255, 0.05)","bgSofter":"rgba(255, 255, 255, 0.03)",)j"
            R"j("panelBgAccentAlpha":0.18,"panelBgTintAlpha":0.14,"panelBgStartAlpha":0.94,)j"
            R"j("panelBgEndAlpha":0.9,"panelBgLightTintAlpha":0.66})j");
  const auto day = SharedTimeGalleryPanelTokens();
  // Checked first because at() throws for a missing key, and to notice a fifth set that the texts
  // below would not show.
  ASSERT_EQ(day.size(), 4u);
  EXPECT_EQ(base::json::encode(toJson(day.at("morning")), -1),
            R"j({"accent":"#e89b6d","accentStrong":"#d5794c","text":"#2a211d","muted":"#7f685f",)j"
            R"j("border":"rgba(94, 61, 45, 0.15)","borderStrong":"rgba(232, 155, 109, 0.34)",)j"
            R"j("shadow":"0 22px 54px rgba(105, 73, 52, 0.15)","bgStrong":"rgba(255, 252, 247, 0.91)",)j"
            R"j("bgSoft":"rgba(129, 78, 45, 0.06)","bgSofter":"rgba(129, 78, 45, 0.04)",)j"
            R"j("panelBgAccentAlpha":0.1,"panelBgTintAlpha":0.08,"panelBgStartAlpha":0.97,)j"
            R"j("panelBgEndAlpha":0.93,"panelBgLightTintAlpha":0.82,"panelOverlayBgAccentAlpha":0.1,)j"
            R"j("panelOverlayBgTintAlpha":0.08,"panelOverlayBgStartAlpha":1,"panelOverlayBgEndAlpha":0.99})j");
  EXPECT_EQ(base::json::encode(toJson(day.at("noon")), -1),
            R"j({"accent":"#147db2","accentStrong":"#075d8e","text":"#102a36","muted":"#5a7180",)j"
            R"j("border":"rgba(21, 80, 112, 0.13)","borderStrong":"rgba(20, 125, 178, 0.34)",)j"
            R"j("shadow":"0 22px 52px rgba(30, 92, 122, 0.13)","bgStrong":"rgba(247, 253, 255, 0.93)",)j"
            R"j("bgSoft":"rgba(17, 134, 176, 0.065)","bgSofter":"rgba(24, 162, 143, 0.045)",)j"
            R"j("panelBgAccentAlpha":0.13,"panelBgTintAlpha":0.1,"panelBgStartAlpha":0.96,)j"
            R"j("panelBgEndAlpha":0.91,"panelBgLightTintAlpha":0.74,"panelOverlayBgAccentAlpha":0.12,)j"
            R"j("panelOverlayBgTintAlpha":0.1,"panelOverlayBgStartAlpha":1,"panelOverlayBgEndAlpha":0.99})j");
  // The shadow keeps its "0.40" because it is text inside a string, whereas the alphas are numbers
  // and are written without trailing zeros.
  EXPECT_EQ(base::json::encode(toJson(day.at("evening")), -1),
            R"j({"accent":"#ef8d5b","accentStrong":"#dd6b3e","text":"#fff5ed","muted":"#ddc2b4",)j"
            R"j("border":"rgba(255, 221, 197, 0.16)","borderStrong":"rgba(239, 141, 91, 0.42)",)j"
            R"j("shadow":"0 30px 72px rgba(37, 20, 20, 0.40)","bgStrong":"rgba(43, 29, 31, 0.82)",)j"
            R"j("bgSoft":"rgba(255, 226, 204, 0.07)","bgSofter":"rgba(255, 226, 204, 0.04)",)j"
            R"j("panelBgAccentAlpha":0.2,"panelBgTintAlpha":0.14,"panelBgStartAlpha":0.88,)j"
            R"j("panelBgEndAlpha":0.81,"panelBgLightTintAlpha":0.52,"panelOverlayBgAccentAlpha":0.16,)j"
            R"j("panelOverlayBgTintAlpha":0.12,"panelOverlayBgStartAlpha":1,"panelOverlayBgEndAlpha":0.98})j");
  EXPECT_EQ(base::json::encode(toJson(day.at("night")), -1),
            R"j({"accent":"#86c5d8","accentStrong":"#52a5bc","text":"#eef7fa","muted":"#a9bec4",)j"
            R"j("border":"rgba(204, 236, 244, 0.13)","borderStrong":"rgba(134, 197, 216, 0.38)",)j"
            R"j("shadow":"0 34px 82px rgba(0, 0, 0, 0.45)","bgStrong":"rgba(13, 20, 24, 0.86)",)j"
            R"j("bgSoft":"rgba(232, 249, 255, 0.05)","bgSofter":"rgba(232, 249, 255, 0.03)",)j"
            R"j("panelBgAccentAlpha":0.18,"panelBgTintAlpha":0.12,"panelBgStartAlpha":0.9,)j"
            R"j("panelBgEndAlpha":0.84,"panelBgLightTintAlpha":0.44,"panelOverlayBgAccentAlpha":0.14,)j"
            R"j("panelOverlayBgTintAlpha":0.1,"panelOverlayBgStartAlpha":1,"panelOverlayBgEndAlpha":0.98})j");
}

// Keys are matched without case, so "ACCENT" and "bgsoft" reach their fields, and the whole number
// 1 is accepted for an alpha.
TEST(GalleryTheme, TokenDecodingRoundTripsAndFoldsKeys) {
  auto node = base::json::parse(R"({"ACCENT":"#1","panelOverlayBgStartAlpha":1,"bgsoft":"#2"})");
  ASSERT_TRUE(node.ok());
  base::json::Decoder d;
  PanelTokens t;
  decode(d, *node, t);
  // Decoding errors are read from the decoder after the call, so this has to come before the
  // fields are trusted.
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(t.Accent, "#1");
  EXPECT_EQ(t.BGSoft, "#2");
  EXPECT_EQ(t.OverlayStart, 1);
}

}  // namespace
}  // namespace vellomar::gallery
