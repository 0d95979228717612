// The service with the real inotify watcher and the real clock, over
// temporary folders.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "desktop/inotify_watcher.h"
#include "desktop/test_rig.h"

namespace vellomar::desktop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::listsPath;
using testing::makeDir;
using testing::Published;
using testing::ServiceRig;

// The first call creates the file, and later calls grow it by one byte, so one helper produces
// both creation and modification events.
void append(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
}

// The count includes the descriptor that opendir itself holds. It is there on each call, so it
// cancels out when two counts are compared.
int openDescriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (const auto* e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(d);
  return n;
}

// A started service over real folders, first scanned before Start so that
// every publication counted comes from the watcher.
struct RealRig {
  ServiceRig rig;
  Published published;
  // Declared last so that it is destroyed first: the service uses the rig's clock setup and calls
  // back into published, and both must still exist while it shuts down.
  std::unique_ptr<Service> service;

  // customNames: custom folders made under the temporary folder.
  explicit RealRig(const std::vector<std::string>& customNames = {}) {
    rig.realWatcher = true;
    // The public desktop and the Start menu folder are left missing on purpose of the setup: the
    // service has to start with just these two and the custom folders.
    makeDir(rig.folders.userDesktop);
    makeDir(rig.folders.taskbarPinned);
    std::vector<std::string> custom;
    for (const std::string& name : customNames) {
      custom.push_back(rig.tmp.path() + "/" + name);
      makeDir(custom.back());
    }
    service = rig.make();
    EXPECT_TRUE(service->SetCustomRoots(custom).ok());
    // Scans the folders as they stand, so Start has no earlier change to report and the first
    // publication a test counts stems from its own write.
    EXPECT_TRUE(service->RefreshNow().ok());
    const SnapshotResult r = service->Start(published.callback());
    EXPECT_TRUE(r.ok()) << (r.error ? r.error->text() : "");
  }
};

TEST(InotifyWatch, CreatedFileAppears) {
  RealRig r;
  const std::string file = r.rig.folders.userDesktop + "/new report.docx";
  append(file);
  ASSERT_TRUE(r.published.waitForCount(1));
  EXPECT_TRUE(listsPath(r.published.last(), file));
  EXPECT_TRUE(r.published.last().Watching);
}

TEST(InotifyWatch, FiftyQuickWritesGiveOneRescanAfterTheQuietTime) {
  RealRig r;
  const std::string file = r.rig.folders.userDesktop + "/busy.txt";
  const auto firstWrite = Clock::now();
  // Taken after each append returns, so the value left after the loop marks the end of the burst,
  // from which the quiet time is measured.
  Clock::time_point lastWrite;
  for (int i = 0; i < 50; ++i) {
    append(file);
    lastWrite = Clock::now();
    std::this_thread::sleep_for(2ms);
  }
  if (lastWrite - firstWrite > 800ms) {
    // The burst itself outlasted the 1 s bound's reach on this busy machine.
    GTEST_SKIP() << "the 50 writes took " << (lastWrite - firstWrite) / 1ms << " ms";
  }
  ASSERT_TRUE(r.published.waitForCount(1));
  std::this_thread::sleep_for(600ms);  // room for a second rescan that must not come
  const auto times = r.published.times();
  // Fifty writes must collapse into one publication. The 600 ms pause above is over three times
  // the 180 ms quiet time, so a second rescan would have shown up by now.
  ASSERT_EQ(times.size(), 1u);
  EXPECT_GE(times[0] - lastWrite, 180ms);
  // The upper limit is loose, as a loaded machine may run the rescan late.
  EXPECT_LT(times[0] - lastWrite, 1500ms);
}

TEST(InotifyWatch, FileWrittenWithoutPauseStillRefreshesEverySecond) {
  RealRig r;
  const std::string file = r.rig.folders.userDesktop + "/log.txt";
  const auto start = Clock::now();
  // Writes come about 50 ms apart, well under the 180 ms quiet time, so each one restarts that
  // wait. Three seconds leave room for two refreshes even if each takes nearly the allowed 1500
  // ms.
  while (Clock::now() - start < 3s) {
    append(file);
    std::this_thread::sleep_for(50ms);
  }
  const auto times = r.published.times();
  // Without the upper bound the 180 ms quiet time never comes: no rescan.
  ASSERT_GE(times.size(), 2u);
  EXPECT_LT(times[0] - start, 1500ms);
  EXPECT_LT(times[1] - times[0], 1500ms);
}

