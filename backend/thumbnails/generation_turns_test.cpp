#include "thumbnails/generation_turns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vellomar::thumbnails {
namespace {

using std::chrono::milliseconds;

// Threads that each wait for a turn, note their name when they get it and end it.
class Askers {
 public:
  explicit Askers(GenerationTurns& turns) : turns_(turns) {}
  ~Askers() {
    for (std::thread& t : threads_) t.join();
  }
  // Starts one and returns once it waits.
  void ask(const std::string& name) {
    const std::size_t before = turns_.waiting();
    threads_.emplace_back([this, name] {
      GenerationTurns::Turn turn = turns_.take();
      std::lock_guard<std::mutex> lock(mu_);
      order_.push_back(name);
    });
    for (int i = 0; i < 5000 && turns_.waiting() == before; ++i) std::this_thread::sleep_for(milliseconds(1));
    ASSERT_EQ(turns_.waiting(), before + 1) << name << " never waited";
  }
  std::vector<std::string> order() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    std::lock_guard<std::mutex> lock(mu_);
    return order_;
  }

 private:
  GenerationTurns& turns_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::vector<std::string> order_;
};

TEST(GenerationTurns, TheNewestBatchGoesFirstInTheOrderItCame) {
  base::FakeClock clock;
  GenerationTurns turns(clock, milliseconds(150), milliseconds(1000));
  std::vector<std::string> order;
  {
    Askers askers(turns);
    std::optional<GenerationTurns::Turn> running(turns.take());  // a generation that runs meanwhile
    // What the list showed when the panel opened...
    askers.ask("list 1");
    clock.advance(milliseconds(10));
    askers.ask("list 2");
    // ...the results of a query since typed further...
    clock.advance(milliseconds(400));
    askers.ask("stale 1");
    askers.ask("stale 2");
    // ...and the results on the screen now, their rows a little apart.
    clock.advance(milliseconds(400));
    askers.ask("result 1");
    clock.advance(milliseconds(60));
    askers.ask("result 2");
    clock.advance(milliseconds(60));
    askers.ask("result 3");
    running.reset();
    order = askers.order();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"result 1", "result 2", "result 3", "stale 1", "stale 2", "list 1",
                                              "list 2"}));
}

TEST(GenerationTurns, ABatchReachesBackNoFurtherThanItsSpan) {
  base::FakeClock clock;
  GenerationTurns turns(clock, milliseconds(150), milliseconds(1000));
  std::vector<std::string> order;
  {
    Askers askers(turns);
    std::optional<GenerationTurns::Turn> running(turns.take());
    // Rows scrolled into view one after another, 100 ms apart, for 1.5 s.
    for (int i = 0; i <= 15; ++i) {
      if (i > 0) clock.advance(milliseconds(100));
      askers.ask("row " + std::to_string(i));
    }
    running.reset();
    order = askers.order();
  }
  std::vector<std::string> expected;
  for (int i = 5; i <= 15; ++i) expected.push_back("row " + std::to_string(i));
  for (int i = 0; i <= 4; ++i) expected.push_back("row " + std::to_string(i));
  EXPECT_EQ(order, expected);
}

TEST(GenerationTurns, OneAtATimeAndNoneLeftWaiting) {
  base::FakeClock clock;
  GenerationTurns turns(clock);
  std::mutex mu;
  int inside = 0;
  int most = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      GenerationTurns::Turn turn = turns.take();
      {
        std::lock_guard<std::mutex> lock(mu);
        most = std::max(most, ++inside);
      }
      std::this_thread::sleep_for(milliseconds(1));
      std::lock_guard<std::mutex> lock(mu);
      --inside;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(most, 1);
  EXPECT_EQ(turns.waiting(), 0u);
  GenerationTurns::Turn again = turns.take();  // free once all have ended
}

}  // namespace
}  // namespace vellomar::thumbnails
