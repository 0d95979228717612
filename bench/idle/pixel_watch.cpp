// Times when a window's pixels reach the screen, read back from the root
// window (what a person would see, after the compositor):
//
//   pixel_watch appear <wm class> <t0 ns> <timeout ms> diff <percent>
//   pixel_watch appear <wm class> <t0 ns> <timeout ms> color <rrggbb> <percent>
//
// t0 is a CLOCK_REALTIME time in nanoseconds (`date +%s%N` in the caller,
// taken just before the action being timed). The watch waits for a viewable
// window of the class, then polls its rectangle on the root window until at
// least <percent> of its pixels either differ from what the screen showed
// there when the watch started ("diff") or lie near the colour ("color").
// With PIXEL_WATCH_FROM=window it reads the window's own content instead
// (what the program drew, before the compositor), "diff" against what the
// window held when first read.
// With a trailing "key <keysym, hex>" the watch itself presses and releases
// that key (through XTEST) at t0, after it has read the screen before it:
// the time counts from the key's event, not from a key tool's start.
// It prints "mapped <ms> pixels <ms>" since t0 and exits 0, or exits 1 on
// the timeout. The pixels' time is when the X server's answer to the first
// read that shows them came back, before the watch compares it: the pixels
// were on the screen by then, and the watch's own comparing is not counted.
// With PIXEL_WATCH_SMALL="x,y,w,h,n" a change of at least n pixels inside
// that rectangle of the root (a text field, say) is noted as well: when the
// rule's share is never reached, the watch prints "mapped <ms> pixels <ms>
// small" with the time of that smaller change and exits 0 (a key that only
// adds a letter to a field changes too few pixels for the share).
// Reads go through MIT-SHM where the server has it and follow each other
// about 4 ms apart, so a time is at most one read late.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <xcb/xcb.h>
#include <xcb/shm.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11_keys.h"

namespace {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

struct Image {
  Box box;
  std::vector<std::uint8_t> bgrx;  // 4 bytes a pixel, rows of box.w
};

std::int64_t realtimeNanos() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* p) {
  return {p, &std::free};
}

// A rectangle of a drawable as the X server holds it (4 bytes a pixel).
// Through a shared memory segment where the server offers one: the server
// copies the pixels there while it handles the request, so a read costs no
// transfer of megabytes over the socket. (Such a transfer is flushed bit by
// bit between the other clients' requests, and took some 50 ms while the
// program drew: the watch then saw pixels late.) Otherwise from the
// server's answer on the socket.
class Grab {
 public:
  Grab() = default;
  Grab(const Grab&) = delete;
  Grab& operator=(const Grab&) = delete;
  ~Grab() {
    if (addr_ != nullptr) shmdt(addr_);
  }

  // Sets up the shared segment for rectangles of up to `pixels` pixels;
  // false leaves the watch reading over the socket.
  bool share(xcb_connection_t* c, std::size_t pixels) {
    auto version = owned(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    if (!version) return false;
    const int id = shmget(IPC_PRIVATE, pixels * 4, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    auto attached = xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 0));
    // Marked for removal now: it goes when both sides have let it go.
    shmctl(id, IPC_RMID, nullptr);
    if (attached != nullptr) {
      std::free(attached);
      shmdt(addr);
      return false;
    }
    seg_ = seg;
    addr_ = static_cast<std::uint8_t*>(addr);
    capacity_ = pixels;
    return true;
  }

  bool read(xcb_connection_t* c, xcb_drawable_t d, const Box& box) {
    const auto pixels = static_cast<std::size_t>(box.w) * box.h;
    if (addr_ != nullptr && pixels <= capacity_) {
      auto reply = owned(xcb_shm_get_image_reply(
          c, xcb_shm_get_image(c, d, static_cast<std::int16_t>(box.x), static_cast<std::int16_t>(box.y),
                               static_cast<std::uint16_t>(box.w), static_cast<std::uint16_t>(box.h), ~0u,
                               XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
          nullptr));
      if (!reply || reply->size < pixels * 4) return false;
      data_ = addr_;
    } else {
      reply_ = owned(xcb_get_image_reply(
          c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, d, static_cast<std::int16_t>(box.x),
                           static_cast<std::int16_t>(box.y), static_cast<std::uint16_t>(box.w),
                           static_cast<std::uint16_t>(box.h), ~0u),
          nullptr));
      if (!reply_ || static_cast<std::size_t>(xcb_get_image_data_length(reply_.get())) < pixels * 4) return false;
      data_ = xcb_get_image_data(reply_.get());
    }
    box_ = box;
    return true;
  }
  const Box& box() const { return box_; }
  const std::uint8_t* bgrx() const { return data_; }
  Image copy() const {
    return Image{box_, std::vector<std::uint8_t>(data_, data_ + static_cast<std::size_t>(box_.w) * box_.h * 4)};
  }

 private:
  Box box_;
  const std::uint8_t* data_ = nullptr;
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply_{nullptr, &std::free};
  xcb_shm_seg_t seg_ = 0;
  std::uint8_t* addr_ = nullptr;
  std::size_t capacity_ = 0;
};

