/*
 * Exercises Service through ServiceRig, whose fakes replace the folder watcher, the clock, the
 * icon cache and the pinned sources, while the scanned folders are real ones under a temporary
 * path. The recorded prune calls show how many scans succeeded, and Published collects the
 * snapshots given to the callback. Watch tests follow one handshake: note the watcher's wait
 * count, emit a change or move the fake clock, then wait for the count to rise. Stop tests hold a
 * scan inside an icon lookup, so that Stop is sure to meet a running rescan.
 */
#include "desktop/service.h"

#include <unistd.h>

#include <future>
#include <regex>

#include <gtest/gtest.h>

#include "desktop/test_rig.h"

namespace vellomar::desktop {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::kRecycleBin;
using testing::Latch;
using testing::listsPath;
using testing::makeDir;
using testing::Published;
using testing::ServiceRig;
using testing::touch;

// Registry key holding the flags that hide desktop icons; the failed-scan test sets the recycle
// bin's value here to 1 to get an empty desktop.
constexpr const char* kNewStartPanel =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\NewStartPanel";

TEST(Service, SetCustomRootsNormalisesAndRescansOnlyWhenTheListChanges) {
  ServiceRig rig;
  const std::string a = rig.tmp.path() + "/A";
  const std::string b = rig.tmp.path() + "/B";
  makeDir(a);
  makeDir(b);
  touch(a + "/a.txt");
  auto service = rig.make();

  // Blank, "." and the user desktop leave the list empty, as it was: no rescan.
  SnapshotResult r = service->SetCustomRoots({"", ".", rig.folders.userDesktop, rig.folders.userDesktop + "/"});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.snapshot.CustomPaths.empty());
  // A successful scan prunes the icon cache once, so the number of prune calls stands for the
  // number of rescans.
  EXPECT_TRUE(rig.icons->pruneCalls().empty());

  // A changed list before Start: scanned at once, nobody to call back.
  r = service->SetCustomRoots({a, a + "/", "  " + a + "  ", rig.tmp.path() + "//B/."});
  ASSERT_TRUE(r.ok());
  // Four spellings shrink to two folders: blanks around a path are trimmed, "//" and a trailing
  // "/." are folded, and repeats of A are dropped while the order of first appearance stays.
  EXPECT_EQ(r.snapshot.CustomPaths, (std::vector<std::string>{a, b}));
  EXPECT_TRUE(r.snapshot.Ready);
  EXPECT_FALSE(r.snapshot.Watching);
  EXPECT_TRUE(listsPath(r.snapshot, a + "/a.txt"));
  EXPECT_EQ(rig.icons->pruneCalls().size(), 1u);
  // The result handed back is also the stored state, not a separate copy with other content.
  EXPECT_EQ(service->Snapshot(), r.snapshot);

