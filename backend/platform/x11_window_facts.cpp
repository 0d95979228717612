/*
 * Answers questions about windows, the pointer and focus from the X server, and asks windows to
 * activate or close. Window managers often wrap a client window in a frame of their own, so the
 * lookups by stacking order, point or ancestor go through clientMarks() to return the client
 * instead of the frame. Requests for many windows are sent as a batch before the first reply is
 * read, which costs one round trip instead of one per window. Windows can vanish between two
 * calls, so a missing reply is an ordinary result here.
 */
#include "platform/x11_window_facts.h"

#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/window_class.h"

namespace vellomar::platform::x11 {
namespace {

// Replies come from malloc, so unique_ptr's default delete would be wrong for them.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The error of a request that got no reply; frees it. No error at all means
// the connection is gone.
base::Error takeRequestError(xcb_generic_error_t* err) {
  base::Error e = err != nullptr ? Connection::requestError(err) : base::Error("X connection lost");
  std::free(err);
  return e;
}

// For each window: whether it carries WM_STATE or WM_CLASS (the marks of a
// client window). The requests go out together and are answered in turn.
std::vector<bool> clientMarks(Connection& x, const std::vector<xcb_window_t>& windows) {
  const xcb_atom_t wmState = x.atom("WM_STATE");
  std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
  cookies.reserve(windows.size());
  for (xcb_window_t w : windows) {
    // A length of 0 fetches no value bytes; the type in the reply is enough to show whether the
    // property exists.
    cookies.emplace_back(xcb_get_property(x.raw(), 0, w, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                         xcb_get_property(x.raw(), 0, w, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
  }
  std::vector<bool> marks;
  marks.reserve(windows.size());
  for (auto& [state, cls] : cookies) {
    // Both replies are taken for every window, so none stays queued in XCB. A window that is gone
    // gives null replies and counts as unmarked, which keeps the result in step with the input.
    Reply<xcb_get_property_reply_t> a(xcb_get_property_reply(x.raw(), state, nullptr));
    Reply<xcb_get_property_reply_t> b(xcb_get_property_reply(x.raw(), cls, nullptr));
    marks.push_back((a && a->type != XCB_NONE) || (b && b->type != XCB_NONE));
  }
  return marks;
}

}  // namespace

std::uint32_t X11WindowFacts::currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

// Returns an empty list on failure as well; a caller that must tell this from a window without
// children passes a status.
std::vector<xcb_window_t> X11WindowFacts::childrenTopFirst(xcb_window_t w, base::Status* status) {
  xcb_generic_error_t* err = nullptr;
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x_.raw(), xcb_query_tree(x_.raw(), w), &err));
  if (!tree) {
    base::Error e = takeRequestError(err);
    if (status != nullptr) *status = std::move(e);
    return {};
  }
  // The array lies inside the reply, so it is copied out before the reply is freed.
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  std::vector<xcb_window_t> out(children, children + xcb_query_tree_children_length(tree.get()));
  std::reverse(out.begin(), out.end());  // the server lists bottom to top
  return out;
}

// Looks at the window itself, then one level down, where the topmost marked child wins. With no
// mark in either place, as for a plain popup, the window itself is the answer.
xcb_window_t X11WindowFacts::clientOf(xcb_window_t child) {
  if (clientMarks(x_, {child}).front()) return child;
  const std::vector<xcb_window_t> inner = childrenTopFirst(child);
  const std::vector<bool> marks = clientMarks(x_, inner);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (marks[i]) return inner[i];
  }
  return child;
}

// Does the work of clientOf() for all children of the root, in batches: the marks of all children,
// then the trees of all unmarked ones, then the marks inside each frame. The result has one entry
// per child of the root, topmost first.
base::Result<std::vector<xcb_window_t>> X11WindowFacts::topLevelClients() {
  base::Status status;
  const std::vector<xcb_window_t> children = childrenTopFirst(x_.root(), &status);
  if (!status.ok()) return base::Error::wrap("EnumWindows failed: %w", status.error());
  const std::vector<bool> marks = clientMarks(x_, children);
  // Slots are filled by index so that the stacking order survives. With children A, F, B where F
  // is a frame around C, the result is A, C, B.
  std::vector<xcb_window_t> clients(children.size(), XCB_NONE);
  // Frames: ask for all their trees at once.
  std::vector<std::pair<std::size_t, xcb_query_tree_cookie_t>> frames;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (marks[i]) {
      clients[i] = children[i];
    } else {
      frames.emplace_back(i, xcb_query_tree(x_.raw(), children[i]));
    }
  }
  std::vector<std::pair<std::size_t, std::vector<xcb_window_t>>> inners;
  for (auto& [i, cookie] : frames) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x_.raw(), cookie, nullptr));
    std::vector<xcb_window_t> inner;
    // A frame that vanished leaves an empty list and so stands for itself below.
    if (tree) {
      const xcb_window_t* c = xcb_query_tree_children(tree.get());
      inner.assign(c, c + xcb_query_tree_children_length(tree.get()));
      std::reverse(inner.begin(), inner.end());
    }
    inners.emplace_back(i, std::move(inner));
  }
  for (auto& [i, inner] : inners) {
    clients[i] = children[i];
    const std::vector<bool> innerMarks = clientMarks(x_, inner);
    for (std::size_t k = 0; k < inner.size(); ++k) {
      if (innerMarks[k]) {
        clients[i] = inner[k];
        break;
      }
    }
  }
  return clients;
}

