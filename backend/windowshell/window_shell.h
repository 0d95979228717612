// The window shell: one frameless window per process that shows the
// program's page in a transparent web view, and the bridge between that page
// and the program.
//
// What the shell gives the program:
// - the window: created hidden and not resizable (the program sizes it),
//   without decorations, with an RGBA visual so that the page's transparent
//   areas are transparent; show (also without taking the focus), hide, size,
//   position, centre, always-on-top;
// - the page tree served at the program's own origin (vellomar://app), every
//   request the tree does not answer handed to the program's handler;
// - the bound operations: an explicit list of names that page script can
//   call, each call on a thread of its own and answered as a promise;
// - named events both ways, page scripts run from the program (queued in
//   the order of posting, never awaited), a folder picker, quit;
// - the lifecycle callbacks: start-up, page ready, before close (which can
//   keep the window open) and shutdown;
// - localStorage and two broadcast channels shared by the pages of every
//   process of the program;
// - the error log ("ERR | " lines).
//
// The page side of the bridge is described in BRIDGE.md.
//
// Threads: every method may be called from any thread. Calls that need the
// window run on the main thread through the shell's dispatcher and wait for
// it (inline when already there). Before run() has built the window, and
// after its loop has ended, those calls do nothing and getters give zero.
// Page scripts and events go through one FIFO and are never run inline, so
// the page sees them in the order they were posted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/env.h"
#include "base/json.h"
#include "base/result.h"
#include "windowshell/asset_tree.h"
#include "windowshell/bound_operations.h"
#include "windowshell/scheme_router.h"

namespace vellomar::windowshell {

class WindowShell;

struct Rgba {
  std::uint8_t red = 246;
  std::uint8_t green = 249;
  std::uint8_t blue = 252;
  std::uint8_t alpha = 0;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct WindowOptions {
  std::string title;
  // Logical pixels; the window starts at this size.
  int width = 0;
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  int maxWidth = 0;  // 0: no limit
  int maxHeight = 0;
  // A close asked for by the window manager hides the window instead (the
  // program's own quit still runs the before-close callback).
  bool hideOnClose = false;
  bool alwaysOnTop = false;
  Rgba background;
  // The X11 class of every toplevel window of the process (WM_CLASS).
  std::string windowClass;
  // Text properties (name, value) that the window carries from its
  // creation on, before any other process can look it up.
  std::vector<std::pair<std::string, std::string>> textProperties;
};

using ShellCallback = std::function<void(WindowShell&)>;

struct Lifecycle {
  // On a task of its own, while the window is being built. Page events that
  // arrive before it returns are held and delivered after it.
  ShellCallback onStartup;
  // On a new task, each time the page has finished loading (after
  // onStartup has returned).
  ShellCallback onDomReady;
  // On the main thread, when a close or quit is asked for; true keeps the
  // window open (the callback may hide it).
  std::function<bool(WindowShell&)> onBeforeClose;
  // On the main thread, after the loop has ended.
  ShellCallback onShutdown;
  // Main thread, optional: the loop has just ended, before the shell waits
  // for the start-up and page-ready callbacks and runs onShutdown (whatever
  // they may wait for on the main thread should give up now).
  std::function<void()> onLoopEnded;
};

// The broadcast channels whose messages cross to the other processes.
inline const std::vector<std::string>& defaultRelayedChannels() {
  static const std::vector<std::string> kChannels{"vellomar.orbStyle.v1.sync", "vellomar.panelTint.v1.sync"};
  return kChannels;
}

struct PageStorageOptions {
  // Shares the page's localStorage and the relayed channels with the other
  // processes of the user: the store "page-storage.json" in the
  // configuration folder, the relay log in the runtime folder.
  bool shared = true;
  base::EnvLookup env = base::processEnv();
  std::vector<std::string> relayedChannels = defaultRelayedChannels();
};

struct ShellOptions {
  WindowOptions window;
  AssetTree pages;
  // Requests the page tree does not answer; empty: 404, and 405 for other
  // methods than GET and HEAD.
  RequestHandler requestHandler;
  BoundOperations bindings;
  Lifecycle lifecycle;
  PageStorageOptions storage;
  // The memory the web content may use before WebKit starts releasing
  // caches, in MB (0: WebKit's default). WebKit never kills a process for
  // it. Applies to the web process; the network process takes it only in
  // the process's first run.
  int webMemoryLimitMB = 0;
  // Addresses (http(s) or ws(s)) whose origins the page may connect to
  // (fetch, WebSocket, beacons), besides its own origin; every other
  // connection is blocked by the page's security policy.
  std::vector<std::string> connectAddresses;
  // Addresses whose origins the page may show images from (the web
  // service's avatars and store previews), besides its own origin and
  // data: and blob: images.
  std::vector<std::string> imageAddresses;
  // Paints the page in the web process alone, without WebKit's GPU
  // compositor: cheaper for a small window whose page changes a few pixels
  // at a time, slower for a large one that moves big layers.
  bool paintWithoutCompositor = false;
  // Copies the page's console messages to standard output (tests).
  bool pageConsoleToStdout = false;
  bool developerExtras = false;
  // True once the process was asked to end (a stop signal) before the loop
  // runs: the window's construction stops at its next step and the loop is
  // not entered, so that no web process starts for a window that would
  // close at once. Read on the main thread; empty: never.
  std::function<bool()> quitRequested;
};

// Payload of a page event as JSON (a null node when the event has none).
using EventHandler = std::function<void(const base::json::Node& payload)>;
using SubscriptionId = std::uint64_t;

struct FolderDialogOptions {
  std::string title;
  std::string defaultDirectory;  // empty: the dialog's own choice
};

// The desktop's "Open With" chooser for a file of a content type.
struct ApplicationChooserOptions {
  std::string title;
  std::string contentType;  // as GIO names it ("application/octet-stream")
  std::string heading;      // the question above the list; empty: the toolkit's
};

// A message window with one button that closes it.
struct MessageWindowOptions {
  std::string title;
  std::string text;       // the message
  std::string detail;     // below it, smaller; may be empty
  std::string closeLabel; // the button
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Builds the window, loads the page and runs the main loop on the calling
  // thread (the process's main thread) until the shell quits; then runs
  // the shutdown callback and joins every task the shell started. Fails at
  // once when there is no display. A quit requested (ShellOptions) during
  // the construction skips the rest of it and the loop, not the shutdown.
  virtual base::Status run(ShellOptions options) = 0;