  // The same folders spelled otherwise: no rescan.
  r = service->SetCustomRoots({a + "/", b + "/./"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.snapshot.CustomPaths, (std::vector<std::string>{a, b}));
  EXPECT_EQ(rig.icons->pruneCalls().size(), 1u);

  // The order counts.
  r = service->SetCustomRoots({b, a});
  EXPECT_EQ(r.snapshot.CustomPaths, (std::vector<std::string>{b, a}));
  EXPECT_EQ(rig.icons->pruneCalls().size(), 2u);
}

TEST(Service, StartWatchesTheFoldersThatExistAndPublishesTheFirstScan) {
  ServiceRig rig;
  // A missing public desktop must not make Start fail; it is just absent from the watched set
  // below.
  rig.folders.publicDesktop = rig.tmp.path() + "/no-public";
  makeDir(rig.folders.userDesktop);
  makeDir(rig.folders.taskbarPinned);
  makeDir(rig.folders.startStateDirs[0]);
  const std::string work = rig.tmp.path() + "/Work";
  makeDir(work);
  auto service = rig.make();
  // A folder that does not exist is accepted into the custom list without an error, and is not
  // watched later.
  ASSERT_TRUE(service->SetCustomRoots({work, rig.tmp.path() + "/gone"}).ok());
  Published published;
  const SnapshotResult r = service->Start(published.callback());
  ASSERT_TRUE(r.ok()) << r.error->text();
  EXPECT_TRUE(r.snapshot.Watching);
  // Folders never created stay out: the public desktop and "/gone" here.
  EXPECT_EQ(rig.watchers.last->watched(),
            (std::set<std::string>{rig.folders.userDesktop, rig.folders.taskbarPinned, rig.folders.startStateDirs[0],
                                   work}));
  // The custom list was scanned already, so Start brings no first scan.
  EXPECT_EQ(published.count(), 0u);
  // A second Start is refused with an error and does not replace the running watcher.
  EXPECT_EQ(service->Start(published.callback()).error->text(), "desktop service is already started");
}

TEST(Service, StartFailuresLeaveNoWatcherAndNoTasks) {
  {
    ServiceRig rig;
    makeDir(rig.folders.userDesktop);
    // The watcher itself can be created, but adding the user desktop to it fails.
    rig.watchers.refuse.insert(rig.folders.userDesktop);
    auto service = rig.make();
    Published published;
    const SnapshotResult r = service->Start(published.callback());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->text(), "watch path " + rig.folders.userDesktop + ": no space left on device");
    EXPECT_FALSE(r.snapshot.Watching);
    // The watcher had been created before the refusal, so Start has to close it on its way out.
    EXPECT_EQ(rig.watchers.closes->load(), 1);
    // No sleeper on the fake clock means that no watch or start-up task was left waiting.
    EXPECT_EQ(rig.clock.sleepers(), 0);
  }
  {
    ServiceRig rig;
    touch(rig.tmp.path() + "/file");
    // A path that runs through a plain file gives "not a directory", which Start reports, unlike a
    // folder that is merely missing, which it skips.
    rig.folders.userDesktop = rig.tmp.path() + "/file/Desktop";
    auto service = rig.make();
    const SnapshotResult r = service->Start(nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->text(), "stat watch path " + rig.folders.userDesktop + ": not a directory");
  }
  {
    ServiceRig rig;
    // Here creation itself fails, so the message names the watcher and no path.
    rig.watchers.createError = base::Error("too many open files");
    auto service = rig.make();
    EXPECT_EQ(service->Start(nullptr).error->text(), "create desktop watcher: too many open files");
  }
}

TEST(Service, SetCustomRootsTriesEveryFolderAndStillRescans) {
  ServiceRig rig;
  std::vector<std::string> dirs;
  for (const char* name : {"Old", "A", "Bad1", "B", "Bad2"}) {
    dirs.push_back(rig.tmp.path() + "/" + name);
    makeDir(dirs.back());
    touch(dirs.back() + "/in-" + name + ".txt");
  }
  const std::string old = dirs[0], a = dirs[1], bad1 = dirs[2], b = dirs[3], bad2 = dirs[4];
  // Only the watches on these two are refused; the folders exist and can still be scanned.
  rig.watchers.refuse = {bad1, bad2};
  auto service = rig.make();
  ASSERT_TRUE(service->SetCustomRoots({old}).ok());
  Published published;
  ASSERT_TRUE(service->Start(published.callback()).ok());
  EXPECT_EQ(rig.watchers.last->watched().count(old), 1u);

  // A refused folder stands before a good one on purpose: B ends up watched only if the loop goes
  // on after Bad1.
  const SnapshotResult r = service->SetCustomRoots({a, bad1, b, bad2});
  ASSERT_FALSE(r.ok());
  // Errors are joined by a line break, in the order of the list.
  EXPECT_EQ(r.error->text(), "watch path " + bad1 + ": no space left on device\nwatch path " + bad2 +
                                 ": no space left on device");
  // The new list is taken over whole, even though two of its folders cannot be watched.
  EXPECT_EQ(r.snapshot.CustomPaths, (std::vector<std::string>{a, bad1, b, bad2}));
  // Old has lost its watch, and the user desktop is absent because this rig never made it.
  EXPECT_EQ(rig.watchers.last->watched(), (std::set<std::string>{a, b}));
  // The rescan ran and listed every folder of the new list.
  EXPECT_TRUE(r.snapshot.Ready);
  for (const char* name : {"A", "Bad1", "B", "Bad2"}) {
    EXPECT_TRUE(listsPath(r.snapshot, rig.tmp.path() + "/" + name + "/in-" + name + ".txt")) << name;
  }
  EXPECT_FALSE(listsPath(r.snapshot, old + "/in-Old.txt"));
  // The one publication comes from the rescan in SetCustomRoots; Start found a ready snapshot and
  // sent nothing.
  EXPECT_EQ(published.count(), 1u);
}

