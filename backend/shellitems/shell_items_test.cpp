/*
 * Runs LinuxShellItems against a small icon theme and a set of application entries written to
 * disk, with environment, theme and directories passed in as options. Most icon tests go the whole
 * way from a path or shell name to a data URI, decode it again and compare the colour at its
 * centre, so the colour tells which theme file was chosen. Others compare icon sources, display
 * names, error texts and shortcut details directly.
 */
#include "shellitems/shell_items.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/text.h"
#include "shellitems/png_codec.h"
#include "shellitems/test_icon_fixture.h"

namespace vellomar::shellitems {
namespace {

using testing::Colour;
using testing::IconFixture;

class ShellItemsTest : public ::testing::Test {
 protected:
  // The entries differ in one respect each: a localised name, a subfolder with an icon given by
  // path, no Icon at all, an icon that only hicolor has, and no Name.
  void SetUp() override {
    fx.writeAt(fx.applications() + "/org.example.Editor.desktop",
               "[Desktop Entry]\nType=Application\nName=Editor\nName[zh_CN]=编辑器\nIcon=accessories-text-editor\n"
               "Exec=editor %F\n");
    // In a subfolder, so its id is "vendor-tool": the slash of the relative path becomes a dash.
    fx.writeAt(fx.applications() + "/vendor/tool.desktop",
               "[Desktop Entry]\nName=Tool\nIcon=" + fx.pixmaps() + "/loose.png\n");
    fx.writeAt(fx.applications() + "/bare.desktop", "[Desktop Entry]\nName=Bare\n");
    fx.writeAt(fx.applications() + "/painter.desktop", "[Desktop Entry]\nName=Painter\nIcon=only-hicolor\n");
    fx.writeAt(fx.applications() + "/nameless.desktop", "[Desktop Entry]\nIcon=x\n");
  }

  LinuxShellItems items(std::map<std::string, std::string> env = {}) {
    // emplace does not replace a value the test passed in, so a test may set its own
    // XDG_DATA_HOME.
    env.emplace("XDG_DATA_HOME", fx.dataHome());
    ShellItemsOptions options;
    options.env = base::fixedEnv(env);
    options.iconThemeName = "Fixture";
    options.iconBaseDirs = {fx.icons(), fx.pixmaps()};
    options.applicationDirs = {fx.applications()};
    // The class holds a mutex and can be neither copied nor moved. Returning the temporary
    // directly builds it in the caller's variable; a named local here would not compile.
    return LinuxShellItems(options);
  }

  // The data URI's image must be 256 x 256 with a solid icon normalised
  // into 25..231; returns the colour there.
  static Colour centre(const base::Result<std::string>& uri) {
    EXPECT_TRUE(uri.ok()) << uri.error().text();
    // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned, so
    // each failure that would make the next step invalid returns an empty colour.
    if (!uri.ok()) return {};
    EXPECT_TRUE(base::startsWith(*uri, kPngDataUriPrefix));
    gsize len = 0;
    guchar* raw = g_base64_decode(uri->c_str() + kPngDataUriPrefix.size(), &len);
    auto image = decodePNG(std::string(reinterpret_cast<char*>(raw), len));
    g_free(raw);
    EXPECT_TRUE(image.ok());
    if (!image.ok()) return {};
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->height, 256);
    const OpaqueBounds bounds = iconOpaqueBounds(*image);
    EXPECT_EQ(bounds.box, (Box{25, 25, 231, 231}));
    // The middle lies far inside the box from 25 to 231, where scaling at the edges cannot blend
    // the colour.
    const std::uint8_t* p = image->at(128, 128);
    EXPECT_EQ(p[3], 255);
    return {p[0], p[1], p[2]};
  }

  // Writing the same name again replaces the file, so tests can call this twice for one path.
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = fx.root() + "/desk/" + name;
    fx.writeAt(path, bytes);
    return path;
  }

