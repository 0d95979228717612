/*
 * Runs the tray icon on its own thread and turns clicks into events for the owner's queue. Start
 * creates the thread and blocks until run reports through a promise; run either hands over to the
 * bus item or docks an X window and stays in serve. Stop wakes the thread through an eventfd,
 * joins it and closes the queue. mu_ guards the state both sides read, and is not held while
 * waiting for the other side or calling back.
 */
#include "platform/tray_manager.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/tray_icon.h"
#include "platform/tray_menu.h"
#include "platform/tray_sni.h"
#include "platform/tray_x11.h"
#include "platform/window_icon.h"
#include "platform/x11_connection.h"

namespace vellomar::platform {
namespace {

using base::Error;
using namespace std::chrono_literals;

// Does not read the descriptor, so a signalled eventfd stays readable for later checks. A poll
// error counts as not signalled.
bool signalled(int fd, int timeoutMillis) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMillis) > 0;
}

// The icon's image at a size: the icon file's nearest image at or above it,
// else the icon theme's application icon, else none (a plain circle).
tray_x11::IconSource iconSource(base::Result<std::string> file, MainThreadInvoker invoke) {
  // A failure at any step, be it writing the file, finding its image or decoding it, falls through
  // to the theme's icon.
  return [file = std::move(file), invoke = std::move(invoke)](int side) -> cairo_surface_t* {
    if (file.ok()) {
      auto png = loadIconImage(*file, side);
      if (png.ok()) {
        if (cairo_surface_t* image = tray_x11::decodePng(*png)) return image;
      }
    }
    const std::string themed = themeApplicationIconPng(invoke, side);
    return themed.empty() ? nullptr : tray_x11::decodePng(themed);
  };
}

}  // namespace

std::string trayEventForCommand(int id) {
  switch (id) {
    case 1001: return kTrayOpenMain;
    case 1002: return kTrayToggleDesktopIcons;
    case 1003: return kTrayQuit;
    default: return {};
  }
}

TrayManager::TrayManager(std::string tooltip, TrayOptions options)
    : tooltip_(std::move(tooltip)), options_(std::move(options)) {
  if (!options_.invoke) options_.invoke = defaultContextInvoker();
  if (!options_.env) options_.env = base::processEnv();
  menu_ = std::make_shared<TrayMenu>(options_.invoke);
}

// Destroying a joinable std::thread would end the program, so the thread is joined here at the
// latest.
TrayManager::~TrayManager() { (void)Stop(); }

bool TrayManager::docked() const {
  std::lock_guard<std::mutex> lock(mu_);
  return docked_;
}

std::uint32_t TrayManager::window() const {
  std::lock_guard<std::mutex> lock(mu_);
  return window_;
}

base::Status TrayManager::Start() {
  std::future<base::Status> started;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (started_ || stopped_) return {};
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) return Error::wrap("CreateWindowExW failed: %w", Error::fromErrno(errno));
    started_ = true;
    std::promise<base::Status> report;
    started = report.get_future();
    thread_ = std::thread(&TrayManager::run, this, std::move(report));
  }
  // Waits without mu_, which run needs before it can report.
  return started.get();
}

base::Status TrayManager::Stop() {
  std::thread running;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) return {};
    stopped_ = true;
    running = std::move(thread_);
    if (stopFd_ >= 0) {
      const std::uint64_t one = 1;
      while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
      }
    }
  }
  menu_->popdown();
  // Joined without mu_, which the thread still takes in setDocked; holding it would deadlock.
  if (running.joinable()) running.join();
  events_.close();
  std::lock_guard<std::mutex> lock(mu_);
  // Only after the join: the thread polls a copy of this number, which the system could otherwise
  // give to another file.
  if (stopFd_ >= 0) ::close(stopFd_);
  stopFd_ = -1;
  return {};
}

void TrayManager::run(std::promise<base::Status> started) {
  // The desktop's panel shows items on the session bus where it has a
  // watcher for them; elsewhere the icon docks into an XEmbed tray.
  if (tray_sni::watcherPresent()) {
    int stopFd;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopFd = stopFd_;
    }
    const tray_sni::ItemHooks hooks{&events_, [this](bool registered) { setDocked(registered); }};
    tray_sni::runItem(tooltip_, stopFd, hooks, started);
    events_.close();
    return;
  }
  auto fail = [&](Error e) {
    started.set_value(std::move(e));
    events_.close();
  };
  auto opened = x11::Connection::open();
  if (!opened.ok()) return fail(Error::wrap("CreateWindowExW failed: %w", opened.error()));
  x11::Connection& x = **opened;
  xcb_connection_t* c = x.raw();
  auto made = tray_x11::createIconWindow(x, tooltip_);
  if (!made.ok()) return fail(made.error());
  const xcb_window_t icon = *made;
  // The tray's announcements come to the root window.
  const std::uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // Selected before the dock request, so a tray that appears in between is still announced to this
  // connection.
  xcb_change_window_attributes(c, x.root(), XCB_CW_EVENT_MASK, &rootMask);
  int stopFd;
  {
    std::lock_guard<std::mutex> lock(mu_);
    window_ = icon;
    stopFd = stopFd_;
    // A later Stop is caught by serve, whose poll finds the eventfd readable. The queue is left
    // for Stop to close.
    if (stopped_) {  // Stop came while the window was being made
      xcb_destroy_window(c, icon);
      xcb_flush(c);
      started.set_value(base::okStatus());
      return;
    }
  }
  if (auto dock = tray_x11::requestDock(x, icon); !dock.ok()) {
    xcb_destroy_window(c, icon);
    xcb_flush(c);
    return fail(dock.error());
  }
  xcb_flush(c);
  started.set_value(base::okStatus());

  // Start already has its result, so writing the file does not delay it, and a failure only
  // changes the picture.
  tray_x11::IconPainter painter(iconSource(writeTrayIconFile(options_.env), options_.invoke));
  serve(x, icon, stopFd, painter);

  xcb_destroy_window(c, icon);
  xcb_flush(c);
  setDocked(false);
  events_.close();
}

