/*
 * Runs the file helpers against real temporary folders, with FIFOs, devices and links in place of
 * ordinary files. Many checks count folder entries, which exposes leftover temporaries as well as
 * wrong deletions. The lock test uses a second thread, since each acquire opens its own file
 * description and so competes even within one process.
 */
#include "base/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/tempdir.h"

namespace vellomar::base {
namespace {

// Leaves out "." and "..", so an empty folder counts 0. The folder must exist, as the opendir
// result isn't checked.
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
  // "sub" doesn't exist yet, so the first write also covers folder creation.
  const std::string path = tmp.path() + "/sub/file.json";
  ASSERT_TRUE(writeFileAtomic(path, "one", 0644).ok());
  ASSERT_TRUE(writeFileAtomic(path, "two", 0600).ok());
  EXPECT_EQ(*readFile(path), "two");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // One entry means neither write left its temporary file behind.
  EXPECT_EQ(countEntries(tmp.path() + "/sub"), 1);
}

TEST(Files, FailedRenameLeavesTargetAndNoTemporary) {
  testing_support::TempDir tmp;
  const std::string path = tmp.path() + "/settings.json";
  // A folder at the target path lets all steps up to the rename succeed; renaming a file onto a
  // folder then fails with EISDIR.
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  ASSERT_TRUE(writeFileAtomic(path + "/inner", "x", 0644).ok());
  const Status st = writeFileAtomic(path, "new", 0644);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().hasErrno(EISDIR)) << st.error().text();
  // Only the settings.json folder remains, so the temporary was unlinked.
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

TEST(Files, ReadRefusesWhatIsNotASmallRegularFile) {
  testing_support::TempDir tmp;
  const std::string fifo = tmp.path() + "/fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = tmp.path() + "/zero.json";
  // open follows the link, so fstat sees the character device and not a link.
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  const std::string dir = tmp.path() + "/dir.json";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const std::string big = tmp.path() + "/big.json";
  ASSERT_TRUE(writeFileAtomic(big, std::string(1025, 'x'), 0644).ok());
  struct Case {
    std::string path;
    // The first two fail the type check and the third the fstat size check. The maps file reports
    // size 0, passes both and is stopped by the 16-byte cap in the read loop.
    std::size_t cap;
  } cases[] = {{fifo, 1024}, {zero, 1024}, {big, 1024}, {"/proc/self/maps", 16}};
  for (const auto& c : cases) {
    auto r = readFile(c.path, c.cap);  // a FIFO with no writer must not block
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_TRUE(isRefusedFile(r.error())) << c.path << ": " << r.error().text();
    EXPECT_NE(r.error().text().find(c.path), std::string::npos) << r.error().text();
  }
  // The cap is inclusive: 1025 bytes pass with a cap of 1025 and were refused with 1024.
  auto atCap = readFile(big, 1025);
  ASSERT_TRUE(atCap.ok());
  EXPECT_EQ(atCap->size(), 1025u);
  auto folder = readFile(dir, 1024);
  ASSERT_FALSE(folder.ok());
  EXPECT_TRUE(folder.error().hasErrno(EISDIR)) << folder.error().text();
  auto missing = readFile(tmp.path() + "/none.json", 1024);
  ASSERT_FALSE(missing.ok());
  // A missing file must stay distinct from a refused one, whose content counts as unparseable.
  EXPECT_FALSE(isRefusedFile(missing.error()));
}

TEST(Files, StaleTemporarySiblingsAreRemovedAndNothingElse) {
  testing_support::TempDir tmp;
  const std::string path = tmp.path() + "/settings.json";
  ASSERT_TRUE(writeFileAtomic(path, "{}", 0644).ok());
  // Two names fit the pattern. "short" has five characters instead of six, and the others differ
  // in base name or suffix.
  for (const char* name : {"settings.json.tmp-a1B2c3", "settings.json.tmp-ZZZZZZ", "settings.json.tmp-short",
                           "other.json.tmp-a1B2c3", "settings.json.lock", "settings.json.corrupt-17"}) {
    ASSERT_TRUE(writeFileAtomic(tmp.path() + "/" + name, "x", 0644).ok());
  }
  removeStaleTempFiles(path);
  // Seven files exist before the call, the target and six siblings; removing two leaves five.
  EXPECT_EQ(countEntries(tmp.path()), 5);  // the file, the short name, the other file's, the lock, the copy
  EXPECT_NE(::access((tmp.path() + "/settings.json.tmp-short").c_str(), F_OK), -1);
  EXPECT_EQ(::access((tmp.path() + "/settings.json.tmp-a1B2c3").c_str(), F_OK), -1);
  EXPECT_NE(::access((tmp.path() + "/other.json.tmp-a1B2c3").c_str(), F_OK), -1);
}

TEST(Files, LockSerialisesHolders) {
  testing_support::TempDir tmp;
  const std::string target = tmp.path() + "/x.json";
  auto first = FileLock::acquire(target);
  ASSERT_TRUE(first.ok());
  // Atomic because the other thread writes it while this one reads it.
  std::atomic<bool> acquired{false};
  std::thread other([&] {
    auto second = FileLock::acquire(target);
    acquired = second.ok();
  });
  // Gives the thread time to reach the blocking acquire; the lock held in first keeps the flag
  // false however the threads are scheduled.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired.load());
  // Busy is a success with an empty optional, hence the two separate checks.
  auto busy = FileLock::tryAcquire(target);
  ASSERT_TRUE(busy.ok());
  EXPECT_FALSE(busy->has_value()) << "a held lock is not taken without waiting";
  { FileLock released = std::move(*first); }
  // The thread can finish only once the moved lock above has gone out of scope.
  other.join();
  EXPECT_TRUE(acquired.load());
  // The second lock was local to the thread's function, so it is released by the time join
  // returns.
  auto free = FileLock::tryAcquire(target);
  ASSERT_TRUE(free.ok());
  EXPECT_TRUE(free->has_value());
}

}  // namespace
}  // namespace vellomar::base
