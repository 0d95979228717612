/*
 * Feeds the reader links built in memory from a LinkSpec and checks the record or the exact error.
 * One set of field cases serves twice: intact, for the values, and cut at every length, for the
 * refusal. Other tests pass random bytes or patch a built link, relying on the first optional part
 * starting at 0x4C. The random generators have fixed seeds, so a failure comes back on the next
 * run.
 */
#include "shellitems/shell_link.h"

#include <gtest/gtest.h>

#include <random>

#include "shellitems/test_shell_link_writer.h"

namespace vellomar::shellitems {
namespace {

using desktop::ShortcutMetadata;
using testing::buildShellLink;
using testing::LinkSpec;

// The name has outer spaces and non-ASCII text, to show trimming and UTF-8 output together. The
// link info and the id list spell the same path here; cases with a single source tell them apart.
LinkSpec fullUnicodeLink() {
  LinkSpec spec;
  spec.name = "  Start Vellomar — 启动  ";
  spec.workingDir = "C:\\Program Files\\Vellomar";
  spec.arguments = "--start \"x y\"";
  spec.iconLocation = "C:\\icons\\app.ico";
  spec.iconIndex = 2;
  spec.localBasePath = "C:\\Program Files\\Vellomar\\app.exe";
  spec.idListPath = {"C:\\", "Program Files", "Vellomar", "app.exe"};
  return spec;
}

// want is filled by position: target, arguments, working folder, icon location, description.
struct FieldCase {
  const char* label;
  LinkSpec spec;
  ShortcutMetadata want;
};

std::vector<FieldCase> fieldCases() {
  std::vector<FieldCase> cases;
  cases.push_back({"unicode link with every field", fullUnicodeLink(),
                   {"C:\\Program Files\\Vellomar\\app.exe", "--start \"x y\"", "C:\\Program Files\\Vellomar",
                    "C:\\icons\\app.ico,2", "Start Vellomar — 启动"}});
  {
    LinkSpec spec;
    spec.unicode = false;
    // 0x80 is the euro sign in Windows-1252 but a control code in Latin-1, so this byte tells the
    // two decodings apart.
    spec.name = "Caf\xE9 \x80 menu";
    spec.arguments = "/q";
    spec.localBasePath = "C:\\Spiele\\Sch\xF6n.exe";
    cases.push_back({"ANSI strings as Windows-1252", spec, {"C:\\Spiele\\Schön.exe", "/q", "", "", "Café € menu"}});
  }
  {
    LinkSpec spec;
    spec.environmentTarget = "%ProgramFiles%\\Tool\\tool.exe";
    spec.iconLocation = "%SystemRoot%\\system32\\shell32.dll";
    spec.iconIndex = -3;
    cases.push_back({"only the environment block names the target", spec,
                     {"%ProgramFiles%\\Tool\\tool.exe", "", "", "%SystemRoot%\\system32\\shell32.dll,-3", ""}});
  }
  {
    LinkSpec spec;
    // The volume item ends in a backslash and the names do not, so the expected path shows
    // separators added just where needed.
    spec.idListPath = {"D:\\", "Users", "ann", "notes.txt"};
    cases.push_back({"only the item id list names the target (long names)", spec,
                     {"D:\\Users\\ann\\notes.txt", "", "", "", ""}});
  }
  {
    LinkSpec spec = fullUnicodeLink();
    // With the first string gone, the others would shift if the reader still looked for it.
    spec.name.reset();
    cases.push_back({"no description", spec,
                     {"C:\\Program Files\\Vellomar\\app.exe", "--start \"x y\"", "C:\\Program Files\\Vellomar",
                      "C:\\icons\\app.ico,2", ""}});
  }
  {
    LinkSpec spec;
    spec.linkInfoUnicode = true;
    spec.localBasePath = "C:\\Données\\";
    spec.commonPathSuffix = "rapport.docx";
    spec.iconIndex = 7;  // no icon location: the index alone is no location
    spec.environmentTarget = "C:\\ignored.exe";
    cases.push_back({"unicode link info with a path suffix wins over the environment block", spec,
                     {"C:\\Données\\rapport.docx", "", "", "", ""}});
  }
  {
    LinkSpec spec;
    spec.name = "";
    // The length is given since the literal alone would be cut at its NUL; the reader must do that
    // cut and return "a".
    spec.arguments = std::string("a\0b", 3);
    cases.push_back({"strings end at a NUL; empty strings stay empty", spec, {"", "a", "", "", ""}});
  }
  return cases;
}

TEST(ShellLinkFields, ReadsEachFieldAsStored) {
  for (const auto& c : fieldCases()) {
    SCOPED_TRACE(c.label);
    auto got = parseShellLink(buildShellLink(c.spec));
    // Asserted, not expected: the lines below dereference got, which holds no value after an
    // error.
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->TargetPath, c.want.TargetPath);
    EXPECT_EQ(got->Arguments, c.want.Arguments);
    EXPECT_EQ(got->WorkingDirectory, c.want.WorkingDirectory);
    EXPECT_EQ(got->IconLocation, c.want.IconLocation);
    EXPECT_EQ(got->Description, c.want.Description);
  }
}

TEST(ShellLinkRejects, EveryTruncatedPrefixIsAnError) {
  for (const auto& c : fieldCases()) {
    SCOPED_TRACE(c.label);
    const std::string file = buildShellLink(c.spec);
    // Stops one short of the whole file. Even the longest prefix fails, because the reader can no
    // longer read all four bytes of the closing size field.
    for (std::size_t n = 0; n < file.size(); ++n) {
      EXPECT_FALSE(parseShellLink(std::string_view(file).substr(0, n)).ok()) << "prefix of " << n << " bytes";
    }
  }
}

TEST(ShellLinkRejects, RandomGarbageIsAnError) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 3000; ++i) {
    std::string bytes(rng() % 700, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    // To get past the header check, 20 bytes would have to match: the size and the class id.
    EXPECT_FALSE(parseShellLink(bytes).ok());
  }
}

