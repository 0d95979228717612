// The transition flag and number of the window's shape changes.
//
// A show takes the flag by compare-and-swap and is dropped when another
// change holds it. A hide always runs: it raises the transition number and
// takes the flag only when it is free, so it never gives back a flag that a
// running show still holds. A show makes its final window show through
// showIfCurrent, which skips it when a newer change raised the number in the
// meantime, so a show that finishes after a newer hide leaves the window
// hidden. The check and the window call are made under one lock that the
// hide's window call also takes, so they cannot interleave.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace vellomar {

class PresentationTransitions {
 public:
  // Held while a change runs; gives the flag back when destroyed, but only
  // when it took it.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&&) = delete;
    Ticket(const Ticket&) = delete;
    ~Ticket();
    // The change's transition number (handed to the page's prepare hook).
    std::uint64_t id() const { return id_; }
    bool holdsFlag() const { return holdsFlag_; }

   private:
    friend class PresentationTransitions;
    Ticket(PresentationTransitions* owner, std::uint64_t id, bool holdsFlag)
        : owner_(owner), id_(id), holdsFlag_(holdsFlag) {}
    PresentationTransitions* owner_;
    std::uint64_t id_;
    bool holdsFlag_;
  };

  // Steps 2 and 4 of a show: nullopt (drop the change, no window call) when
  // the flag is taken; otherwise the flag is held and the number raised.
  std::optional<Ticket> beginShow();
  // Raises the number; takes the flag only when it is free.
  Ticket beginHide();
  // Raises the number without touching the flag (changes that do not take
  // it, such as the orb's hide for a full-screen window).
  std::uint64_t raise();

  // Runs show() unless a newer change raised the number since the ticket
  // was issued; true when it ran.
  bool showIfCurrent(const Ticket& ticket, const std::function<void()>& show);
  // The hide's window call, ordered against showIfCurrent.
  void hideWindow(const std::function<void()>& hide);

  // animationInProgress, for the paths that only wait for it.
  bool busy() const { return flag_.load(); }
  std::uint64_t transitionID() const { return id_.load(); }

 private:
  void release(const Ticket& t);

  std::atomic<bool> flag_{false};
  std::atomic<std::uint64_t> id_{0};
  std::mutex windowMu_;  // leaf lock: the final show against a hide
};

}  // namespace vellomar
