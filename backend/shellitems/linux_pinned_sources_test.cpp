/*
 * Runs the Linux pin readers against a temporary tree that stands for a user's data, system and
 * configuration folders. SetUp writes the entries, the dock and menu files and a compiled
 * GSettings schema; env() points the XDG variables at them and sources() builds a reader over them
 * for a chosen desktop. The first tests check the readers' lists and the watched folders directly.
 * The last one passes the readers through the desktop service and checks names, kinds and stored
 * icons in its snapshot.
 */
#include "shellitems/linux_pinned_sources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "desktop/pinned_sources.h"
#include "desktop/service.h"
#include "shellitems/desktop_ports.h"
#include "shellitems/png_codec.h"
#include "tests/support/tempdir.h"

namespace vellomar::shellitems {
namespace {

using vellomar::testing_support::TempDir;

// A failed ASSERT leaves only this helper. The failure is recorded, but the calling code goes on
// to its next line.
void write(const std::string& path, const std::string& text) {
  ASSERT_TRUE(base::mkdirAll(base::dirName(path)).ok());
  ASSERT_TRUE(base::writeFileAtomic(path, text, 0644).ok());
}

// The extra lines land in the same group, after the fixed keys, so each must be a whole
// "Key=value" line with its own line end.
std::string entry(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=x\nIcon=utilities-terminal\n" + extra;
}

// Two applications folders, the Whisker rc, the Plasma applets file and a
// compiled GSettings schema whose defaults are the dock's favourites.
class LinuxPinnedFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string home = dir.path() + "/data/applications";
    const std::string system = dir.path() + "/system/applications";
    write(home + "/org.gnome.Terminal.desktop", entry("Terminal", "Name[de]=Konsole\n"));
    // This has the same id as the entry above but lies in the later folder, so its name must not
    // turn up in the results.
    write(system + "/org.gnome.Terminal.desktop", entry("Second Terminal"));
    // The subfolder becomes part of the id, which is "kde-foo.desktop".
    write(home + "/kde/foo.desktop", entry("Foo"));
    // From here on, most entries test one visibility rule each, so a wrong list points to the rule
    // that failed.
    write(home + "/hidden.desktop", entry("Hidden", "Hidden=true\n"));
    write(home + "/nodisplay.desktop", entry("NoDisplay", "NoDisplay=true\n"));
    write(home + "/onlykde.desktop", entry("Only KDE", "OnlyShowIn=KDE;\n"));
    // GNOME comes second in the list, which shows that names after the first are compared as well.
    write(home + "/onlygnome.desktop", entry("Only GNOME", "OnlyShowIn=X-Cinnamon;GNOME;\n"));
    write(home + "/notgnome.desktop", entry("Not GNOME", "NotShowIn=GNOME;\n"));
    // The pair covers both forms of TryExec: a path that doesn't exist, and a bare name to be
    // found through PATH.
    write(home + "/tryexec.desktop", entry("Missing", "TryExec=/nonexistent/program\n"));
    write(home + "/tryexec-sh.desktop", entry("Shell", "TryExec=sh\n"));
    write(home + "/placeholder.desktop", entry("???"));
    write(home + "/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://x.test\n");
    write(system + "/firefox.desktop", entry("Firefox"));
    // The third id repeats the first in capitals, to check that duplicates are recognised
    // regardless of case.
    write(dir.path() + "/config/xfce4/panel/whiskermenu-1.rc",
          "button-icon=x\nfavorites=kde-foo.desktop,org.gnome.Terminal.desktop,KDE-FOO.DESKTOP\n");
    // One launcher of each form: an application id, a file address, and a "preferred" one that
    // yields no id.
    write(dir.path() + "/config/plasma-org.kde.plasma.desktop-appletsrc",
          "[Containments][2][Applets][5][Configuration][General]\n"
          "launchers=applications:firefox.desktop,file:///usr/share/applications/org.kde.dolphin.desktop,"
          "preferred://browser\n");
    schemas = dir.path() + "/schemas";
    // The boolean key is there to be asked for as a list, which must give nothing and not abort.
    write(schemas + "/shell.gschema.xml",
          "<schemalist><schema id=\"org.gnome.shell\" path=\"/org/gnome/shell/\">"
          "<key name=\"favorite-apps\" type=\"as\"><default>['org.gnome.Terminal.desktop']</default></key>"
          "<key name=\"enabled\" type=\"b\"><default>true</default></key>"
          "</schema></schemalist>");
    // GSettings reads the compiled schemas, not the XML, so this has to run after the file is
    // written. It needs glib-compile-schemas to be installed.
    ASSERT_EQ(std::system(("glib-compile-schemas '" + schemas + "'").c_str()), 0);
  }

