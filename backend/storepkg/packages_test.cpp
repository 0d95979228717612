/*
 * Drives the package functions against a real temporary folder and a loopback HTTP server, so that
 * download, unpacking, checks and the final swap run together. The fixture builds the folders and
 * the transport, and each test then serves archives or writes package files by hand. Many tests
 * take a snapshot of a folder tree with readTree and compare it after a refused call, which proves
 * that nothing was changed rather than only that an error came back.
 */
#include "storepkg/packages.h"

#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "gallery/test_tree.h"
#include "gallery/test_zip.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tempdir.h"

namespace vellomar::storepkg {
namespace {

using gallery::testing::buildZip;
using gallery::testing::readTree;
using gallery::testing::writeTestFile;
using gallery::testing::zipFolder;
using gallery::testing::zipSymlink;
using gallery::testing::ZipEntry;

// Fits only installs under the id "x"; its type uses the spelling "orb.style", which has to match
// a request for any orb spelling.
constexpr const char* kOrbManifest = R"({"id":"x","type":"orb.style","styles":["a.css"]})";

// The manifest names no type, which is accepted. The style's content serves as a version mark:
// tests write "old" or "new" and read it back from disk.
std::string orbZip(const std::string& id, const std::string& css = "a{}") {
  return buildZip({{"manifest.json", R"({"id":")" + id + R"(","styles":["a.css"]})"}, {"a.css", css}});
}

// With position 0 as the limit, rfind can match only at the start and does not search the rest of
// the text.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// A configuration folder with "store-packages/orb-styles", a sentinel file
// beside "store-packages", and a loopback server for the archives.
class StorePackages : public ::testing::Test {
 protected:
  void SetUp() override {
    writeTestFile(sentinel(), "keep");
    ASSERT_TRUE(base::mkdirAll(typeDir()).ok());
    gallery::TransportOptions t;
    // The loopback server speaks plain http, which the default transport refuses.
    t.protocols = "http,https";
    // Keeps a proxy set in the environment from taking the requests meant for the loopback server.
    t.noProxy = "127.0.0.1";
    options_.transport = gallery::newCurlPackageTransport(t);
  }

  std::string storeRoot() const { return base::joinPath(tmp_.path(), "store-packages"); }
  std::string typeDir() const { return base::joinPath(storeRoot(), "orb-styles"); }
  std::string sentinel() const { return base::joinPath(tmp_.path(), "sentinel.txt"); }

  // The route is in place before the address is handed out, so the result can go straight into
  // install.
  std::string serve(const std::string& path, const std::string& bytes) {
    server_.route(path, testing_support::Answer(200, bytes, "application/zip"));
    return server_.url(path);
  }

  // Without a list to fill, the progress function stays empty, which covers installs that nobody
  // watches.
  InstallOutcome install(const std::string& id, const std::string& url, std::vector<gallery::DownloadProgress>* seen = nullptr,
                         std::string type = "orb.style") {
    ProgressFunc progress;
    if (seen != nullptr) progress = [seen](const gallery::DownloadProgress& p) { seen->push_back(p); };
    return Install(typeDir(), type, id, url, progress, options_);
  }

