// The tasks a service runs, kept in one place so that stopping the service
// stops and joins every one of them.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "base/task.h"

namespace vellomar::desktop {

class OwnedTasks {
 public:
  OwnedTasks() = default;
  OwnedTasks(const OwnedTasks&) = delete;
  OwnedTasks& operator=(const OwnedTasks&) = delete;
  ~OwnedTasks() { stopAll(); }

  // Runs the body on a task of its own; false, with nothing started, once
  // stopAll has begun. Finished tasks are joined and dropped here.
  bool start(std::function<void(base::StopSignal&)> body);
  // Refuses new tasks, then closes each task's stop signal and joins it. A
  // task that reaches this itself is not joined (it cannot join itself).
  void stopAll();

 private:
  struct Entry {
    std::shared_ptr<std::atomic<bool>> done;
    base::Task task;
  };
  std::mutex mu_;
  bool closed_ = false;
  std::list<Entry> tasks_;
};

}  // namespace vellomar::desktop
