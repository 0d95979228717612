/*
 * Checks the path keys, the functions that compare by them, and the choice of service folders.
 * Where both path styles matter, the same function is called with each, so the Windows rules are
 * tested on Linux as well. The folder tests pass a fixed environment instead of reading the real
 * one, so the user's own settings do not change the result. Only the last test touches the disk,
 * in a temporary folder.
 */
#include "desktop/paths.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "tests/support/tempdir.h"

namespace vellomar::desktop {
namespace {

TEST(Paths, KeysFollowTheStyle) {
  EXPECT_EQ(normalizePathKey("  "), "");
  // The key is trimmed first; then "//" becomes one slash, "." disappears and "x/.." cancels out,
  // which leaves "/srv/Work".
  EXPECT_EQ(normalizePathKey(" /srv//Work/./x/.. "), "/srv/Work");
  EXPECT_EQ(normalizePathKey("/srv/Work/"), "/srv/Work");
  EXPECT_EQ(normalizePathKey("C:\\Work"), "C:\\Work");  // no separator, no folding here
  EXPECT_EQ(normalizePathKey(" D:/Work/Sub/.. ", PathStyle::Windows), "d:\\work");
  EXPECT_EQ(normalizePathKey("C:\\", PathStyle::Windows), "c:\\");
}

// One call of normalizeCustomRoots; want lists the kept entries in input order and in their
// cleaned spelling, not as keys.
struct RootsCase {
  const char* what;
  PathStyle style;
  std::vector<std::string> input;
  std::vector<std::string> reserved;
  std::vector<std::string> want;
};

TEST(Paths, NormalizeCustomRootsDropsBlankDotReservedAndRepeats) {
  // In the POSIX case "/srv/work" stays beside "/srv/Work" because case counts, while
  // "/srv/a/../Photos" repeats "/srv/Photos" and goes. In the Windows case "d:\work" has the key
  // of the first entry and is dropped, yet the first keeps its capital letters in the result.
  const RootsCase cases[] = {
      {"posix", PathStyle::Posix,
       {"", ".", "  ", "/home/ann/Desktop/", "/srv/Work", "/srv/Work/", "/srv//Work/.", "/srv/work", "  /srv/Photos  ",
        "/srv/a/../Photos"},
       {"/home/ann/Desktop", "", "/cfg/TaskBar", "/cfg/StartMenu"},
       {"/srv/Work", "/srv/work", "/srv/Photos"}},
      {"windows", PathStyle::Windows,
       {"  D:\\Work\\  ", "d:\\work", ".", "", "c:/users/ann/desktop/", "E:/Media//Photos/."},
       {"C:\\Users\\ann\\Desktop", "C:\\Users\\Public\\Desktop"},
       {"D:\\Work", "E:\\Media\\Photos"}},
  };
  for (const RootsCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(normalizeCustomRoots(c.input, c.reserved, c.style), c.want);
  }
}

TEST(Paths, EqualPathSlicesComparesKeysPositionByPosition) {
  EXPECT_TRUE(equalPathSlices({"D:\\Work", "E:\\x"}, {"d:/work/", "e:\\X"}, PathStyle::Windows));
  // The same two folders in swapped order are not equal.
  EXPECT_FALSE(equalPathSlices({"D:\\Work", "E:\\x"}, {"e:\\x", "d:\\work"}, PathStyle::Windows));
  EXPECT_TRUE(equalPathSlices({"/srv/Work"}, {"/srv/Work/"}));
  EXPECT_FALSE(equalPathSlices({"/srv/Work"}, {"/srv/work"}));
  EXPECT_FALSE(equalPathSlices({"/srv/Work"}, {}));
  EXPECT_TRUE(equalPathSlices({}, {}));
}

TEST(Paths, WithinRootByKey) {
  const std::string localState =
      "C:\\Users\\ann\\AppData\\Local\\Packages\\Microsoft.Windows.StartMenuExperienceHost_cw5n1h2txyewy\\LocalState";
  EXPECT_TRUE(pathIsWithinRoot(
      "c:/users/ann/appdata/local/packages/microsoft.windows.startmenuexperiencehost_cw5n1h2txyewy/localstate/start2.bin",
      localState, PathStyle::Windows));
  // A trailing separator is cleaned away, so this is the root itself and counts as within.
  EXPECT_TRUE(pathIsWithinRoot(localState + "\\", localState, PathStyle::Windows));
  // A folder whose name merely begins with the root's name is a sibling, not a child.
  EXPECT_FALSE(pathIsWithinRoot(localState + "X\\start2.bin", localState, PathStyle::Windows));
  EXPECT_FALSE(pathIsWithinRoot("", localState, PathStyle::Windows));
  EXPECT_FALSE(pathIsWithinRoot(localState, "", PathStyle::Windows));

  EXPECT_TRUE(pathIsWithinRoot("/c/LocalState//start2.bin", "/c/LocalState"));
  EXPECT_FALSE(pathIsWithinRoot("/c/localstate/start2.bin", "/c/LocalState"));
  EXPECT_FALSE(pathIsWithinRoot("/c/LocalStateX", "/c/LocalState"));
  // The root "/" already ends with its separator; adding another would give "//", which no cleaned
  // path starts with.
  EXPECT_TRUE(pathIsWithinRoot("/a", "/"));
}

TEST(Paths, FoldersFromTheXdgFolders) {
  // XDG_DESKTOP_DIR takes precedence over the Desktop folder under HOME, and its trailing slash is
  // cleaned away.
  const ServiceFolders f = resolveServiceFolders(base::fixedEnv({{"HOME", "/home/ann"},
                                                                 {"XDG_CONFIG_HOME", "/cfg"},
                                                                 {"XDG_CACHE_HOME", "/cache"},
                                                                 {"XDG_DESKTOP_DIR", "/home/ann/Schreibtisch/"}}));
  EXPECT_EQ(f.userDesktop, "/home/ann/Schreibtisch");
  EXPECT_EQ(f.publicDesktop, "");
  EXPECT_EQ(f.taskbarPinned, "/cfg/Microsoft/Internet Explorer/Quick Launch/User Pinned/TaskBar");
  EXPECT_EQ(f.startMenuPinned, "/cfg/Microsoft/Internet Explorer/Quick Launch/User Pinned/StartMenu");
  EXPECT_EQ(f.startStateDirs,
            (std::vector<std::string>{"/cache/Packages/Microsoft.Windows.StartMenuExperienceHost_cw5n1h2txyewy/LocalState",
                                      "/cache/Microsoft/Windows/Shell"}));
}

TEST(Paths, UnknownBaseFoldersGiveEmptyPathsNeverRelativeOnes) {
  const ServiceFolders none = resolveServiceFolders(base::fixedEnv({}));
  EXPECT_EQ(none.userDesktop, "");
  EXPECT_EQ(none.taskbarPinned, "");
  EXPECT_EQ(none.startMenuPinned, "");
  // Both places stay in the list when the cache folder is unknown, so its length is always two.
  EXPECT_EQ(none.startStateDirs, (std::vector<std::string>{"", ""}));

  const ServiceFolders relative = resolveServiceFolders(base::fixedEnv({{"XDG_CONFIG_HOME", "cfg"}}));
  EXPECT_EQ(relative.taskbarPinned, "");
  // HOME is absent here, so the lookup falls through to USERPROFILE.
  EXPECT_EQ(resolveUserDesktopPath(base::fixedEnv({{"USERPROFILE", "/profiles/ann"}})), "/profiles/ann/Desktop");
}

TEST(Paths, UserDesktopFromUserDirsFile) {
  testing_support::TempDir tmp;
  // The temporary folder serves as XDG_CONFIG_HOME below. $HOME in the file is expanded from the
  // fixed environment, so the expected result is /home/ann/Bureau.
  ASSERT_TRUE(base::writeFileAtomic(tmp.path() + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", 0644).ok());
  EXPECT_EQ(resolveUserDesktopPath(base::fixedEnv({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", tmp.path()}})),
            "/home/ann/Bureau");
  // The configuration folder named here does not exist, which leads to the default under HOME
  // rather than to an empty path.
  EXPECT_EQ(resolveUserDesktopPath(base::fixedEnv({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", tmp.path() + "/none"}})),
            "/home/ann/Desktop");
}

}  // namespace
}  // namespace vellomar::desktop
