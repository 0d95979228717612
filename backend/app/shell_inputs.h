// The shell's global hot key and tray icon: the managers, the tasks that
// consume their events and the reactions to them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/queue.h"
#include "base/result.h"
#include "base/task.h"
#include "platform/hotkey_manager.h"
#include "platform/main_thread.h"
#include "platform/tray_manager.h"

namespace vellomar {

class App;

inline constexpr const char* kTrayTooltip = "Vellomar";

// The hot key's reaction in the shell: the desktop panel's search, the
// spotlight through the panel process, or the orb's hint while the panel
// is still starting.
void presentPanelFromHotkey(App& app);
// The tray's reaction to one event.
void reactToTrayEvent(App& app, const platform::TrayEvent& event);

// Run the reactions until the queue is closed (or the stop signal is);
// a closed tray queue marks the tray disconnected.
void consumeGlobalHotkeyEvents(App& app, base::BoundedQueue<platform::GlobalHotkeyEvent>& events,
                               base::StopSignal& stop);
void consumeTrayEvents(App& app, base::BoundedQueue<platform::TrayEvent>& events, base::StopSignal& stop);

class ShellInputs {
 public:
  struct Deps {
    // The toolkit's main thread for the tray's menu (made there).
    platform::MainThreadInvoker invoke;
  };
  explicit ShellInputs(Deps deps) : deps_(std::move(deps)) {}
  ~ShellInputs();
  ShellInputs(const ShellInputs&) = delete;
  ShellInputs& operator=(const ShellInputs&) = delete;

  // The tray: "failed to start tray manager: %v" is the caller's to log;
  // the state's trayConnected follows whether the icon is docked.
  base::Status startTray(App& app);
  // The hot key: the manager is kept even when the binding cannot be
  // registered ("failed to start global hotkey %q: %v", logged here).
  base::Status startGlobalHotkey(App& app);
  // The apply step's registration: a manager is made when there is none.
  base::Status updateGlobalHotkey(App& app, const std::string& binding);
  base::Status stopTray();
  base::Status stopGlobalHotkey();

 private:
  std::shared_ptr<platform::GlobalHotkeyManager> hotkeyManager(App& app);

  Deps deps_;
  std::mutex mu_;
  std::shared_ptr<platform::GlobalHotkeyManager> hotkey_;
  std::shared_ptr<platform::TrayManager> tray_;
  base::Task hotkeyConsumer_;
  base::Task trayConsumer_;
};

}  // namespace vellomar
