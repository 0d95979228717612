/*
 * Opens an XCB connection, settles its screen, asks once which extension versions the server has,
 * and turns atoms, properties and errors into plain values. open() constructs the object only
 * after the connection and screen are known to be usable, so the constructor can send its version
 * queries at once. cardinals() builds on property(), which resolves names through atom(), and
 * request errors become text in requestError(). After construction only the atom cache changes,
 * and its mutex guards it.
 */
#include "platform/x11_connection.h"

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shape.h>

#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace vellomar::platform::x11 {
namespace {

const char* errorName(int code) {
  switch (code) {
    case XCB_WINDOW:
      return "BadWindow";
    case XCB_MATCH:
      return "BadMatch";
    case XCB_VALUE:
      return "BadValue";
    case XCB_ATOM:
      return "BadAtom";
    case XCB_ACCESS:
      return "BadAccess";
    case XCB_ALLOC:
      return "BadAlloc";
    default:
      return "error";
  }
}

// XCB hands out replies in malloc memory, so they go back through free(). A null reply needs no
// test, since free() accepts null. Keep it uncopied: two copies would free the same pointer.
template <typename Reply>
struct Freed {
  Reply* p = nullptr;
  ~Freed() { std::free(p); }
};

}  // namespace

base::Result<std::unique_ptr<Connection>> Connection::open(const std::string& display) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
  // xcb_connect() returns an object even when it fails, so the error state is the real test, and
  // the failed object still has to be disconnected to release it.
  if (c == nullptr || xcb_connection_has_error(c) != 0) {
    if (c != nullptr) xcb_disconnect(c);
    const char* env = std::getenv("DISPLAY");
    return base::Error("cannot open display " + base::quote(display.empty() ? (env != nullptr ? env : "") : display));
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // The roots can only be reached by stepping. Display ":0.1" gives screen number 1, so one step
  // is taken; a number past the last screen runs rem down to 0 and is refused below.
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem <= 0) {
    xcb_disconnect(c);
    return base::Error("cannot open display: no screen");
  }
  // The constructor is private, which rules out make_unique.
  return std::unique_ptr<Connection>(new Connection(c, it.data, screenNumber));
}

Connection::Connection(xcb_connection_t* c, const xcb_screen_t* screen, int screenNumber)
    : c_(c),
      root_(screen->root),
      screenNumber_(screenNumber),
      rootVisual_(screen->root_visual),
      width_(screen->width_in_pixels), height_(screen->height_in_pixels) {
  // The extension data belongs to the connection's own cache and must not be freed, unlike the
  // version replies below.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_shape_id);
  if (ext != nullptr && ext->present) {
    Freed<xcb_shape_query_version_reply_t> v{xcb_shape_query_version_reply(c_, xcb_shape_query_version(c_), nullptr)};
    // Input shapes need SHAPE 1.1.
    shape_ = v.p != nullptr && (v.p->major_version > 1 || (v.p->major_version == 1 && v.p->minor_version >= 1));
  }
  ext = xcb_get_extension_data(c_, &xcb_randr_id);
  if (ext != nullptr && ext->present) {
    Freed<xcb_randr_query_version_reply_t> v{
        xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr)};
    // Version 1.5 or 2.0 passes and 1.4 does not. A query without a reply leaves the flag false.
    randr15_ = v.p != nullptr && (v.p->major_version > 1 || (v.p->major_version == 1 && v.p->minor_version >= 5));
  }
  ext = xcb_get_extension_data(c_, &xcb_res_id);
  if (ext != nullptr && ext->present) {
    Freed<xcb_res_query_version_reply_t> v{xcb_res_query_version_reply(c_, xcb_res_query_version(c_, 1, 2), nullptr)};
    res_ = v.p != nullptr && (v.p->server_major > 1 || (v.p->server_major == 1 && v.p->server_minor >= 2));
  }
}

Connection::~Connection() { xcb_disconnect(c_); }

// The lock is not held during the round trip, so two threads may intern the same name at once.
// Both get the same atom from the server, and emplace() leaves the entry that came first.
xcb_atom_t Connection::atom(std::string_view name) {
  {
    std::lock_guard<std::mutex> lock(atomsMu_);
    if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
  }
  Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr)};
  const xcb_atom_t a = reply.p != nullptr ? reply.p->atom : XCB_NONE;
  // A failed request is not cached, so the next call asks again.
  if (a != XCB_NONE) {
    std::lock_guard<std::mutex> lock(atomsMu_);
    atoms_.emplace(std::string(name), a);
  }
  return a;
}

std::string Connection::atomName(xcb_atom_t a) {
  Freed<xcb_get_atom_name_reply_t> reply{xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr)};
  if (reply.p == nullptr) return "";
  // The name in the reply has no terminating zero, so its length must be passed along.
  return std::string(xcb_get_atom_name_name(reply.p), xcb_get_atom_name_name_length(reply.p));
}

base::Result<std::optional<Connection::Property>> Connection::property(xcb_window_t w, std::string_view name) {
  const xcb_atom_t a = atom(name);
  if (a == XCB_NONE) return std::optional<Property>();
  xcb_generic_error_t* err = nullptr;
  // The length limit counts 4-byte units, so at most 4 MiB of the value is returned.
  Freed<xcb_get_property_reply_t> reply{
      xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, a, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), &err)};
  if (err != nullptr) {
    base::Error e = requestError(err);
    std::free(err);
    return e;
  }
  // Neither a reply nor an error means that the connection itself failed.
  if (reply.p == nullptr) return base::Error("X connection lost");
  if (reply.p->type == XCB_NONE) return std::optional<Property>();
  Property p;
  p.type = reply.p->type;
  p.format = reply.p->format;
  // This length is in bytes whatever the format: three items of format 32 give 12.
  const int length = xcb_get_property_value_length(reply.p);
  p.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.p)), static_cast<std::size_t>(length));
  return std::optional<Property>(std::move(p));
}

std::vector<std::uint32_t> Connection::cardinals(xcb_window_t w, std::string_view name) {
  std::vector<std::uint32_t> out;
  auto p = property(w, name);
  // An error, a missing property and a wrong format all become an empty list; callers that must
  // tell them apart use property().
  if (!p.ok() || !*p || (*p)->format != 32) return out;
  const std::string& bytes = (*p)->bytes;
  out.resize(bytes.size() / 4);
  // Format-32 items arrive in the client's byte order.
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

base::Error Connection::requestError(const xcb_generic_error_t* e) {
  return base::Error("X error " + base::formatInt(e->error_code) + " (" + errorName(e->error_code) + ") in request " +
                     base::formatInt(e->major_code));
}

base::Status Connection::check(xcb_void_cookie_t cookie) {
  // Waits for the server's verdict on this one request. Null means success or a dead connection,
  // hence the second test below.
  if (xcb_generic_error_t* err = xcb_request_check(c_, cookie); err != nullptr) {
    base::Error e = requestError(err);
    std::free(err);
    return e;
  }
  if (xcb_connection_has_error(c_) != 0) return base::Error("X connection lost");
  return base::okStatus();
}

base::Status Connection::flush() {
  if (xcb_flush(c_) <= 0) return base::Error("X connection lost");
  return base::okStatus();
}

}  // namespace vellomar::platform::x11
