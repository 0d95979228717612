/*
 * Checks which icon file a theme lookup returns, how the user's theme name is read and which base
 * folders are searched. The lookup tests build an IconFixture tree, add index files and PNGs where
 * they need them, then construct an IconTheme over it and compare the returned path with one in
 * that tree. The last two tests pass a fixed environment in place of the process's, so the
 * machine's own settings don't affect the result.
 */
#include "shellitems/icon_theme.h"

#include <gtest/gtest.h>

#include "shellitems/test_icon_fixture.h"

namespace vellomar::shellitems {
namespace {

using testing::IconFixture;

// Themes are the outer loop of the search and names the inner one. With {"application-x-generic",
// "text-plain"} the first name exists in Parent, yet text-plain wins because Fixture is tried with
// both names before Parent is tried at all.
TEST(IconTheme, PicksTheBestFileForEachName) {
  IconFixture fx;
  // The pixmaps folder is needed for the "loose" case, whose icon lies directly in a base folder
  // and belongs to no theme.
  IconTheme theme("Fixture", {fx.icons(), fx.pixmaps()});
  struct Case {
    const char* label;
    std::vector<std::string> names;
    std::string want;  // "" for none
  } cases[] = {
      {"the 256 PNG over the SVG and the 48", {"text-plain"}, fx.iconPath("Fixture/256x256/mimetypes/text-plain.png")},
      {"else the scalable image", {"image-png"}, fx.iconPath("Fixture/scalable/mimetypes/image-png.svg")},
      {"else the nearest size", {"inode-directory"}, fx.iconPath("Fixture/48x48/mimetypes/inode-directory.png")},
      {"names in turn within a theme", {"nothing-like-this", "image-png", "text-plain"},
       fx.iconPath("Fixture/scalable/mimetypes/image-png.svg")},
      {"a theme's own names before its parent's",
       {"application-x-generic", "text-plain"}, fx.iconPath("Fixture/256x256/mimetypes/text-plain.png")},
      {"the parent theme", {"application-x-generic"}, fx.iconPath("Parent/256x256/mimetypes/application-x-generic.png")},
      {"hicolor last", {"only-hicolor"}, fx.iconPath("hicolor/48x48/apps/only-hicolor.png")},
      {"unthemed icons in the base folders", {"loose"}, fx.pixmaps() + "/loose.png"},
      {"names that are paths find nothing", {"../Parent/256x256/mimetypes/text-plain", "", ".."}, ""},
      {"unknown names find nothing", {"nothing-like-this"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A miss is folded into "", so hits and misses share one table.
    EXPECT_EQ(theme.lookup(c.names, 256).value_or(""), c.want);
  }
}

TEST(IconTheme, MissingOrHeadlessThemesFallBackToHicolor) {
  IconFixture fx;
  // "../icons/Fixture" would reach the real Fixture theme if the name were simply joined to the
  // base folder. That theme has text-plain, so the miss expected below shows that such a name is
  // not followed.
  for (const char* name : {"NoSuchTheme", "Headless", "../icons/Fixture"}) {
    SCOPED_TRACE(name);
    IconTheme theme(name, {fx.icons()});
    EXPECT_FALSE(theme.lookup({"text-plain"}, 256).has_value());
    EXPECT_EQ(theme.lookup({"only-hicolor"}, 256).value_or(""), fx.iconPath("hicolor/48x48/apps/only-hicolor.png"));
  }
}

// Whatever the user's theme, Adwaita and then gnome are searched after the
// theme and its parents and before hicolor, as GTK 3 does.
TEST(IconTheme, AdwaitaAndGnomeComeBeforeHicolor) {
  IconFixture fx;
  // Neither index has an Inherits line, so the order Adwaita, gnome, hicolor has to come from the
  // lookup itself.
  const std::string index = "[Icon Theme]\nName=X\nDirectories=48x48/apps\n[48x48/apps]\nSize=48\n";
  fx.writeAt(fx.iconPath("Adwaita/index.theme"), index);
  fx.writeAt(fx.iconPath("gnome/index.theme"), index);
  // The same bytes go into each file, so the path alone tells which theme won.
  const std::string png = IconFixture::pngBytes(48, testing::kGreen);
  // Each name tests one step: "everywhere" is in the three fallbacks, "gnome-and-hicolor" leaves
  // out Adwaita, and "application-x-generic" is in Adwaita at exactly the 48 asked for. Parent's
  // 256 file still wins the last one, as theme order outranks a better size.
  for (const char* rel : {"Adwaita/48x48/apps/everywhere.png", "gnome/48x48/apps/everywhere.png",
                          "hicolor/48x48/apps/everywhere.png", "gnome/48x48/apps/gnome-and-hicolor.png",
                          "hicolor/48x48/apps/gnome-and-hicolor.png",
                          "Adwaita/48x48/apps/application-x-generic.png"}) {
    fx.writeAt(fx.iconPath(rel), png);
  }
  IconTheme theme("Fixture", {fx.icons()});
  struct Case {
    const char* name;
    std::string want;
  } cases[] = {
      {"everywhere", fx.iconPath("Adwaita/48x48/apps/everywhere.png")},
      {"gnome-and-hicolor", fx.iconPath("gnome/48x48/apps/gnome-and-hicolor.png")},
      {"application-x-generic", fx.iconPath("Parent/256x256/mimetypes/application-x-generic.png")},
      {"only-hicolor", fx.iconPath("hicolor/48x48/apps/only-hicolor.png")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(theme.lookup({c.name}, 48).value_or(""), c.want);
  }
  // A theme without an index of its own still gets the fallbacks in order.
  EXPECT_EQ(IconTheme("NoSuchTheme", {fx.icons()}).lookup({"everywhere"}, 48).value_or(""),
            fx.iconPath("Adwaita/48x48/apps/everywhere.png"));
}

// A inherits B and B inherits A, so a walk that forgot where it had been would not end. Both have
// empty Directories, so the icon can come only by way of A, B, then Parent.
TEST(IconTheme, InheritanceCyclesEnd) {
  IconFixture fx;
  fx.writeAt(fx.iconPath("A/index.theme"), "[Icon Theme]\nInherits=B\nDirectories=\n");
  fx.writeAt(fx.iconPath("B/index.theme"), "[Icon Theme]\nInherits=A,Parent\nDirectories=\n");
  IconTheme theme("A", {fx.icons()});
  EXPECT_EQ(theme.lookup({"application-x-generic"}, 256).value_or(""),
            fx.iconPath("Parent/256x256/mimetypes/application-x-generic.png"));
}

TEST(IconTheme, UserThemeNameFromGtkSettings) {
  IconFixture fx;
  // The spaces around the equals sign and the quotes must not end up in the name, and
  // gtk-theme-name must not be taken for the icon theme.
  fx.writeAt(fx.root() + "/config/gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=X\ngtk-icon-theme-name = \"Papirus\"\n");
  EXPECT_EQ(userIconThemeName(base::fixedEnv({{"XDG_CONFIG_HOME", fx.root() + "/config"}})), "Papirus");
}

TEST(IconTheme, BaseDirsFollowXdg) {
  EXPECT_EQ(iconBaseDirs(base::fixedEnv({{"HOME", "/h"}, {"XDG_DATA_DIRS", "/a:/b"}})),
            (std::vector<std::string>{"/h/.local/share/icons", "/h/.icons", "/a/icons", "/b/icons", "/usr/share/pixmaps"}));
  // XDG_DATA_HOME replaces just the first folder, while .icons still follows HOME. Without
  // XDG_DATA_DIRS the two standard system folders are used.
  EXPECT_EQ(iconBaseDirs(base::fixedEnv({{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}})),
            (std::vector<std::string>{"/d/icons", "/h/.icons", "/usr/local/share/icons", "/usr/share/icons",
                                      "/usr/share/pixmaps"}));
}

}  // namespace
}  // namespace vellomar::shellitems
