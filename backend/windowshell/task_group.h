// Short-lived tasks of the window shell (bound calls, page events, requests
// for the program's handler, lifecycle callbacks), one thread each, owned
// and joined: finished threads are joined as new ones start, the rest when
// the group closes.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vellomar::windowshell {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  // Starts fn on a thread of its own; false (fn not run) once closed.
  bool spawn(std::function<void()> fn);
  // Refuses new tasks and joins every task. Must not run on one of them.
  void closeAndJoin();
  // Accepts tasks again after closeAndJoin.
  void reopen();
  std::size_t running();

 private:
  struct Entry {
    std::thread thread;
    bool done = false;
  };
  void reapLocked(std::list<std::shared_ptr<Entry>>& finished);

  std::mutex mu_;
  std::list<std::shared_ptr<Entry>> entries_;
  bool closed_ = false;
};

}  // namespace vellomar::windowshell