  testing_support::TempDir tmp_;
  testing_support::LoopbackServer server_;
  // Each test gets a fixture of its own, so a test may replace the swap here without affecting the
  // others.
  InstallOptions options_;
};

// Checks which archive layouts yield a package folder and with what content, and that a refused
// one leaves neither package nor staging folder.
TEST_F(StorePackages, AcceptedAndRefusedLayouts) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    const char* id;
    std::string error;  // exact, or a prefix when it ends ": "
    std::map<std::string, std::string> tree;  // the package folder afterwards
  };
  const std::string manifest = kOrbManifest;
  // In the nested case "pkg\a.css" counts as lying in "pkg", and "readme.txt" outside it is
  // dropped. With manifests in both "p" and "q" no root is chosen, so the top level has no
  // manifest and reading it fails. The case with the id "X" shows that ids are compared with their
  // case.
  const std::vector<Case> cases{
      {"flat", {{"manifest.json", manifest}, {"a.css", "a"}, zipFolder("img/"), {"img/b.png", "b"}}, "x", "",
       {{"manifest.json", manifest}, {"a.css", "a"}, {"img", "dir"}, {"img/b.png", "b"}}},
      {"one nested folder",
       {zipFolder("pkg/"), {"pkg/manifest.json", manifest}, {"pkg\\a.css", "a"}, {"readme.txt", "dropped"}}, "x", "",
       {{"manifest.json", manifest}, {"a.css", "a"}}},
      {"two nested folders",
       {{"p/manifest.json", manifest}, {"q/manifest.json", manifest}, {"p/a.css", "a"}}, "x",
       "read store package manifest: ", {}},
      {"an id differing in case", {{"manifest.json", R"({"id":"X","styles":["a.css"]})"}, {"a.css", "a"}}, "x",
       "store package manifest id \"X\" does not match \"x\"", {}},
      {"a missing style", {{"manifest.json", manifest}}, "x", "required store package file \"a.css\" is missing", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the package of an earlier case could make a later one look ready. In the first
    // round nothing is there yet, and Delete accepts that.
    ASSERT_TRUE(Delete(typeDir(), c.id).ok());
    // The counter gives each case an address of its own: /p0.zip, /p1.zip and so on.
    const InstallOutcome got = install(c.id, serve("/p" + std::to_string(n++) + ".zip", buildZip(c.entries)));
    if (c.error.empty()) {
      EXPECT_TRUE(got.status.ok()) << got.status.error().text();
      EXPECT_TRUE(got.install.Ready) << got.install.Error;
    } else {
      ASSERT_FALSE(got.status.ok());
      EXPECT_TRUE(startsWith(got.status.error().text(), c.error)) << got.status.error().text();
      EXPECT_FALSE(got.install.Ready);
    }
    // Holds for failures too: the type is normalized before the download starts, so "orb.style"
    // comes back as "orb".
    EXPECT_EQ(got.install.Type, "orb");
    // A refused case expects an empty map, since the folder "x" must not exist.
    EXPECT_EQ(readTree(base::joinPath(typeDir(), "x")), c.tree);
    EXPECT_EQ(readTree(typeDir()).count("x.tmp"), 0u);
  }
}

// Follows one package through a watched download and a repeated install without an address, then
// goes through the early refusals and a failed request.
TEST_F(StorePackages, DownloadsProgressAndBlankAddresses) {
  std::vector<gallery::DownloadProgress> seen;
  const std::string zip = orbZip("vellomar.orb.glow");
  auto got = install(" vellomar.orb.glow ", serve("/glow.zip", zip), &seen);
  ASSERT_TRUE(got.status.ok()) << got.status.error().text();
  EXPECT_EQ(got.install.ID, "vellomar.orb.glow");
  // Only the first and the last report are fixed; how many come between depends on how the bytes
  // arrive.
  ASSERT_GE(seen.size(), 2u);
  const auto total = static_cast<std::int64_t>(zip.size());
  // The total is known from the first report on, before any byte has been counted.
  EXPECT_EQ(seen.front(), (gallery::DownloadProgress{0, total, 0}));
  EXPECT_EQ(seen.back(), (gallery::DownloadProgress{total, total, 100}));

  // Empties the log, so that the check below sees only what the install with a blank address does.
  server_.clearLog();
  // Two blanks count as no address. The package is in place and ready, so this succeeds without a
  // request.
  got = install("vellomar.orb.glow", "  ");
  EXPECT_TRUE(got.status.ok());
  EXPECT_TRUE(got.install.Ready);
  EXPECT_TRUE(server_.requests().empty());

  // With no package to fall back on the same call fails, yet the outcome still carries the id that
  // was asked for.
  got = install("vellomar.orb.absent", "");
  ASSERT_FALSE(got.status.ok());
  EXPECT_EQ(got.status.error().text(), "store package download url is empty");
  EXPECT_EQ(got.install.ID, "vellomar.orb.absent");

  // The type is checked before the id and the id before the address, so the empty addresses here
  // do not change which error comes back.
  EXPECT_EQ(install("x", "", nullptr, "orbs").status.error().text(), "unknown store package type");
  EXPECT_EQ(install(" ", "").status.error().text(), "store package id is empty");
  // No route was set for this path, so the server's 404 becomes the error text.
  EXPECT_EQ(install("x", server_.url("/missing.zip")).status.error().text(), "download store package: 404 Not Found");
}

// Every refused archive leaves the store folder byte for byte as it was
// (an older version of the package included), no staging folder, and the
// sentinel beside it untouched.
TEST_F(StorePackages, HostileArchivesChangeNothing) {
  // Gives the refused installs below something to destroy: each of them that uses the id "x" aims
  // at this package.
  ASSERT_TRUE(install("x", serve("/old.zip", orbZip("x", "old"))).status.ok());
  // A file of another package type, so that the snapshot of the store root also shows damage
  // outside the orb folder.
  writeTestFile(base::joinPath(storeRoot(), "plugins/p/index.js"), "other type");

  std::vector<ZipEntry> crowd{{"manifest.json", kOrbManifest}, {"a.css", "a"}};
  // With the two entries above this makes 10,002, over the limit of 10,000. They are empty, so the
  // count is the only limit they break.
  for (int i = 0; i < 10000; ++i) crowd.push_back({"f/" + std::to_string(i), ""});
  struct Case {
    const char* name;
    std::string id;
    std::function<void(const std::string& path)> route;  // serves the path
    std::string error;  // exact, or a prefix when it ends ": "
  };
  // The entries are captured by value because the returned function runs later, in the loop, when
  // the list given here is gone.
  auto zipOf = [this](std::vector<ZipEntry> entries) {
    return [this, entries](const std::string& path) { serve(path, buildZip(entries)); };
  };
  // The manifest and the style are valid, so the added entry is the only reason to refuse the
  // archive.
  auto withEntry = [&](const std::string& name) {
    return zipOf({{"manifest.json", kOrbManifest}, {"a.css", "a"}, {name, "evil"}});
  };
  // The size cases sit just over their limits: 21 MiB against a download limit of 20, and 129 MiB
  // of zeros against 128 for the unpacked content. The zeros have to pack below 20 MiB to get as
  // far as the second limit. The last three ids are refused before any request, so their archives
  // are never fetched.
  const std::vector<Case> cases{
      {"climbing", "x", withEntry("../x.css"), "unsafe store package entry: ../x.css"},
      {"climbing inside", "x", withEntry("a/../../x"), "unsafe store package entry: a/../../x"},
      {"climbing with a backslash", "x", withEntry("..\\x"), "unsafe store package entry: ..\\x"},
      {"absolute", "x", withEntry("/x"), "unsafe store package entry: /x"},
      {"network path", "x", withEntry("\\\\srv\\s\\x"), "unsafe store package entry: \\\\srv\\s\\x"},
      {"drive", "x", withEntry("C:x"), "unsafe store package entry: C:x"},
      {"symlink", "x", zipOf({{"manifest.json", kOrbManifest}, zipSymlink("a.css", "/etc/passwd")}),
       "unsafe store package entry: a.css"},
      {"a 21 MiB stream", "x", [this](const std::string& p) { server_.routeOversize(p, 21u << 20); },
       "store package exceeds 20 MB"},
      {"a body cut short", "x", [this](const std::string& p) { server_.routeClosedMidBody(p, 4096, 100); },
       "read store package: "},
      {"an empty body", "x", [this](const std::string& p) { serve(p, ""); }, "open store package zip: "},
      {"not a zip", "x", [this](const std::string& p) { serve(p, "garbage"); }, "open store package zip: "},
      {"a bomb over the cap", "x",
       zipOf({{"manifest.json", kOrbManifest}, {"a.css", std::string(129u << 20, '\0')}}),
       "store package expands beyond 128 MB"},
      {"too many entries", "x", zipOf(crowd), "store package has more than 10000 entries"},
      {"bom then garbage", "x", zipOf({{"manifest.json", "\xEF\xBB\xBF{garbage"}, {"a.css", "a"}}),
       "parse store package manifest: "},
      {"a wrong type", "x", zipOf({{"manifest.json", R"({"id":"x","type":"panel"})"}, {"a.css", "a"}}),
       "store package type \"panel\" does not match \"orb\""},
      {"an id mismatch", "x", zipOf({{"manifest.json", R"({"id":"y","styles":["a.css"]})"}, {"a.css", "a"}}),
       "store package manifest id \"y\" does not match \"x\""},
      {"the id ..", "..", zipOf({{"manifest.json", R"({"id":".."})"}, {"styles.css", "a"}}),
       "unsafe store package id: .."},
      {"the id .", " . ", zipOf({{"manifest.json", R"({"id":"."})"}, {"styles.css", "a"}}),
       "unsafe store package id: ."},
      {"an id ending .tmp", "x.tmp", zipOf({{"manifest.json", R"({"id":"x.tmp"})"}, {"styles.css", "a"}}),
       "unsafe store package id: x.tmp"},
  };
  // Taken after the older version and the other type's file are in place, so both are part of
  // every comparison below.
  const auto before = readTree(storeRoot());
  // Makes sure the snapshot really holds the old style; two empty trees would also compare as
  // equal.
  ASSERT_EQ(before.at("orb-styles/x/a.css"), "old");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/h" + std::to_string(n++) + ".zip";
    c.route(path);
    const InstallOutcome got = install(c.id, server_.url(path));
    ASSERT_FALSE(got.status.ok());
    const std::string text = got.status.error().text();
    // A trailing blank marks a prefix, used where the rest of the message comes from a lower layer
    // and may vary.
    if (c.error.back() == ' ') {
      EXPECT_TRUE(startsWith(text, c.error)) << text;
    } else {
      EXPECT_EQ(text, c.error);
    }
    // Compared after each case and not once at the end, so a failure names the archive that caused
    // it.
    EXPECT_EQ(readTree(storeRoot()), before);
    // Searches the whole temporary folder, because an entry that climbs out could leave staging
    // files outside the store root.
    for (const auto& [rel, content] : readTree(tmp_.path())) {
      EXPECT_EQ(rel.find(".tmp"), std::string::npos) << rel;
    }
    EXPECT_EQ(*base::readFile(sentinel()), "keep");
  }
}

