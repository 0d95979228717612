/*
 * Runs each task on its own thread and keeps an entry for it until that thread is joined. A task
 * marks its entry done as its last step; the next spawn unlinks such entries and joins them, and
 * closeAndJoin takes what is left. One mutex guards the list, the done flags and the closed flag.
 */
#include "windowshell/task_group.h"

#include <exception>

#include "base/log.h"

namespace vellomar::windowshell {

TaskGroup::~TaskGroup() { closeAndJoin(); }

void TaskGroup::reapLocked(std::list<std::shared_ptr<Entry>>& finished) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if ((*it)->done) {
      finished.push_back(*it);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TaskGroup::spawn(std::function<void()> fn) {
  std::list<std::shared_ptr<Entry>> finished;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return false;
    reapLocked(finished);
    auto entry = std::make_shared<Entry>();
    entries_.push_back(entry);
    // The thread is started under the lock so that closeAndJoin sees it.
    entry->thread = std::thread([this, entry, fn = std::move(fn)] {
      try {
        fn();
      } catch (const std::exception& e) {
        base::log::error(std::string("window shell task failed: ") + e.what());
      } catch (...) {
        base::log::error("window shell task failed");
      }
      std::lock_guard<std::mutex> done(mu_);
      entry->done = true;
    });
  }
  // Only done entries are joined here, so the wait is short and a task that spawns another never
  // joins itself.
  for (auto& e : finished) e->thread.join();
  return true;
}

void TaskGroup::closeAndJoin() {
  std::list<std::shared_ptr<Entry>> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    all.swap(entries_);
  }
  // Joined without the lock: an unfinished task still needs it to set done, so holding it here
  // would deadlock.
  for (auto& e : all) {
    if (e->thread.joinable()) e->thread.join();
  }
}

void TaskGroup::reopen() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = false;
}

std::size_t TaskGroup::running() {
  std::lock_guard<std::mutex> lock(mu_);
  std::size_t n = 0;
  for (const auto& e : entries_) n += e->done ? 0 : 1;
  return n;
}

}  // namespace vellomar::windowshell
