/*
 * Owns the CLIPBOARD selection for a list of files and answers paste requests from a thread, and
 * sends a click or Ctrl+V through XTest. offerFiles() ends the previous ownership, prepares a new
 * Serving on the calling thread and starts its thread only once the server confirms the owner.
 * After that the thread alone uses that connection until the Serving is destroyed, which wakes and
 * joins it first. The mutex guards just the pointer to the current Serving; its owning flag is
 * atomic because both sides read it.
 */
#include "platform/x11_paste.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "base/clock.h"
#include "platform/x11_keys.h"

namespace vellomar::platform::x11 {
namespace {

using namespace std::chrono_literals;

// Ten failed tries sleep 250 ms in total, on top of their round trips.
constexpr int kOwnershipTries = 10;
constexpr auto kOwnershipRetry = 25ms;

// Works on a bare connection, so it has no cache like that of Connection::atom(); each call is a
// round trip.
xcb_atom_t internAtom(xcb_connection_t* c, std::string_view name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
  if (r == nullptr) return XCB_NONE;
  const xcb_atom_t a = r->atom;
  std::free(r);
  return a;
}

// Only queues the event, with no delay; the sync() that follows a sequence sends it out.
void fake(xcb_connection_t* c, std::uint8_t type, std::uint8_t detail) {
  xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// Waits until the server has handled what was sent.
void sync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

}  // namespace

// One ownership of the selection: its connection, window, data and thread.
struct ClipboardOwner::Serving {
  xcb_connection_t* c = nullptr;
  xcb_window_t window = XCB_NONE;
  xcb_atom_t clipboard = XCB_NONE, targets = XCB_NONE, uriList = XCB_NONE, gnomeFiles = XCB_NONE, atomType = XCB_NONE;
  std::string uriListBody, gnomeBody;
  // Read end, then write end. The -1 marks an end that was never opened, which the destructor
  // skips.
  int wake[2] = {-1, -1};
  std::atomic<bool> owning{false};
  std::thread thread;

  // The thread must end before the descriptors and the connection it uses are closed. It is not
  // joinable when offerFiles() gave up before starting it. Closing the connection also destroys
  // the window and with it the ownership.
  ~Serving() {
    if (thread.joinable()) {
      const char b = 1;
      (void)!::write(wake[1], &b, 1);
      thread.join();
    }
    for (int fd : wake) {
      if (fd >= 0) ::close(fd);
    }
    if (c != nullptr) xcb_disconnect(c);
  }

  void answer(const xcb_selection_request_event_t& req) {
    xcb_selection_notify_event_t note{};
    note.response_type = XCB_SELECTION_NOTIFY;
    note.time = req.time;
    note.requestor = req.requestor;
    note.selection = req.selection;
    note.target = req.target;
    // Older requestors may leave the property out; the convention is then to store the data under
    // the target's name.
    const xcb_atom_t property = req.property == XCB_NONE ? req.target : req.property;
    note.property = property;
    if (req.target == targets) {
      const xcb_atom_t list[] = {targets, uriList, gnomeFiles};
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, atomType, 32, 3, list);
    } else if (req.target == uriList || req.target == gnomeFiles) {
      const std::string& body = req.target == uriList ? uriListBody : gnomeBody;
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, req.target, 8,
                          static_cast<std::uint32_t>(body.size()), body.data());
    } else {
      note.property = XCB_NONE;  // refused: no text form is offered
    }
    // The data is written before this notice, because the requestor reads the property as soon as
    // the notice arrives. With an empty event mask it goes to the client that created the window.
    xcb_send_event(c, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&note));
    // Without the flush the answer could stay in the buffer while serve() sleeps in poll().
    xcb_flush(c);
  }

  void serve() {
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake[0], POLLIN, 0}};
    while (owning.load()) {
      // Drains XCB's own queue before sleeping: events already read from the socket would not make
      // poll() return.
      while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
        const std::uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
          answer(*reinterpret_cast<xcb_selection_request_event_t*>(ev));
        } else if (type == XCB_SELECTION_CLEAR) {
          owning.store(false);
        }
        std::free(ev);
      }
      if (!owning.load() || xcb_connection_has_error(c) != 0) break;
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
      // The destructor's byte ends the loop. It is never read, since the pipe serves for one stop
      // only.
      if ((fds[1].revents & POLLIN) != 0) break;
    }
    // Reached by each way out, so serving() also turns false when the connection is lost.
    owning.store(false);
  }
};

