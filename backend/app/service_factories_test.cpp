// The running program's service ports: the desktop-items port hands the
// item actions to the real service.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/service_factories.h"
#include "desktop/service.h"
#include "platform/file_actions_fake.h"
#include "shellitems/desktop_ports.h"
#include "tests/support/tempdir.h"

namespace vellomar {
namespace {

using Call = platform::RecordingFileActions::Call;

// Real files in a temporary home meet a recorder for the actions that would leave the process, so
// the test can check both the disk and the list of recorded calls.
TEST(AppServicePorts, DesktopPortForwardsTheItemActions) {
  testing_support::TempDir home;
  const std::string desk = home.path() + "/Desktop";
  std::filesystem::create_directories(desk);
  std::ofstream(desk + "/a.txt") << "a";
  // The XDG folders all point below the temporary home, which keeps the service's settings, data
  // and cache away from the user's own.
  desktop::ServiceOptions options = shellitems::linuxDesktopServiceOptions(base::fixedEnv({
      {"HOME", home.path()},
      {"XDG_DESKTOP_DIR", desk},
      {"XDG_CONFIG_HOME", home.path() + "/config"},
      {"XDG_DATA_HOME", home.path() + "/data"},
      {"XDG_CACHE_HOME", home.path() + "/cache"},
  }));
  auto files = std::make_shared<platform::RecordingFileActions>();
  // The test keeps its own pointer to the recorder, because the options are moved into the service
  // on the next line.
  options.fileActions = files;
  std::shared_ptr<DesktopItemsPort> port = desktopItemsPort(desktop::NewService(std::move(options)));

  ASSERT_TRUE(port->Open(desk + "/a.txt").ok());
  ASSERT_TRUE(port->OpenAsAdmin(desk + "/a.txt").ok());
  ASSERT_TRUE(port->Rename(desk + "/a.txt", "b.txt").ok());
  EXPECT_TRUE(std::filesystem::exists(desk + "/b.txt"));
  auto created = port->Create("folder", "Projects");
  ASSERT_TRUE(created.ok()) << created.error().text();
  EXPECT_TRUE(std::filesystem::is_directory(created->Path));
  ASSERT_TRUE(port->Delete(desk + "/b.txt").ok());
  // Rename and Create leave no entry here: they were checked on the disk above. Delete arrives as
  // "recycle", with the name the file got from the rename.
  EXPECT_EQ(files->calls(), (std::vector<Call>{{"open", desk + "/a.txt"}, {"admin", desk + "/a.txt"},
                                               {"recycle", desk + "/b.txt"}}));
  ASSERT_TRUE(port->Stop().ok());
}

}  // namespace
}  // namespace vellomar
