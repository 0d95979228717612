// The trash through GIO, in child processes whose GLib reads a temporary
// home and data folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "platform/file_actions_linux.h"
#include "platform/file_actions_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"

namespace vellomar::platform {
namespace {

using testing_support::TempDir;

// args: the result file, then the paths; one line per path, "ok" or the
// error.
VELLOMAR_CHILD_ROLE(trash_paths, args) {
  LinuxFileActions actions;
  std::string out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    base::Status st = actions.MoveToRecycleBin(args[i]);
    out += (st.ok() ? std::string("ok") : st.error().text()) + "\n";
  }
  // The exit code tells only whether the result file was written; a path that could not be trashed
  // shows as its error line instead.
  return base::writeFileAtomic(args.at(0), out, 0644).ok() ? 0 : 1;
}

// Gives each test a temporary home and passes the paths to a child process. GLib remembers the
// home and data folders it first looked up, so changing the environment of the running test
// process could come too late.
class TrashTest : public ::testing::Test {
 protected:
  std::vector<std::string> trash(const std::vector<std::string>& paths) {
    std::vector<std::string> args = {home_.path() + "/result"};
    args.insert(args.end(), paths.begin(), paths.end());
    testing_support::Child child = testing_support::spawnSelf(
        "trash_paths", args, {{"HOME", home_.path()}, {"XDG_DATA_HOME", home_.path() + "/data"}});
    // Not an ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(child.wait(), 0);
    auto text = base::readFile(home_.path() + "/result");
    std::vector<std::string> lines = base::split(text.valueOr(""), '\n');
    // The child ends each line with a newline, so two ok lines split into ok, ok and an empty
    // piece; that piece is dropped to keep one line per path.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  std::string trashDir() const { return home_.path() + "/data/Trash"; }
  bool exists(const std::string& path) const { return ::access(path.c_str(), F_OK) == 0; }

  TempDir home_;
};

TEST_F(TrashTest, FilesAndFoldersLandInTheTrashWithTheirOrigin) {
  const std::string file = home_.path() + "/a b%.txt";
  const std::string folder = home_.path() + "/Old Stuff";
  testing::writeText(file, "x");
  ASSERT_TRUE(base::mkdirAll(folder + "/inner").ok());
  EXPECT_EQ(trash({file, folder}), (std::vector<std::string>{"ok", "ok"}));
  EXPECT_FALSE(exists(file));
  EXPECT_FALSE(exists(folder));
  EXPECT_TRUE(exists(trashDir() + "/files/a b%.txt"));
  EXPECT_TRUE(exists(trashDir() + "/files/Old Stuff/inner"));
  const std::string info = base::readFile(trashDir() + "/info/a b%.txt.trashinfo").valueOr("");
  // Only the Path entry is percent-encoded: the space becomes %20 and the percent sign %25, while
  // the file under files keeps its plain name.
  EXPECT_NE(info.find("Path=" + home_.path() + "/a%20b%25.txt\n"), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
  EXPECT_TRUE(exists(trashDir() + "/info/Old Stuff.trashinfo"));
}

TEST_F(TrashTest, ASecondFileOfTheSameNameGetsANumber) {
  ASSERT_TRUE(base::mkdirAll(home_.path() + "/one").ok());
  ASSERT_TRUE(base::mkdirAll(home_.path() + "/two").ok());
  testing::writeText(home_.path() + "/one/a.txt", "first");
  testing::writeText(home_.path() + "/two/a.txt", "second");
  // The order decides the names: the first a.txt keeps its own, the second becomes a.2.txt, with
  // the number before the extension.
  EXPECT_EQ(trash({home_.path() + "/one/a.txt", home_.path() + "/two/a.txt"}),
            (std::vector<std::string>{"ok", "ok"}));
  EXPECT_EQ(base::readFile(trashDir() + "/files/a.txt").valueOr(""), "first");
  EXPECT_EQ(base::readFile(trashDir() + "/files/a.2.txt").valueOr(""), "second");
}

TEST_F(TrashTest, WhatCannotBeTrashedStaysWhereItIs) {
  const std::string missing = home_.path() + "/missing.txt";
  std::vector<std::string> paths = {missing};
  std::string shm;
  // GIO counts this memory file system as a system internal mount. Where it cannot be written, the
  // missing path is tested alone.
  if (::access("/dev/shm", W_OK) == 0) {
    // The process id keeps runs at the same time from sharing a file.
    shm = "/dev/shm/vellomar-trash-" + std::to_string(::getpid());
    testing::writeText(shm, "keep me");
    paths.push_back(shm);
  }
  const std::vector<std::string> results = trash(paths);
  ASSERT_EQ(results.size(), paths.size());
  EXPECT_TRUE(base::startsWith(results[0], "SHFileOperationW failed with code 0x1: ")) << results[0];
  if (!shm.empty()) {
    EXPECT_EQ(results[1], "SHFileOperationW failed with code 0xF: Trashing on system internal mounts is not supported");
    EXPECT_EQ(base::readFile(shm).valueOr(""), "keep me");
    ::unlink(shm.c_str());
  }
}

// Runs in the test process itself, without the temporary home: both paths are refused before GIO
// is asked, so the user's trash is not touched.
TEST(Trash, BlankAndNulPathsAreRefusedBeforeTheSystem) {
  LinuxFileActions actions;
  base::Status empty = actions.MoveToRecycleBin("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(), "MoveToRecycleBin: empty path");
  // Length 8 counts the NUL and the b after it.
  base::Status nul = actions.MoveToRecycleBin(std::string("/tmp/a\0b", 8));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().text(), "MoveToRecycleBin: encode path: invalid argument");
}

}  // namespace
}  // namespace vellomar::platform