// Drives the watch task of a started service through a fake watcher and
// the fake clock.
struct WatchRig {
  ServiceRig rig;
  Published published;
  // Declared after rig and published, so it is destroyed before them: its callback writes into
  // published until the service is gone.
  std::unique_ptr<Service> service;
  // Borrowed from the rig, not owned; set once Start has created the watcher.
  testing::FakeWatcher* watcher = nullptr;

  // With readyFirst a scan runs before Start, so Start publishes nothing and the tests count from
  // 0. Without it the start-up scan is left to the service.
  explicit WatchRig(bool readyFirst = true) {
    makeDir(rig.folders.userDesktop);
    makeDir(rig.folders.taskbarPinned);
    service = rig.make();
    if (readyFirst) {
      EXPECT_TRUE(service->RefreshNow().ok());
    }
    EXPECT_TRUE(service->Start(published.callback()).ok());
    watcher = rig.watchers.last;
    // The watch task must have reached its first wait, or the counts taken by change and advance
    // could mistake that wait for a reaction.
    EXPECT_TRUE(watcher->waitForWaitsAbove(0));
  }
  // Delivers a change and waits until the watch task has taken it.
  void change(const std::string& path) {
    // Read before the emit: the task may take the change and wait again at once, and a count read
    // later would already include that wait.
    const int n = watcher->waits();
    watcher->emit(path);
    ASSERT_TRUE(watcher->waitForWaitsAbove(n));
  }
  // Moves the fake time; with expectWake, waits for the task to act on it.
  void advance(base::Duration d, bool expectWake) {
    // Read before the clock moves, for the same reason as in change.
    const int n = watcher->waits();
    rig.clock.advance(d);
    if (expectWake) {
      ASSERT_TRUE(watcher->waitForWaitsAbove(n));
    }
  }
};

TEST(ServiceWatch, BurstOfChangesGivesOneRescan180msAfterTheLast) {
  WatchRig w;
  const std::string file = w.rig.folders.userDesktop + "/busy.txt";
  for (int i = 0; i < 50; ++i) {
    w.change(file);
    // No step after the last change, so the quiet time below is measured from it. The burst spans
    // 49 x 2 = 98 ms, well under the one-second limit on delays.
    if (i < 49) w.advance(2ms, false);
  }
  w.advance(179ms, false);
  EXPECT_EQ(w.published.count(), 0u);
  // 179 + 1 = 180 ms after the last change, the quiet time is over.
  w.advance(1ms, true);
  EXPECT_EQ(w.published.count(), 1u);
  // Nothing is left pending: one burst is answered once.
  w.advance(5s, false);
  EXPECT_EQ(w.published.count(), 1u);
}

TEST(ServiceWatch, ChangesWithoutPauseStillRescanOncePerSecond) {
  // Changes 50 ms apart never leave 180 ms of quiet, so only the one-second limit can bring a
  // rescan.
  WatchRig w;
  const std::string file = w.rig.folders.userDesktop + "/log.txt";
  w.change(file);
  for (int step = 1; step <= 60; ++step) {
    const bool due = step % 20 == 0;  // every 1,000 ms of 50 ms steps
    w.advance(50ms, due);
    // Integer division gives the expected total: 0 up to step 19, 1 from step 20, 2 from step 40,
    // 3 at step 60.
    EXPECT_EQ(w.published.count(), static_cast<std::size_t>(step / 20)) << "at " << step * 50 << " ms";
    // Sent after the check, so the change that follows a rescan opens the next second: the one at
    // 1,000 ms is answered at 2,000 ms.
    w.change(file);
  }
}

