/*
 * Runs bodies on background tasks kept in one mutex-guarded list; a shared flag set when a body
 * returns lets spawn drop finished entries and size skip them.
 */
#include "app/app_tasks.h"

namespace vellomar {

bool AppTasks::spawn(std::function<void(base::StopSignal&)> body) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopped_) return false;
  // Finished tasks are reaped here so a long run does not collect threads.
  tasks_.remove_if([](Entry& e) { return e.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  base::Task task([body = std::move(body), done](base::StopSignal& stop) {
    body(stop);
    done->store(true);
  });
  tasks_.push_back(Entry{done, std::move(task)});
  return true;
}

void AppTasks::stopAll() {
  std::list<Entry> tasks;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    // The joins below run without mu_, so a stopping body that calls spawn is refused instead of
    // deadlocking.
    tasks.swap(tasks_);
  }
  // Closing every signal before the first join lets the tasks wind down together.
  for (Entry& e : tasks) {
    if (e.task.signal() != nullptr) e.task.signal()->close();
  }
  for (Entry& e : tasks) e.task.stop();
}

std::size_t AppTasks::size() {
  std::lock_guard<std::mutex> lock(mu_);
  std::size_t running = 0;
  for (Entry& e : tasks_) running += e.done->load() ? 0 : 1;
  return running;
}

}  // namespace vellomar
