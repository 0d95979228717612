// The tray icon's menu: a GtkMenu shown at the pointer on the toolkit's
// main thread, whose chosen command goes back to the tray's thread.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/main_thread.h"

namespace vellomar::platform {

struct TrayMenuEntry {
  int id = 0;            // 0: a separator
  std::string text;
};

// Top to bottom: "Toggle Desktop Icons" (1002), "Open Vellomar" (1001), a
// separator, "Quit Vellomar" (1003).
const std::vector<TrayMenuEntry>& trayMenuEntries();

// The icon theme's "application-x-executable" at the size as a PNG file;
// empty when the theme has none. Loaded on the main thread.
std::string themeApplicationIconPng(const MainThreadInvoker& invoke, int side);

class TrayMenu {
 public:
  explicit TrayMenu(MainThreadInvoker invoke) : invoke_(std::move(invoke)) {}
  ~TrayMenu();

  // Shows the menu with its bottom-left corner at the root point; the
  // future gets the chosen command id once the menu closes (0 when it was
  // dismissed, or when it could not be shown).
  std::future<int> popup(int rootX, int rootY, std::uint32_t time);
  // Closes a menu that is open (its future gets 0).
  void popdown();

  struct Shown;

 private:
  void closeShown();  // on the main thread
  MainThreadInvoker invoke_;
  std::shared_ptr<Shown> shown_;  // the open menu; touched on the main thread
};

}  // namespace vellomar::platform