TEST(InotifyWatch, ChangeInThePinnedFolderForcesAPinnedRefresh) {
  RealRig r;
  append(r.rig.folders.taskbarPinned + "/Editor.lnk");
  // The fake counts requests in a plain atomic with nothing to wait on, hence the polling.
  // FakePinned lists no items for the folder, so the test checks the request and the publication,
  // not the shortcut itself.
  EXPECT_TRUE(testing::eventually([&] { return r.rig.pinned->forcedRefreshes.load() >= 1; }));
  EXPECT_TRUE(r.published.waitForCount(1));
}

TEST(InotifyWatch, RemovedCustomFolderIsNoLongerWatched) {
  RealRig r({"Keep", "Drop"});
  const std::string keep = r.rig.tmp.path() + "/Keep";
  const std::string drop = r.rig.tmp.path() + "/Drop";
  // Proves that the folder is watched before its removal; otherwise the silence checked later
  // would mean nothing.
  append(drop + "/before.txt");
  ASSERT_TRUE(r.published.waitForCount(1));

  const SnapshotResult changed = r.service->SetCustomRoots({keep});
  ASSERT_TRUE(changed.ok());
  // The baseline is read after SetCustomRoots returns, so a publication caused by the change of
  // roots is not mistaken for one caused by the writes below.
  const std::size_t afterChange = r.published.count();
  append(drop + "/after.txt");
  append(drop + "/after2.txt");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(r.published.count(), afterChange);

  // A write in the kept folder shows that the watcher still runs. The rescan it triggers must also
  // leave out after.txt, which exists on disk but lies outside the remaining roots.
  append(keep + "/still.txt");
  ASSERT_TRUE(r.published.waitForCount(afterChange + 1));
  EXPECT_TRUE(listsPath(r.published.last(), keep + "/still.txt"));
  EXPECT_FALSE(listsPath(r.published.last(), drop + "/after.txt"));
}

// Drives the watcher directly, without a service. inotify returns the same watch descriptor for
// two paths to one folder, so removing one path must not end the watch the other still needs.
TEST(InotifyWatch, TwoRootsOnOneFolderShareItsWatch) {
  testing_support::TempDir tmp;
  const std::string real = tmp.path() + "/Real";
  const std::string alias = tmp.path() + "/Alias";
  makeDir(real);
  ASSERT_EQ(::symlink(real.c_str(), alias.c_str()), 0);
  auto created = InotifyWatcher::create(base::systemClock());
  ASSERT_TRUE(created.ok());
  FolderWatcher& watcher = **created;
  ASSERT_TRUE(watcher.add(real).ok());
  ASSERT_TRUE(watcher.add(alias).ok());
  watcher.remove(alias);  // the real folder still needs the watch
  append(real + "/a.txt");
  // The write came before this wait, but the kernel queues inotify events, so nothing is lost. The
  // deadline keeps a broken watch from hanging the test.
  const WatchBatch batch = watcher.wait(Clock::now() + 2s);
  ASSERT_FALSE(batch.paths.empty());
  EXPECT_EQ(batch.paths[0], real + "/a.txt");
  EXPECT_FALSE(watcher.add(real + "/a.txt").ok());  // a file is no folder
  EXPECT_TRUE(watcher.close().ok());
}

TEST(InotifyWatch, StopClosesEveryDescriptorPromptly) {
  const int before = openDescriptors();
  {
    RealRig r;
    EXPECT_GT(openDescriptors(), before);
    const auto start = Clock::now();
    EXPECT_TRUE(r.service->Stop().ok());
    EXPECT_LT(Clock::now() - start, 1s);
    // Checked while the rig is still alive, so the descriptors must be released by Stop itself and
    // not by a destructor.
    EXPECT_EQ(openDescriptors(), before);
  }
  // Destroying the stopped service must leave the count as it was.
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace vellomar::desktop