TEST(ServiceWatch, WatcherErrorRescansAtOnceWithItsText) {
  WatchRig w;
  // The clock is not moved in this part, so the rescan cannot come from the quiet time.
  const int n = w.watcher->waits();
  w.watcher->fail("desktop watcher event queue overflowed");
  ASSERT_TRUE(w.watcher->waitForWaitsAbove(n));
  ASSERT_EQ(w.published.count(), 1u);
  EXPECT_EQ(w.published.last().Error, "desktop watcher event queue overflowed");
  EXPECT_TRUE(w.published.last().Ready);  // the scan itself went well
  // An error from the watcher does not end the watching.
  EXPECT_TRUE(w.published.last().Watching);
  // The next plain rescan clears it.
  w.change(w.rig.folders.userDesktop + "/x");
  w.advance(180ms, true);
  ASSERT_EQ(w.published.count(), 2u);
  EXPECT_EQ(w.published.last().Error, "");
}

TEST(ServiceWatch, ChangeInAPinnedFolderForcesAPinnedRefreshAtOnce) {
  WatchRig w;
  w.change(w.rig.folders.taskbarPinned + "/New.lnk");
  // The forced refresh has happened by the time the task waits again, with no time passed.
  EXPECT_EQ(w.rig.pinned->forcedRefreshes.load(), 1);
  EXPECT_EQ(w.published.count(), 0u);  // the rescan itself waits for the quiet time
  // WatchRig never creates this folder, so the event is matched by its path and not by what exists
  // on disk.
  w.change(w.rig.folders.startStateDirs[0] + "/start2.bin");
  EXPECT_EQ(w.rig.pinned->forcedRefreshes.load(), 2);
  // A change on the desktop itself leaves the count of forced refreshes at 2.
  w.change(w.rig.folders.userDesktop + "/note.txt");
  EXPECT_EQ(w.rig.pinned->forcedRefreshes.load(), 2);
  // The three changes share one quiet time and so one rescan.
  w.advance(180ms, true);
  EXPECT_EQ(w.published.count(), 1u);
}

TEST(ServiceWatch, StartupScansWhenNotReadyThenAsksForPinnedRefreshAfter1200ms) {
  WatchRig w(/*readyFirst=*/false);
  ASSERT_TRUE(w.published.waitForCount(1));
  EXPECT_TRUE(w.published.last().Ready);
  // Both sleepers must be registered before the clock moves; a task that went to sleep later would
  // count its 1,200 ms from a later start.
  ASSERT_TRUE(w.rig.clock.waitForSleepers(2));  // the watch task and the start-up task
  w.rig.clock.advance(1199ms);
  EXPECT_EQ(w.rig.pinned->unforcedRefreshes.load(), 0);
  w.rig.clock.advance(1ms);
  // The request is made on the start-up task's thread, so it may come slightly after the clock has
  // moved.
  EXPECT_TRUE(eventually([&] { return w.rig.pinned->unforcedRefreshes.load() == 1; }));
  EXPECT_EQ(w.rig.pinned->forcedRefreshes.load(), 0);
}

