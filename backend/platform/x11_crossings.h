// The crossing events of watched windows on the platform layer's own X
// connection (EnterNotify, LeaveNotify, MotionNotify), and whether the X
// server is XWayland.
#pragma once

#include <xcb/xcb.h>

#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/pointer_crossings.h"
#include "platform/x11_connection.h"

namespace vellomar::platform::x11 {

// The connection must not carry events of anything else: take() reads them
// all.
class X11Crossings final : public CrossingSource {
 public:
  explicit X11Crossings(Connection& x) : x_(x) {}
  void watch(WindowHandle w) override;
  std::vector<Crossing> take() override;

 private:
  Connection& x_;
  std::mutex mu_;
  std::set<WindowHandle> watched_;
};

// What an event says of the pointer and a watched window; nothing for an
// event that says nothing (any other event, a Leave into a child window
// or one a grab caused while the pointer stays).
std::optional<Crossing> crossingOf(const xcb_generic_event_t& ev);

// XWayland names itself by the atoms it makes at its start.
bool isXWayland(Connection& x);

}  // namespace vellomar::platform::x11