// Walks a snapshot, so a window may be gone by the time it is visited. Stopping early by returning
// false still counts as success.
base::Status X11WindowFacts::enumWindows(const std::function<bool(WindowHandle)>& visit) {
  auto clients = topLevelClients();
  if (!clients.ok()) return clients.error();
  for (xcb_window_t w : *clients) {
    if (!visit(w)) break;
  }
  return base::okStatus();
}

// Returns the topmost client of the wanted class, or 0. A non-empty mark must also equal the value
// of the window's kCopyMarkProperty; an empty one drops that condition.
WindowHandle X11WindowFacts::findWindowByClass(std::string_view wanted, std::string_view mark) {
  auto clients = topLevelClients();
  if (!clients.ok() || wanted.empty()) return 0;
  // If the atom cannot be had, no mark is requested, and the comparison below then fails for each
  // window instead of letting an unmarked one through.
  const xcb_atom_t markAtom = mark.empty() ? XCB_NONE : x_.atom(kCopyMarkProperty);
  struct Asked {
    xcb_get_property_cookie_t cls;
    std::optional<xcb_get_property_cookie_t> mark;
  };
  std::vector<Asked> cookies;
  cookies.reserve(clients->size());
  for (xcb_window_t w : *clients) {
    // The limit counts 4-byte units, so up to 4096 bytes are read.
    Asked asked{xcb_get_property(x_.raw(), 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024), std::nullopt};
    if (markAtom != XCB_NONE) asked.mark = xcb_get_property(x_.raw(), 0, w, markAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    cookies.push_back(asked);
  }
  // Keeps a missing property (nothing) apart from one that is present but empty (an empty string).
  const auto text = [](const Reply<xcb_get_property_reply_t>& reply) -> std::optional<std::string> {
    if (!reply || reply->type == XCB_NONE) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  };
  WindowHandle found = 0;
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    // Every reply is read, also after the window is found.
    Reply<xcb_get_property_reply_t> cls(xcb_get_property_reply(x_.raw(), cookies[i].cls, nullptr));
    Reply<xcb_get_property_reply_t> marked(
        cookies[i].mark ? xcb_get_property_reply(x_.raw(), *cookies[i].mark, nullptr) : nullptr);
    if (found != 0) continue;
    const std::optional<std::string> value = text(cls);
    if (!value || parseWmClass(*value).className != wanted) continue;
    if (!mark.empty() && text(marked) != std::optional<std::string>(std::string(mark))) continue;
    found = (*clients)[i];
  }
  return found;
}

std::string X11WindowFacts::title(xcb_window_t w) {
  // The first property that exists wins, even if it is empty. The bytes are returned as stored,
  // with no change of encoding.
  for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
    auto p = x_.property(w, name);
    if (p.ok() && *p) return (*p)->bytes;
  }
  return "";
}

// Searches the direct children, topmost first, starting behind after. With children A, B, C and
// after A, the search begins at B, so passing the last result back in walks through all matches.
// If after is not a child, nothing is found. An empty class or title matches any window.
WindowHandle X11WindowFacts::findChildWindow(WindowHandle parent, WindowHandle after, std::string_view wantedClass,
                                             std::string_view wantedTitle) {
  const std::vector<xcb_window_t> children = childrenTopFirst(parent);
  bool started = after == 0;
  for (xcb_window_t w : children) {
    if (!started) {
      started = w == after;
      continue;
    }
    if (!wantedClass.empty()) {
      auto cls = className(w);
      if (!cls.ok() || *cls != wantedClass) continue;
    }
    if (!wantedTitle.empty() && title(w) != wantedTitle) continue;
    return w;
  }
  return 0;
}

