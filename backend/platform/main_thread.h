// Calls on the toolkit's main thread, where every GTK and GDK call must be
// made.
#pragma once

#include <chrono>
#include <functional>

namespace vellomar::platform {

// Runs fn on the main thread and waits for it (inline when called there).
// False when the call was refused and fn did not run. The window shell's
// dispatcher is one (it refuses once its loop has ended).
using MainThreadInvoker = std::function<bool(const std::function<void()>& fn)>;

// Runs fn on the calling thread (tests whose thread is the toolkit's).
MainThreadInvoker inlineInvoker();

// Runs fn from GLib's default main context, which the window shell's loop
// runs; inline on the thread that made the invoker (make it on the main
// thread). fn either runs while the caller waits or not at all: when the
// loop has not taken it within `patience` (the loop has ended, or is
// stuck), the call is withdrawn and the invoker answers false.
MainThreadInvoker defaultContextInvoker(std::chrono::milliseconds patience = std::chrono::milliseconds(2000));
// The loop has ended for good: every invoker answers false at once, and a
// call waiting now gives up within 20 ms (so that a task the shutdown joins
// does not wait out its patience).
void closeContextInvokers();

}  // namespace vellomar::platform
