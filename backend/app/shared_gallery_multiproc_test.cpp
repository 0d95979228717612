// The shell's gallery record read by another process through the real
// shared-state blocks of one runtime folder: a writer process stands in for
// the shell, this one for the panel.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "app/shared_gallery.h"
#include "platform/ipc_test_support.h"
#include "tests/support/tempdir.h"

namespace vellomar {
namespace {

std::int64_t wallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Writes the record of the theme, stamped `ageMillis` ago, from a child
// process; whether it wrote.
bool writeFromAnotherProcess(const std::string& runtime, const std::string& themeID, std::int64_t ageMillis) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    platform::SharedStateStore blocks(platform::ipc_test::runtimeEnv(runtime));
    gallery::Snapshot s;
    s.ThemeID = themeID;
    s.Title = "Dunes";
    s.Mode = "time";
    s.Slot = "dusk";
    ::_exit(writeSharedGallerySnapshot(blocks, s, wallMillis() - ageMillis).ok() ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SharedGalleryMultiproc, APanelProcessReadsTheShellsRecordWhileItIsFresh) {
  testing_support::TempDir tmp;
  platform::SharedStateStore panel(platform::ipc_test::runtimeEnv(tmp.path()));
  // No shell yet: nothing to accept.
  EXPECT_FALSE(readSharedGallerySnapshot(panel, "vellomar.theme.dunes", wallMillis()));

  ASSERT_TRUE(writeFromAnotherProcess(tmp.path(), "vellomar.theme.dunes", 0));
  auto record = readSharedGallerySnapshot(panel, "  vellomar.theme.dunes ", wallMillis());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->snapshot.Slot, "dusk");
  EXPECT_EQ(record->snapshot.Title, "Dunes");
  // The panel shows another theme: the shell's record is not its own.
  EXPECT_FALSE(readSharedGallerySnapshot(panel, "vellomar.theme.forest", wallMillis()));

  // A shell that stopped rewriting 16 s ago has left a stale record.
  ASSERT_TRUE(writeFromAnotherProcess(tmp.path(), "vellomar.theme.dunes", 16000));
  EXPECT_FALSE(readSharedGallerySnapshot(panel, "vellomar.theme.dunes", wallMillis()));
}

}  // namespace
}  // namespace vellomar