void TrayManager::setDocked(bool docked) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (docked_ == docked) return;
    docked_ = docked;
  }
  // Called without mu_, so the callback may ask docked(). It must not call Stop, which would join
  // the thread it runs on.
  if (options_.onDocked) options_.onDocked(docked);
}

void TrayManager::serve(x11::Connection& x, std::uint32_t icon, int stopFd, tray_x11::IconPainter& painter) {
  xcb_connection_t* c = x.raw();
  int width = 0;
  int height = 0;
  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    // Emptied before poll, because xcb may already have read events into its own queue while the
    // socket has nothing more to show.
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
      // The top bit marks events sent by other clients, as tray announcements are; unmasked, they
      // would match no type here.
      const int type = ev->response_type & 0x7F;
      if (type == XCB_REPARENT_NOTIFY) {
        const auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
        if (r->window == icon) {
          const bool docked = r->parent != x.root();
          // Back at the root when the tray went away: hidden until the next
          // tray takes it, never a stray window of its own.
          if (!docked) xcb_unmap_window(c, icon);
          setDocked(docked);
        }
      } else if (type == XCB_CLIENT_MESSAGE) {
        if (tray_x11::isTrayManagerAnnouncement(x, *reinterpret_cast<xcb_client_message_event_t*>(ev))) {
          (void)tray_x11::requestDock(x, icon);  // a failed re-dock waits for the next tray
        }
      } else if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* conf = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
        // The root's own ConfigureNotify arrives too, and a mere move needs no new painting.
        if (conf->window == icon && (conf->width != width || conf->height != height)) {
          width = conf->width;
          height = conf->height;
          painter.paint(x, icon, width, height);
        }
      } else if (type == XCB_EXPOSE) {
        const auto* exposed = reinterpret_cast<xcb_expose_event_t*>(ev);
        // count tells how many more Expose events follow, so only the last of a run paints.
        if (exposed->window == icon && exposed->count == 0) painter.paint(x, icon, width, height);
      } else if (type == XCB_BUTTON_RELEASE) {
        const auto* b = reinterpret_cast<xcb_button_release_event_t*>(ev);
        if (b->event == icon && b->detail == 1) {
          Rect at = rectOfSize(b->root_x, b->root_y, 0, 0);
          // An undocked icon, or one whose place cannot be read, reports an empty rectangle at the
          // pointer.
          if (docked()) at = tray_x11::screenRect(x, icon).value_or(at);
          events_.tryPush(TrayEvent{kTrayOpenMain, at});
        } else if (b->event == icon && b->detail == 3) {
          const int rootX = b->root_x;
          const int rootY = b->root_y;
          const std::uint32_t time = b->time;
          // Freed here once its fields are copied, as the menu can stay open long; continue then
          // skips the free below, which would be a second one.
          std::free(ev);
          if (!chooseFromMenu(rootX, rootY, time, stopFd)) return;
          continue;
        }
      }
      std::free(ev);
    }
    xcb_flush(c);
    if (xcb_connection_has_error(c) != 0) return;
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
  }
}

bool TrayManager::chooseFromMenu(int rootX, int rootY, std::uint32_t time, int stopFd) {
  std::future<int> chosen = menu_->popup(rootX, rootY, time);
  while (chosen.wait_for(0s) != std::future_status::ready) {
    // Each turn waits up to 50 ms on the stop signal, so an open menu does not hold up Stop and a
    // choice is noticed within about that time.
    if (signalled(stopFd, 50)) return false;
  }
  const std::string type = trayEventForCommand(chosen.get());
  if (!type.empty()) events_.tryPush(TrayEvent{type, Rect{}});
  return true;
}

std::shared_ptr<TrayManager> NewTrayManager(std::string tooltip, TrayOptions options) {
  return std::make_shared<TrayManager>(std::move(tooltip), std::move(options));
}

}  // namespace vellomar::platform
