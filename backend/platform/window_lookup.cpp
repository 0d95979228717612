#include "platform/window_lookup.h"

#include <charconv>
#include <chrono>

#include "base/runtime_folder.h"
#include "base/text.h"
#include "platform/window_class.h"

namespace vellomar::platform {
namespace {

using base::Error;

constexpr const char* kOwnWindowNotFound = "visible window for current process not found";
constexpr const char* kDesktopWindowNotFound = "could not locate the desktop icon window";
constexpr auto kActivateDeadline = std::chrono::milliseconds(1500);
constexpr auto kActivatePoll = std::chrono::milliseconds(50);
// The pointer poll (every 120 ms) asks for its own window several times a
// tick; a window confirmed alive this recently is taken as alive, so each
// tick asks the window system once. A window that dies is let go of at the
// next check.
constexpr auto kConfirmedFor = std::chrono::milliseconds(100);

}  // namespace

std::string copyMarkFor(const base::EnvLookup& env) { return base::runtimeDirPath(env); }

std::string invalidWindowHandleText(WindowHandle w) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, w, 16);
  (void)ec;
  std::string hex(buf, end);
  for (char& c : hex) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return "invalid window handle: 0x" + hex;
}

void WindowLookup::SetCurrentProcessWindowClassName(std::string_view className) {
  std::lock_guard<std::mutex> lock(mu_);
  className_ = base::trim(className);
  cached_ = 0;
}

void WindowLookup::SetCopyMark(std::string_view mark) {
  std::lock_guard<std::mutex> lock(mu_);
  copyMark_ = std::string(mark);
}

WindowHandle WindowLookup::findThisCopysWindow(std::string_view className) {
  std::string mark;
  {
    std::lock_guard<std::mutex> lock(mu_);
    mark = copyMark_;
  }
  return facts_.findWindowByClass(className, mark);
}

void WindowLookup::SetCurrentProcessWindowHandle(WindowHandle w) {
  std::lock_guard<std::mutex> lock(mu_);
  handedOver_ = w;
  cached_ = 0;
}

void WindowLookup::InvalidateCurrentProcessWindowCache() {
  std::lock_guard<std::mutex> lock(mu_);
  cached_ = 0;
}

bool WindowLookup::accept(WindowHandle w, bool requireVisible) {
  if (w == 0 || !facts_.isWindow(w)) return false;
  if (facts_.processId(w) != facts_.currentProcessId()) return false;
  if (requireVisible && !facts_.isVisible(w)) return false;
  auto rect = facts_.windowRect(w);
  return rect.ok() && rect->Left < rect->Right && rect->Top < rect->Bottom;
}

WindowHandle WindowLookup::keep(WindowHandle w) {
  cached_ = w;
  confirmedAt_ = clock_.now();
  return w;
}

base::Result<bool> WindowLookup::currentProcessWindowVisible() {
  {
    // A visible window is a live one: the one question confirms the cache.
    std::lock_guard<std::mutex> lock(mu_);
    if (cached_ != 0 && facts_.isVisible(cached_)) {
      confirmedAt_ = clock_.now();
      return true;
    }
  }
  auto w = currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  return facts_.isVisible(*w);
}

bool WindowLookup::stillAccepted(WindowHandle cached, bool requireVisible) {
  // A window once accepted keeps its owner and a size while it lives: an X
  // id is only ever reused by the client that made it, and a live window is
  // at least one pixel wide. So the pointer poll's many lookups cost one
  // request each, not five. A visible window is a live one: one question
  // answers both.
  return requireVisible ? facts_.isVisible(cached) : facts_.isWindow(cached);
}

base::Result<WindowHandle> WindowLookup::currentProcessWindowHandle() {
  // Held for the whole lookup, walk included. Nothing here waits for the
  // toolkit's main thread, which may itself be waiting for this lock.
  std::lock_guard<std::mutex> lock(mu_);
  if (cached_ != 0) {
    const bool requireVisible = className_.empty();
    const base::TimePoint now = clock_.now();
    if (!requireVisible && now - confirmedAt_ < kConfirmedFor) return cached_;
    if (stillAccepted(cached_, requireVisible)) {
      confirmedAt_ = now;
      return cached_;
    }
  }
  cached_ = 0;
  if (handedOver_ != 0 && accept(handedOver_, false)) return keep(handedOver_);
  if (!className_.empty()) {
    const WindowHandle byClass = facts_.findWindowByClass(className_, "");
    if (accept(byClass, false)) return keep(byClass);
  }
  const std::uint32_t pid = facts_.currentProcessId();
  WindowHandle found = 0;
  // A failed walk leaves nothing found; the lookup has one error text.
  (void)facts_.enumWindows([&](WindowHandle w) {
    if (facts_.processId(w) != pid || !facts_.isVisible(w)) return true;
    auto rect = facts_.windowRect(w);
    if (!rect.ok() || rect->empty()) return true;
    found = w;
    return false;
  });
  if (found == 0) return Error(kOwnWindowNotFound);
  return keep(found);
}

