// The one system-wide hot key: each registration runs on a thread of its
// own, holds the combination (grabbed on the X server's root window over
// its own connection, or bound through the desktop's shortcuts portal in a
// Wayland session, hotkey_portal.h) and reports every press into a queue of
// 16 events.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/queue.h"
#include "base/result.h"

namespace vellomar::platform {

inline constexpr const char* kGlobalHotkeyTriggered = "triggered";
inline constexpr std::size_t kGlobalHotkeyQueueSize = 16;

struct GlobalHotkeyEvent {
  std::string Type;     // "triggered"
  std::string Binding;  // the display form that was registered
};

class GlobalHotkeyManager {
 public:
  // Chooses the way once: the desktop's shortcuts portal in a Wayland
  // session whose portal offers it (env: XDG_SESSION_TYPE), the X server's
  // key grabs otherwise.
  explicit GlobalHotkeyManager(const base::EnvLookup& env = base::processEnv());
  ~GlobalHotkeyManager();
  GlobalHotkeyManager(const GlobalHotkeyManager&) = delete;
  GlobalHotkeyManager& operator=(const GlobalHotkeyManager&) = delete;

  base::BoundedQueue<GlobalHotkeyEvent>& Events() { return events_; }

  // The same as Update.
  base::Status Start(std::string_view binding) { return Update(binding); }
  // Registers the binding: a parse error, the in-use error or "register
  // global hotkey: %w" leave the registration in force unchanged. The same
  // display form already in force changes nothing. The new combination is
  // grabbed before the old one is released. Calls are serialised, so two
  // updates to one new binding both succeed with one registration. After
  // Stop it fails with "global hotkey manager is stopped" and grabs nothing.
  base::Status Update(std::string_view binding);
  // Waits for an Update under way, releases the registration and closes the
  // event queue, which ends its consumer; the manager grabs nothing again.
  // Always succeeds; with nothing registered it returns at once.
  base::Status Stop();

  // The display form in force; empty when none.
  std::string binding() const;

  struct Runtime;

 private:
  base::BoundedQueue<GlobalHotkeyEvent> events_{kGlobalHotkeyQueueSize};
  std::mutex updateMu_;  // held across a whole Update and Stop, never by the thread
  bool stopped_ = false;  // under updateMu_
  mutable std::mutex mu_;  // guards binding_ and runtime_
  std::string binding_;
  std::unique_ptr<Runtime> runtime_;
  bool portal_ = false;  // set once at construction
};

std::shared_ptr<GlobalHotkeyManager> NewGlobalHotkeyManager(const base::EnvLookup& env = base::processEnv());

// Whether a hot key reaches the whole session: false in a Wayland session
// whose desktop offers no shortcuts portal, where a key grabbed through
// XWayland arrives only while one of our windows has the focus. The portal
// is asked once per process.
bool globalHotkeyReachesSession(const base::EnvLookup& env);

// Whether the combination could be registered now: its parse error, the
// in-use error (also for a combination that this process holds itself) or
// "register global hotkey: %w"; none when it is free.
base::Status CanRegisterGlobalHotkey(std::string_view binding);

}  // namespace vellomar::platform
