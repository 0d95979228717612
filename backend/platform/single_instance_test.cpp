/*
 * Checks the lock against real files, each test in a temporary folder of its own that runtimeEnv
 * turns into the runtime folder. Contention is made within one process, where each acquisition
 * opens the file anew and so competes like another process would. The failure cases put a bad name
 * or a directory in the way.
 */
#include "platform/single_instance.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/ipc_test_support.h"
#include "tests/support/tempdir.h"

namespace vellomar::platform {
namespace {

using ipc_test::exists;
using ipc_test::runtimeEnv;

constexpr const char* kShell = "Local\\Vellomar.Shell.Singleton";

TEST(IpcSingleInstance, SecondHolderIsRefusedUntilRelease) {
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  auto first = AcquireSingleInstance(env, kShell);
  ASSERT_TRUE(first.ok()) << first.error().text();
  ASSERT_TRUE(first->acquired);
  ASSERT_NE(first->guard, nullptr);

  // Refused within the same process too, as a second create of a held mutex is.
  auto second = AcquireSingleInstance(env, kShell);
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_FALSE(second->acquired);
  EXPECT_EQ(second->guard, nullptr);
  // Another mode's mutex is independent.
  auto other = AcquireSingleInstance(env, "Local\\Vellomar.Panel.Singleton");
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(other->acquired);

  ASSERT_TRUE(first->guard->Release().ok());
  EXPECT_FALSE(first->guard->held());
  EXPECT_TRUE(first->guard->Release().ok()) << "a second release does nothing";
  EXPECT_TRUE(exists(tmp.path() + "/vellomar/Vellomar.Shell.Singleton.lock")) << "the lock file stays";

  // Reuses the file left behind: without a lock on it, a leftover file blocks nobody.
  auto third = AcquireSingleInstance(env, kShell);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third->acquired);
}

TEST(IpcSingleInstance, DroppedGuardFreesTheName) {
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  { auto held = AcquireSingleInstance(env, kShell); ASSERT_TRUE(held->acquired); }
  // The inner scope has destroyed the guard without a Release, so it is the destructor that freed
  // the lock.
  EXPECT_TRUE(AcquireSingleInstance(env, kShell)->acquired);
}

TEST(IpcSingleInstance, FailuresAreReported) {
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  // The explicit length of 9 keeps the NUL and the B, which a plain C string would lose.
  auto nul = AcquireSingleInstance(env, std::string_view("Local\\A\0B", 9));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().text(), "invalid argument");

  ASSERT_EQ(::mkdir((tmp.path() + "/vellomar").c_str(), 0700), 0);
  // Opening a directory for writing fails with EISDIR, before any lock is tried.
  ASSERT_EQ(::mkdir((tmp.path() + "/vellomar/Vellomar.Shell.Singleton.lock").c_str(), 0700), 0);
  auto dir = AcquireSingleInstance(env, kShell);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().text(), "CreateMutexW failed: is a directory");
  EXPECT_TRUE(dir.error().hasErrno(EISDIR));
}

}  // namespace
}  // namespace vellomar::platform
