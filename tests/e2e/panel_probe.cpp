// A probe of the panel protocol for the end-to-end test and the benchmark:
// it writes requests as the shell does, waits for the panel's Ready record,
// and times how long a request takes until the panel window is mapped and
// its page has answered frame-ready.
//
//   vellomar_panel_probe ready <timeout ms>
//   vellomar_panel_probe request <command> <reason> <presentation> <left> <top> <right> <bottom> [search]
//   vellomar_panel_probe bench <runs> <log file> <left> <top> <right> <bottom>
//   vellomar_panel_probe shell-window
//   vellomar_panel_probe signal
//   vellomar_panel_probe pinned
//
// "pinned" prints the pinned record of the panel ("true" or "false").
//
// "signal" wakes the panel without writing a request: it serves whatever
// the request block holds.
//
// A last argument "search" asks the panel to open its search with the show.
//
// "shell-window" keeps an unmapped window of the shell's class on the
// display until it is ended (SIGTERM): a panel started without a shell takes
// it for a running (hidden) shell and does not quit.
//
// The folders come from the environment (XDG_RUNTIME_DIR), as for the
// program itself.
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "panelproc/panel_presence.h"
#include "panelproc/panel_request.h"
#include "base/clock.h"
#include "base/env.h"
#include "base/files.h"
#include "base/text.h"
#include "platform/activation_signal.h"
#include "platform/shared_state.h"
#include "platform/x11_window_system.h"

namespace {

using namespace vellomar;
using Steady = std::chrono::steady_clock;

int toInt(const std::string& s) { return static_cast<int>(base::parseInt64Strict(s).value_or(0)); }

platform::Rect anchorFrom(const std::vector<std::string>& a, std::size_t at) {
  return platform::Rect{toInt(a[at]), toInt(a[at + 1]), toInt(a[at + 2]), toInt(a[at + 3])};
}

bool sendRequest(platform::SharedStateBlocks& blocks, base::Clock& clock, panelActivationRequest req,
                 bool printIssuedAt = false) {
  if (auto st = writePanelActivationRequest(blocks, clock, req); !st.ok()) {
    std::fprintf(stderr, "failed to write panel request: %s\n", st.error().text().c_str());
    return false;
  }
  if (auto st = platform::SignalActivation(kPanelActivateEvent); !st.ok()) {
    std::fprintf(stderr, "failed to signal the panel: %s\n", st.error().text().c_str());
    return false;
  }
  if (printIssuedAt) std::printf("%lld\n", static_cast<long long>(req.issuedAt));
  return true;
}

// The page's frame-ready lines in the program's log. Each call reads only
// what was appended since the last one: the log grows by the page's traces,
// and reading it whole on every poll would delay what the poll sees.
class FrameReadyLines {
 public:
  explicit FrameReadyLines(std::string path) : path_(std::move(path)) {}

  std::size_t count() {
    static constexpr std::string_view kLine = "page frame ready";
    std::ifstream in(path_, std::ios::binary);
    if (!in) return count_;
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset_ += text.size();
    // A line cut at the end of the last read is completed by this one; the
    // kept tail is shorter than the line, so nothing is counted twice.
    text.insert(0, tail_);
    for (auto at = text.find(kLine); at != std::string::npos; at = text.find(kLine, at + 1)) ++count_;
    tail_ = text.substr(text.size() - std::min(text.size(), kLine.size() - 1));
    return count_;
  }