TEST(ServiceWatch, LastUpdatedLabelIsLocalWallClockTime) {
  WatchRig w;
  const std::string label = w.service->Snapshot().LastUpdatedLabel;
  EXPECT_TRUE(std::regex_match(label, std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"))) << label;
  // The label follows the local time zone, so its exact value is checked only when TZ is UTC.
  const char* tz = std::getenv("TZ");
  if (tz != nullptr && std::string(tz) == "UTC") {
    // After 19,675 whole days 80,000 s remain, which is 22 h, 13 min and 20 s.
    EXPECT_EQ(label, "22:13:20");  // 1,700,000,000 s
  }
}

TEST(ServiceStop, NeverStartedStillSavesTheIconCache) {
  ServiceRig rig;
  auto service = rig.make();
  EXPECT_TRUE(service->Stop().ok());
  EXPECT_EQ(rig.icons->flushes.load(), 1);
  // A second Stop also succeeds, but must not save the cache again.
  EXPECT_TRUE(service->Stop().ok());
  EXPECT_EQ(rig.icons->flushes.load(), 1);
}

// A rescan blocked inside its scan (in the icon lookup) while Stop runs.
struct BlockedRescan {
  WatchRig w;
  // Opened by the scan once it is inside the icon lookup; release then lets that lookup return.
  Latch entered;
  Latch release;
  // Makes the block a single one: exchange lets the first lookup after arming through to the
  // latches, and later lookups pass freely.
  std::atomic<bool> armed{false};

  BlockedRescan() {
    // The scan needs a file on the desktop, otherwise it may ask for no icon and never reach the
    // hook.
    touch(w.rig.folders.userDesktop + "/a.txt");
    w.rig.icons->onIconFor = [this](const std::string&) {
      if (armed.exchange(false)) {
        entered.open();
        release.wait();
      }
    };
    // Armed last, after WatchRig has done its own first scan.
    armed = true;
  }

  // Runs Stop while the rescan is blocked and checks that it waits for it
  // and that nothing is published, pruned or written once it returned.
  void stopAndCheck() {
    ASSERT_TRUE(entered.wait());
    // Taken while the rescan is held, so whatever it published or pruned after the Stop would show
    // as a difference.
    const std::size_t published = w.published.count();
    const std::size_t prunes = w.rig.icons->pruneCalls().size();
    std::atomic<bool> stopReturned{false};
    std::thread stopper([&] {
      EXPECT_TRUE(w.service->Stop().ok());
      stopReturned = true;
    });
    // Real time, not the fake clock: it gives a Stop that does not wait the chance to return early
    // and be noticed.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(stopReturned.load());
    release.open();
    stopper.join();
    EXPECT_EQ(w.published.count(), published);
    EXPECT_EQ(w.rig.icons->pruneCalls().size(), prunes);
    EXPECT_EQ(w.rig.icons->flushes.load(), 1);
    EXPECT_EQ(w.watcher->closes(), 1);

    // A later scan would look up a.txt again, so an unchanged request count shows that none ran.
    const std::size_t requests = w.rig.icons->iconRequests().size();
    EXPECT_EQ(w.service->RefreshNow().error->text(), "desktop service is stopped");
    EXPECT_FALSE(w.service->SetCustomRoots({w.rig.tmp.path()}).ok());
    EXPECT_FALSE(w.service->Start(nullptr).ok());
    EXPECT_FALSE(w.service->refreshInBackground());
    w.watcher->emit(w.rig.folders.userDesktop + "/late.txt");
    // Five seconds exceed both the quiet time and the one-second limit, so a surviving watch task
    // would have rescanned for late.txt.
    w.rig.clock.advance(5s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(w.rig.icons->iconRequests().size(), requests);
    EXPECT_EQ(w.published.count(), published);
  }
};

TEST(ServiceStop, WaitsForARescanOnACallersThreadAndThenIsSilent) {
  BlockedRescan b;
  std::optional<SnapshotResult> result;
  std::thread caller([&] { result = b.w.service->RefreshNow(); });
  b.stopAndCheck();
  // The join comes before the read because the other thread writes result.
  caller.join();
  ASSERT_TRUE(result.has_value());
  // The rescan under way ends with the stop error and not with a snapshot that nobody was sent.
  EXPECT_EQ(result->error->text(), "desktop service is stopped");
}

TEST(ServiceStop, JoinsABackgroundRescanAndTheWatchTask) {
  BlockedRescan b;
  ASSERT_TRUE(b.w.service->refreshInBackground());
  b.stopAndCheck();
}

TEST(ServiceStop, JoinsARescanOfTheWatchTask) {
  BlockedRescan b;
  b.w.change(b.w.rig.folders.userDesktop + "/a.txt");
  // Moves the clock directly instead of through advance with expectWake: the watch task is about
  // to block in its scan and will not return to its wait until released.
  b.w.rig.clock.advance(180ms);
  b.stopAndCheck();
}

// A Stop during a scan of a crowded folder ends the scan at the next file,
// not after the whole folder (a huge desktop took minutes).
TEST(ServiceStop, EndsAScanOfAFullFolderAtTheNextFile) {
  ServiceRig rig;
  makeDir(rig.folders.userDesktop);
  for (int i = 0; i < 200; ++i) touch(rig.folders.userDesktop + "/file " + std::to_string(i) + ".txt");
  auto service = rig.make();
  std::thread stopper;
  std::atomic<int> seen{0};
  std::atomic<int> atStop{-1};
  rig.icons->onIconFor = [&](const std::string&) {
    // fetch_add returns the old value, so 4 is the fifth lookup; the others return at once.
    if (seen.fetch_add(1) != 4) return;
    // Stop waits for the running rescan, and this hook runs within it, so Stop needs a thread of
    // its own.
    stopper = std::thread([&] { EXPECT_TRUE(service->Stop().ok()); });
    // The stop has begun once the service refuses new tasks.
    EXPECT_TRUE(eventually([&] { return !service->startOwnedTask([](base::StopSignal&) {}); }));
    atStop = seen.load();
  };
  const SnapshotResult result = service->RefreshNow();
  stopper.join();
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(result.error->text(), "desktop service is stopped");
  EXPECT_EQ(atStop.load(), 5);
  // The count stays at 5: the other 195 files get no icon lookup.
  EXPECT_EQ(seen.load(), 5) << "files scanned after the stop";
}

TEST(Service, CallbackThatRescansGetsAnErrorInsteadOfADeadlock) {
  ServiceRig rig;
  makeDir(rig.folders.userDesktop);
  auto service = rig.make();
  // Makes the snapshot ready before Start, so the first callback belongs to the outer rescan
  // below.
  ASSERT_TRUE(service->RefreshNow().ok());
  std::optional<SnapshotResult> inner;
  std::optional<SnapshotResult> innerRoots;
  std::optional<desktop::Snapshot> innerSnapshot;
  ASSERT_TRUE(service
                  ->Start([&](desktop::Snapshot) {
                    // Only the first callback makes the nested calls.
                    if (inner) return;
                    inner = service->RefreshNow();
                    innerRoots = service->SetCustomRoots({rig.tmp.path()});
                    // Reading the snapshot is allowed inside the callback; only the calls that
                    // would scan are refused.
                    innerSnapshot = service->Snapshot();
                  })
                  .ok());
  // The callback has run by the time this rescan returns, so inner and innerRoots are set once the
  // future is ready.
  auto outer = std::async(std::launch::async, [&] { return service->RefreshNow(); });
  ASSERT_EQ(outer.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(outer.get().ok());
  EXPECT_EQ(inner->error->text(), "desktop rescan cannot run inside the change callback");
  EXPECT_EQ(innerRoots->error->text(), "desktop custom folders cannot change inside the change callback");
  EXPECT_TRUE(innerSnapshot.has_value());
}

TEST(Service, CallbackMayStopTheServiceFromAnyThread) {
  for (const bool fromWatchTask : {false, true}) {
    SCOPED_TRACE(fromWatchTask ? "watch task" : "caller's thread");
    ServiceRig rig;
    makeDir(rig.folders.userDesktop);
    auto service = rig.make();
    ASSERT_TRUE(service->RefreshNow().ok());
    std::promise<base::Status> stopped;
    auto done = stopped.get_future();
    // A promise takes one value and throws on a second, so just the first callback may stop the
    // service.
    std::atomic<bool> once{false};
    ASSERT_TRUE(service
                    ->Start([&](desktop::Snapshot) {
                      if (!once.exchange(true)) stopped.set_value(service->Stop());
                    })
                    .ok());
    testing::FakeWatcher* watcher = rig.watchers.last;
    std::thread caller;
    if (fromWatchTask) {
      ASSERT_TRUE(watcher->waitForWaitsAbove(0));
      // The same handshake as in WatchRig::change: the change must be taken before the clock
      // moves, or the quiet time would start too late.
      const int n = watcher->waits();
      watcher->emit(rig.folders.userDesktop + "/x");
      ASSERT_TRUE(watcher->waitForWaitsAbove(n));
      rig.clock.advance(180ms);
    } else {
      caller = std::thread([&] { (void)service->RefreshNow(); });
    }
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(done.get().ok());
    EXPECT_EQ(watcher->closes(), 1);
    // Joined before the service is destroyed, since that thread may still be inside RefreshNow.
    if (caller.joinable()) caller.join();
    service.reset();  // joins what is left
  }
}

// A first scan that takes a while sends what it has found after a second,
// then after two more (and so on), not ready yet, so that nothing is pruned against a part of the list; a
// rescan leaves the list there is until it ends.
TEST(Service, AFirstScanOfACrowdedDesktopSendsItsItemsAsTheyCome) {
  ServiceRig rig;
  makeDir(rig.folders.userDesktop);
  for (int i = 0; i < 400; ++i) touch(rig.folders.userDesktop + "/file " + std::to_string(i) + ".txt");
  auto service = rig.make();
  rig.icons->onIconFor = [&](const std::string&) { rig.clock.advance(10ms); };  // the folder takes 4 s
  Published published;
  ASSERT_TRUE(service->Start(published.callback()).ok());
  ASSERT_TRUE(eventually([&] { return published.last().Ready; }, 10s));
  const std::vector<Snapshot> first = published.all();
  const std::size_t whole = first.back().Items->size();
  // At least 400, because the list may hold shell items besides the files.
  ASSERT_GE(whole, 400u);
  std::vector<std::size_t> partial;
  for (const Snapshot& s : first) {
    if (!s.Ready) partial.push_back(s.Items->size());
  }
  // At 10 ms a lookup, the parts go out near the 100th and the 300th file.
  ASSERT_EQ(partial.size(), 2u);  // after 1 s and after 3 s
  for (std::size_t i = 0; i < partial.size(); ++i) {
    // Each part must have grown since the one before, and must still be short of the whole.
    EXPECT_GT(partial[i], i == 0 ? 0u : partial[i - 1]) << i;
    EXPECT_LT(partial[i], whole) << i;
  }

  ASSERT_TRUE(service->RefreshNow().ok());
  const std::vector<Snapshot> after = published.all();
  // Starts behind the first scan's snapshots, so only those of the rescan are checked.
  for (std::size_t i = first.size(); i < after.size(); ++i) EXPECT_TRUE(after[i].Ready) << "a rescan sent a part";
  EXPECT_EQ(after.back().Items->size(), whole);
}

TEST(Service, FailedScanKeepsTheCachesAnEmptyScanPrunesThem) {
  ServiceRig rig;
  touch(rig.tmp.path() + "/Desktop");  // a file where the desktop folder should be
  // The first two characters of the constant are skipped to get the value name. With the recycle
  // bin hidden, the desktop really has no items.
  rig.registry->set(kNewStartPanel, kRecycleBin + 2, std::int64_t{1});
  auto service = rig.make();
  SnapshotResult r = service->RefreshNow();
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.snapshot.Ready);
  EXPECT_TRUE(r.snapshot.Items->empty());
  // A failed scan also has an empty list, and pruning against it would drop every cached entry.
  EXPECT_TRUE(rig.icons->pruneCalls().empty());
  EXPECT_EQ(rig.shortcuts->prunes.load(), 0);
  EXPECT_EQ(rig.thumbnails->prunes.load(), 0);

  ASSERT_EQ(::unlink(rig.folders.userDesktop.c_str()), 0);
  makeDir(rig.folders.userDesktop);
  r = service->RefreshNow();
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.snapshot.Items->empty());
  // The vector holds the item count of each prune call: one call, with 0 items.
  EXPECT_EQ(rig.icons->pruneCalls(), (std::vector<std::size_t>{0}));
  EXPECT_EQ(rig.shortcuts->prunes.load(), 1);
  EXPECT_EQ(rig.thumbnails->prunes.load(), 1);
}

}  // namespace
}  // namespace vellomar::desktop
