#include "platform/x11_crossings.h"

#include <cstdlib>

namespace vellomar::platform::x11 {

void X11Crossings::watch(WindowHandle w) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!watched_.insert(w).second) return;
  }
  // Event masks are per client: the toolkit's own selection on its window
  // stays as it is. With the motion hint the server sends one motion event
  // until the next pointer query.
  const std::uint32_t mask = XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                             XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_POINTER_MOTION_HINT;
  // A window that is gone already answers with an error event, which take()
  // passes over.
  xcb_change_window_attributes(x_.raw(), w, XCB_CW_EVENT_MASK, &mask);
  (void)x_.flush();
}

std::vector<Crossing> X11Crossings::take() {
  std::vector<Crossing> out;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(x_.raw())) {
    if (auto c = crossingOf(*ev)) out.push_back(*c);
    std::free(ev);
  }
  return out;
}

std::optional<Crossing> crossingOf(const xcb_generic_event_t& ev) {
  switch (ev.response_type & 0x7F) {
    case XCB_ENTER_NOTIFY:
      return Crossing::Enter;
    case XCB_MOTION_NOTIFY:
      return Crossing::Motion;
    case XCB_LEAVE_NOTIFY: {
      const auto& leave = reinterpret_cast<const xcb_leave_notify_event_t&>(ev);
      if (leave.detail == XCB_NOTIFY_DETAIL_INFERIOR || leave.mode == XCB_NOTIFY_MODE_GRAB) return std::nullopt;
      return Crossing::Leave;
    }
    default:
      return std::nullopt;
  }
}

bool isXWayland(Connection& x) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      x.raw(), xcb_intern_atom(x.raw(), 1, sizeof "_XWAYLAND_ALLOW_COMMITS" - 1, "_XWAYLAND_ALLOW_COMMITS"), nullptr);
  const bool found = r != nullptr && r->atom != XCB_ATOM_NONE;
  std::free(r);
  return found;
}

}  // namespace vellomar::platform::x11