 private:
  std::string path_;
  std::size_t offset_ = 0;
  std::size_t count_ = 0;
  std::string tail_;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double millisSince(Steady::time_point t0) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
}

// Each run: the panel is hidden and idle, a show request is written, then
// the window's mapping and the page's next frame-ready are awaited.
int bench(platform::SharedStateBlocks& blocks, base::Clock& clock, int runs, const std::string& logPath,
          const platform::Rect& anchor) {
  auto windows = platform::makeX11WindowSystem({});
  if (!windows.ok()) {
    std::fprintf(stderr, "%s\n", windows.error().text().c_str());
    return 1;
  }
  platform::WindowSystem& ws = *windows.value();
  std::vector<double> mapped, framed, both;
  FrameReadyLines frames(logPath);
  for (int run = 0; run < runs; ++run) {
    panelActivationRequest hide{"hide", "bench", "", false, {}, 0};
    if (!sendRequest(blocks, clock, hide)) return 1;
    const auto hideStart = Steady::now();
    while (ws.WindowVisible(kPanelWindowClass) && millisSince(hideStart) < 5000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Past the hide's hover cool-down, and two requests never share a
    // millisecond.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const std::size_t framesBefore = frames.count();
    const auto t0 = Steady::now();
    panelActivationRequest show{"show", "hover", "", false, anchor, 0};
    if (!sendRequest(blocks, clock, show)) return 1;
    double tMap = -1, tFrame = -1;
    while ((tMap < 0 || tFrame < 0) && millisSince(t0) < 5000) {
      if (tMap < 0 && ws.WindowVisible(kPanelWindowClass)) tMap = millisSince(t0);
      if (tFrame < 0 && frames.count() > framesBefore) tFrame = millisSince(t0);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (tMap < 0 || tFrame < 0) {
      std::fprintf(stderr, "run %d: the panel did not show within 5 s (mapped %s, frame %s)\n", run,
                   tMap < 0 ? "no" : "yes", tFrame < 0 ? "no" : "yes");
      return 1;
    }
    std::fprintf(stderr, "run %d: mapped %.1f ms, frame ready %.1f ms\n", run, tMap, tFrame);
    mapped.push_back(tMap);
    framed.push_back(tFrame);
    both.push_back(std::max(tMap, tFrame));
  }
  std::printf("runs %d: median mapped %.1f ms, median frame ready %.1f ms, median shown %.1f ms\n", runs,
              median(mapped), median(framed), median(both));
  return 0;
}

volatile sig_atomic_t gEnd = 0;
void endOnSignal(int) { gEnd = 1; }

int shellWindow(const std::string& mark) {
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) {
    std::fprintf(stderr, "cannot open display\n");
    xcb_disconnect(conn);
    return 1;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  const xcb_window_t window = xcb_generate_id(conn);
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  static const char kClass[] = "vellomar\0VellomarShellWindow";
  xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass,
                      kClass);
  if (!mark.empty()) {
    // The copy's mark, as the program's own windows carry it.
    static const char kMarkName[] = "_VELLOMAR_RUNTIME_FOLDER";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, sizeof kMarkName - 1, kMarkName), nullptr);
    if (atom != nullptr) {
      xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(mark.size()), mark.data());
      std::free(atom);
    }
  }
  xcb_flush(conn);
  ::signal(SIGTERM, endOnSignal);
  ::signal(SIGINT, endOnSignal);
  std::printf("%u\n", window);
  std::fflush(stdout);
  while (!gEnd) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  xcb_destroy_window(conn, window);
  xcb_flush(conn);
  xcb_disconnect(conn);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) {
    std::fprintf(stderr, "usage: vellomar_panel_probe ready|request|bench|shell-window|signal|pinned ...\n");
    return 2;
  }
  platform::SharedStateBlocks& blocks = platform::processSharedStateBlocks();
  base::RealClock clock;
  if (a[0] == "ready" && a.size() == 2) {
    const auto t0 = Steady::now();
    while (millisSince(t0) < toInt(a[1])) {
      if (panelPresenceRecently(blocks, clock, kPanelReadyBlock, kPanelPresenceMaxAgeMillis)) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "the panel's Ready record is not fresh\n");
    return 1;
  }
  if (a[0] == "request" && (a.size() == 8 || (a.size() == 9 && a[8] == "search"))) {
    panelActivationRequest req{a[1], a[2], a[3], a.size() == 9, anchorFrom(a, 4), 0};
    return sendRequest(blocks, clock, req, true) ? 0 : 1;
  }
  if (a[0] == "shell-window" && a.size() <= 2) return shellWindow(a.size() == 2 ? a[1] : std::string());
  if (a[0] == "signal" && a.size() == 1) return platform::SignalActivation(kPanelActivateEvent).ok() ? 0 : 1;
  if (a[0] == "pinned" && a.size() == 1) {
    std::printf("%s\n", readPanelPinnedState(blocks) ? "true" : "false");
    return 0;
  }
  if (a[0] == "bench" && a.size() == 7) {
    return bench(blocks, clock, std::max(1, toInt(a[1])), a[2], anchorFrom(a, 3));
  }
  std::fprintf(stderr, "usage: vellomar_panel_probe ready|request|bench|shell-window|signal|pinned ...\n");
  return 2;
}
