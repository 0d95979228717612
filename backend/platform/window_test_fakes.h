// Fakes of the window system's facts, monitors and own-window calls, for
// the tests of the lookup, placement and own-window rules.
#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/native_window.h"
#include "platform/window_facts.h"

namespace vellomar::platform::test_fakes {

// Both pids differ from 0, which processId returns for a handle that is not in the tree.
constexpr std::uint32_t kOwnPid = 100;
constexpr std::uint32_t kOtherPid = 200;

// The defaults describe a visible, normal top-level window of this process, so a test names just
// the fields that matter to it. Designated initializers must follow the order of declaration here.
struct FakeWindow {
  WindowHandle id = 0;
  std::uint32_t pid = kOwnPid;
  std::string cls{};
  bool visible = true;
  // Has a size by default, because the lookup does not accept a window without one.
  Rect rect{0, 0, 100, 100};
  WindowHandle parent = 0;  // 0: a top-level window
  std::string title{};
  WindowKind kind = WindowKind::Normal;
  // Makes className fail as if the window were gone. findWindowByClass still matches the stored
  // cls.
  bool classUnreadable = false;
  std::optional<bool> frameless = false;
  std::string mark{};  // the copy mark ("": none)
};

// A window tree. Top-level windows are listed topmost first.
class FakeWindowTree final : public WindowFacts {
 public:
  // Holds child windows as well, linked by their parent field. Searches run from front to back, so
  // a window added with push_back lies below those already there.
  std::vector<FakeWindow> windows;
  WindowHandle hit = 0;         // windowAtPoint
  WindowHandle foreground = 0;  // foregroundWindow
  WindowHandle root = 1;        // screenRoot
  bool walkFails = false;
  int walks = 0;
  // Atomic because a test thread watches it while the lookup runs on another one. The other
  // counters are plain and may be read once that thread is parked or joined.
  std::atomic<int> classLookups{0};
  int ownerReads = 0;  // processId
  int rectReads = 0;   // windowRect
  int stateReads = 0;  // isWindow and isVisible
  std::vector<std::string> actions;  // activate / close
  std::optional<Point> cursor = Point{0, 0};

  // The pointer goes into the vector, so it is good until the next push_back or remove. Handles
  // that are not in the tree give null.
  FakeWindow* find(WindowHandle w) {
    for (FakeWindow& f : windows) {
      if (f.id == w) return &f;
    }
    return nullptr;
  }
  void remove(WindowHandle w) { std::erase_if(windows, [&](const FakeWindow& f) { return f.id == w; }); }

  std::uint32_t currentProcessId() override { return kOwnPid; }
  // A failing walk is still counted but visits nothing. Child windows are skipped, and a visitor
  // that returns false ends the walk with success. The visitor must not add or remove windows,
  // since the loop iterates over the vector itself.
  base::Status enumWindows(const std::function<bool(WindowHandle)>& visit) override {
    ++walks;
    if (walkFails) return base::Error("EnumWindows failed: Access is denied.");
    for (const FakeWindow& f : windows) {
      if (f.parent == 0 && !visit(f.id)) break;
    }
    return base::okStatus();
  }
  // Counts misses too, which lets a test count the looks of a waiting caller. An empty mark
  // accepts every window of the class; any other mark has to match exactly.
  WindowHandle findWindowByClass(std::string_view cls, std::string_view mark) override {
    ++classLookups;
    for (const FakeWindow& f : windows) {
      if (f.parent == 0 && f.cls == cls && (mark.empty() || f.mark == mark)) return f.id;
    }
    return 0;
  }
  WindowHandle findChildWindow(WindowHandle parent, WindowHandle after, std::string_view cls,
                               std::string_view title) override {
    // The search resumes behind a given sibling. With children 4 and 5 that both match, after 0
    // finds 4, after 4 finds 5 and after 5 gives 0. If after is not a child of this parent, the
    // search does not start and the result is 0.
    bool started = after == 0;
    for (const FakeWindow& f : windows) {
      if (f.parent != parent) continue;
      if (!started) {
        started = f.id == after;
        continue;
      }
      if ((cls.empty() || f.cls == cls) && (title.empty() || f.title == title)) return f.id;
    }
    return 0;
  }
  bool isWindow(WindowHandle w) override {
    // Shares its counter with isVisible, so a test can limit the two kinds of question together.
    ++stateReads;
    return find(w) != nullptr;
  }
  std::uint32_t processId(WindowHandle w) override {
    ++ownerReads;
    const FakeWindow* f = find(w);
    return f != nullptr ? f->pid : 0;
  }
  bool isVisible(WindowHandle w) override {
    ++stateReads;
    const FakeWindow* f = find(w);
    return f != nullptr && f->visible;
  }
  base::Result<Rect> windowRect(WindowHandle w) override {
    ++rectReads;
    const FakeWindow* f = find(w);
    if (f == nullptr) return base::Error("X error 3 (BadWindow) in request 14");
    return f->rect;
  }
  base::Result<std::string> className(WindowHandle w) override {
    const FakeWindow* f = find(w);
    if (f == nullptr || f->classUnreadable) return base::Error("X error 3 (BadWindow) in request 20");
    return f->cls;
  }
  WindowKind kind(WindowHandle w) override {
    const FakeWindow* f = find(w);
    return f != nullptr ? f->kind : WindowKind::Normal;
  }
  WindowHandle windowAtPoint(int, int) override { return hit; }
  // Climbs the parent links to the top-level window, which is its own root. An unknown handle or a
  // parent that is not in the tree ends the climb with 0. The links must not form a cycle, or the
  // climb would not end.
  WindowHandle rootWindow(WindowHandle w) override {
    const FakeWindow* f = find(w);
    while (f != nullptr && f->parent != 0) f = find(f->parent);
    return f != nullptr ? f->id : 0;
  }
  WindowHandle foregroundWindow() override { return foreground; }
  std::optional<bool> frameless(WindowHandle w) override {
    const FakeWindow* f = find(w);
    return f != nullptr ? f->frameless : std::nullopt;
  }
  WindowHandle screenRoot() override { return root; }
  void activate(WindowHandle w) override { actions.push_back("activate " + base::formatInt(w)); }
  // Just notes the request: the window stays in the tree until a test removes it.
  void requestClose(WindowHandle w) override { actions.push_back("close " + base::formatInt(w)); }
  base::Result<PointerReading> pointer() override {
    if (!cursor) return base::Error("no pointer");
    // The button is reported as up in every reading; a test can vary the position alone, or clear
    // cursor to make the call fail.
    return PointerReading{*cursor, false};
  }
};

class FakeMonitors final : public MonitorSource {
 public:
  std::vector<MonitorRecord> list;
  // When set, it takes precedence over list, whatever list holds.
  std::optional<std::string> failure;
  base::Result<std::vector<MonitorRecord>> monitors() override {
    if (failure) return base::Error(*failure);
    return list;
  }
};

// Records each call as "name(args)"; a call whose name is in `failures`
// fails with that text.
class RecordingNativeWindow final : public NativeWindow {
 public:
  std::vector<std::string> calls;
  std::map<std::string, std::string> failures;
  std::vector<std::string> icons;  // PNG images of the last setIcons
  // Kept in full because the recorded call carries just the number of rectangles. Like icons, it
  // is stored before the failure check, so it changes even when the call is made to fail.
  Region shape;                    // the last setShape
  double scaleValue = 1;

