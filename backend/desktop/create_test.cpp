/*
 * Runs creating, renaming and deleting against real temporary folders, partly through the service
 * and partly on the functions beneath it. ServiceRig supplies the folders, a recorder for file
 * actions and a hook that runs just before an item is created. Error texts are compared closely
 * because they are part of the expected behaviour. Office packages are read back as ZIP and XML,
 * and two of the three kinds are also opened with Python libraries when an interpreter is
 * installed.
 */
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <zip.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "base/files.h"
#include "base/path_clean.h"
#include "base/text.h"
#include "desktop/create.h"
#include "desktop/office_package.h"
#include "desktop/test_rig.h"

namespace vellomar::desktop {
namespace {

using testing::Published;
using testing::ServiceRig;

// Forbidden characters are removed, not replaced, so the words around them join: "a<b>c" becomes
// "abc". A name with nothing left comes back empty, and the caller has to supply a default.
TEST(DesktopCreate, NamesAreSanitisedAndCut) {
  const std::string hundred(100, 'a');
  // The dot is the 80th character, so the cut leaves it at the end and the second trim removes it:
  // 79 letters remain.
  const std::string dotAt80 = std::string(79, 'b') + ".cde";
  // It has 85 bytes; a cut by bytes could split a character, while the cut by code points drops
  // the second wide one whole.
  const std::string wide = std::string(79, 'c') + "\xe6\x96\x87\xe6\x96\x87";  // 81 code points
  struct Row {
    std::string in, want;
  };
  const std::vector<Row> rows = {
      {"  Report  ", "Report"},
      {"a<b>c:d\"e/f\\g|h?i*j", "abcdefghij"},
      {"tab\there\x01", "tabhere"},
      {" .. <>?* .. ", ""},
      {"..hidden.", "hidden"},
      {hundred, std::string(80, 'a')},
      {dotAt80, std::string(79, 'b')},
      {wide, std::string(79, 'c') + "\xe6\x96\x87"},
  };
  for (const Row& r : rows) EXPECT_EQ(sanitizeCreatedItemBaseName(r.in), r.want) << r.in;
}

// The rows run in order in one folder, so the second "Notes" finds the first and becomes "Notes
// 2.txt". An extension is removed only when it is the kind's own: for "word", "Report.DOCX" gives
// "Report.docx" but "Report.txt" gives "Report.txt.docx". Names that clean to nothing, such as
// "<>..", take the default.
TEST(DesktopCreate, KindsAndNamesOfNewItems) {
  ServiceRig rig;
  auto service = rig.make();
  struct Row {
    std::string kind, name, want;
  };
  const std::vector<Row> rows = {
      {"word", "Report.DOCX", "Report.docx"},
      {"word", "Report.txt", "Report.txt.docx"},
      {"txt", "Notes", "Notes.txt"},
      {"txt", "Notes", "Notes 2.txt"},
      {" Excel ", "", "New Excel Workbook.xlsx"},
      {"POWERPOINT", "<>..", "New PowerPoint Presentation.pptx"},
      {"folder", "Projects.", "Projects"},
      {"folder", "", "New Folder"},
      {"txt", " .txt", "txt.txt"},  // the dot goes before the extension is compared
      {"txt", "Plan.TXT", "Plan.txt"},
  };
  for (const Row& r : rows) {
    auto item = service->Create(r.kind, r.name);
    ASSERT_TRUE(item.ok()) << r.kind << " " << r.name << ": " << item.error().text();
    EXPECT_EQ(item->Path, rig.folders.userDesktop + "/" + r.want);
    EXPECT_EQ(item->Source, "user");
    EXPECT_FALSE(item->Kind.empty());
  }
  struct stat st {};
  ASSERT_EQ(::stat((rig.folders.userDesktop + "/Projects").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The fallback "x" tells an unreadable file from an empty one.
  EXPECT_EQ(base::readFile(rig.folders.userDesktop + "/Notes 2.txt").valueOr("x"), "");

  auto pdf = service->Create("pdf", "x");
  ASSERT_FALSE(pdf.ok());
  EXPECT_EQ(pdf.error().text(), "unsupported desktop item kind \"pdf\"");
  // Blanks count as no path: Create trims the folder before testing it and returns before any
  // directory is made.
  rig.folders.userDesktop = "  ";
  auto none = rig.make()->Create("txt", "x");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "user desktop path is unavailable");
}

// Both kinds are needed because an empty text file and an Office package are written by different
// functions.
TEST(DesktopCreate, ANameTakenMeanwhileIsNeverOverwritten) {
  for (const char* kind : {"txt", "word"}) {
    ServiceRig rig;
    // The hook runs after the name was found free and before the item is made, which is the moment
    // another program could take it.
    rig.beforeCreateItem = [](const std::string& path) { ASSERT_TRUE(base::writeFileAtomic(path, "mine", 0644).ok()); };
    auto item = rig.make()->Create(kind, "Taken");
    ASSERT_FALSE(item.ok()) << kind;
    // The path in the middle varies with the temporary folder, so only the two ends of the message
    // are compared.
    EXPECT_TRUE(base::startsWith(item.error().text(), "create desktop item: open ")) << item.error().text();
    EXPECT_TRUE(base::endsWith(item.error().text(), ": file exists")) << item.error().text();
    const std::string path = rig.folders.userDesktop + "/Taken" + (kind == std::string("txt") ? ".txt" : ".docx");
    EXPECT_EQ(base::readFile(path).valueOr(""), "mine");
  }
}

// "a.txt" and "a 2.txt" to "a 1000.txt" are exactly the thousand names that are tried.
TEST(DesktopCreate, TheThousandthTakenNameIsTheEnd) {
  testing_support::TempDir dir;
  testing::touch(dir.path() + "/a.txt");
  for (int n = 2; n <= 1000; ++n) testing::touch(dir.path() + "/a " + std::to_string(n) + ".txt");
  auto path = nextAvailableDesktopItemPath(dir.path(), "a", ".txt");
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().text(), "could not find an available name for a.txt");
  // A link to nowhere still occupies its name. A check that followed links would report "b.txt" as
  // missing and offer it.
  ASSERT_EQ(::symlink("/nowhere", (dir.path() + "/b.txt").c_str()), 0);
  EXPECT_EQ(nextAvailableDesktopItemPath(dir.path(), "b", ".txt").valueOr(""), dir.path() + "/b 2.txt");
}

// Each row builds on the ones before: Tool.lnk becomes Editor.lnk and then Editor.LNK, and
// notes.txt becomes notes.md and then " spaced ". The last one shows that a rename keeps outer
// blanks, unlike a create.
TEST(DesktopCreate, RenameKeepsShortcutsAndRefusesNamesOutsideTheFolder) {
  ServiceRig rig;
  auto service = rig.make();
  const std::string d = rig.folders.userDesktop;
  testing::makeDir(d);
  for (const char* f : {"Tool.lnk", "Site.URL", "notes.txt", "keep.txt", "taken.txt"}) testing::touch(d + "/" + f);
  struct Row {
    std::string from, name, want;
  };
  const std::vector<Row> rows = {
      {"Tool.lnk", "Editor", "Editor.lnk"},
      {"Editor.lnk", "Editor.LNK", "Editor.LNK"},
      {"Site.URL", "Docs", "Docs.URL"},
      {"notes.txt", "notes.md", "notes.md"},
      {"notes.md", " spaced ", " spaced "},
  };
  for (const Row& r : rows) {
    base::Status st = service->Rename(d + "/" + r.from, r.name);
    ASSERT_TRUE(st.ok()) << r.from << ": " << st.error().text();
    EXPECT_EQ(::access((d + "/" + r.want).c_str(), F_OK), 0) << r.want;
  }
  // The target is the item itself, so this must succeed before the check for an existing target,
  // which would refuse it.
  ASSERT_TRUE(service->Rename(d + "/keep.txt", "keep.txt").ok());

  struct Bad {
    std::string path, name, want;
  };
  // The explicit length of 5 keeps the NUL inside the last name; a plain literal would end at
  // "nul", which is acceptable. Messages quote the name as the caller gave it, with control
  // characters escaped.
  const std::vector<Bad> bad = {
      {d + "/keep.txt", "taken.txt", "a file or folder with that name already exists"},
      {d + "/keep.txt", "  ", "rename desktop item: empty path or name"},
      {" ", "x", "rename desktop item: empty path or name"},
      {d + "/keep.txt", "../x", "rename desktop item: invalid name \"../x\""},
      {d + "/keep.txt", "a/b", "rename desktop item: invalid name \"a/b\""},
      {d + "/keep.txt", ".", "rename desktop item: invalid name \".\""},
      {d + "/keep.txt", "..", "rename desktop item: invalid name \"..\""},
      {d + "/keep.txt", "line\nfeed", "rename desktop item: invalid name \"line\\nfeed\""},
      {d + "/keep.txt", std::string("nul\0x", 5), "rename desktop item: invalid name \"nul\\x00x\""},
  };
  for (const Bad& b : bad) {
    base::Status st = service->Rename(b.path, b.name);
    ASSERT_FALSE(st.ok()) << b.name;
    EXPECT_EQ(st.error().text(), b.want);
  }
  // Still has its first content, so the refused rename onto it changed nothing.
  EXPECT_EQ(base::readFile(d + "/taken.txt").valueOr(""), "x");
  EXPECT_EQ(::access((rig.tmp.path() + "/x").c_str(), F_OK), -1);
}

TEST(DesktopCreate, TheRenameNeverReplacesATargetThatAppearsLate) {
  testing_support::TempDir dir;
  testing::touch(dir.path() + "/a");
  testing::touch(dir.path() + "/b");
  // The check before the rename is passed over: the system call refuses.
  ASSERT_EQ(::renameat2(AT_FDCWD, (dir.path() + "/a").c_str(), AT_FDCWD, (dir.path() + "/b").c_str(),
                        RENAME_NOREPLACE),
            -1);
  EXPECT_EQ(errno, EEXIST);
  // Here the function's own check finds "b" first. The direct call above covers the later refusal,
  // since the gap between the two cannot be hit reliably from a test.
  base::Status st = renameNoReplace(dir.path() + "/a", dir.path() + "/b");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "a file or folder with that name already exists");
}

// A rescan shows up as a published list, so the counts tell which operations started one. Failed
// calls must leave the count at 0.
TEST(DesktopCreate, EachSuccessRescansOnceAndDeleteGoesToTheTrash) {
  ServiceRig rig;
  testing::makeDir(rig.folders.userDesktop);
  testing::touch(rig.folders.userDesktop + "/old.txt");
  auto service = rig.make();
  ASSERT_TRUE(service->RefreshNow().ok());
  Published published;
  ASSERT_TRUE(service->Start(published.callback()).ok());

  ASSERT_FALSE(service->Create("pdf", "x").ok());
  ASSERT_FALSE(service->Rename(rig.folders.userDesktop + "/old.txt", "../x").ok());
  base::Status blank = service->Delete("  ");
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().text(), "delete desktop item: empty path");
  // The platform's message has to reach the caller unchanged, without a prefix.
  rig.files->failWith("recycle", base::Error("SHFileOperationW failed with code 0x1: gone"));
  base::Status failed = service->Delete(rig.folders.userDesktop + "/gone.txt");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "SHFileOperationW failed with code 0x1: gone");
  EXPECT_EQ(published.count(), 0u);

  auto created = service->Create("txt", "fresh");
  ASSERT_TRUE(created.ok());
  // Create rescans in the background, so the list arrives some time after the call has returned.
  ASSERT_TRUE(published.waitForCount(1));
  const ItemList list = published.last().Items;
  const std::vector<Item> items = list ? *list : std::vector<Item>{};
  EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.Path == created->Path; }));
  ASSERT_TRUE(service->RefreshNow().ok());
  // Read without waiting, as RefreshNow publishes before it returns. A total of 2 also shows that
  // the create published only once.
  EXPECT_EQ(published.count(), 2u);

  ASSERT_TRUE(service->Open(created->Path).ok());
  ASSERT_TRUE(service->OpenAsAdmin(created->Path).ok());
  // The first rig's recycle action was set to fail, so the successful delete uses another. Its
  // recorder only notes the path, which belongs to the first rig.
  ServiceRig trash;
  auto fresh = trash.make();
  ASSERT_TRUE(fresh->Delete(created->Path).ok());
  // The failed recycle is recorded as well, but the blank path is absent because Delete refused it
  // before calling the platform.
  const std::vector<platform::RecordingFileActions::Call> want = {
      {"recycle", rig.folders.userDesktop + "/gone.txt"}, {"open", created->Path}, {"admin", created->Path}};
  EXPECT_EQ(rig.files->calls(), want);
  EXPECT_EQ(trash.files->calls(), (std::vector<platform::RecordingFileActions::Call>{{"recycle", created->Path}}));
  ASSERT_TRUE(service->Stop().ok());
}