TEST(ShellLinkRejects, FlippedBytesOfAValidLinkNeverCrash) {
  // Run under the sanitizers: any outcome is fine as long as it is one.
  const std::string valid = buildShellLink(fullUnicodeLink());
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string bytes = valid;
    // One to four writes; two may hit the same byte or leave it as it was, so a valid link can
    // come out too.
    for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips) {
      bytes[rng() % bytes.size()] = static_cast<char>(rng());
    }
    (void)parseShellLink(bytes);
  }
}

TEST(ShellLinkRejects, MalformedStructures) {
  const std::string valid = buildShellLink(fullUnicodeLink());
  struct Case {
    const char* label;
    std::string bytes;
    std::string error;
  };
  std::vector<Case> cases;
  {
    std::string b = valid;
    // One above the required 0x4C. The length is unchanged, so the reader gets beyond its
    // truncation check to the comparison.
    b[0] = 0x4D;
    cases.push_back({"header size", b, "not a shell link"});
  }
  {
    std::string b = valid;
    b[4] ^= 1;
    cases.push_back({"class id", b, "not a shell link"});
  }
  {
    LinkSpec spec;
    spec.localBasePath = "C:\\a.exe";
    std::string b = buildShellLink(spec);
    testing::setU32(b, 0x4C, 0xFFFFFFF0);  // a link info size that wraps a 32-bit end offset
    cases.push_back({"link info size past the end", b, "shell link info is truncated"});
  }
  {
    LinkSpec spec;
    spec.localBasePath = "C:\\a.exe";
    std::string b = buildShellLink(spec);
    testing::setU32(b, 0x4C + 16, 0x7FFFFFFF);  // local base path offset outside the block
    cases.push_back({"link info offset outside its block", b, "shell link info local base path is malformed"});
  }
  {
    LinkSpec spec;
    spec.localBasePath = "C:\\a.exe";
    spec.name = "x";
    std::string b = buildShellLink(spec);
    // Cut the link info just before the NUL of its path suffix, so its
    // strings run on into the string data that follows.
    const std::uint32_t infoSize = static_cast<unsigned char>(b[0x4C]);
    // The size was taken from its lowest byte, which is enough while the block stays under 256
    // bytes.
    testing::setU32(b, 0x4C, infoSize - 1);
    cases.push_back({"link info string not ending inside its block", b, "shell link info path suffix is malformed"});
  }
  {
    LinkSpec spec;
    spec.name = "abc";
    std::string b = buildShellLink(spec);
    testing::setU16(b, 0x4C, 0x7FFF);  // character count past the end
    cases.push_back({"string count past the end", b, "shell link string data is truncated"});
  }
  {
    LinkSpec spec;
    spec.idListPath = {"C:\\", "a.txt"};
    std::string b = buildShellLink(spec);
    // At 0x4C stands the size of the list, left intact, so the failure comes from the item and not
    // from the list.
    testing::setU16(b, 0x4C + 2, 0xFFF0);  // first item larger than its list
    cases.push_back({"id list item past the end", b, "shell link target id list is malformed"});
  }
  {
    LinkSpec spec;
    spec.extraBlocks = std::string("\x20\x00\x00\x00\x02\x00\x00\xA0", 8);  // claims 32 bytes, has 8 and the terminal
    cases.push_back({"extra block past the end", buildShellLink(spec), "shell link extra data is truncated"});
  }
  {
    LinkSpec spec;
    // 5 is too large to end the list, which takes a size below 4, and too small for a size and a
    // signature.
    spec.extraBlocks = std::string("\x05\x00\x00\x00", 4);  // a block smaller than its own header
    cases.push_back({"extra block smaller than 8", buildShellLink(spec), "shell link extra data is truncated"});
  }
  {
    LinkSpec spec;
    spec.name = "x";
    spec.terminal = false;
    cases.push_back({"no terminal block", buildShellLink(spec), "shell link has no terminal block"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = parseShellLink(c.bytes);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), c.error);
  }
}

}  // namespace
}  // namespace vellomar::shellitems