  // LANGUAGE=de is what makes "Name[de]" win, so Terminal is expected as "Konsole". The desktop
  // name decides the OnlyShowIn and NotShowIn cases.
  base::EnvLookup env(const std::string& desktop = "GNOME") const {
    return base::fixedEnv({{"HOME", dir.path() + "/home"},
                           {"XDG_DATA_HOME", dir.path() + "/data"},
                           {"XDG_DATA_DIRS", dir.path() + "/system:/usr/share"},
                           {"XDG_CONFIG_HOME", dir.path() + "/config"},
                           {"XDG_CACHE_HOME", dir.path() + "/cache"},
                           {"XDG_CURRENT_DESKTOP", desktop},
                           {"LANGUAGE", "de"},
                           {"LANG", "de_DE.UTF-8"},
                           {"PATH", "/usr/bin:/bin"}});
  }

  LinuxPinnedShellSources sources(const std::string& desktop = "GNOME") const {
    LinuxPinnedSourcesOptions options;
    options.env = env(desktop);
    // The folders are given outright because XDG_DATA_DIRS above also contains /usr/share, whose
    // applications would otherwise join the expected lists.
    options.applicationDirs = {dir.path() + "/data/applications", dir.path() + "/system/applications"};
    options.settings = gsettingsStringList(schemas);
    return LinuxPinnedShellSources(std::move(options));
  }

  TempDir dir;
  // Empty until SetUp has run. An empty folder name would select the machine's default schemas.
  std::string schemas;
};

TEST_F(LinuxPinnedFixture, StartApplicationsAreTheVisibleEntries) {
  auto apps = sources().loadStartAppEntries();
  ASSERT_TRUE(apps.ok());
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& app : *apps) got.emplace_back(app.AppID, app.Name);
  // Twelve distinct ids are written and seven are hidden: hidden, nodisplay, onlykde, notgnome,
  // tryexec, placeholder and link. The other five come back in id order, not in the order of their
  // names.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"firefox.desktop", "Firefox"},
                                                                     {"kde-foo.desktop", "Foo"},
                                                                     {"onlygnome.desktop", "Only GNOME"},
                                                                     {"org.gnome.Terminal.desktop", "Konsole"},
                                                                     {"tryexec-sh.desktop", "Shell"}}));
  // The same files under KDE: the two entries hidden for the desktop's sake under GNOME must now
  // both appear.
  auto kde = sources("KDE").loadStartAppEntries();
  ASSERT_TRUE(kde.ok());
  bool onlyKde = false, notGnome = false;
  for (const auto& app : *kde) {
    onlyKde = onlyKde || app.AppID == "onlykde.desktop";
    notGnome = notGnome || app.AppID == "notgnome.desktop";
  }
  EXPECT_TRUE(onlyKde);
  EXPECT_TRUE(notGnome);
}

TEST_F(LinuxPinnedFixture, DockAndMenuFavourites) {
  auto text = sources().loadTaskbandSearchText();
  ASSERT_TRUE(text.ok());
  // GNOME's favourite comes first and Plasma's launchers follow, all in lower case.
  EXPECT_EQ(*text, "org.gnome.terminal.desktop\nfirefox.desktop\norg.kde.dolphin.desktop");
  auto pins = sources().exportStartLayoutPins();
  ASSERT_TRUE(pins.ok());
  ASSERT_EQ(pins->size(), 2u);  // the Whisker list, its duplicate in other case dropped
  // Unlike the dock text, pins keep the case of the id, and the first spelling is the one that
  // stays.
  EXPECT_EQ((*pins)[0].DesktopAppID, "kde-foo.desktop");
  EXPECT_EQ((*pins)[1].DesktopAppID, "org.gnome.Terminal.desktop");
  // A schema that is not installed, or a key of another type, reads as none.
  const auto settings = gsettingsStringList(schemas);
  // The schema folder has no parent source, so this holds even on a machine where Cinnamon is
  // installed.
  EXPECT_EQ(settings("org.cinnamon", "favorite-apps"), std::nullopt);
  EXPECT_EQ(settings("org.gnome.shell", "enabled"), std::nullopt);
  EXPECT_EQ(settings("org.gnome.shell", "missing"), std::nullopt);
  // Splitting an empty value leaves one blank part, which must not become an id.
  EXPECT_EQ(plasmaLauncherIds("launchers=\n"), std::vector<std::string>{});
}

TEST_F(LinuxPinnedFixture, PlacesWatchedForPinChanges) {
  const auto gnome = linuxPinnedStateDirs(env("GNOME"));
  const auto kde = linuxPinnedStateDirs(env("KDE"));
  const std::string config = dir.path() + "/config";
  EXPECT_NE(std::find(gnome.begin(), gnome.end(), config + "/dconf"), gnome.end());
  EXPECT_NE(std::find(gnome.begin(), gnome.end(), config + "/xfce4/panel"), gnome.end());
  EXPECT_NE(std::find(gnome.begin(), gnome.end(), dir.path() + "/data/applications"), gnome.end());
  // Its subfolders are watched under GNOME, but the configuration folder itself must not be.
  EXPECT_EQ(std::find(gnome.begin(), gnome.end(), config), gnome.end());
  EXPECT_NE(std::find(kde.begin(), kde.end(), config), kde.end());
}

