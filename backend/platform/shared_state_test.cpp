/*
 * Runs the file-backed store on real block files, with a temporary runtime folder for each test.
 * Two stores over one folder keep separate open files and meet only in the block file, much as two
 * processes would. Events from outside, such as a cut file, a flipped byte or a folder with the
 * wrong mode, are made with direct system calls behind the store's back, and the next read or
 * write must report or repair them. The name mapping comes first, and the last test holds the
 * in-memory fake to the same results and error texts.
 */
#include "platform/shared_state.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/support/log_capture.h"
#include "platform/ipc_test_support.h"
#include "platform/kernel_names.h"
#include "platform/shared_state_codec.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_shared_state.h"
#include "tests/support/tempdir.h"

namespace vellomar::platform {
namespace {

using ipc_test::exists;
using ipc_test::runtimeEnv;

// The name holds a single backslash, and the part up to it does not appear in the file name, as
// the first test shows.
constexpr const char* kRequest = "Local\\Vellomar.Panel.Request";

// Changes the file through its own descriptor and leaves the sequence as it was, so a reader sees
// a finished write with wrong bytes. A failed ASSERT here returns from this helper only; the
// calling test goes on.
void flipByte(const std::string& path, off_t offset) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::uint8_t b = 0;
  ASSERT_EQ(::pread(fd, &b, 1, offset), 1);
  b ^= 0x01;
  ASSERT_EQ(::pwrite(fd, &b, 1, offset), 1);
  ::close(fd);
}

TEST(IpcKernelNames, NamesMapToFilesOfTheRuntimeFolder) {
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  EXPECT_EQ(*kernelObjectPath(env, kRequest, kBlockSuffix), tmp.path() + "/vellomar/Vellomar.Panel.Request.block");
  EXPECT_EQ(*kernelObjectPath(env, "Local\\Vellomar.Shell.Singleton", kLockSuffix),
            tmp.path() + "/vellomar/Vellomar.Shell.Singleton.lock");
  EXPECT_EQ(*kernelObjectPath(env, "Vellomar.Settings.Activate", kSocketSuffix),
            tmp.path() + "/vellomar/Vellomar.Settings.Activate.sock");
  // No store is used in this test, so the folder found here was made by kernelObjectPath itself,
  // open to its owner only.
  struct stat st{};
  ASSERT_EQ(::stat((tmp.path() + "/vellomar").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(IpcKernelNames, BadNamesFailWithInvalidArgumentBeforeTouchingTheFolder) {
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  // The explicit length of 16 keeps the zero byte and the X after it; without it the string would
  // end at the zero byte and be a valid name. The other names have an empty stem, a parent folder
  // or a path separator in them.
  const std::string names[] = {std::string("Local\\Vellomar\0X", 16), "Local\\", "Local\\..", "Local\\a/b",
                               "Local\\a\\b", "", "../x"};
  for (const std::string& name : names) {
    SCOPED_TRACE(base::quote(name));
    auto path = kernelObjectPath(env, name, kBlockSuffix);
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error().text(), "invalid argument");
    EXPECT_TRUE(path.error().hasErrno(EINVAL));
    SharedStateStore store(env);
    // The store passes a name error on without its usual "CreateFileMappingW failed" or
    // "OpenFileMappingW failed" in front, unlike the runtime folder errors tested further down.
    EXPECT_EQ(store.WriteSharedState(name, "x").error().text(), "invalid argument");
    EXPECT_EQ(store.ReadSharedState(name).error().text(), "invalid argument");
  }
  // Checked after all the names, so neither the path lookup nor a read or write with a bad name
  // may have created the folder.
  EXPECT_FALSE(exists(tmp.path() + "/vellomar"));
}

TEST(IpcSharedStateStore, BlockFileIsPrivateFullSizeAndSharedBetweenStores) {
  testing_support::TempDir tmp;
  SharedStateStore writer(runtimeEnv(tmp.path()));
  SharedStateStore reader(runtimeEnv(tmp.path()));
  ASSERT_TRUE(writer.WriteSharedState(kRequest, R"({"action":"show"})").ok());
  const std::string file = tmp.path() + "/vellomar/Vellomar.Panel.Request.block";
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, static_cast<off_t>(kSharedStateBlockSize));

  // The reader opens the file by itself, so this payload can have reached it only through the
  // file.
  EXPECT_EQ(*reader.ReadSharedState(kRequest), R"({"action":"show"})");
  // Both views stay mapped: later writes are seen without reopening.
  ASSERT_TRUE(writer.WriteSharedState(kRequest, "{}").ok());
  EXPECT_EQ(*reader.ReadSharedState(kRequest), "{}");
  // Names are exact: another case is another block.
  EXPECT_FALSE(reader.ReadSharedState("Local\\vellomar.panel.request").ok());
}

TEST(IpcSharedStateStore, MissingBlockFailsUntilAWriterCreatesIt) {
  testing_support::TempDir tmp;
  SharedStateStore reader(runtimeEnv(tmp.path()));
  auto missing = reader.ReadSharedState(kRequest);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "OpenFileMappingW failed: no such file or directory");
  EXPECT_TRUE(missing.error().hasErrno(ENOENT));
  // A file created by a read would turn "no such file" into a block that looks unfinished to other
  // readers.
  EXPECT_FALSE(exists(tmp.path() + "/vellomar/Vellomar.Panel.Request.block")) << "a read never creates";

  SharedStateStore writer(runtimeEnv(tmp.path()));
  ASSERT_TRUE(writer.WriteSharedState(kRequest, "later").ok());
  // The failure was not remembered.
  EXPECT_EQ(*reader.ReadSharedState(kRequest), "later");
}

TEST(IpcSharedStateStore, ShortBlockFileIsNeverMappedByAReader) {
  // Another process between its open and its ftruncate: mapping the file
  // now would fault (SIGBUS) on the first read past its end.
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  const std::string file = *kernelObjectPath(env, kRequest, kBlockSuffix);
  // Leaves an empty file where the block belongs, the state between creating a block and giving it
  // its size. The folder already exists, because kernelObjectPath made it on the line before.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  SharedStateStore store(env);
  auto r = store.ReadSharedState(kRequest);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "OpenFileMappingW failed: incomplete block file (0 bytes)");
  // A write must accept the short file it finds and bring it to full size, not only create missing
  // ones.
  ASSERT_TRUE(store.WriteSharedState(kRequest, "sized").ok());
  EXPECT_EQ(*store.ReadSharedState(kRequest), "sized");
}

