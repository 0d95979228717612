// The tray icon, on a thread of its own. Where the session bus has a
// StatusNotifierWatcher at start, the icon is an item on the bus that the
// desktop's panel draws with its menu (tray_sni.h); otherwise it is a small
// window of our own, docked into the desktop's system tray (the freedesktop
// XEmbed tray protocol) with its own connection to the X server. A left
// click asks to open the main view, a right click shows the menu; the events
// go into a queue of 16. When the panel or tray restarts, the icon comes back
// by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/env.h"
#include "base/queue.h"
#include "base/result.h"
#include "platform/geometry.h"
#include "platform/main_thread.h"

namespace vellomar::platform {

namespace x11 {
class Connection;
}
namespace tray_x11 {
class IconPainter;
}
class TrayMenu;

inline constexpr const char* kTrayOpenMain = "open_main";
inline constexpr const char* kTrayToggleDesktopIcons = "toggle_desktop_icons";
inline constexpr const char* kTrayQuit = "quit";
inline constexpr std::size_t kTrayQueueSize = 16;
// The class of the icon window and of the menu's window.
inline constexpr const char* kTrayWindowClass = "VellomarTrayMessageWindow";

struct TrayEvent {
  std::string Type;  // kTrayOpenMain, kTrayToggleDesktopIcons, kTrayQuit
  Rect IconRect;     // the icon on the screen for a click on it; all zero for a menu command
};

// The event of a menu command id; empty for an unknown id.
std::string trayEventForCommand(int id);

struct TrayOptions {
  // Runs the menu on the toolkit's main thread (make it there);
  // defaultContextInvoker() when empty.
  MainThreadInvoker invoke;
  // Where the icon file is written; the process environment when empty.
  base::EnvLookup env;
  // Told on the tray thread whenever the icon docks into a tray or leaves it.
  std::function<void(bool docked)> onDocked;
};

class TrayManager {
 public:
  TrayManager(std::string tooltip, TrayOptions options);
  ~TrayManager();
  TrayManager(const TrayManager&) = delete;
  TrayManager& operator=(const TrayManager&) = delete;

  base::BoundedQueue<TrayEvent>& Events() { return events_; }

  // Starts the tray thread and waits for its window or its item:
  // "CreateWindowExW failed: %w" without a display or window,
  // "Shell_NotifyIconW(NIM_ADD) failed: %w" when the dock request cannot be
  // sent or the item cannot be exported. A desktop without a tray is no
  // error: the icon docks when one appears.
  base::Status Start();
  // Removes the icon, ends the thread and closes the queue. A second call,
  // or one before Start, returns at once. Always succeeds.
  base::Status Stop();

  // Shown by the desktop: docked into a tray, or registered with the watcher.
  bool docked() const;
  // The icon window (0 until the thread has made it).
  std::uint32_t window() const;

 private:
  void run(std::promise<base::Status> started);
  void serve(x11::Connection& x, std::uint32_t icon, int stopFd, tray_x11::IconPainter& painter);
  // Shows the menu and queues its choice; false when Stop came meanwhile.
  bool chooseFromMenu(int rootX, int rootY, std::uint32_t time, int stopFd);
  void setDocked(bool docked);

  std::string tooltip_;
  TrayOptions options_;
  base::BoundedQueue<TrayEvent> events_{kTrayQueueSize};
  mutable std::mutex mu_;  // guards the fields below
  std::uint32_t window_ = 0;
  bool docked_ = false;
  bool started_ = false;
  bool stopped_ = false;
  int stopFd_ = -1;
  std::thread thread_;
  std::shared_ptr<TrayMenu> menu_;
};

std::shared_ptr<TrayManager> NewTrayManager(std::string tooltip, TrayOptions options = {});

}  // namespace vellomar::platform