// The entries of a ZIP archive in their order, with their contents.
std::vector<std::pair<std::string, std::string>> readZip(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> out;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  // An archive that does not open gives an empty list, which the caller's check on the number of
  // entries reports.
  if (z == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    // The size is that of the uncompressed content, so one read fills the whole body.
    std::string body(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, body.data(), st.size);
    zip_fclose(f);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
    out.emplace_back(st.name, body);
  }
  zip_close(z);
  return out;
}

// The part a relationship target names, relative to its source part.
std::string resolvePart(const std::string& relsPart, const std::string& target) {
  // "a/_rels/b.xml.rels" belongs to "a/b.xml"; targets are relative to "a/".
  std::string folder = relsPart.substr(0, relsPart.find("_rels/"));
  // The added slash lets ".." resolve from the package root, and substr(1) removes it again to
  // match ZIP entry names. For "word/_rels/document.xml.rels", a target "../a.xml" becomes
  // "/word/../a.xml" and then "a.xml".
  return base::cleanPosixPath("/" + folder + target).substr(1);
}

// "YYYY-MM-DDTHH:MM:SSZ".
bool isUtcStamp(std::string_view s) {
  // Each "d" stands for one digit and other characters must match exactly. Only the form is
  // tested, not whether month or hour is in range.
  const std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (shape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != shape[i]) return false;
  }
  return true;
}

