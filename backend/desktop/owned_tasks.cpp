#include "desktop/owned_tasks.h"

namespace vellomar::desktop {

namespace {

// The entry whose body runs on this thread, if any.
thread_local const void* currentEntry = nullptr;

}  // namespace

bool OwnedTasks::start(std::function<void(base::StopSignal&)> body) {
  std::list<Entry> finished;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return false;
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), tasks_, it);
      it = next;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back(Entry{done, base::Task([body = std::move(body), done](base::StopSignal& stop) {
                             currentEntry = done.get();
                             body(stop);
                             done->store(true);
                           })});
  }
  // Joining the finished ones outside the lock; each has returned already.
  for (Entry& entry : finished) entry.task.stop();
  return true;
}

void OwnedTasks::stopAll() {
  std::list<Entry> tasks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    tasks.swap(tasks_);
  }
  for (auto it = tasks.begin(); it != tasks.end();) {
    auto next = std::next(it);
    if (it->done.get() == currentEntry) {
      // Reached from one of our own tasks: end it by its signal and keep it
      // alive (its body still runs); the destructor joins it later.
      if (base::StopSignal* signal = it->task.signal()) signal->close();
      std::lock_guard<std::mutex> lock(mu_);
      tasks_.splice(tasks_.end(), tasks, it);
    } else {
      it->task.stop();
    }
    it = next;
  }
}

}  // namespace vellomar::desktop