ClipboardOwner::ClipboardOwner(std::string display) : display_(std::move(display)) {}

ClipboardOwner::~ClipboardOwner() { stopServing(); }

void ClipboardOwner::stopServing() {
  std::unique_ptr<Serving> old;
  {
    std::lock_guard<std::mutex> lock(mu_);
    old = std::move(serving_);
  }
  // Joins outside the lock, so a caller of serving() does not wait for the thread to end.
  old.reset();
}

bool ClipboardOwner::serving() const {
  std::lock_guard<std::mutex> lock(mu_);
  return serving_ && serving_->owning.load();
}

base::Status ClipboardOwner::offerFiles(const std::vector<std::string>& uris) {
  // The old offer ends even if the new one then fails. On each early return below, the Serving's
  // destructor cleans up what was opened so far.
  stopServing();
  auto s = std::make_unique<Serving>();
  s->c = xcb_connect(display_.empty() ? nullptr : display_.c_str(), nullptr);
  if (xcb_connection_has_error(s->c) != 0) {
    return base::Error::wrap("OpenClipboard failed: %w", base::Error("cannot open display " + display_));
  }
  if (::pipe2(s->wake, O_CLOEXEC) != 0) return base::Error::wrap("OpenClipboard failed: %w", base::Error::fromErrno(errno));
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(s->c)).data;
  s->window = xcb_generate_id(s->c);
  // The window is never mapped; it exists to own the selection and receive its requests.
  xcb_create_window(s->c, XCB_COPY_FROM_PARENT, s->window, screen->root, -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  s->clipboard = internAtom(s->c, "CLIPBOARD");
  s->targets = internAtom(s->c, "TARGETS");
  s->uriList = internAtom(s->c, "text/uri-list");
  s->gnomeFiles = internAtom(s->c, "x-special/gnome-copied-files");
  s->atomType = XCB_ATOM_ATOM;
  s->uriListBody = uriListBody(uris);
  s->gnomeBody = gnomeCopiedFilesBody(uris);

  bool owned = false;
  for (int attempt = 0; attempt < kOwnershipTries && !owned; ++attempt) {
    // This request has no reply, so the owner is read back to learn whether the claim held.
    xcb_set_selection_owner(s->c, s->window, s->clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(s->c, xcb_get_selection_owner(s->c, s->clipboard), nullptr);
    owned = r != nullptr && r->owner == s->window;
    std::free(r);
    if (!owned) std::this_thread::sleep_for(kOwnershipRetry);
  }
  if (!owned) return base::Error::wrap("OpenClipboard failed: %w", base::Error("another client keeps the clipboard"));
  // Must be set before the thread starts, or serve() could see false and end at once.
  s->owning.store(true);
  // Moving the unique_ptr leaves the Serving where it is, so this pointer stays valid until the
  // destructor has joined the thread.
  Serving* raw = s.get();
  s->thread = std::thread([raw] { raw->serve(); });
  std::lock_guard<std::mutex> lock(mu_);
  serving_ = std::move(s);
  return base::okStatus();
}

void XTestInput::clickLeft() {
  fake(x_.raw(), XCB_BUTTON_PRESS, 1);
  fake(x_.raw(), XCB_BUTTON_RELEASE, 1);
  sync(x_.raw());
}

void XTestInput::typeCtrlV() {
  const xcb_keycode_t ctrl = keycodeOf(x_.raw(), XK_Control_L);
  const xcb_keycode_t v = keycodeOf(x_.raw(), XK_v);
  // Both keys are looked up before the first press, so a missing one cannot leave Ctrl held down.
  if (ctrl == 0 || v == 0) return;
  fake(x_.raw(), XCB_KEY_PRESS, ctrl);
  fake(x_.raw(), XCB_KEY_PRESS, v);
  fake(x_.raw(), XCB_KEY_RELEASE, v);
  fake(x_.raw(), XCB_KEY_RELEASE, ctrl);
  sync(x_.raw());
}

}  // namespace vellomar::platform::x11
