// Runs calls on the main thread, where every GTK and WebKit call must
// happen.
//
// invoke() runs a call there and waits for it; on the main thread itself it
// runs the call inline. post() queues a call and returns at once, also on
// the main thread, so posted calls run strictly in the order of posting and
// never overtake one another. Both share one FIFO.
//
// Life cycle: closed → open (the main loop runs) → shutting down (the main
// loop has ended: invoke() from other threads is refused at once, so a task
// that the shutdown joins cannot wait for a loop that no longer runs; posted
// calls still queue and run when the main thread drains them) → closed.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace vellomar::windowshell {

class MainDispatcher {
 public:
  MainDispatcher() = default;
  MainDispatcher(const MainDispatcher&) = delete;
  MainDispatcher& operator=(const MainDispatcher&) = delete;
  ~MainDispatcher();

  // Makes the calling thread the main thread; calls run from `context`
  // (nullptr: the default main context).
  void open(GMainContext* context);
  // The main loop has ended: refuses invoke() from other threads and fails
  // the ones that wait; posts are kept for drainNow().
  void beginShutdown();
  // Runs every queued call (main thread only).
  void drainNow();
  // Refuses every call and drops what is still queued.
  void close();

  // Runs fn on the main thread and waits. False when refused (fn not run).
  bool invoke(std::function<void()> fn);
  // Queues fn for the main thread. False when refused (fn not run).
  bool post(std::function<void()> fn);

  bool onMainThread() const;
  bool isOpen() const;

 private:
  enum class State { Closed, Open, ShuttingDown };
  struct Item {
    std::function<void()> fn;
    bool waited = false;
    bool finished = false;
    bool ran = false;
  };
  static int drainCallback(void* self);
  void scheduleLocked();
  void runItem(const std::shared_ptr<Item>& item);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Item>> queue_;
  State state_ = State::Closed;
  std::thread::id mainThread_;
  GMainContext* context_ = nullptr;
  GSource* pending_ = nullptr;
};

}  // namespace vellomar::windowshell