// Shows that the swap is the only step that touches the installed package: when it fails the old
// version stays, and a later install still works.
TEST_F(StorePackages, AFailedFinalMoveKeepsThePreviousPackage) {
  ASSERT_TRUE(install("x", serve("/old.zip", orbZip("x", "old"))).status.ok());
  // Fails without moving anything, so download, unpacking and validation have all passed by the
  // time the error appears.
  options_.swap = [](const std::string&, const std::string&) { return base::Status(base::Error("rename refused")); };
  const InstallOutcome got = install("x", serve("/new.zip", orbZip("x", "new")));
  EXPECT_EQ(got.status.error().text(), "rename refused");
  // Ready beside a failed status is right here: Inspect sees the old package, which is still
  // valid.
  EXPECT_TRUE(got.install.Ready);
  EXPECT_EQ(*base::readFile(base::joinPath(typeDir(), "x/a.css")), "old");
  EXPECT_FALSE(gallery::pathExists(base::joinPath(typeDir(), "x.tmp")));

  // Brings back the real swap and installs the same content again, which shows that the failed
  // attempt left nothing in the way.
  options_.swap = gallery::swapFolderIntoPlace;
  ASSERT_TRUE(install("x", serve("/new.zip", orbZip("x", "new"))).status.ok());
  EXPECT_EQ(*base::readFile(base::joinPath(typeDir(), "x/a.css")), "new");
  EXPECT_FALSE(gallery::pathExists(base::joinPath(typeDir(), "x.tmp")));
}

