// The application object's own background tasks: each is started through
// the set and stopped and joined by stopAll(), after which the set starts
// nothing more.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <list>
#include <mutex>

#include "base/task.h"

namespace vellomar {

class AppTasks {
 public:
  AppTasks() = default;
  ~AppTasks() { stopAll(); }
  AppTasks(const AppTasks&) = delete;
  AppTasks& operator=(const AppTasks&) = delete;

  // False when the set was stopped already (the body does not run).
  bool spawn(std::function<void(base::StopSignal&)> body);
  // Closes every task's stop signal, then joins them all. Tasks spawned by
  // a stopping task are refused.
  void stopAll();
  // Tasks started and not yet joined.
  std::size_t size();

 private:
  std::mutex mu_;
  bool stopped_ = false;
  struct Entry {
    std::shared_ptr<std::atomic<bool>> done;
    base::Task task;
  };
  std::list<Entry> tasks_;
};

}  // namespace vellomar
