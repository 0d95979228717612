// The App's logged view of the shared-state blocks: one warning when a
// block starts failing, none per repeat, a note when it works again.
#include "app/logged_shared_state.h"

#include <gtest/gtest.h>

#include "tests/support/fake_shared_state.h"
#include "tests/support/log_capture.h"

namespace vellomar {
namespace {

TEST(AppLoggedSharedState, WarnsOnceWhenABlockStartsFailingAndNotesWhenItWorksAgain) {
  testing_support::FakeSharedStateBlocks blocks;
  LoggedSharedStateBlocks logged(blocks);
  testing_support::LogCapture log;
  const base::log::Level before = base::log::level();
  base::log::setLevel(base::log::Level::Info);
  // A block no process has written yet is no fault.
  EXPECT_FALSE(logged.ReadSharedState("Local\\Vellomar.Panel.Ready").ok());
  blocks.failWrites("Local\\Vellomar.Panel.Alive", base::Error("CreateFileMappingW failed: no space left on device"));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(logged.WriteSharedState("Local\\Vellomar.Panel.Alive", "{}").ok());
  blocks.clearFailures();
  EXPECT_TRUE(logged.WriteSharedState("Local\\Vellomar.Panel.Alive", "{}").ok());
  EXPECT_TRUE(logged.ReadSharedState("Local\\Vellomar.Panel.Alive").ok());
  base::log::setLevel(before);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "failed to write shared state Local\\Vellomar.Panel.Alive: CreateFileMappingW failed: no "
                             "space left on device",
                             "write shared state Local\\Vellomar.Panel.Alive works again",
                         }));
}

}  // namespace
}  // namespace vellomar