// Returns true without running anything when the interpreter is absent, so such a machine passes.
// With an interpreter but without the imported library the script fails, and so does the test. The
// path goes in as sys.argv[1], which spares quoting it inside the script.
bool runPython(const std::string& script, const std::string& path) {
  if (::access("/usr/bin/python3", X_OK) != 0) return true;
  const char* argv[] = {"/usr/bin/python3", "-c", script.c_str(), path.c_str(), nullptr};
  gint status = 0;
  gchar* err = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err,
                    &status, nullptr)) {
    return false;
  }
  // A failed assert in the script ends Python with a non-zero status; the captured error output
  // then becomes the test's failure text.
  const bool ok = g_spawn_check_wait_status(status, nullptr);
  if (!ok) ADD_FAILURE() << err;
  g_free(err);
  return ok;
}

// Checks that each package agrees with itself: every relationship target and every content type
// override must name an entry that exists. The names are collected in a first pass because a part
// may refer to one stored after it.
TEST(DesktopCreate, OfficePackagesAreWellFormedAndOpen) {
  ServiceRig rig;
  auto service = rig.make();
  for (const char* kind : {"word", "excel", "powerpoint"}) {
    auto item = service->Create(kind, "Blank");
    ASSERT_TRUE(item.ok()) << item.error().text();
    const auto entries = readZip(item->Path);
    ASSERT_GE(entries.size(), 5u) << kind;
    EXPECT_EQ(entries[0].first, "[Content_Types].xml");
    EXPECT_EQ(entries[1].first, "_rels/.rels");
    std::set<std::string> names;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      names.insert(entries[i].first);
      if (i > 0) {
        // Strictly ascending order also rules out duplicate entries. The two fixed names fit in,
        // since "[" sorts before "_" and "_" before lower-case letters.
        EXPECT_LT(entries[i - 1].first, entries[i].first);
      }
    }
    std::vector<std::string> overrides;
    for (const auto& [name, body] : entries) {
      EXPECT_TRUE(base::startsWith(body, kXmlDeclaration)) << name;
      pugi::xml_document doc;
      ASSERT_TRUE(doc.load_string(body.c_str())) << kind << " " << name;
      if (name == "[Content_Types].xml") {
        for (pugi::xml_node o : doc.child("Types").children("Override")) {
          // Part names start with a slash and ZIP entries do not, so it is cut before the
          // comparison.
          overrides.push_back(std::string(o.attribute("PartName").value()).substr(1));
        }
      }
      if (base::endsWith(name, ".rels")) {
        for (pugi::xml_node rel : doc.child("Relationships").children("Relationship")) {
          EXPECT_EQ(names.count(resolvePart(name, rel.attribute("Target").value())), 1u)
              << name << " -> " << rel.attribute("Target").value();
        }
      }
      if (name == "docProps/core.xml") {
        pugi::xml_node core = doc.first_child();
        for (const char* field : {"dcterms:created", "dcterms:modified"}) {
          EXPECT_TRUE(isUtcStamp(core.child_value(field))) << core.child_value(field);
          EXPECT_STREQ(core.child(field).attribute("xsi:type").value(), "dcterms:W3CDTF");
        }
      }
    }
    // Looked up only after the loop, when the content types entry has been parsed.
    for (const std::string& part : overrides) EXPECT_EQ(names.count(part), 1u) << part;
    EXPECT_EQ(overrides[0], "docProps/app.xml");
    EXPECT_EQ(overrides[1], "docProps/core.xml");
    if (std::string(kind) == "word") {
      // The library must find exactly one paragraph in the blank document, so a body without one
      // would fail.
      EXPECT_TRUE(runPython("import sys, docx; d = docx.Document(sys.argv[1]); assert len(d.paragraphs) == 1",
                            item->Path));
    }
    if (std::string(kind) == "excel") {
      EXPECT_TRUE(runPython("import sys, openpyxl; w = openpyxl.load_workbook(sys.argv[1]); "
                            "assert w.sheetnames == ['Sheet1']",
                            item->Path));
    }
  }
}

}  // namespace
}  // namespace vellomar::desktop