TEST(IpcSharedStateStore, BlockFileCutShortWhileOpenFailsReadsAndIsReservedAgainByAWrite) {
  // With a mapping, touching a page past the new end raised SIGBUS.
  testing_support::TempDir tmp;
  SharedStateStore writer(runtimeEnv(tmp.path()));
  SharedStateStore reader(runtimeEnv(tmp.path()));
  ASSERT_TRUE(writer.WriteSharedState(kRequest, "before").ok());
  ASSERT_EQ(*reader.ReadSharedState(kRequest), "before");
  const std::string file = tmp.path() + "/vellomar/Vellomar.Panel.Request.block";
  // The sizes leave nothing, a header with a little payload, and a block one byte short. In the
  // last case the short payload is still whole, yet the read must refuse any file below 65,536
  // bytes.
  for (off_t size : {off_t{0}, off_t{100}, static_cast<off_t>(kSharedStateBlockSize - 1)}) {
    SCOPED_TRACE(size);
    // Both stores still have the file open from the calls above, so this also shows that the size
    // is not taken from the time of opening.
    ASSERT_EQ(::truncate(file.c_str(), size), 0);
    auto cut = reader.ReadSharedState(kRequest);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().text(),
              "OpenFileMappingW failed: incomplete block file (" + base::formatInt(size) + " bytes)");
    ASSERT_TRUE(writer.WriteSharedState(kRequest, "after").ok());
    EXPECT_EQ(*reader.ReadSharedState(kRequest), "after");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kSharedStateBlockSize));
    // st_blocks counts units of 512 bytes, so a full block needs at least 128. A file that was
    // merely extended would have the right st_size but holes instead of disk space, and a later
    // write could then find the disk full.
    EXPECT_GE(st.st_blocks * 512, static_cast<blkcnt_t>(kSharedStateBlockSize)) << "the block is reserved on disk";
  }
}

