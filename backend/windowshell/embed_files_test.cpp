/*
 * Compares the files built into the binary with their sources on disk, then checks that the
 * program's pages and the page runtime are present under the paths they are looked up by.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/files.h"
#include "windowshell/asset_tree.h"
#include "windowshell/embedded_files.h"

namespace vellomar::windowshell {

std::span<const EmbeddedFile> testPageFiles();

namespace {

// The build embeds testdata/pages byte for byte, names with blanks, empty
// files and every byte value included.
TEST(EmbedFiles, FolderIsBuiltInByteForByte) {
  const AssetTree tree = AssetTree::fromFiles(testPageFiles());
  const std::string root = std::string(VELLOMAR_WINDOWSHELL_SOURCE_DIR) + "/testdata/pages/";
  for (const char* path : {"index.html", "test.js", "assets/a b.txt", "assets/bytes.bin", "assets/empty.txt"}) {
    const Asset* asset = tree.find(path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->bytes, *base::readFile(root + path)) << path;
  }
  // The file holds zero bytes as well, so a length found by looking for a terminator would come
  // out too short.
  EXPECT_EQ(tree.find("assets/bytes.bin")->bytes.size(), 256u);
  EXPECT_EQ(tree.find("index.html")->contentType, "text/html; charset=utf-8");
}

TEST(EmbedFiles, ProgramPagesAndRuntimeAreBuiltIn) {
  const AssetTree pages = AssetTree::fromFiles(programPageFiles());
  // Built pages lie under frontend/dist and the placeholder at the root, so either kind of build
  // has to pass.
  const auto dist = pages.subTree("frontend/dist");
  const AssetTree& served = dist ? *dist : pages;
  EXPECT_NE(served.find("index.html"), nullptr);
  ASSERT_EQ(pageRuntimeFiles().size(), 2u);
  EXPECT_STREQ(pageRuntimeFiles()[0].path, "page_port.js");
  EXPECT_STREQ(pageRuntimeFiles()[1].path, "page_runtime.js");
}

}  // namespace
}  // namespace vellomar::windowshell