  // ---- window ------------------------------------------------------------
  virtual void show() = 0;
  // Shows the window without giving it the keyboard focus.
  virtual void showWithoutActivating() = 0;
  virtual void hide() = 0;
  virtual bool isVisible() = 0;
  // Logical pixels, held within the window's minimum and maximum.
  virtual void setSize(int width, int height) = 0;
  virtual Size size() = 0;
  virtual void setPosition(int x, int y) = 0;
  virtual Point position() = 0;
  // Centres the window on the work area of its monitor.
  virtual void center() = 0;
  virtual void setAlwaysOnTop(bool onTop) = 0;

  // ---- page ----------------------------------------------------------------
  // Queues a script for the page; not awaited.
  virtual void evaluate(std::string script) = 0;
  // Queues a named event for the page; `payloadJson` is JSON text.
  virtual void emit(std::string event, std::optional<std::string> payloadJson = std::nullopt) = 0;
  // Subscribes to a page event; each delivery runs on a task of its own.
  virtual SubscriptionId on(std::string event, EventHandler handler) = 0;
  virtual void off(SubscriptionId id) = 0;
  virtual void offAll(std::string_view event) = 0;

  // ---- dialogs, quit, log --------------------------------------------------
  // Blocks the caller until the user answers; "" when the dialog was
  // cancelled. Must not be called on the main thread.
  virtual base::Result<std::string> chooseFolder(FolderDialogOptions options) = 0;
  // Blocks the caller until the user answers: the id of the application
  // chosen, "" when the dialog was cancelled (or closed at the end of the
  // loop). Must not be called on the main thread.
  virtual base::Result<std::string> chooseApplication(ApplicationChooserOptions options) = 0;
  // Shows a message window above the program's window and returns; the
  // window closes with its button (or at the end of the loop).
  virtual void showMessage(MessageWindowOptions options) = 0;
  // Asks to close: the before-close callback decides; when it lets the
  // window go, the loop ends.
  virtual void quit() = 0;
  // Written as "ERR | <message>" on standard error.
  virtual void logError(std::string_view message) = 0;

  // The stop signal of the bound calls: closed when the main loop ends,
  // before the shutdown callback runs (and open again when run() starts
  // anew). A call that can wait long (a download) passes it on and gives
  // up when it closes, so that the shutdown need not wait for it.
  virtual const base::StopSignal& boundCallStop() = 0;
};

}  // namespace vellomar::windowshell