  // gtest builds a new ShellItemsTest for each test, so each has an IconFixture of its own.
  IconFixture fx;
};

// The blob's bytes start with a zero, so its string is built with an explicit length of 5; its
// unknown suffix sends it through GIO's query. The broken launcher expects the generic colour,
// because the named theme file fails to decode and the next candidate is drawn.
TEST_F(ShellItemsTest, FileIconsFromTheirContentType) {
  auto shell = items();
  std::filesystem::create_directories(fx.root() + "/desk/Folder");
  struct Case {
    const char* label;
    std::string path;
    Colour want;
  } cases[] = {
      {"text: the 256 PNG", file("notes.txt", "hello\n"), testing::kRed},
      {"PNG image: its type's SVG rendered at 256", file("photo.png", IconFixture::pngBytes(4, testing::kGrey)),
       testing::kGreen},
      {"folder: the 48 icon upscaled", fx.root() + "/desk/Folder", testing::kBlue},
      {"unknown binary data: the generic icon", file("blob.qqqzz", std::string("\x00\x01\x02\xff\xfe", 5)),
       testing::kYellow},
      {"a launcher shows the icon it names",
       file("Editor.desktop", "[Desktop Entry]\nName=E\nIcon=accessories-text-editor\n"), testing::kOrange},
      {"a launcher's icon file by path", file("Tool.desktop", "[Desktop Entry]\nIcon=" + fx.pixmaps() + "/loose.png\n"),
       testing::kGrey},
      {"a launcher whose icon cannot be drawn still gets one",
       file("Broken.desktop", "[Desktop Entry]\nIcon=broken\n"), testing::kYellow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(centre(shell.ExtractFileIconDataURI(c.path)), c.want);
  }
}

// A scan asks for the source of every item and draws each distinct source
// once: the items of one type share a source, and a source names the files
// it is drawn from with their modification times.
TEST_F(ShellItemsTest, IconSourcesAreSharedByTypeAndFollowTheirFiles) {
  auto shell = items();
  // Returns the whole source, not just its key; an empty one stands for a failure already
  // reported.
  auto keyOf = [&](const std::string& path) {
    auto source = shell.FileIconSource(path);
    EXPECT_TRUE(source.ok()) << path << ": " << (source.ok() ? "" : source.error().text());
    return source.ok() ? *source : desktop::IconSource{};
  };
  const desktop::IconSource notes = keyOf(file("notes.txt", "hello\n"));
  // Key and files are both compared. Name and contents differ, but both names tell the same type.
  EXPECT_EQ(keyOf(file("other notes.txt", "something else\n")), notes);
  EXPECT_NE(keyOf(file("photo.png", IconFixture::pngBytes(4, testing::kGrey))).key, notes.key);
  // A launcher and the application it names show one icon.
  EXPECT_EQ(keyOf(file("Editor.desktop", "[Desktop Entry]\nName=E\nIcon=accessories-text-editor\n")).files.front(),
            keyOf("shell:AppsFolder\\org.example.Editor").files.front());

  // Drawn, the source is the icon the data URI route gives.
  auto png = shell.RenderIconPNG(notes);
  ASSERT_TRUE(png.ok()) << png.error().text();
  // Both routes must give identical bytes, not merely the same colour.
  EXPECT_EQ(pngDataURI(*png), shell.ExtractFileIconDataURI(file("notes.txt", "hello\n")).valueOr(""));
  EXPECT_EQ(centre(pngDataURI(*png)), testing::kRed);

  // A theme file that changes makes a new source (once the theme's caches
  // are read again: here, by a new instance).
  ASSERT_FALSE(notes.files.empty());
  // The two entries are access and modification time. The fixed value differs from the time at
  // which the fixture has just written the file.
  const struct timespec later[2] = {{1'800'000'000, 0}, {1'800'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, notes.files.front().c_str(), later, 0), 0);
  auto fresh = items();
  auto changed = fresh.FileIconSource(fx.root() + "/desk/notes.txt");
  ASSERT_TRUE(changed.ok());
  // The path list is the same, so the new key can only come from the changed stamp.
  EXPECT_EQ(changed->files, notes.files);
  EXPECT_NE(changed->key, notes.key);

  // A source without files is refused before anything is decoded.
  EXPECT_EQ(shell.RenderIconPNG(desktop::IconSource{}).error().text(), "could not get icon from image list");
}

TEST_F(ShellItemsTest, LauncherIconNamingAFifoDoesNotBlock) {
  auto shell = items();
  const std::string fifo = fx.root() + "/icon.png";
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string launcher = file("Odd.desktop", "[Desktop Entry]\nIcon=" + fifo + "\n");
  // A steady clock, so that a change of the system time cannot affect the measured span.
  const auto started = std::chrono::steady_clock::now();
  // The FIFO is the first candidate and yields no image, so the launcher shows the icon that comes
  // after it.
  EXPECT_EQ(centre(shell.ExtractFileIconDataURI(launcher)), testing::kYellow);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(ShellItemsTest, ShellItemRouteInAnyLetterCase) {
  // The names vary letter case, outer spaces and the optional ".desktop" suffix, none of which may
  // change the result. The entry without an Icon ends at the generic colour.
  auto shell = items();
  struct Case {
    const char* name;
    Colour want;
  } cases[] = {
      {"::{645FF040-5081-101B-9F08-00AA002F954E}", testing::kMagenta},
      {"  ::{645ff040-5081-101b-9f08-00aa002f954e} ", testing::kMagenta},
      {"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", testing::kYellow},  // no computer icon: the generic one
      {"shell:AppsFolder\\org.example.Editor", testing::kOrange},
      {"SHELL:APPSFOLDER\\org.example.Editor.desktop", testing::kOrange},
      {"Shell:AppsFolder\\vendor-tool", testing::kGrey},
      {"shell:appsfolder\\bare", testing::kYellow},
      // Its own icon, found only in hicolor, beats a generic one of the user's theme.
      {"shell:AppsFolder\\painter", testing::kPurple},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(centre(shell.ExtractFileIconDataURI(c.name)), c.want);
  }
  // A trash with something in it shows the full bin.
  fx.writeAt(fx.dataHome() + "/Trash/files/old.txt", "x");
  // The same instance must notice the new file, because the trash folder is examined on each
  // request. The loop above has to run first, while the bin is still empty.
  EXPECT_EQ(centre(shell.ExtractFileIconDataURI("::{645FF040-5081-101B-9F08-00AA002F954E}")), testing::kCyan);
}

TEST_F(ShellItemsTest, LaunchersAndApplicationsShowTheirLocalisedIcon) {
  // The plain Icon is the broken one in both files, so reading the wrong key shows up as the
  // generic colour. One file is localised for zh_CN and the other only for zh, and a zh_CN user
  // must get both.
  auto chinese = items({{"LANG", "zh_CN.UTF-8"}});
  fx.writeAt(fx.applications() + "/org.example.Local.desktop",
             "[Desktop Entry]\nName=Local\nIcon=broken\nIcon[zh_CN]=only-hicolor\n");
  const std::string launcher = file("Local.desktop", "[Desktop Entry]\nIcon=broken\nIcon[zh]=accessories-text-editor\n");
  EXPECT_EQ(centre(chinese.ExtractFileIconDataURI("shell:AppsFolder\\org.example.Local")), testing::kPurple);
  EXPECT_EQ(centre(chinese.ExtractFileIconDataURI(launcher)), testing::kOrange);
  // Without a key for the user's language the plain one counts.
  EXPECT_EQ(centre(items({{"LANG", "de_DE.UTF-8"}}).ExtractFileIconDataURI(launcher)), testing::kYellow);
}

TEST_F(ShellItemsTest, DisplayNames) {
  // Two instances differing only in LANG. The cases hold pointers to them because the class cannot
  // be copied.
  auto english = items({{"LANG", "en_US.UTF-8"}});
  auto chinese = items({{"LANG", "zh_CN.UTF-8"}});
  const std::string path = file("report.txt", "x");
  struct Case {
    LinuxShellItems* shell;
    std::string name;
    std::string want;
  } cases[] = {
      {&english, "::{645ff040-5081-101b-9f08-00aa002f954e}", "Trash"},
      {&chinese, "::{645FF040-5081-101B-9F08-00AA002F954E}", "回收站"},
      {&english, "::{59031A47-3F72-44A7-89C5-5595FE6B30EE}", "Home"},
      {&english, "shell:AppsFolder\\org.example.Editor", "Editor"},
      {&chinese, "shell:AppsFolder\\org.example.Editor", "编辑器"},
      {&english, "shell:AppsFolder\\vendor-tool.desktop", "Tool"},
      {&english, path, "report.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = c.shell->ExtractShellItemDisplayName(c.name);
    // Must be an ASSERT, since the next line reads the value.
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

TEST_F(ShellItemsTest, Errors) {
  // The shell item route is called directly for the empty name: through ExtractFileIconDataURI an
  // empty string would take the file route and give another message.
  auto shell = items();
  EXPECT_EQ(shell.ExtractShellItemDisplayName(" \t").error().text(), "empty parsing name");
  EXPECT_EQ(shell.extractShellItemIconDataURI("").error().text(), "extract shell item icon: empty path");
  EXPECT_EQ(shell.ResolveShortcutMetadata("  ").error().text(), "resolve shortcut metadata: empty path");
  EXPECT_EQ(shell.ExtractShellItemDisplayName("::{00000000-0000-0000-0000-000000000000}").error().text(),
            "SHCreateItemFromParsingName failed: no such shell item");
  // These cover an id with no entry, one that climbs out of the directory, a hidden name, and a
  // path with a slash. The last one exists on disk but is reachable only as "vendor-tool".
  for (const char* id : {"missing", "../applications/bare", ".hidden", "vendor/tool"}) {
    EXPECT_EQ(shell.ExtractShellItemDisplayName(std::string("shell:AppsFolder\\") + id).error().text(),
              "SHCreateItemFromParsingName failed: no such application")
        << id;
  }
  EXPECT_EQ(shell.ExtractShellItemDisplayName("shell:AppsFolder\\nameless").error().text(),
            "GetDisplayName failed: the application has no name");
  auto missing = shell.ExtractFileIconDataURI(fx.root() + "/no/such/file");
  ASSERT_FALSE(missing.ok());
  // Only the prefix is compared, because the rest is GIO's message, which can vary with the
  // system's language.
  EXPECT_TRUE(base::startsWith(missing.error().text(), "SHGetFileInfoW failed: ")) << missing.error().text();
  // An unknown class id has no icon of its own and no file behind it.
  auto unknown = shell.ExtractFileIconDataURI("::{00000000-0000-0000-0000-000000000000}");
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(base::startsWith(unknown.error().text(), "SHGetFileInfoW failed: ")) << unknown.error().text();
}

TEST_F(ShellItemsTest, ShortcutsReadInTheUsersLanguage) {
  auto shell = items({{"LANG", "de_DE.UTF-8"}});
  const std::string launcher =
      file("Editor.desktop", "[Desktop Entry]\nExec=editor --new %U\nComment=Edits\nComment[de]=Bearbeitet\n");
  auto got = shell.ResolveShortcutMetadata(launcher);
  ASSERT_TRUE(got.ok()) << got.error().text();
  // The path is stripped of its field code, so "editor --new %U" leaves "editor" and "--new". The
  // de_DE user gets the comment marked just "de".
  EXPECT_EQ(*got, (desktop::ShortcutMetadata{"editor", "--new", "", "", "Bearbeitet"}));
}

}  // namespace
}  // namespace vellomar::shellitems