// Writes one block with the process's files limited to 1 KiB, so that the
// block cannot be reserved; the write's error on standard error.
VELLOMAR_CHILD_ROLE(write_block_without_room, args) {
  // Going over the file size limit raises SIGXFSZ, which ends the process by default; with the
  // signal ignored the system call fails instead, and the store can return an error.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit small{1024, 1024};
  // The limit holds for the whole process and the hard limit is lowered too, so this runs in a
  // child and the test process keeps its own limits. The exit codes tell the failures apart: 2 for
  // no limit set, 3 for a write that succeeded.
  if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
  SharedStateStore store(runtimeEnv(args.at(0)));
  base::Status st = store.WriteSharedState(kRequest, "x");
  if (st.ok()) return 3;
  std::fprintf(stderr, "%s\n", st.error().text().c_str());
  return 0;
}

// A block that cannot be reserved leaves no empty file for the readers,
// and a later write creates it in full.
TEST(IpcSharedStateStore, ABlockThatCannotBeReservedLeavesNoFile) {
  testing_support::TempDir tmp;
  SharedStateStore store(runtimeEnv(tmp.path()));
  ASSERT_FALSE(store.ReadSharedState(kRequest).ok());  // makes the runtime folder
  testing_support::Child child = testing_support::spawnSelf("write_block_without_room", {tmp.path()});
  ASSERT_EQ(child.wait(), 0);
  const std::string file = tmp.path() + "/vellomar/Vellomar.Panel.Request.block";
  EXPECT_FALSE(exists(file));
  // An empty file left behind would give "incomplete block file (0 bytes)" here instead.
  EXPECT_EQ(store.ReadSharedState(kRequest).error().text(), "OpenFileMappingW failed: no such file or directory");
  ASSERT_TRUE(store.WriteSharedState(kRequest, "later").ok());
  EXPECT_EQ(*store.ReadSharedState(kRequest), "later");
}

TEST(IpcSharedStateStore, ErrorsOfTheBlockReachTheCaller) {
  testing_support::TempDir tmp;
  SharedStateStore store(runtimeEnv(tmp.path()));
  const std::string file = tmp.path() + "/vellomar/Vellomar.Panel.Request.block";
  // The size is checked before the file is created, so the first write to a name can fail without
  // leaving a block.
  EXPECT_EQ(store.WriteSharedState(kRequest, std::string(kSharedStateMaxPayload + 1, 'x')).error().text(),
            "shared state payload too large: 65505 > 65504");
  EXPECT_FALSE(exists(file)) << "an oversized write touches nothing";

  ASSERT_TRUE(store.WriteSharedState(kRequest, R"({"x":1})").ok());
  // Offset 34 is the third payload byte, the x of the JSON text, so the header stays intact and
  // the checksum is what fails.
  flipByte(file, kSharedStateHeaderSize + 2);
  EXPECT_EQ(store.ReadSharedState(kRequest).error().text(), "shared state checksum mismatch");
  // A new store opens the file for itself, which shows that the error comes from the bytes in the
  // file and not from something the first store kept.
  SharedStateStore fresh(runtimeEnv(tmp.path()));
  EXPECT_EQ(fresh.ReadSharedState(kRequest).error().text(), "shared state checksum mismatch");
}

