// The window-system port on X11: the rules of platform_window_system.h over
// the X server's facts (x11_window_facts.h), RandR monitors
// (x11_monitors.h) and the toolkit's own window (gtk_native_window.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/env.h"
#include "base/result.h"
#include "platform/main_thread.h"
#include "platform/window_system.h"

namespace vellomar::platform {

struct X11WindowSystemOptions {
  // The X display; empty: $DISPLAY.
  std::string display;
  // Runs the toolkit's calls on its main thread; empty: the default main
  // context's loop (defaultContextInvoker, made on the calling thread).
  MainThreadInvoker invoke;
  // Deadlines of ActivateExistingWindow; null: the system clock.
  base::Clock* clock = nullptr;
  // The cache folder of the window icon file.
  base::EnvLookup env = base::processEnv();
  // The other processes' windows are this copy's windows (copyMarkFor);
  // empty: any window of the class.
  std::string copyMark;
  // The classes of the program's windows in all its processes: under
  // XWayland the pointer rules also follow their crossing events.
  std::vector<std::string> ownWindowClasses;
};

// Opens the layer's own X connection: "cannot open display %q" without one.
base::Result<std::unique_ptr<WindowSystem>> makeX11WindowSystem(X11WindowSystemOptions options);

}  // namespace vellomar::platform
