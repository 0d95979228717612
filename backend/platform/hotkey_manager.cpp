/*
 * Holds one key combination per manager and turns its presses into queued events. Update parses
 * the text, starts a thread that takes the new combination, and waits for its report before
 * swapping it in and letting the old one go. The thread sleeps in poll until the X connection or
 * its stop descriptor has something; destroying a Runtime writes that descriptor and joins.
 * updateMu_ serialises whole Updates and Stops, while mu_ covers only the binding and the runtime
 * pointer. Where the Wayland portal offers shortcuts, its registration function replaces the X11
 * thread.
 */
#include "platform/hotkey_manager.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <thread>

#include "base/log.h"
#include "base/text.h"
#include "platform/hotkey_binding.h"
#include "platform/hotkey_portal.h"
#include "platform/hotkey_x11.h"
#include "platform/x11_connection.h"

namespace vellomar::platform {

using base::Error;

// One registration: its thread, holding the grab on its own connection
// until the stop descriptor is written.
struct GlobalHotkeyManager::Runtime {
  std::string binding;
  int stopFd = -1;
  std::thread thread;

  // Joins before closing: the thread still polls the descriptor, and a closed number could be
  // reused for another file. If the thread has already ended, the write has no reader and the join
  // returns at once.
  ~Runtime() {
    if (thread.joinable()) {
      const std::uint64_t one = 1;
      ssize_t written;
      do {
        // An interrupted write is repeated, since without it the thread would sleep on and the
        // join would never return.
        written = ::write(stopFd, &one, sizeof one);
      } while (written < 0 && errno == EINTR);
      thread.join();
    }
    if (stopFd >= 0) ::close(stopFd);
  }
};

namespace {

using Runtime = GlobalHotkeyManager::Runtime;

constexpr const char* kStoppedText = "global hotkey manager is stopped";

// The thread's loop after a successful grab: each press of the key is one
// event; while it is held the repeated presses are dropped until its release.
void serveGrab(x11::Connection& x, hotkey_x11::KeyGrab& grab, const HotkeySpec& spec, int stopFd,
               base::BoundedQueue<GlobalHotkeyEvent>& events) {
  xcb_connection_t* c = x.raw();
  bool held = false;
  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    // Empties xcb's own queue before sleeping: events already read from the socket no longer make
    // the descriptor readable, so poll would miss them.
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
      // The top bit only marks events sent by another client; masking it leaves the event type.
      const int type = ev->response_type & 0x7F;
      if (type == XCB_KEY_PRESS && reinterpret_cast<xcb_key_press_event_t*>(ev)->detail == grab.keycode) {
        // When the queue is full the press is dropped, so a slow consumer never blocks this
        // thread.
        if (!held) events.tryPush(GlobalHotkeyEvent{kGlobalHotkeyTriggered, spec.display});
        held = true;
      } else if (type == XCB_KEY_RELEASE &&
                 reinterpret_cast<xcb_key_release_event_t*>(ev)->detail == grab.keycode) {
        held = false;
      } else if (type == XCB_MAPPING_NOTIFY) {
        // A new keyboard layout can move the key to another keycode.
        hotkey_x11::ungrabAll(x, grab);
        // Looks the key up afresh, because the old keycode may now belong to another key.
        auto again = hotkey_x11::resolveGrab(x, spec);
        base::Status grabbed = again.ok() ? hotkey_x11::grabAll(x, *again) : base::Status(again.error());
        if (grabbed.ok()) {
          grab = *again;
        } else {
          // The thread runs on without a grab; the next keyboard change tries again.
          grab.variants.clear();
          base::log::warn("failed to grab global hotkey " + base::quote(spec.display) +
                          " again after a keyboard change: " + grabbed.error().text());
        }
      }
      std::free(ev);
    }
    // A broken connection yields no more events but can keep poll returning at once, so the loop
    // must end here.
    if (xcb_connection_has_error(c) != 0) return;
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
  }
}

// Every path sets the promise exactly once, because startRuntime blocks on it. The spec is the
// thread's own copy; the queue belongs to the manager, which joins the thread before its members
// go.
void runHotkeyThread(HotkeySpec spec, int stopFd, std::promise<base::Status> registered,
                     base::BoundedQueue<GlobalHotkeyEvent>& events) {
  auto opened = x11::Connection::open();
  if (!opened.ok()) {
    registered.set_value(Error::wrap("register global hotkey: %w", opened.error()));
    return;
  }
  x11::Connection& x = **opened;
  // Otherwise the server sends a release before each repeated press, which would clear the held
  // flag and report one long press many times.
  hotkey_x11::useDetectableAutoRepeat(x);
  auto grab = hotkey_x11::resolveGrab(x, spec);
  if (!grab.ok()) {
    registered.set_value(grab.error());
    return;
  }
  if (auto grabbed = hotkey_x11::grabAll(x, *grab); !grabbed.ok()) {
    registered.set_value(grabbed.error());
    return;
  }
  // Reported before the loop, which returns only on stop or a lost connection.
  registered.set_value(base::okStatus());
  serveGrab(x, *grab, spec, stopFd, events);
  hotkey_x11::ungrabAll(x, *grab);
}