// The blocks report to their callers and log nothing themselves: failing
// and working again leave no line in the log.
TEST(IpcSharedStateStore, FailuresAreReturnedNotLogged) {
  testing_support::TempDir tmp;
  // Set up before the store, so that lines logged while it is built would be caught too.
  testing_support::LogCapture log;
  SharedStateStore store(runtimeEnv(tmp.path()));
  const std::string file = tmp.path() + "/vellomar/Vellomar.Panel.Request.block";
  ASSERT_TRUE(store.WriteSharedState(kRequest, R"({"x":1})").ok());
  flipByte(file, kSharedStateHeaderSize + 2);
  EXPECT_FALSE(store.ReadSharedState(kRequest).ok());
  // A write lays out the payload and its checksum anew, so it repairs the damaged block without
  // any other step.
  ASSERT_TRUE(store.WriteSharedState(kRequest, R"({"x":2})").ok());
  EXPECT_TRUE(store.ReadSharedState(kRequest).ok());
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

TEST(IpcSharedStateStore, RuntimeFolderFailuresAreWrapped) {
  testing_support::TempDir tmp;
  // Made before the store first needs it, with access for group and others, so the store meets an
  // existing folder that it must refuse.
  ASSERT_EQ(::mkdir((tmp.path() + "/vellomar").c_str(), 0755), 0);  // not private
  SharedStateStore store(runtimeEnv(tmp.path()));
  const std::string expected = "runtime folder " + tmp.path() + "/vellomar is not a private folder of this user";
  // The cause is the same for both calls; only the text in front tells whether a write or a read
  // met it.
  EXPECT_EQ(store.WriteSharedState(kRequest, "x").error().text(), "CreateFileMappingW failed: " + expected);
  EXPECT_EQ(store.ReadSharedState(kRequest).error().text(), "OpenFileMappingW failed: " + expected);
}

TEST(IpcSharedStateStore, OneLockSerialisesEveryStoreOfTheProcess) {
  // Two stores map the same file twice. Without one lock for the whole
  // process a read could overlap a write and report it in progress.
  testing_support::TempDir tmp;
  SharedStateStore a(runtimeEnv(tmp.path()));
  SharedStateStore b(runtimeEnv(tmp.path()));
  ASSERT_TRUE(a.WriteSharedState(kRequest, "0").ok());
  std::atomic<bool> done{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Writer 0 stores runs of "a" through one store and writer 1 runs of "b" through the
        // other. The length grows from 1 to 2000 bytes, so neighbouring writes differ in size as
        // well as in content.
        ASSERT_TRUE((t == 0 ? a : b).WriteSharedState(kRequest, std::string(1 + i % 5000, 'a' + t)).ok());
      }
    });
  }
  int reads = 0;
  // At least one read, even when the writers end before the reader runs.
  std::thread reader([&] {
    do {
      // Alternates between the stores, so that each one's reads compete with writes made through
      // the same store and through the other.
      auto r = (reads % 2 == 0 ? b : a).ReadSharedState(kRequest);
      ASSERT_TRUE(r.ok()) << r.error().text();
      ASSERT_FALSE(r->empty());
      // Every payload repeats one character, so a second character in the copy would mean that two
      // writes were mixed.
      ASSERT_EQ(r->find_first_not_of((*r)[0]), std::string::npos);
      ++reads;
    } while (!done.load());
  });
  for (auto& w : writers) w.join();
  // Set only after both writers have ended, and before the join below, which would otherwise wait
  // for ever on the reader's loop.
  done = true;
  reader.join();
  EXPECT_GT(reads, 0);
}

TEST(IpcFakeSharedState, BehavesAsTheRealBlocks) {
  testing_support::FakeSharedStateBlocks fake;
  EXPECT_EQ(fake.ReadSharedState(kRequest).error().text(), "OpenFileMappingW failed: no such file or directory");
  ASSERT_TRUE(fake.WriteSharedState(kRequest, R"({"a":1})").ok());
  EXPECT_EQ(*fake.ReadSharedState(kRequest), R"({"a":1})");
  EXPECT_EQ(fake.WriteSharedState(kRequest, std::string(65505, 'x')).error().text(),
            "shared state payload too large: 65505 > 65504");
  fake.corruptPayload(kRequest);
  EXPECT_EQ(fake.ReadSharedState(kRequest).error().text(), "shared state checksum mismatch");
  // An odd sequence is noticed before the payload is looked at, so this error replaces the
  // checksum error although the payload is still corrupt.
  fake.tamper(kRequest, kSharedStateSequenceOffset, 9);
  EXPECT_EQ(fake.ReadSharedState(kRequest).error().text(), "shared state write in progress");
  fake.failWrites(kRequest, base::Error("disk full"));
  EXPECT_EQ(fake.WriteSharedState(kRequest, "x").error().text(), "disk full");
  fake.clearFailures();
  ASSERT_TRUE(fake.WriteSharedState(kRequest, "y").ok());
  EXPECT_EQ(fake.peek(kRequest), "y");
  // Counts attempts, not successes: the oversized write and the one made to fail are included. The
  // four reads likewise include the one of the missing block, while peek adds none.
  EXPECT_EQ(fake.writeCount(kRequest), 4);
  EXPECT_EQ(fake.readCount(kRequest), 4);
}

}  // namespace
}  // namespace vellomar::platform
