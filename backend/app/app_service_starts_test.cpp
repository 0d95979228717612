// The desktop-items service's lifecycle in the App: started once, tried
// again after a failed start, and one service left running however start-up,
// the desktop panel's switch and the hot-key search interleave.
#include <atomic>
#include <thread>

#include "app/app_test_support.h"

namespace vellomar::app_testing {
namespace {

int startsOf(FakeDesktop& d) {
  std::lock_guard<std::mutex> lock(d.mu);
  return d.starts;
}

TEST(WiringDesktopService, StartsOnceAndTriesAgainAfterAFailedStart) {
  Rig rig("panel");
  rig.withDesktop = true;
  App& app = rig.build();
  ASSERT_TRUE(app.ensureDesktopService({}));

  {
    std::lock_guard<std::mutex> lock(rig.desktop->mu);
    rig.desktop->startError = base::Error("inotify limit reached");
  }
  app.startDesktopService();
  EXPECT_EQ(startsOf(*rig.desktop), 1);
  // The failed start left the once-flag clear: the next call starts it.
  app.startDesktopService();
  EXPECT_EQ(startsOf(*rig.desktop), 2);
  // Started now: further calls do nothing.
  app.startDesktopService();
  app.prepareDesktopSearchService();
  EXPECT_EQ(startsOf(*rig.desktop), 2);

  // A stop drops the service; the next build makes a fresh one, started anew.
  app.stopDesktopService();
  EXPECT_EQ(app.desktopService().get(), nullptr);
  app.prepareDesktopSearchService();
  EXPECT_EQ(startsOf(*rig.desktop), 3);
}

TEST(WiringDesktopService, ThreeThreadsBuildingStoppingAndRebuildingLeaveOneRunningService) {
  struct Counted {
    std::mutex mu;
    std::vector<std::shared_ptr<FakeDesktop>> built;
  } counted;
  Rig rig("panel");
  rig.desktopFactory = [&counted](const std::vector<std::string>&) {
    auto d = std::make_shared<FakeDesktop>();
    std::lock_guard<std::mutex> lock(counted.mu);
    counted.built.push_back(d);
    return std::shared_ptr<DesktopItemsPort>(d);
  };
  App& app = rig.build();

  std::atomic<bool> go{false};
  const auto rounds = [&](const std::function<void()>& body) {
    return std::thread([&go, body] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 200; ++i) body();
    });
  };
  std::thread searcher = rounds([&] { app.prepareDesktopSearchService(); });
  std::thread switcher = rounds([&] {
    app.stopDesktopService();
    if (app.ensureDesktopService({})) app.startDesktopService();
  });
  std::thread starter = rounds([&] {
    if (app.ensureDesktopService({})) app.startDesktopService();
  });
  go = true;
  searcher.join();
  switcher.join();
  starter.join();
  app.prepareDesktopSearchService();

  // Every service but the App's current one was stopped as often as it was
  // started; the current one runs.
  std::shared_ptr<DesktopItemsPort> current = app.desktopService().get();
  ASSERT_NE(current, nullptr);
  std::lock_guard<std::mutex> lock(counted.mu);
  ASSERT_FALSE(counted.built.empty());
  int running = 0;
  for (const auto& d : counted.built) {
    std::lock_guard<std::mutex> dl(d->mu);
    EXPECT_LE(d->starts, 1) << "a service was started twice";
    const bool runs = d->starts > d->stops;
    running += runs ? 1 : 0;
    if (d.get() == current.get()) {
      EXPECT_TRUE(runs) << "the App's service is not running";
    } else {
      EXPECT_EQ(d->stops, 1) << "a dropped service was never stopped";
    }
  }
  EXPECT_EQ(running, 1);
}

}  // namespace
}  // namespace vellomar::app_testing
