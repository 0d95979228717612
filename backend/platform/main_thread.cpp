#include "platform/main_thread.h"

#include <atomic>

#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vellomar::platform {
namespace {

// One call's hand-over between the caller and the main loop.
struct Call {
  enum class Stage { Waiting, Running, Done, Withdrawn };
  std::mutex mu;
  std::condition_variable cv;
  Stage stage = Stage::Waiting;
  const std::function<void()>* fn = nullptr;  // valid while the caller waits
};

gboolean runCall(gpointer data) {
  auto* holder = static_cast<std::shared_ptr<Call>*>(data);
  const std::shared_ptr<Call> call = *holder;
  {
    std::lock_guard<std::mutex> lock(call->mu);
    if (call->stage != Call::Stage::Waiting) return G_SOURCE_REMOVE;
    call->stage = Call::Stage::Running;
  }
  (*call->fn)();
  {
    std::lock_guard<std::mutex> lock(call->mu);
    call->stage = Call::Stage::Done;
  }
  call->cv.notify_all();
  return G_SOURCE_REMOVE;
}

void dropCall(gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); }

// Set once the window shell's loop has ended: no call waits for it any more.
std::atomic<bool> invokersClosed{false};

}  // namespace

void closeContextInvokers() { invokersClosed.store(true); }

MainThreadInvoker inlineInvoker() {
  return [](const std::function<void()>& fn) {
    fn();
    return true;
  };
}

MainThreadInvoker defaultContextInvoker(std::chrono::milliseconds patience) {
  const std::thread::id mainThread = std::this_thread::get_id();
  return [patience, mainThread](const std::function<void()>& fn) {
    GMainContext* context = g_main_context_default();
    if (std::this_thread::get_id() == mainThread || g_main_context_is_owner(context)) {
      fn();
      return true;
    }
    if (invokersClosed.load()) return false;
    auto call = std::make_shared<Call>();
    call->fn = &fn;
    // Always a source of the loop (g_main_context_invoke could run fn on
    // this thread when the loop is not running).
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &runCall, new std::shared_ptr<Call>(call), &dropCall);
    g_source_attach(source, context);
    g_source_unref(source);
    std::unique_lock<std::mutex> lock(call->mu);
    // In slices, so that a call waiting when the loop ends gives up then.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (call->stage == Call::Stage::Waiting && !invokersClosed.load() &&
           std::chrono::steady_clock::now() < deadline) {
      call->cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return call->stage != Call::Stage::Waiting; });
    }
    if (call->stage == Call::Stage::Waiting) {
      call->stage = Call::Stage::Withdrawn;
      return false;
    }
    call->cv.wait(lock, [&] { return call->stage == Call::Stage::Done; });
    return true;
  };
}

}  // namespace vellomar::platform
