/*
 * Checks the choice of wallpaper method and the setter's handling of paths and errors without a
 * desktop or display. A fake environment answers from a map of variables, a set of paths and a
 * schema flag. Two recording backends note the paths they are given, so a test can see which way
 * was taken and what reached it.
 */
#include "gallery/desktop_wallpaper.h"

#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "gallery/test_tree.h"
#include "tests/support/tempdir.h"

namespace vellomar::gallery {
namespace {

WallpaperEnvironment fakeEnvironment(std::map<std::string, std::string> vars, std::set<std::string> files,
                                     bool schema) {
  WallpaperEnvironment e;
  e.env = base::fixedEnv(std::move(vars));
  // The set is moved into the callback, which therefore stays valid after this function's
  // arguments are gone.
  e.pathExists = [files = std::move(files)](const std::string& p) { return files.count(p) > 0; };
  e.backgroundSchemaInstalled = [schema] { return schema; };
  return e;
}

TEST(GalleryWallpaper, ChoosesGSettingsOnlyWhereItIsRead) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    std::set<std::string> files;
    bool schema;
    WallpaperMethod want;
  };
  const std::string bus = "unix:path=/run/user/1000/bus";
  const Case cases[] = {
      {"GNOME with a session bus", {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"DBUS_SESSION_BUS_ADDRESS", bus}}, {}, true,
       WallpaperMethod::GSettings},
      {"ubuntu:GNOME through the runtime folder's bus",
       {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}}, {"/run/user/1000/bus"}, true,
       WallpaperMethod::GSettings},
      {"GNOME without a bus writes nowhere", {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"XDG_RUNTIME_DIR", "/run/user/1"}},
       {}, true, WallpaperMethod::RootPixmap},
      {"GNOME without the schema", {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"DBUS_SESSION_BUS_ADDRESS", bus}}, {}, false,
       WallpaperMethod::RootPixmap},
      {"a bare X server with openbox", {{"DBUS_SESSION_BUS_ADDRESS", bus}}, {}, true, WallpaperMethod::RootPixmap},
      {"another desktop", {{"XDG_CURRENT_DESKTOP", "XFCE"}, {"DBUS_SESSION_BUS_ADDRESS", bus}}, {}, true,
       WallpaperMethod::RootPixmap},
  };
  // Each row that expects RootPixmap breaks just one of the three conditions (desktop, bus,
  // schema), so a wrong result points at that condition.
  for (const Case& c : cases) {
    EXPECT_EQ(chooseWallpaperMethod(fakeEnvironment(c.vars, c.files, c.schema)), c.want) << c.name;
  }
}

class RecordingBackend final : public WallpaperBackend {
 public:
  std::vector<std::string> applied;
  // Empty means success; otherwise apply still records the path, then fails with this text.
  std::string failure;
  base::Status apply(const std::string& path) override {
    applied.push_back(path);
    if (!failure.empty()) return base::Error(failure);
    return base::okStatus();
  }
};

TEST(GalleryWallpaper, SetsAnAbsolutePathThroughTheChosenWay) {
  testing_support::TempDir tmp;
  testing::writeTestFile(tmp.path() + "/w/morning.jpg");
  auto gsettings = std::make_shared<RecordingBackend>();
  auto root = std::make_shared<RecordingBackend>();
  // With no XDG_CURRENT_DESKTOP the choice falls on the root pixmap although the schema flag is
  // true, so `root` is the backend to be called.
  DesktopWallpaper setter(fakeEnvironment({}, {}, true), gsettings, root);

  // The working directory belongs to the whole process, so it is saved here and restored before
  // the check of the result can end the test early.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  const base::Status relative = setter.SetDesktopWallpaper("w/./morning.jpg");
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_TRUE(relative.ok()) << relative.error().text();
  EXPECT_EQ(root->applied, std::vector<std::string>{tmp.path() + "/w/morning.jpg"});
  EXPECT_TRUE(gsettings->applied.empty());

  const base::Status missing = setter.SetDesktopWallpaper(tmp.path() + "/w/none.jpg");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "SystemParametersInfoW(SPI_SETDESKWALLPAPER) failed: no such file or directory");

  // The file exists this time, so the failure comes from the backend and shows that its cause is
  // wrapped too.
  root->failure = "cannot open the X display";
  const base::Status failed = setter.SetDesktopWallpaper(tmp.path() + "/w/morning.jpg");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "SystemParametersInfoW(SPI_SETDESKWALLPAPER) failed: cannot open the X display");
}

}  // namespace
}  // namespace vellomar::gallery