bool X11WindowFacts::isWindow(WindowHandle w) {
  if (w == 0) return false;
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(x_.raw(), xcb_get_window_attributes(x_.raw(), w), nullptr));
  // The server answers for any window that exists, mapped or not. A lost connection also reads as
  // no window.
  return a != nullptr;
}

std::uint32_t X11WindowFacts::processId(WindowHandle w) {
  if (w == 0) return 0;
  // The server's own record of the client's process comes first; _NET_WM_PID is merely what the
  // client wrote about itself. The property is also the fallback when the extension gives no id,
  // and 0 means unknown.
  if (x_.hasRes()) {
    // Any resource of a client identifies it here, so the window id is enough to ask for its
    // owner.
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(x_.raw(), xcb_res_query_client_ids(x_.raw(), 1, &spec), nullptr));
    if (reply) {
      for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(it.data) >= 1) {
          return *xcb_res_client_id_value_value(it.data);
        }
      }
    }
  }
  const std::vector<std::uint32_t> pid = x_.cardinals(w, "_NET_WM_PID");
  return pid.empty() ? 0 : pid.front();
}

bool X11WindowFacts::isVisible(WindowHandle w) {
  if (w == 0) return false;
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(x_.raw(), xcb_get_window_attributes(x_.raw(), w), nullptr));
  // Viewable means that the window and all its ancestors are mapped, so a mapped client inside an
  // unmapped frame is not visible.
  return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

base::Result<Rect> X11WindowFacts::windowRect(WindowHandle w) {
  // The three questions go out together and are answered in one round trip:
  // the pointer poll asks for its own window's rectangle on every tick.
  xcb_connection_t* c = x_.raw();
  // Resolved before the batch, since the first use of a name costs a round trip of its own.
  const xcb_atom_t extentsAtom = x_.atom("_NET_FRAME_EXTENTS");
  const xcb_get_geometry_cookie_t geometry = xcb_get_geometry(c, w);
  // The position in the geometry reply is relative to the parent, which may be a frame, so the
  // window's origin is translated to root coordinates instead.
  const xcb_translate_coordinates_cookie_t place = xcb_translate_coordinates(c, w, x_.root(), 0, 0);
  std::optional<xcb_get_property_cookie_t> extents;
  if (extentsAtom != XCB_NONE) extents = xcb_get_property(c, 0, w, extentsAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 4);
  xcb_generic_error_t* err = nullptr;
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometry, &err));
  if (!g) {
    // Replies that will not be read are discarded, or XCB would keep them queued.
    xcb_discard_reply(c, place.sequence);
    if (extents) xcb_discard_reply(c, extents->sequence);
    return takeRequestError(err);
  }
  Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(c, place, &err));
  if (!t) {
    if (extents) xcb_discard_reply(c, extents->sequence);
    return takeRequestError(err);
  }
  Rect r = rectOfSize(t->dst_x, t->dst_y, g->width, g->height);
  if (!extents) return r;
  // A decorated window's rectangle holds its frame, as the system's does.
  Reply<xcb_get_property_reply_t> e(xcb_get_property_reply(c, *extents, nullptr));
  // Four 32-bit values take 16 bytes; anything shorter leaves the rectangle without a frame.
  if (e && e->format == 32 && xcb_get_property_value_length(e.get()) >= 16) {
    std::uint32_t frame[4];
    // Format-32 items arrive in the client's byte order.
    std::memcpy(frame, xcb_get_property_value(e.get()), sizeof frame);
    // The property's order is left, right, top, bottom. Extents 1, 1, 30, 1 turn the rectangle
    // 100, 200, 500, 600 into 99, 170, 501, 601.
    r.Left -= static_cast<int>(frame[0]);
    r.Right += static_cast<int>(frame[1]);
    r.Top -= static_cast<int>(frame[2]);
    r.Bottom += static_cast<int>(frame[3]);
  }
  return r;
}

base::Result<std::string> X11WindowFacts::className(WindowHandle w) {
  auto p = x_.property(w, "WM_CLASS");
  if (!p.ok()) return p.error();
  // A window without a class is no error and gives an empty string.
  if (!*p) return std::string();
  return parseWmClass((*p)->bytes).className;
}

