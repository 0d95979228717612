/*
 * Keeps a window's shows and hides in order with one atomic flag, one atomic counter and a mutex
 * around the window calls. The tickets that beginShow and beginHide return carry the number of
 * their change, and destroying a ticket runs release, so a caller must keep it until its change is
 * finished.
 */
#include "panelproc/presentation_transition.h"

namespace vellomar {

PresentationTransitions::Ticket::Ticket(Ticket&& other) noexcept
    : owner_(other.owner_), id_(other.id_), holdsFlag_(other.holdsFlag_) {
  // Emptying the source keeps its destructor from releasing a flag that the new ticket now owns.
  other.owner_ = nullptr;
  other.holdsFlag_ = false;
}

PresentationTransitions::Ticket::~Ticket() {
  if (owner_ != nullptr) owner_->release(*this);
}

std::optional<PresentationTransitions::Ticket> PresentationTransitions::beginShow() {
  bool expected = false;
  if (!flag_.compare_exchange_strong(expected, true)) return std::nullopt;
  return Ticket(this, raise(), true);
}

PresentationTransitions::Ticket PresentationTransitions::beginHide() {
  bool expected = false;
  const bool took = flag_.compare_exchange_strong(expected, true);
  return Ticket(this, raise(), took);
}

std::uint64_t PresentationTransitions::raise() { return id_.fetch_add(1) + 1; }

bool PresentationTransitions::showIfCurrent(const Ticket& ticket, const std::function<void()>& show) {
  std::lock_guard<std::mutex> lock(windowMu_);
  if (id_.load() != ticket.id()) return false;
  show();
  return true;
}

void PresentationTransitions::hideWindow(const std::function<void()>& hide) {
  std::lock_guard<std::mutex> lock(windowMu_);
  hide();
}

void PresentationTransitions::release(const Ticket& t) {
  if (t.holdsFlag_) flag_.store(false);
}

}  // namespace vellomar