// Fills the type folder with valid, broken, skipped and foreign entries and checks which are
// listed, under what id and in what order.
TEST_F(StorePackages, Listing) {
  // Has no id, so a package with this manifest is listed under its folder name.
  const std::string good = R"({"styles":["a.css"]})";
  writeTestFile(base::joinPath(typeDir(), "b/manifest.json"), good);
  writeTestFile(base::joinPath(typeDir(), "b/a.css"), "x");
  // "B" and "b" are two folders only on a file system that tells case apart, and this test needs
  // one.
  writeTestFile(base::joinPath(typeDir(), "B/manifest.json"), good);  // missing its style
  writeTestFile(base::joinPath(typeDir(), "x.tmp/manifest.json"), good);
  // The upper-case ending is not the staging one, so this folder is listed, under the id from its
  // manifest.
  writeTestFile(base::joinPath(typeDir(), "y.TMP/manifest.json"), R"({"id":"a-y"})");
  writeTestFile(base::joinPath(typeDir(), "y.TMP/styles.css"), "x");
  writeTestFile(base::joinPath(typeDir(), "file"), "not a folder");
  // Points at a valid package, yet must not appear: only real folders are listed.
  ASSERT_EQ(::symlink("b", base::joinPath(typeDir(), "link").c_str()), 0);

  const std::vector<LocalInstall> got = List(typeDir(), "orb-style");
  std::vector<std::string> ids;
  for (const LocalInstall& l : got) ids.push_back(l.ID + (l.Ready ? "" : " (" + l.Error + ")"));
  // Byte order puts capitals first: "B" is 0x42, "a" 0x61 and "b" 0x62. The broken package is
  // listed too, with its reason.
  EXPECT_EQ(ids, (std::vector<std::string>{"B (required store package file \"a.css\" is missing)", "a-y", "b"}));
  EXPECT_TRUE(List(base::joinPath(tmp_.path(), "none"), "orb").empty());
  EXPECT_TRUE(List(typeDir(), "orbs").empty());
}