WindowKind X11WindowFacts::kind(WindowHandle w) {
  const xcb_atom_t desktop = x_.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
  const xcb_atom_t dock = x_.atom("_NET_WM_WINDOW_TYPE_DOCK");
  // A window may list several types; the first that is desktop or dock decides, and others are
  // passed over.
  for (std::uint32_t type : x_.cardinals(w, "_NET_WM_WINDOW_TYPE")) {
    if (type == desktop) return WindowKind::Desktop;
    if (type == dock) return WindowKind::Dock;
  }
  return WindowKind::Normal;
}

WindowHandle X11WindowFacts::windowAtPoint(int x, int y) {
  // Translating from the root to the root changes no coordinates; the request is made for the
  // child in its reply, the root's child that contains the point. The coordinates must fit in 16
  // bits.
  Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
      x_.raw(),
      xcb_translate_coordinates(x_.raw(), x_.root(), x_.root(), static_cast<std::int16_t>(x),
                                static_cast<std::int16_t>(y)),
      nullptr));
  if (!t || t->child == XCB_NONE) return 0;
  return clientOf(t->child);
}

// Climbs until the parent is the root, then steps back from the frame to its client. For a button
// inside client C inside frame F it climbs to F and returns C. The result is 0 for the root
// itself, for a window that is gone and after 64 levels.
WindowHandle X11WindowFacts::rootWindow(WindowHandle w) {
  xcb_window_t current = w;
  for (int depth = 0; depth < 64 && current != XCB_NONE; ++depth) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x_.raw(), xcb_query_tree(x_.raw(), current), nullptr));
    if (!tree) return 0;
    if (tree->parent == x_.root()) return clientOf(current);
    if (tree->parent == XCB_NONE) return 0;  // the root itself
    current = tree->parent;
  }
  return 0;
}

WindowHandle X11WindowFacts::foregroundWindow() {
  const std::vector<std::uint32_t> active = x_.cardinals(x_.root(), "_NET_ACTIVE_WINDOW");
  // The window manager publishes this property; without it the answer is 0.
  return active.empty() ? 0 : active.front();
}

std::optional<bool> X11WindowFacts::frameless(WindowHandle w) {
  // Read first for its error alone: cardinals() would turn a vanished window into an empty list,
  // and the answer would be false instead of unknown.
  auto state = x_.property(w, "_NET_WM_STATE");
  if (!state.ok()) return std::nullopt;
  const xcb_atom_t fullscreen = x_.atom("_NET_WM_STATE_FULLSCREEN");
  for (std::uint32_t a : x_.cardinals(w, "_NET_WM_STATE")) {
    if (a == fullscreen) return true;
  }
  const std::vector<std::uint32_t> extents = x_.cardinals(w, "_NET_FRAME_EXTENTS");
  // A window without the property counts as framed; only four explicit zeros mean that there is no
  // frame.
  return extents.size() >= 4 && extents[0] == 0 && extents[1] == 0 && extents[2] == 0 && extents[3] == 0;
}

WindowHandle X11WindowFacts::screenRoot() { return x_.root(); }

void X11WindowFacts::activate(WindowHandle w) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = x_.atom("_NET_ACTIVE_WINDOW");
  ev.data.data32[0] = 2;  // asked for on the user's behalf (a second start)
  ev.data.data32[1] = XCB_CURRENT_TIME;
  // Goes to the root with these masks because the window manager listens there; it decides whether
  // to activate the window.
  xcb_send_event(x_.raw(), 0, x_.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  (void)x_.flush();
}

void X11WindowFacts::requestClose(WindowHandle w) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = x_.atom("WM_PROTOCOLS");
  ev.data.data32[0] = x_.atom("WM_DELETE_WINDOW");
  ev.data.data32[1] = XCB_CURRENT_TIME;
  // Sent straight to the window's own client, which may still ask its user or stay open. Nothing
  // is destroyed from here.
  xcb_send_event(x_.raw(), 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  (void)x_.flush();
}

base::Result<PointerReading> X11WindowFacts::pointer() {
  xcb_generic_error_t* err = nullptr;
  Reply<xcb_query_pointer_reply_t> p(
      xcb_query_pointer_reply(x_.raw(), xcb_query_pointer(x_.raw(), x_.root()), &err));
  if (!p) return takeRequestError(err);
  // Position and button state come from the same reply, so they belong to the same moment.
  return PointerReading{Point{p->root_x, p->root_y}, (p->mask & XCB_KEY_BUT_MASK_BUTTON_1) != 0};
}

}  // namespace vellomar::platform::x11