// The item's icon is an address of the store whose bytes are a 256 x 256 PNG.
void expectStoredIcon(desktop::IconStore& store, const desktop::Item& item) {
  const std::string name = desktop::iconFileNameFromURI(item.IconDataURI);
  // An empty name would mean that the item's address doesn't belong to the store, so looking for
  // its bytes would be pointless.
  ASSERT_FALSE(name.empty()) << item.Path << ": " << item.IconDataURI;
  const auto png = store.iconPNG(name);
  ASSERT_TRUE(png.has_value()) << item.Path;
  const auto image = decodePNG(*png);
  ASSERT_TRUE(image.ok()) << item.Path;
  EXPECT_EQ(image->width, 256);
  EXPECT_EQ(image->height, 256);
}

TEST_F(LinuxPinnedFixture, ScanListsPinnedApplicationsWithNamesAndIcons) {
  desktop::ServiceOptions options = linuxDesktopServiceOptions(env());
  // The reference is taken before options is moved into the service. The cast throws if the icons
  // object is not an IconStore, which fails the test.
  auto& store = dynamic_cast<desktop::IconStore&>(*options.icons);
  // The fixture's readers in place of the session's GSettings.
  desktop::PinnedSourcesOptions pinnedOptions;
  pinnedOptions.sources = std::make_shared<LinuxPinnedShellSources>(sources());
  // The pins share the service's icon store, so their icons can be fetched from the same store as
  // the desktop items'.
  pinnedOptions.icons = options.icons;
  pinnedOptions.shortcuts = options.shortcuts;
  pinnedOptions.env = env();
  auto pinned = std::make_shared<desktop::ShellPinnedSources>(std::move(pinnedOptions));
  // The pins are read here, before the service is created and refreshed.
  pinned->refreshPinnedShellCache();
  options.pinned = pinned;
  // The folders are copied, changed and put back below, so that just the user's desktop folder
  // differs from the defaults.
  desktop::ServiceFolders folders = *options.folders;
  folders.userDesktop = dir.path() + "/Desktop";
  // A launcher on the desktop is that application's shortcut; a link entry
  // stays a file.
  write(folders.userDesktop + "/editor.desktop", entry("Editor", "Name[de]=Bearbeiter\n"));
  write(folders.userDesktop + "/site.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://x.test\n");
  options.folders = folders;
  auto service = desktop::NewService(std::move(options));
  const auto result = service->RefreshNow();
  ASSERT_TRUE(result.ok()) << result.error->text();
  std::map<std::string, const desktop::Item*> bySource;
  for (const auto& item : *result.snapshot.Items) {
    // The key joins source and name because Terminal is pinned in both the dock and the menu. The
    // map holds pointers into the snapshot, so result must outlive it.
    if (item.Source == "taskbar_pinned" || item.Source == "start_pinned") bySource[item.Source + " " + item.Name] = &item;
  }
  // The counts are asserted first because operator[] would insert a null pointer for a missing
  // key, and the lines below dereference it.
  ASSERT_EQ(bySource.count("taskbar_pinned Konsole"), 1u);
  ASSERT_EQ(bySource.count("taskbar_pinned Firefox"), 1u);
  ASSERT_EQ(bySource.count("start_pinned Foo"), 1u);
  const desktop::Item& terminal = *bySource["taskbar_pinned Konsole"];
  EXPECT_EQ(terminal.Path, "shell:AppsFolder\\org.gnome.Terminal.desktop");
  EXPECT_EQ(terminal.Kind, "application");
  expectStoredIcon(store, terminal);
  expectStoredIcon(store, *bySource["start_pinned Foo"]);
  std::map<std::string, const desktop::Item*> onDesktop;
  for (const auto& item : *result.snapshot.Items) {
    // Keyed by file name, since the displayed name is the translated one: editor.desktop shows as
    // "Bearbeiter".
    if (item.Source == "user") onDesktop[base::baseName(item.Path)] = &item;
  }
  ASSERT_EQ(onDesktop.count("editor.desktop"), 1u);
  EXPECT_EQ(onDesktop["editor.desktop"]->Name, "Bearbeiter");
  EXPECT_EQ(onDesktop["editor.desktop"]->Kind, "application");
  EXPECT_EQ(onDesktop["editor.desktop"]->Category, "application");
  expectStoredIcon(store, *onDesktop["editor.desktop"]);
  ASSERT_EQ(onDesktop.count("site.desktop"), 1u);
  EXPECT_EQ(onDesktop["site.desktop"]->Kind, "file");
  ASSERT_TRUE(service->Stop().ok());
}

}  // namespace
}  // namespace vellomar::shellitems
