/*
 * Checks the descendant walk, the stat parser and the folding of trim outcomes. Most walk tests
 * build a small process folder with writeStat and pass its path, which fixes the family tree
 * exactly. The live test reads the real /proc instead: a spawned child forks once more and hands
 * the grandchild's id back through a file.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "platform/process_memory.h"
#include "platform/file_actions_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"

namespace vellomar::platform {
namespace {

using testing_support::TempDir;

// Writes the one file the walk reads per process. Only the name in parentheses and the parent id
// after the state letter matter here; the numbers behind them are filler.
void writeStat(const std::string& proc, int pid, const std::string& comm, int parent) {
  ASSERT_TRUE(base::mkdirAll(proc + "/" + std::to_string(pid)).ok());
  ASSERT_TRUE(base::writeFileAtomic(proc + "/" + std::to_string(pid) + "/stat",
                                    std::to_string(pid) + " (" + comm + ") S " + std::to_string(parent) +
                                        " 1 1 0 -1 4194560 100 0 0 0\n",
                                    0644)
                  .ok());
}

TEST(MemoryTrim, DescendantsComeBreadthFirstFromTheProcessTable) {
  TempDir dir;
  const std::string proc = dir.path() + "/proc";
  writeStat(proc, 1, "init", 0);
  writeStat(proc, 100, "vellomar", 1);
  writeStat(proc, 200, "vellomar panel", 100);
  writeStat(proc, 300, "a) (b", 200);   // a name that fools a first-")" parse
  writeStat(proc, 150, "helper", 100);
  writeStat(proc, 400, "other", 1);
  ASSERT_TRUE(base::mkdirAll(proc + "/500").ok());  // ended: no stat
  // A name that is not a number must be passed over, like the real folder's "self".
  ASSERT_TRUE(base::writeFileAtomic(proc + "/self", "", 0644).ok());

  auto kids = findDescendantProcesses(100, proc);
  ASSERT_TRUE(kids.ok()) << kids.error().text();
  // The order of 150 and 200 follows the folder listing, which is not fixed, so the ids are
  // compared sorted.
  std::vector<int> sorted = *kids;
  ASSERT_EQ(kids->size(), 3u);
  EXPECT_EQ(kids->back(), 300);  // the grandchild after both children
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{150, 200, 300}));
  EXPECT_TRUE(findDescendantProcesses(300, proc)->empty());

  EXPECT_EQ(parentFromStat("300 (a) (b) S 200 1"), 200);
  EXPECT_EQ(parentFromStat("garbage"), std::nullopt);

  auto missing = findDescendantProcesses(100, dir.path() + "/none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "CreateToolhelp32Snapshot failed: no such file or directory");
}

// Each process names the other as its parent. From 10 the walk lists 20, whose child 10 is already
// seen, and the queue runs empty.
TEST(MemoryTrim, AReusedIdDoesNotLoop) {
  TempDir dir;
  const std::string proc = dir.path() + "/proc";
  writeStat(proc, 10, "a", 20);
  writeStat(proc, 20, "b", 10);
  auto kids = findDescendantProcesses(10, proc);
  ASSERT_TRUE(kids.ok());
  EXPECT_EQ(*kids, std::vector<int>{20});
}

VELLOMAR_CHILD_ROLE(memory_parent, args) {
  // Both processes pause after the fork, so they stay in /proc until a signal ends them.
  const pid_t grandchild = ::fork();
  if (grandchild == 0) {
    ::pause();
    ::_exit(0);
  }
  (void)base::writeFileAtomic(args.at(0), std::to_string(grandchild), 0644);
  ::pause();
  return 0;
}

TEST(MemoryTrim, LiveChildAndGrandchildAreFound) {
  TempDir dir;
  testing_support::Child child = testing_support::spawnSelf("memory_parent", {dir.path() + "/grandchild"});
  // Once the file is there the fork has happened, so the walk cannot run too early.
  auto grandchild = testing::waitForFile(dir.path() + "/grandchild");
  ASSERT_TRUE(grandchild.has_value());
  auto kids = findDescendantProcesses(static_cast<int>(::getpid()));
  ASSERT_TRUE(kids.ok());
  // Membership is checked, not the whole list, because the test process may have other
  // descendants.
  EXPECT_NE(std::find(kids->begin(), kids->end(), child.pid()), kids->end());
  EXPECT_NE(std::find(kids->begin(), kids->end(), std::stoi(*grandchild)), kids->end());
  // The child and grandchild are out of reach, which is no error, and the own process counts as
  // trimmed.
  EXPECT_TRUE(OptimizeProcessMemory().ok());
  ::kill(std::stoi(*grandchild), SIGKILL);
}

TEST(MemoryTrim, TheResultFailsOnlyWhenNothingWasTrimmed) {
  const base::Error a("EmptyWorkingSet(1) failed: boom");
  const base::Error b("OpenProcess(2) failed: bang");
  struct Row {
    std::vector<TrimOutcome> outcomes;
    std::string want;  // "" for success
  };
  // An outcome with neither a trim nor an error is a process out of reach: alone it gives success,
  // and among failures it adds no line.
  const std::vector<Row> rows = {
      {{}, ""},
      {{{false, std::nullopt}, {false, std::nullopt}}, ""},
      {{{false, a}, {true, std::nullopt}}, ""},
      {{{false, a}}, "EmptyWorkingSet(1) failed: boom"},
      {{{false, a}, {false, std::nullopt}, {false, b}}, "EmptyWorkingSet(1) failed: boom\nOpenProcess(2) failed: bang"},
  };
  for (const Row& r : rows) {
    base::Status st = trimResult(r.outcomes);
    EXPECT_EQ(st.ok() ? "" : st.error().text(), r.want);
  }
  // Each fallback is the opposite of the expected value, so an error result would fail the check
  // too.
  EXPECT_TRUE(emptyProcessWorkingSet(static_cast<int>(::getpid())).valueOr(false));
  EXPECT_FALSE(emptyProcessWorkingSet(1).valueOr(true));
}

}  // namespace
}  // namespace vellomar::platform