std::string windowClass(xcb_connection_t* c, xcb_window_t w) {
  auto reply = owned(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
  if (!reply) return {};
  const char* v = static_cast<const char*>(xcb_get_property_value(reply.get()));
  const int n = xcb_get_property_value_length(reply.get());
  // "instance\0class\0": the class is the second string.
  const void* nul = std::memchr(v, 0, static_cast<std::size_t>(n));
  if (nul == nullptr) return {};
  const char* cls = static_cast<const char*>(nul) + 1;
  return std::string(cls, static_cast<std::size_t>(v + n - cls)).c_str();
}

void findByClass(xcb_connection_t* c, xcb_window_t w, const std::string& cls, int depth,
                 std::vector<xcb_window_t>& found) {
  if (depth > 0 && windowClass(c, w) == cls) found.push_back(w);
  if (depth >= 3) return;
  auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
  if (!tree) return;
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) findByClass(c, kids[i], cls, depth + 1, found);
}

// The window's rectangle on the root when it is viewable and not tiny.
bool viewableBox(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, Box& box) {
  auto attrs = owned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
  if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE) return false;
  auto geo = owned(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
  auto pos = owned(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr));
  if (!geo || !pos || geo->width < 8 || geo->height < 8) return false;
  box = Box{pos->dst_x, pos->dst_y, geo->width, geo->height};
  return true;
}

Box clip(Box b, int sw, int sh) {
  const int x1 = std::max(0, b.x), y1 = std::max(0, b.y);
  const int x2 = std::min(sw, b.x + b.w), y2 = std::min(sh, b.y + b.h);
  return Box{x1, y1, std::max(0, x2 - x1), std::max(0, y2 - y1)};
}

struct Rule {
  bool diff = true;
  int r = 0, g = 0, b = 0;
  double percent = 10;
};

bool near(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }

// Whether two BGRX pixels differ, some channel by more than 24.
bool differs(const std::uint8_t* p, const std::uint8_t* q) {
  return !near(p[0], q[0], 24) || !near(p[1], q[1], 24) || !near(p[2], q[2], 24);
}

// Whether at least rule.percent of the grab's pixels differ from the
// reference taken at the start ("diff", each channel by more than 24) or lie
// near the rule's colour. It stops counting once enough pixels are found;
// in "diff", a pixel equal to the reference is passed over at once.
bool matches(const Grab& now, const Image& reference, const Rule& rule) {
  const Box& b = now.box();
  const long total = static_cast<long>(b.w) * b.h;
  if (total == 0) return false;
  const long needed = std::max(1L, static_cast<long>(static_cast<double>(total) * rule.percent / 100.0 + 0.999));
  long hits = 0;
  for (int y = 0; y < b.h; ++y) {
    const std::uint8_t* row = now.bgrx() + static_cast<std::size_t>(y) * b.w * 4;
    const std::uint8_t* ref = nullptr;
    if (rule.diff) {
      const int sx = b.x - reference.box.x, sy = b.y + y - reference.box.y;
      ref = &reference.bgrx[(static_cast<std::size_t>(sy) * reference.box.w + sx) * 4];
    }
    for (int x = 0; x < b.w; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      if (rule.diff) {
        const std::uint8_t* q = ref + static_cast<std::size_t>(x) * 4;
        if (std::memcmp(p, q, 3) == 0) continue;
        if (differs(p, q)) ++hits;
      } else if (near(p[2], rule.r, 16) && near(p[1], rule.g, 16) && near(p[0], rule.b, 16)) {
        ++hits;
      }
      if (hits >= needed) return true;
    }
  }
  return false;
}

// The rectangle and count of PIXEL_WATCH_SMALL, when it is set and sound.
struct Small {
  Box box;
  long pixels = 0;
};

bool parseSmall(const char* spec, Small& small) {
  if (spec == nullptr) return false;
  int x = 0, y = 0, w = 0, h = 0;
  long n = 0;
  if (std::sscanf(spec, "%d,%d,%d,%d,%ld", &x, &y, &w, &h, &n) != 5 || w <= 0 || h <= 0 || n <= 0) return false;
  small = Small{Box{x, y, w, h}, n};
  return true;
}

// How many of the grab's pixels inside `box` (root coordinates) differ from
// the reference, each channel by more than 24; it stops counting at `cap`.
long changedIn(const Grab& now, const Image& reference, const Box& box, long cap) {
  const Box& b = now.box();
  const int x1 = std::max({b.x, box.x, reference.box.x});
  const int y1 = std::max({b.y, box.y, reference.box.y});
  const int x2 = std::min({b.x + b.w, box.x + box.w, reference.box.x + reference.box.w});
  const int y2 = std::min({b.y + b.h, box.y + box.h, reference.box.y + reference.box.h});
  long hits = 0;
  for (int y = y1; y < y2 && hits < cap; ++y) {
    for (int x = x1; x < x2 && hits < cap; ++x) {
      const std::uint8_t* p = now.bgrx() + (static_cast<std::size_t>(y - b.y) * b.w + (x - b.x)) * 4;
      const std::uint8_t* q =
          &reference.bgrx[(static_cast<std::size_t>(y - reference.box.y) * reference.box.w + (x - reference.box.x)) * 4];
      if (differs(p, q)) ++hits;
    }
  }
  return hits;
}

