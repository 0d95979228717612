#include "platform/file_drop.h"

#include <gtest/gtest.h>

namespace vellomar::platform {
namespace {

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The UTF-16 units after the header.
std::vector<std::uint16_t> units(const std::vector<std::uint8_t>& b) {
  std::vector<std::uint16_t> out;
  for (std::size_t i = kFileDropHeaderSize; i + 1 < b.size(); i += 2) out.push_back(b[i] | (b[i + 1] << 8));
  return out;
}

TEST(FileActions, FileDropBlockLayoutAndSize) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::uint16_t> units;  // the file list with its NULs
  };
  const Case cases[] = {
      {{"/a"}, {'/', 'a', 0, 0}},
      {{"/a", "/bc"}, {'/', 'a', 0, '/', 'b', 'c', 0, 0}},
      {{}, {0}},
      {{"/é"}, {'/', 0xE9, 0, 0}},
      {{"/😀"}, {'/', 0xD83D, 0xDE00, 0, 0}},             // two units for one character
      {{"/\xff" "x"}, {'/', 0xFFFD, 'x', 0, 0}},          // not UTF-8: the replacement character
      {{"/\xe2\x82"}, {'/', 0xFFFD, 0xFFFD, 0, 0}},       // a sequence cut short
  };
  for (const Case& c : cases) {
    auto block = buildHDropGlobal(c.paths);
    ASSERT_TRUE(block.ok());
    EXPECT_EQ(block->size(), kFileDropHeaderSize + 2 * c.units.size());
    EXPECT_EQ(u32(*block, 0), 20u);  // pFiles
    EXPECT_EQ(u32(*block, 4), 0u);   // pt
    EXPECT_EQ(u32(*block, 8), 0u);
    EXPECT_EQ(u32(*block, 12), 0u);  // fNC
    EXPECT_EQ(u32(*block, 16), 1u);  // fWide
    EXPECT_EQ(units(*block), c.units);
  }
  // One path of k units: 20 + 2 x (k + 2) bytes.
  EXPECT_EQ(buildHDropGlobal({std::string(300, 'x')})->size(), 20u + 2 * 302);

  auto nul = buildHDropGlobal({"/ok", std::string("/a\0b", 4)});
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().text(), "invalid argument");
}

}  // namespace
}  // namespace vellomar::platform
