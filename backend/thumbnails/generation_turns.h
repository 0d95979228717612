// One thumbnail generation at a time, and the order in which the waiting
// ones get their turn: the newest batch first. The page asks last for the
// thumbnails of what it shows now; what it asked for before (a list since
// covered by the search, the results of a query since typed further) waits
// behind them. A batch is the run of requests each of which came no more
// than the gap after the one before, back from the newest one and no
// further back than the span; its requests go in the order they came, so a
// grid fills from its first row.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "base/clock.h"

namespace vellomar::thumbnails {

class GenerationTurns {
 public:
  static constexpr base::Duration kBatchGap = std::chrono::milliseconds(150);
  static constexpr base::Duration kBatchSpan = std::chrono::seconds(1);

  explicit GenerationTurns(base::Clock& clock, base::Duration batchGap = kBatchGap,
                           base::Duration batchSpan = kBatchSpan);

  // Held while one generation runs; the next waiting one goes in when it ends.
  class Turn {
   public:
    explicit Turn(GenerationTurns* owner) : owner_(owner) {}
    Turn(Turn&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (owner_ != nullptr) owner_->release();
    }

   private:
    GenerationTurns* owner_;
  };

  // Waits for the caller's turn.
  Turn take();
  // How many wait for a turn now.
  std::size_t waiting();

 private:
  void release();
  std::uint64_t nextLocked() const;

  base::Clock& clock_;
  base::Duration batchGap_;
  base::Duration batchSpan_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool busy_ = false;
  std::uint64_t lastTicket_ = 0;
  std::map<std::uint64_t, base::TimePoint> waiting_;  // ticket (in the order they came) -> when it came
};

}  // namespace vellomar::thumbnails