using RegistrationThread = void (*)(HotkeySpec, int, std::promise<base::Status>, base::BoundedQueue<GlobalHotkeyEvent>&);

// Starts a registration thread and waits for its grab.
base::Result<std::unique_ptr<Runtime>> startRuntime(RegistrationThread body, const HotkeySpec& spec,
                                                    base::BoundedQueue<GlobalHotkeyEvent>& events) {
  auto runtime = std::make_unique<Runtime>();
  runtime->binding = spec.display;
  runtime->stopFd = ::eventfd(0, EFD_CLOEXEC);
  if (runtime->stopFd < 0) return Error::wrap("register global hotkey: %w", Error::fromErrno(errno));
  std::promise<base::Status> registered;
  // Taken before the promise is moved into the thread.
  std::future<base::Status> result = registered.get_future();
  runtime->thread = std::thread(body, spec, runtime->stopFd, std::move(registered), std::ref(events));
  base::Status status = result.get();
  if (!status.ok()) return status.error();  // the thread has ended; the runtime joins it
  return runtime;
}

}  // namespace

// The portal is asked only in a Wayland session, as && stops at the first false.
GlobalHotkeyManager::GlobalHotkeyManager(const base::EnvLookup& env)
    : portal_(hotkey_portal::waylandSession(env) && hotkey_portal::portalOffersShortcuts()) {}

GlobalHotkeyManager::~GlobalHotkeyManager() { (void)Stop(); }

std::string GlobalHotkeyManager::binding() const {
  std::lock_guard<std::mutex> lock(mu_);
  return binding_;
}

// Parses before taking any lock, so a malformed binding fails without waiting for another update.
base::Status GlobalHotkeyManager::Update(std::string_view text) {
  auto spec = parseGlobalHotkeyBinding(text);
  if (!spec.ok()) return spec.error();
  std::lock_guard<std::mutex> serial(updateMu_);
  if (stopped_) return Error(kStoppedText);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Compares display forms, so " alt + CONTROL + k" matches "Ctrl+Alt+K". Grabbing it again
    // would fail against our own running thread.
    if (runtime_ && binding_ == spec->display) return {};
  }
  // Runs without mu_, so binding() still answers during a slow grab.
  auto started = startRuntime(portal_ ? &hotkey_portal::runRegistration : &runHotkeyThread, *spec, events_);
  if (!started.ok()) return started.error();
  std::unique_ptr<Runtime> replaced;
  {
    std::lock_guard<std::mutex> lock(mu_);
    replaced = std::move(runtime_);
    runtime_ = std::move(*started);
    binding_ = spec->display;
  }
  // Joins the old thread outside mu_, so readers do not wait for it.
  replaced.reset();  // the old combination is released after the new one is held
  return {};
}

base::Status GlobalHotkeyManager::Stop() {
  // Waits for an Update under way, so that no grab it makes outlives the stop.
  std::lock_guard<std::mutex> serial(updateMu_);
  stopped_ = true;
  std::unique_ptr<Runtime> running;
  {
    std::lock_guard<std::mutex> lock(mu_);
    running = std::move(runtime_);
    binding_.clear();
  }
  running.reset();
  // Closed after the join, when the thread can no longer push.
  events_.close();
  return {};
}

std::shared_ptr<GlobalHotkeyManager> NewGlobalHotkeyManager(const base::EnvLookup& env) {
  return std::make_shared<GlobalHotkeyManager>(env);
}

bool globalHotkeyReachesSession(const base::EnvLookup& env) {
  if (!hotkey_portal::waylandSession(env)) return true;
  static const bool offered = hotkey_portal::portalOffersShortcuts();
  return offered;
}

// Takes the combination for a moment on a temporary connection and releases it, so the answer
// holds for that moment only and reserves nothing.
base::Status CanRegisterGlobalHotkey(std::string_view binding) {
  auto spec = parseGlobalHotkeyBinding(binding);
  if (!spec.ok()) return spec.error();
  // Through the portal the desktop decides when the binding is made.
  if (hotkey_portal::waylandSession(base::processEnv()) && hotkey_portal::portalOffersShortcuts()) return {};
  auto opened = x11::Connection::open();
  if (!opened.ok()) return Error::wrap("register global hotkey: %w", opened.error());
  auto grab = hotkey_x11::resolveGrab(**opened, *spec);
  if (!grab.ok()) return grab.error();
  if (auto grabbed = hotkey_x11::grabAll(**opened, *grab); !grabbed.ok()) return grabbed;
  hotkey_x11::ungrabAll(**opened, *grab);
  return {};
}

}  // namespace vellomar::platform
