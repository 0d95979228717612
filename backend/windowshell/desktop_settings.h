// The desktop's settings that the pages follow and cannot read themselves:
// the shell reads them from the toolkit when a window is built and hands
// them to every page it loads (window.__vellomarBridge.desktop).
#pragma once

namespace vellomar::windowshell {

struct DesktopSettings {
  // The longest time between the two clicks of a double-click, in
  // milliseconds; 0 when unknown (the page then uses its own).
  int doubleClickTimeMs = 0;
};

// Main thread, after the toolkit's start-up: GTK's settings of the display.
DesktopSettings readDesktopSettings();

}  // namespace vellomar::windowshell
