#include "thumbnails/generation_turns.h"

#include <iterator>

namespace vellomar::thumbnails {

GenerationTurns::GenerationTurns(base::Clock& clock, base::Duration batchGap, base::Duration batchSpan)
    : clock_(clock), batchGap_(batchGap), batchSpan_(batchSpan) {}

GenerationTurns::Turn GenerationTurns::take() {
  std::unique_lock<std::mutex> lock(mu_);
  const std::uint64_t ticket = ++lastTicket_;
  waiting_.emplace(ticket, clock_.now());
  cv_.wait(lock, [&] { return !busy_ && nextLocked() == ticket; });
  waiting_.erase(ticket);
  busy_ = true;
  return Turn(this);
}

std::size_t GenerationTurns::waiting() {
  std::lock_guard<std::mutex> lock(mu_);
  return waiting_.size();
}

void GenerationTurns::release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    busy_ = false;
  }
  cv_.notify_all();
}

// The first of the newest batch. Tickets are taken under the lock with the
// time they came, so their order is the order of their times.
std::uint64_t GenerationTurns::nextLocked() const {
  if (waiting_.empty()) return 0;
  auto first = waiting_.rbegin();
  const base::TimePoint newest = first->second;
  for (auto it = std::next(first); it != waiting_.rend(); ++it) {
    if (first->second - it->second > batchGap_ || newest - it->second > batchSpan_) break;
    first = it;
  }
  return first->first;
}

}  // namespace vellomar::thumbnails