  base::Status setUndecorated(WindowHandle) override { return record("setUndecorated", ""); }
  base::Status setToolWindowHints(WindowHandle) override { return record("setToolWindowHints", ""); }
  base::Status setDesktopLayer(WindowHandle, bool on) override { return record("setDesktopLayer", on ? "on" : "off"); }
  base::Status setInputPassThrough(WindowHandle, bool on) override {
    return record("setInputPassThrough", on ? "on" : "off");
  }
  base::Status setOpacity(WindowHandle, std::uint8_t alpha) override {
    return record("setOpacity", base::formatInt(alpha));
  }
  base::Status redraw(WindowHandle) override { return record("redraw", ""); }
  base::Status place(WindowHandle, const Rect& r, ZOrder z) override {
    return record("place", base::formatInt(r.Left) + "," + base::formatInt(r.Top) + "," + base::formatInt(r.Right) +
                               "," + base::formatInt(r.Bottom) + " " + zName(z));
  }
  // Returns nothing, so an entry in failures has no effect on the caller here; the call is still
  // recorded. The same holds for forceActivate.
  void showWithoutActivating(WindowHandle) override { (void)record("showWithoutActivating", ""); }
  base::Status restack(WindowHandle, ZOrder z) override { return record("restack", zName(z)); }
  void forceActivate(WindowHandle) override { (void)record("forceActivate", ""); }
  base::Status setShape(WindowHandle, const Region& region) override {
    shape = region;
    return record("setShape", base::formatInt(static_cast<std::int64_t>(region.size())));
  }
  base::Status setIcons(WindowHandle, const std::vector<std::string>& png) override {
    icons = png;
    return record("setIcons", base::formatInt(static_cast<std::int64_t>(png.size())));
  }
  base::Result<double> scale(WindowHandle) override {
    // A planned failure takes precedence over scaleValue.
    if (auto st = record("scale", ""); !st.ok()) return st.error();
    return scaleValue;
  }

 private:
  static std::string zName(ZOrder z) {
    return z == ZOrder::Topmost ? "topmost" : z == ZOrder::Top ? "top" : "not-topmost";
  }
  // The call is recorded before failures is consulted, so failed attempts appear in calls too. The
  // map is keyed by the bare name without arguments: an entry for "place" fails every placement
  // until the test removes it.
  base::Status record(const std::string& name, const std::string& args) {
    calls.push_back(name + "(" + args + ")");
    if (auto it = failures.find(name); it != failures.end()) return base::Error(it->second);
    return base::okStatus();
  }
};

}  // namespace vellomar::platform::test_fakes
