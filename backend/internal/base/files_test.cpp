/*
 * Exercises the file helpers against a real temporary folder, checking both the returned status
 * and what is left on disk. The write tests count folder entries to catch stray temporaries, and
 * the lock test uses a second thread to show that a holder blocks others until it is destroyed.
 */
#include "base/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/tempdir.h"

namespace vellomar::base {
namespace {

// Hidden files and subfolders count too, so a leftover temporary sibling raises the result.
int countEntries(const std::string& dir) {
  int n = 0;
  DIR* d = ::opendir(dir.c_str());
  while (auto* e = ::readdir(d)) {
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
  }
  ::closedir(d);
  return n;
}

TEST(Files, AtomicWriteReplacesWholeAndSetsMode) {
  testing_support::TempDir tmp;
  const std::string path = tmp.path() + "/sub/file.json";
  // Nothing here creates "sub", so the write has to make the parent folder itself.
  ASSERT_TRUE(writeFileAtomic(path, "one", 0644).ok());
  ASSERT_TRUE(writeFileAtomic(path, "two", 0600).ok());
  EXPECT_EQ(*readFile(path), "two");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(countEntries(tmp.path() + "/sub"), 1);
}

TEST(Files, FailedRenameLeavesTargetAndNoTemporary) {
  testing_support::TempDir tmp;
  const std::string path = tmp.path() + "/settings.json";
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  ASSERT_TRUE(writeFileAtomic(path + "/inner", "x", 0644).ok());
  // The target is a non-empty folder, so the final rename onto it fails with EISDIR.
  const Status st = writeFileAtomic(path, "new", 0644);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().hasErrno(EISDIR)) << st.error().text();
  EXPECT_EQ(countEntries(tmp.path()), 1);
  EXPECT_EQ(*readFile(path + "/inner"), "x");
}

TEST(Files, ReadMissingFileReportsEnoent) {
  testing_support::TempDir tmp;
  auto r = readFile(tmp.path() + "/none");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().hasErrno(ENOENT));
  EXPECT_NE(r.error().text().find("no such file or directory"), std::string::npos);
}

TEST(Files, LockSerialisesHolders) {
  testing_support::TempDir tmp;
  const std::string target = tmp.path() + "/x.json";
  auto first = FileLock::acquire(target);
  ASSERT_TRUE(first.ok());
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    auto second = FileLock::acquire(target);
    acquired = second.ok();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired.load());
  { FileLock released = std::move(*first); }
  // The join returns only if destroying the moved-to lock released it.
  other.join();
  EXPECT_TRUE(acquired.load());
}

}  // namespace
}  // namespace vellomar::base