bool pressKey(xcb_connection_t* c, xcb_window_t root, xcb_keycode_t key) {
  xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, root, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, root, 0, 0, 0);
  return xcb_flush(c) > 0;
}

int appear(const std::string& cls, std::int64_t t0, int timeoutMs, const Rule& rule, std::uint32_t keysym) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "cannot open display\n");
    return 2;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t root = screen->root;
  const xcb_keycode_t key = keysym != 0 ? vellomar::platform::x11::keycodeOf(c, keysym) : 0;
  if (keysym != 0 && key == 0) {
    std::fprintf(stderr, "no key gives the keysym %x\n", keysym);
    return 2;
  }
  // One segment serves every read: the screen before the key is kept as a copy.
  Grab now;
  now.share(c, static_cast<std::size_t>(screen->width_in_pixels) * screen->height_in_pixels);
  if (!now.read(c, root, Box{0, 0, screen->width_in_pixels, screen->height_in_pixels})) {
    std::fprintf(stderr, "cannot read the root window\n");
    return 2;
  }
  const Image start = now.copy();
  if (key != 0) {
    while (realtimeNanos() < t0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!pressKey(c, root, key)) {
      std::fprintf(stderr, "cannot send the key\n");
      return 2;
    }
  }
  const auto ms = [t0] { return static_cast<double>(realtimeNanos() - t0) / 1e6; };
  const std::int64_t deadline = realtimeNanos() + static_cast<std::int64_t>(timeoutMs) * 1000000;
  double mapped = -1;
  std::vector<xcb_window_t> candidates;
  const char* from = std::getenv("PIXEL_WATCH_FROM");
  const bool fromWindow = from != nullptr && std::string(from) == "window";
  std::map<xcb_window_t, Image> firstOf;
  Small small;
  const bool watchSmall = !fromWindow && parseSmall(std::getenv("PIXEL_WATCH_SMALL"), small);
  double smallSeen = -1;
  while (realtimeNanos() < deadline) {
    if (candidates.empty()) findByClass(c, root, cls, 0, candidates);
    bool anyViewable = false;
    for (xcb_window_t w : candidates) {
      Box box;
      if (!viewableBox(c, root, w, box)) continue;
      anyViewable = true;
      if (mapped < 0) mapped = ms();
      box = clip(box, screen->width_in_pixels, screen->height_in_pixels);
      if (box.w == 0 || box.h == 0) continue;
      // The window's own content, before the compositor, is compared with
      // what the window held when the watch first read it.
      if (!(fromWindow ? now.read(c, w, Box{0, 0, box.w, box.h}) : now.read(c, root, box))) continue;
      const double seen = ms();
      const Image* reference = &start;
      if (fromWindow) {
        const auto [first, fresh] = firstOf.try_emplace(w);
        if (fresh) {
          first->second = now.copy();
          continue;
        }
        reference = &first->second;
      }
      if (watchSmall && smallSeen < 0 && changedIn(now, *reference, small.box, small.pixels) >= small.pixels)
        smallSeen = seen;
      if (matches(now, *reference, rule)) {
        std::printf("mapped %.0f pixels %.0f\n", mapped, seen);
        xcb_disconnect(c);
        return 0;
      }
    }
    // A window of the class may come later (the panel's, a second one).
    if (!anyViewable) candidates.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  if (smallSeen >= 0) {
    std::printf("mapped %.0f pixels %.0f small\n", mapped, smallSeen);
    xcb_disconnect(c);
    return 0;
  }
  std::fprintf(stderr, "no pixels of a %s window within %d ms (mapped: %s)\n", cls.c_str(), timeoutMs,
               mapped < 0 ? "no" : "yes");
  xcb_disconnect(c);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  std::uint32_t keysym = 0;
  if (a.size() >= 2 && a[a.size() - 2] == "key") {
    keysym = static_cast<std::uint32_t>(std::strtoul(a.back().c_str(), nullptr, 16));
    a.resize(a.size() - 2);
  }
  Rule rule;
  if (a.size() == 6 && a[0] == "appear" && a[4] == "diff") {
    rule.percent = std::atof(a[5].c_str());
  } else if (a.size() == 7 && a[0] == "appear" && a[4] == "color" && a[5].size() == 6) {
    const unsigned long rgb = std::strtoul(a[5].c_str(), nullptr, 16);
    rule = Rule{false, static_cast<int>(rgb >> 16 & 0xff), static_cast<int>(rgb >> 8 & 0xff),
                static_cast<int>(rgb & 0xff), std::atof(a[6].c_str())};
  } else {
    std::fprintf(stderr,
                 "usage: pixel_watch appear <wm class> <t0 ns> <timeout ms> (diff <percent> | color <rrggbb> "
                 "<percent>) [key <keysym, hex>]\n");
    return 2;
  }
  return appear(a[1], std::strtoll(a[2].c_str(), nullptr, 10), std::atoi(a[3].c_str()), rule, keysym);
}
