/*
 * Builds the X11 window layer around a single server connection. The parts that read window facts,
 * drive the toolkit's window, list monitors and follow crossing events share that connection, and
 * the platform rules work through references to them. The factory at the end opens the connection
 * first and returns its error at once, then fills in a default invoker and clock, builds the
 * window system and sets the copy mark before handing it over.
 */
#include "platform/x11_window_system.h"

#include "base/log.h"
#include "platform/gtk_native_window.h"
#include "platform/platform_window_system.h"
#include "platform/x11_connection.h"
#include "platform/x11_crossings.h"
#include "platform/x11_monitors.h"
#include "platform/x11_window_facts.h"

namespace vellomar::platform {
namespace {

// The X11 parts, built before the rules that hold references to them.
struct X11Parts {
  X11Parts(std::unique_ptr<x11::Connection> connection, MainThreadInvoker invoke)
      : x(std::move(connection)),
        facts(*x),
        native(*x, std::move(invoke)),
        monitors(*x, [this] { return native.deviceScale(); }),
        crossings(*x) {}
  // Declared first because the parts below are built from *x; members are destroyed in reverse
  // order, so the connection outlives them.
  std::unique_ptr<x11::Connection> x;
  x11::X11WindowFacts facts;
  x11::GtkNativeWindow native;
  // Its scale callback reads native through the captured this, so the struct must stay at one
  // address.
  x11::X11Monitors monitors;
  x11::X11Crossings crossings;
};

// X11Parts comes first among the bases, so the parts exist before PlatformWindowSystem receives
// references to them and are destroyed after it.
class X11WindowSystem final : private X11Parts, public PlatformWindowSystem {
 public:
  X11WindowSystem(std::unique_ptr<x11::Connection> x, MainThreadInvoker invoke, base::Clock& clock,
                  base::EnvLookup env, std::vector<std::string> ownWindowClasses)
      : X11Parts(std::move(x), std::move(invoke)),
        PlatformWindowSystem(facts, monitors, native, clock, std::move(env),
                             crossingWatch(*this->x, crossings, std::move(ownWindowClasses))) {}

 private:
  // On plain X11 the server's position is right wherever the pointer is.
  static CrossingWatch crossingWatch(x11::Connection& x, x11::X11Crossings& crossings,
                                     std::vector<std::string> classes) {
    if (!x11::isXWayland(x)) return {};
    base::log::debug("XWayland: the pointer rules also follow the crossing events of the program's windows");
    return CrossingWatch{&crossings, std::move(classes)};
  }
};

}  // namespace

base::Result<std::unique_ptr<WindowSystem>> makeX11WindowSystem(X11WindowSystemOptions options) {
  auto x = x11::Connection::open(options.display);
  if (!x.ok()) return x.error();
  if (!options.invoke) options.invoke = defaultContextInvoker();
  base::Clock& clock = options.clock != nullptr ? *options.clock : base::systemClock();
  auto windows = std::make_unique<X11WindowSystem>(std::move(*x), std::move(options.invoke), clock,
                                                   std::move(options.env), std::move(options.ownWindowClasses));
  // Still intact here: only invoke, env and ownWindowClasses were moved out of the options.
  windows->SetCopyMark(options.copyMark);
  return std::unique_ptr<WindowSystem>(std::move(windows));
}

}  // namespace vellomar::platform
