/*
 * Hands calls to the main thread through one queue guarded by mu_. invoke and post add an item and
 * have a GLib source attached; the main loop then runs drainCallback, which empties the queue item
 * by item. An invoke from another thread sleeps on cv_ until its item is finished, either because
 * it ran or because the shutdown dropped it.
 */
#include "windowshell/dispatcher.h"

#include <glib.h>

#include <exception>

#include "base/log.h"

namespace vellomar::windowshell {

MainDispatcher::~MainDispatcher() { close(); }

void MainDispatcher::open(GMainContext* context) {
  std::lock_guard<std::mutex> lock(mu_);
  context_ = context != nullptr ? context : g_main_context_default();
  mainThread_ = std::this_thread::get_id();
  state_ = State::Open;
  if (!queue_.empty()) scheduleLocked();
}

bool MainDispatcher::onMainThread() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_ != State::Closed && std::this_thread::get_id() == mainThread_;
}

bool MainDispatcher::isOpen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_ == State::Open;
}

void MainDispatcher::scheduleLocked() {
  // One drain empties the whole queue, so one pending source is enough. The caller must hold mu_.
  if (pending_ != nullptr || context_ == nullptr) return;
  pending_ = g_idle_source_new();
  // Idle sources start at a lower priority, where a busy main loop could hold the calls back.
  g_source_set_priority(pending_, G_PRIORITY_DEFAULT);
  g_source_set_callback(pending_, reinterpret_cast<GSourceFunc>(&MainDispatcher::drainCallback), this, nullptr);
  g_source_attach(pending_, context_);
}

int MainDispatcher::drainCallback(void* self) {
  auto* d = static_cast<MainDispatcher*>(self);
  {
    std::lock_guard<std::mutex> lock(d->mu_);
    // Cleared before the drain, so that a call queued from now on gets a new source. This unref
    // gives up only the creator's reference; G_SOURCE_REMOVE makes the context drop its own.
    if (d->pending_ != nullptr) {
      g_source_unref(d->pending_);
      d->pending_ = nullptr;
    }
  }
  d->drainNow();
  return G_SOURCE_REMOVE;
}

void MainDispatcher::runItem(const std::shared_ptr<Item>& item) {
  try {
    item->fn();
  } catch (const std::exception& e) {
    base::log::error(std::string("main-thread call failed: ") + e.what());
  } catch (...) {
    base::log::error("main-thread call failed");
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set even when the call threw, so a waiting invoke() wakes up and returns true.
    item->finished = true;
    item->ran = true;
    item->fn = nullptr;
  }
  if (item->waited) cv_.notify_all();
}

void MainDispatcher::drainNow() {
  for (;;) {
    std::shared_ptr<Item> item;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The state is checked before each item, so a call that closes the dispatcher also ends the
      // drain.
      if (queue_.empty() || state_ == State::Closed) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, because the call may itself use post() or invoke().
    runItem(item);
  }
}

bool MainDispatcher::invoke(std::function<void()> fn) {
  std::unique_lock<std::mutex> lock(mu_);
  if (state_ != State::Closed && std::this_thread::get_id() == mainThread_) {
    // Queueing here would make the main thread wait for itself.
    lock.unlock();
    fn();
    return true;
  }
  if (state_ != State::Open) return false;
  auto item = std::make_shared<Item>();
  item->fn = std::move(fn);
  item->waited = true;
  queue_.push_back(item);
  scheduleLocked();
  cv_.wait(lock, [&] { return item->finished; });
  // False when beginShutdown() or close() finished the item without running it.
  return item->ran;
}

bool MainDispatcher::post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mu_);
  if (state_ == State::Closed) return false;
  auto item = std::make_shared<Item>();
  item->fn = std::move(fn);
  queue_.push_back(std::move(item));
  if (state_ == State::Open) scheduleLocked();
  return true;
}

void MainDispatcher::beginShutdown() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (state_ != State::Open) return;
    state_ = State::ShuttingDown;
    for (auto it = queue_.begin(); it != queue_.end();) {
      if ((*it)->waited) {
        (*it)->finished = true;
        (*it)->fn = nullptr;
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
  }
  cv_.notify_all();
}

void MainDispatcher::close() {
  std::deque<std::shared_ptr<Item>> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    state_ = State::Closed;
    dropped.swap(queue_);
    for (auto& item : dropped) item->finished = true;
    if (pending_ != nullptr) {
      // The source holds a plain pointer to this object, and the destructor closes too, so it must
      // not fire afterwards.
      g_source_destroy(pending_);
      g_source_unref(pending_);
      pending_ = nullptr;
    }
    context_ = nullptr;
  }
  cv_.notify_all();
  // The dropped calls are destroyed here, outside the lock.
}

}  // namespace vellomar::windowshell
