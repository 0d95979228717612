// Activation events of the launch modes ("Local\Vellomar.Shell.Activate"):
// another process sets the event and the owner's watcher reports it.
//
// On this platform the event is a Unix datagram socket "<stem>.sock" in the
// runtime folder, bound by the owner. Setting it sends one datagram; the
// watcher drains every waiting datagram into one notice, which gives the
// coalescing of an auto-reset event. Datagrams from other users are dropped.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "base/env.h"
#include "base/queue.h"
#include "base/result.h"
#include "base/task.h"

namespace vellomar::platform {

// One activation: carries no value.
struct ActivationNotice {};

inline constexpr std::size_t kActivationQueueCapacity = 4;
inline constexpr std::chrono::milliseconds kActivationWaitSlice{250};

// The receiving end of a signal's notices. It ends (pop gives nullopt) once
// the watcher has stopped and the queued notices are taken.
class ActivationNotices {
 public:
  explicit ActivationNotices(std::shared_ptr<base::BoundedQueue<ActivationNotice>> queue) : queue_(std::move(queue)) {}
  std::optional<ActivationNotice> pop() { return queue_->pop(); }
  template <typename Rep, typename Period>
  std::optional<ActivationNotice> popFor(std::chrono::duration<Rep, Period> timeout) {
    return queue_->popFor(timeout);
  }
  std::optional<ActivationNotice> tryPop() { return queue_->tryPop(); }
  // Ends the receiving side early: a waiting pop returns once the queued
  // notices are taken, and later notices are dropped.
  void close() { queue_->close(); }
  bool ended() const { return queue_->ended(); }
  std::size_t pending() const { return queue_->size(); }

 private:
  std::shared_ptr<base::BoundedQueue<ActivationNotice>> queue_;
};

class ActivationSignal {
 public:
  ~ActivationSignal();  // closes the signal when still open
  ActivationSignal(const ActivationSignal&) = delete;
  ActivationSignal& operator=(const ActivationSignal&) = delete;

  // The notices; one per activation, at most 4 waiting (later ones are
  // dropped while 4 wait). Stays valid after Close.
  ActivationNotices Events() const { return ActivationNotices(queue_); }

  // Stops and joins the watcher, then closes the socket.
  // "CloseHandle(event) failed: %w" on failure; a second call does nothing
  // and returns no error.
  base::Status Close();

 private:
  friend base::Result<std::unique_ptr<ActivationSignal>> StartActivationSignal(const base::EnvLookup&,
                                                                               std::string_view);
  ActivationSignal(int socketFd, int stopFd);
  void watch(base::StopSignal& stop);

  int socketFd_ = -1;
  int stopFd_ = -1;  // eventfd that wakes the watcher's poll
  std::shared_ptr<base::BoundedQueue<ActivationNotice>> queue_;
  base::Task watcher_;
};

// Creates the event (replacing a stale socket of that name; callers hold
// the mode's single-instance mutex first) and starts its watcher.
// "CreateEventW failed: %w" on failure; a name with NUL fails with EINVAL.
base::Result<std::unique_ptr<ActivationSignal>> StartActivationSignal(const base::EnvLookup& env,
                                                                      std::string_view name);
base::Result<std::unique_ptr<ActivationSignal>> StartActivationSignal(std::string_view name);

// Sets another process's event. "OpenEventW failed: %w" when no process
// watches that name; "SetEvent failed: %w" when the send fails otherwise. An
// event already set (its queue full) counts as set.
base::Status SignalActivation(const base::EnvLookup& env, std::string_view name);
base::Status SignalActivation(std::string_view name);

}  // namespace vellomar::platform
