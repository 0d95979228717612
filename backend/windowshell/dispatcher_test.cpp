/*
 * Exercises the hand-over of work to the GLib main thread, with the test thread playing the main
 * loop by iterating the default context itself. The first test checks thread and order while the
 * loop turns: post queues, invoke waits for its callable to run. The second checks the end of
 * life: beginShutdown releases a blocked invoke with false, posts are still taken until drainNow
 * runs them, and after close both are refused.
 */
#include "windowshell/dispatcher.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace vellomar::windowshell {
namespace {

// Runs the main context on the calling thread until `done` holds.
template <typename Pred>
void iterateUntil(Pred done) {
  // Each pass is non-blocking, so the predicate and the clock are looked at again even when no
  // event is pending.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < limit) g_main_context_iteration(nullptr, FALSE);
}

TEST(MainDispatcher, InvokeRunsOnTheMainThreadAndPostsKeepTheirOrder) {
  MainDispatcher d;
  d.open(nullptr);
  const auto mainId = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<bool> workerDone{false};
  std::thread::id ranOn;

  // Posted from the main thread: queued, never run inline.
  ASSERT_TRUE(d.post([&] { order.push_back(1); }));
  EXPECT_TRUE(order.empty());
  bool inlineRan = false;
  ASSERT_TRUE(d.invoke([&] { inlineRan = true; }));
  EXPECT_TRUE(inlineRan);  // invoke on the main thread runs at once

  std::thread worker([&] {
    d.post([&] { order.push_back(2); });
    EXPECT_TRUE(d.invoke([&] {
      ranOn = std::this_thread::get_id();
      order.push_back(3);
    }));
    d.post([&] { order.push_back(4); });
    workerDone = true;
  });
  // The worker's invoke returns only if this thread iterates, so join has to come after. The flag
  // alone is not enough: it can be set before the last post has run.
  iterateUntil([&] { return workerDone.load() && order.size() == 4; });
  worker.join();
  EXPECT_EQ(ranOn, mainId);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  d.close();
}

TEST(MainDispatcher, AfterTheLoopWaitersAreRefusedAndPostsDrained) {
  MainDispatcher d;
  d.open(nullptr);
  std::promise<bool> waiting;
  std::atomic<bool> queued{false};
  std::thread blocked([&] {
    queued = true;
    waiting.set_value(d.invoke([] {}));  // nobody iterates: waits
  });
  while (!queued) std::this_thread::yield();
  // The flag is set just before invoke is entered; the pause gives the worker time to be really
  // waiting when shutdown begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  bool posted = false;
  d.post([&] { posted = true; });

  d.beginShutdown();
  auto result = waiting.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_FALSE(result.get());
  blocked.join();

  std::thread late([&] { EXPECT_FALSE(d.invoke([] { ADD_FAILURE() << "ran after the loop"; })); });
  late.join();
  bool postedLate = false;
  EXPECT_TRUE(d.post([&] { postedLate = true; }));
  d.drainNow();
  EXPECT_TRUE(posted);
  EXPECT_TRUE(postedLate);

  d.close();
  EXPECT_FALSE(d.post([] {}));
  EXPECT_FALSE(d.invoke([] {}));
}

}  // namespace
}  // namespace vellomar::windowshell
