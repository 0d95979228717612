// Calls handed to the thread that runs GLib's default main context.
#include <glib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/main_thread.h"

namespace vellomar::platform {
namespace {

using namespace std::chrono_literals;

TEST(OwnWindowMainThread, CallsFromTasksRunOnTheLoopThread) {
  const MainThreadInvoker invoke = defaultContextInvoker(2000ms);
  const std::thread::id mainThread = std::this_thread::get_id();
  std::thread::id ranOn;
  std::atomic<bool> answered{false};
  bool ran = false;
  std::thread task([&] {
    ran = invoke([&] { ranOn = std::this_thread::get_id(); });
    answered = true;
  });
  while (!answered) g_main_context_iteration(nullptr, FALSE);
  task.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ranOn, mainThread);

  // On the invoker's own thread the call runs at once.
  bool inline_ = false;
  EXPECT_TRUE(invoke([&] { inline_ = true; }));
  EXPECT_TRUE(inline_);
}

TEST(OwnWindowMainThread, ACallTheLoopDoesNotTakeInTimeIsWithdrawn) {
  const MainThreadInvoker invoke = defaultContextInvoker(30ms);
  std::atomic<int> runs{0};
  bool ran = true;
  std::thread task([&] { ran = invoke([&] { ++runs; }); });
  task.join();  // nobody runs the loop meanwhile
  EXPECT_FALSE(ran);
  // The loop comes back later: the withdrawn call does not run.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace vellomar::platform