bool WindowLookup::WindowExists(std::string_view className) { return findThisCopysWindow(className) != 0; }

bool WindowLookup::WindowVisible(std::string_view className) {
  const WindowHandle w = findThisCopysWindow(className);
  if (w == 0) return false;
  auto visible = isWindowVisible(w);
  return visible.ok() && *visible;
}

bool WindowLookup::ActivateExistingWindow(std::string_view className, base::StopSignal* stop) {
  base::StopSignal never;
  base::StopSignal& wait = stop != nullptr ? *stop : never;
  const base::TimePoint deadline = clock_.now() + kActivateDeadline;
  for (;;) {
    if (const WindowHandle w = findThisCopysWindow(className); w != 0) {
      facts_.activate(w);
      return true;
    }
    if (clock_.now() >= deadline) return false;
    if (!clock_.sleepFor(kActivatePoll, wait)) return false;
  }
}

bool WindowLookup::CloseExistingWindow(std::string_view className) {
  const WindowHandle w = findThisCopysWindow(className);
  if (w == 0) return false;
  facts_.requestClose(w);
  return true;
}

bool WindowLookup::isCurrentProcessWindow(WindowHandle w) {
  if (w == 0) return false;
  const std::uint32_t pid = facts_.processId(w);
  return pid != 0 && pid == facts_.currentProcessId();
}

bool WindowLookup::isDesktopShellWindow(WindowHandle w) {
  if (w == 0) return false;
  if (isDesktopShellWindowClass(getClassName(w))) return true;
  return facts_.kind(w) != WindowKind::Normal;
}

std::string WindowLookup::getClassName(WindowHandle w) {
  if (w == 0) return "";
  auto name = facts_.className(w);
  return name.ok() ? *name : "unknown";
}

base::Result<bool> WindowLookup::isWindowVisible(WindowHandle w) {
  if (w == 0) return Error(kDesktopWindowNotFound);
  if (!facts_.isWindow(w)) return Error(invalidWindowHandleText(w));
  return facts_.isVisible(w);
}

base::Result<bool> WindowLookup::CurrentWindowPointUncovered(int x, int y) {
  auto own = currentProcessWindowHandle();
  if (!own.ok()) return own.error();
  const WindowHandle hit = facts_.windowAtPoint(x, y);
  if (hit == 0) return true;
  if (hit == *own || isCurrentProcessWindow(hit)) return true;
  if (isDesktopShellWindow(hit)) return true;
  const WindowHandle root = facts_.rootWindow(hit);
  if (root == 0 || root == hit) return false;
  return root == *own || isCurrentProcessWindow(root) || isDesktopShellWindow(root);
}

bool WindowLookup::lookUnder(WindowHandle root, DesktopHandles& out) {
  if (root == 0) return false;
  const WindowHandle shellView = facts_.findChildWindow(root, 0, "SHELLDLL_DefView", "");
  if (shellView == 0) return false;
  WindowHandle listView = facts_.findChildWindow(shellView, 0, "SysListView32", "FolderView");
  if (listView == 0) listView = facts_.findChildWindow(shellView, 0, "SysListView32", "");
  if (listView == 0) return false;
  out = DesktopHandles{root, getClassName(root), shellView, listView};
  return true;
}

base::Result<DesktopHandles> WindowLookup::resolveDesktopHandles() {
  DesktopHandles handles;
  if (lookUnder(facts_.findWindowByClass("Progman", ""), handles)) return handles;
  bool found = false;
  auto walked = facts_.enumWindows([&](WindowHandle w) {
    if (lookUnder(w, handles)) {
      found = true;
    } else if (facts_.kind(w) == WindowKind::Desktop) {
      // X11: the desktop window draws its icons itself.
      handles = DesktopHandles{w, getClassName(w), w, w};
      found = true;
    }
    return !found;
  });
  if (!walked.ok()) return walked.error();
  if (found) return handles;
  return Error(kDesktopWindowNotFound);
}

base::Result<WindowHandle> WindowLookup::desktopAttachmentWindow() {
  auto handles = resolveDesktopHandles();
  if (handles.ok() && handles->Root != 0) return handles->Root;
  if (const WindowHandle progman = facts_.findWindowByClass("Progman", ""); progman != 0) return progman;
  // X11: without a desktop window the root window is the desktop.
  if (const WindowHandle root = facts_.screenRoot(); root != 0) return root;
  const Error cause = handles.ok() ? Error(kDesktopWindowNotFound) : handles.error();
  return Error::wrap("desktop attachment window not found: %w", cause);
}

}  // namespace vellomar::platform