// Checks the size limit, unchanged bytes and the refusal of paths that leave the package. The
// folder has no manifest, so reading does not depend on a ready package.
TEST_F(StorePackages, ReadingFiles) {
  const std::string pkg = base::joinPath(typeDir(), "x");
  // Exactly 2 * 1024 * 1024 bytes, the largest size allowed; the next file is one byte longer.
  writeTestFile(base::joinPath(pkg, "max.txt"), std::string(2'097'152, 'a'));
  writeTestFile(base::joinPath(pkg, "over.txt"), std::string(2'097'153, 'a'));
  // 0xE9 at the end is not valid UTF-8, so any re-encoding on the way would show.
  writeTestFile(base::joinPath(pkg, "sub/latin1.css"), "caf\xE9");
  writeTestFile(base::joinPath(tmp_.path(), "secret.txt"), "secret");
  // Three steps up from the package folder "x" pass "orb-styles" and "store-packages" and reach
  // the temporary folder, where the target lies.
  ASSERT_EQ(::symlink("../../../secret.txt", base::joinPath(pkg, "leak.txt").c_str()), 0);

  EXPECT_EQ(ReadTextFile(typeDir(), " x ", "max.txt")->size(), 2'097'152u);
  EXPECT_EQ(*ReadTextFile(typeDir(), "x", "sub\\latin1.css"), "caf\xE9");  // bytes unchanged
  struct Case {
    const char* id;
    const char* path;
    std::string error;  // exact, or a prefix when it ends ": "
  };
  // "leak.txt" looks harmless as text and fails only once the link is resolved. The id ".." is
  // joined to a path that would reach an existing file, so it is the id check that stops it.
  const Case cases[] = {
      {"x", "over.txt", "store package file exceeds 2 MB"},
      {"x", "..\\x.js", "unsafe relative path"},
      {"x", "sub", "store package file is a directory: sub"},
      {"x", "leak.txt", "unsafe relative path"},
      {"x", "gone.txt", "stat "},
      {"..", "orb-styles/x/max.txt", "unsafe store package id: .."},
      {"  ", "max.txt", "store package id is empty"},
  };
  for (const Case& c : cases) {
    auto got = ReadTextFile(typeDir(), c.id, c.path);
    ASSERT_FALSE(got.ok()) << c.path;
    if (c.error.back() == ' ') {
      EXPECT_TRUE(startsWith(got.error().text(), c.error)) << got.error().text();
    } else {
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

// Covers a package with leftover staging, an id that was never installed, and ids that must not
// reach the file system.
TEST_F(StorePackages, Deleting) {
  writeTestFile(base::joinPath(typeDir(), "x/manifest.json"), "{}");
  // Stands for an install that was broken off; deleting "x" has to clear it as well.
  writeTestFile(base::joinPath(typeDir(), "x.tmp/left"), "over");
  writeTestFile(base::joinPath(typeDir(), "y/manifest.json"), "{}");
  ASSERT_TRUE(Delete(typeDir(), "  x  ").ok());
  EXPECT_FALSE(gallery::pathExists(base::joinPath(typeDir(), "x")));
  EXPECT_FALSE(gallery::pathExists(base::joinPath(typeDir(), "x.tmp")));
  EXPECT_TRUE(Delete(typeDir(), "never-installed").ok());

  const auto before = readTree(tmp_.path());
  // Joined to the type folder, ".." would be the store root and "." the type folder itself, so a
  // missed check would delete far more than one package.
  for (const char* id : {"..", ".", "y.tmp"}) {
    EXPECT_EQ(Delete(typeDir(), id).error().text(), std::string("unsafe store package id: ") + id);
  }
  EXPECT_EQ(Delete(typeDir(), "").error().text(), "store package id is empty");
  EXPECT_EQ(readTree(tmp_.path()), before);
}

// An id names its folder as it is. Ids that differ from a neighbour only in
// / \ : * ? " < > | (which once mapped onto one folder), or that hold a
// blank, a line break or a direction override, are refused before any file
// is touched: nothing is downloaded, and no neighbour is replaced or deleted.
TEST_F(StorePackages, IdsOutsideThePlainSetAreRefused) {
  // This is the neighbour at risk: replacing the odd character of most ids below with "-" gives
  // exactly its name.
  ASSERT_TRUE(install("vellomar.orb.a-b", serve("/plain.zip", orbZip("vellomar.orb.a-b", "plain"))).status.ok());
  const auto before = readTree(tmp_.path());
  for (const std::string id : {"vellomar.orb.a/b", "vellomar.orb.a\\b", "vellomar.orb.a:b", "vellomar.orb.a*b",
                               "vellomar.orb.a?b", "vellomar.orb.a\"b", "vellomar.orb.a<b", "vellomar.orb.a>b",
                               "vellomar.orb.a|b", "vellomar.orb.a b", "vellomar.orb.a\nb",
                               "vellomar.orb.a\u202Eb"}) {
    SCOPED_TRACE(id);
    // The id is quoted because some of these hold a quote or a line break. Install, Delete and
    // ReadTextFile must all give this same text.
    const std::string want = "unsafe store package id " + base::quote(id) +
                             ": only letters, digits, \".\", \"_\" and \"-\" are allowed";
    // All ids share one path, so a single count after the loop covers every one of them.
    const std::string path = "/refused.zip";
    const InstallOutcome got = install(id, serve(path, orbZip(id, "other")));
    ASSERT_FALSE(got.status.ok());
    EXPECT_EQ(got.status.error().text(), want);
    EXPECT_EQ(got.install.Error, want);
    EXPECT_FALSE(got.install.Ready);
    EXPECT_EQ(Delete(typeDir(), id).error().text(), want);
    EXPECT_EQ(ReadTextFile(typeDir(), id, "a.css").error().text(), want);
    EXPECT_FALSE(Inspect(typeDir(), "orb", id).Ready);
    EXPECT_EQ(readTree(tmp_.path()), before);
  }
  EXPECT_EQ(server_.count("/refused.zip"), 0);
  EXPECT_EQ(*ReadTextFile(typeDir(), "vellomar.orb.a-b", "a.css"), "plain");
}

// A package installed under such an id before they were refused (its folder
// the mapped name, its manifest the id) is still listed, read and deleted
// under its own id, and under no other id that maps onto its folder.
TEST_F(StorePackages, AnOlderPackageUnderAMappedIdKeepsWorking) {
  // Written by hand, because Install refuses the id in this manifest.
  const std::string folder = base::joinPath(typeDir(), "vellomar.orb.a-b");
  writeTestFile(base::joinPath(folder, "manifest.json"), R"({"id":"vellomar.orb.a/b","styles":["a.css"]})");
  writeTestFile(base::joinPath(folder, "a.css"), "old");

  const std::vector<LocalInstall> listed = List(typeDir(), "orb");
  ASSERT_EQ(listed.size(), 1u);
  // The id comes from the manifest, although List passes the folder name to the inspection.
  EXPECT_EQ(listed[0].ID, "vellomar.orb.a/b");
  EXPECT_TRUE(listed[0].Ready) << listed[0].Error;
  EXPECT_TRUE(Inspect(typeDir(), "orb", "vellomar.orb.a/b").Ready);
  EXPECT_EQ(*ReadTextFile(typeDir(), "vellomar.orb.a/b", "a.css"), "old");

  // "a:b" maps onto the same folder, but the manifest there names "a/b", so neither this id nor
  // the one with a trailing slash may touch it.
  EXPECT_FALSE(Inspect(typeDir(), "orb", "vellomar.orb.a:b").Ready);
  ASSERT_FALSE(Delete(typeDir(), "vellomar.orb.a:b").ok());
  ASSERT_FALSE(Delete(typeDir(), "vellomar.orb.a-b/").ok());
  EXPECT_TRUE(gallery::pathExists(folder));
  // The plain id of its folder is another package's id.
  EXPECT_FALSE(Inspect(typeDir(), "orb", "vellomar.orb.a-b").Ready);
  EXPECT_EQ(Delete(typeDir(), "vellomar.orb.a-b").error().text(),
            "store package folder \"vellomar.orb.a-b\" holds the package \"vellomar.orb.a/b\"");
  EXPECT_TRUE(gallery::pathExists(folder));

  // Comes last, to show that the refusals above did not stop the owning id from deleting its
  // package.
  ASSERT_TRUE(Delete(typeDir(), "vellomar.orb.a/b").ok());
  EXPECT_FALSE(gallery::pathExists(folder));
}

}  // namespace
}  // namespace vellomar::storepkg
