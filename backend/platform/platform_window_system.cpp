/*
 * Answers window-system calls by handing lookup questions to one part and own-window operations to
 * another, and adds its own logic for monitors, pointer readings and full-screen detection. The
 * own-window part is built on the lookup, and the pointer and full-screen paths use the same
 * lookup. A pointer reading first registers the program's windows for crossing events, then asks
 * for the position, then lets the collected crossings override it. Failed monitor and pointer
 * reads come back as errors wrapped with the name of the call.
 */
#include "platform/platform_window_system.h"

#include "platform/placement.h"

namespace vellomar::platform {

using base::Error;

// Members are initialised in the header's declaration order, so lookup_ must stay declared before
// own_, whose constructor receives it.
PlatformWindowSystem::PlatformWindowSystem(WindowFacts& facts, MonitorSource& monitors, NativeWindow& native,
                                           base::Clock& clock, base::EnvLookup env, CrossingWatch crossings)
    : facts_(facts),
      monitors_(monitors),
      clock_(clock),
      crossingWatch_(std::move(crossings)),
      lookup_(facts, clock),
      own_(lookup_, native, std::move(env)) {}

// Class name, handle and cache are left to lookup_. This class holds no copy of them that could go
// stale.
void PlatformWindowSystem::SetCurrentProcessWindowClassName(std::string_view className) {
  lookup_.SetCurrentProcessWindowClassName(className);
}
void PlatformWindowSystem::SetCurrentProcessWindowHandle(WindowHandle w) { lookup_.SetCurrentProcessWindowHandle(w); }
void PlatformWindowSystem::InvalidateCurrentProcessWindowCache() { lookup_.InvalidateCurrentProcessWindowCache(); }
base::Result<WindowHandle> PlatformWindowSystem::currentProcessWindowHandle() {
  return lookup_.currentProcessWindowHandle();
}
bool PlatformWindowSystem::WindowExists(std::string_view className) { return lookup_.WindowExists(className); }
bool PlatformWindowSystem::WindowVisible(std::string_view className) { return lookup_.WindowVisible(className); }
bool PlatformWindowSystem::ActivateExistingWindow(std::string_view className) {
  return lookup_.ActivateExistingWindow(className);
}
bool PlatformWindowSystem::CloseExistingWindow(std::string_view className) {
  return lookup_.CloseExistingWindow(className);
}
base::Result<bool> PlatformWindowSystem::CurrentWindowPointUncovered(int x, int y) {
  return lookup_.CurrentWindowPointUncovered(x, y);
}
base::Result<DesktopHandles> PlatformWindowSystem::resolveDesktopHandles() { return lookup_.resolveDesktopHandles(); }
bool PlatformWindowSystem::isCurrentProcessWindow(WindowHandle w) { return lookup_.isCurrentProcessWindow(w); }

base::Result<std::vector<DisplayInfo>> PlatformWindowSystem::ListDisplays() {
  auto monitors = monitors_.monitors();
  if (!monitors.ok()) return Error::wrap("EnumDisplayMonitors failed: %w", monitors.error());
  return orderDisplays(*monitors);
}

base::Result<MonitorInfo> PlatformWindowSystem::monitorInfoForRect(const Rect& r) {
  auto monitors = monitors_.monitors();
  if (!monitors.ok()) return Error::wrap("GetMonitorInfoW failed: %w", monitors.error());
  auto m = nearestMonitor(*monitors, r);
  // Finding no monitor is an error, not an empty MonitorInfo, so callers need not test the bounds
  // for that case.
  if (!m) return Error("MonitorFromRect returned 0");
  return MonitorInfo{m->bounds, m->workArea};
}

// A failed read still carries scale 1 beside the error, so a caller that ignores the error
// multiplies by a usable factor.
WindowScale PlatformWindowSystem::CurrentWindowScale() {
  auto scale = own_.CurrentWindowScale();
  if (!scale.ok()) return WindowScale{1, scale.error()};
  return WindowScale{*scale, std::nullopt};
}

// Gives the plain system position and does not apply crossings. After a Leave it can therefore
// differ from ReadPointer, which reports the far-off point.
base::Result<Point> PlatformWindowSystem::CursorPosition() {
  auto p = facts_.pointer();
  if (!p.ok()) return Error::wrap("GetCursorPos failed: %w", p.error());
  return p->at;
}

base::Result<PointerReading> PlatformWindowSystem::ReadPointer() {
  CrossingSource* source = crossingWatch_.source;
  if (source != nullptr) watchOwnWindows();
  auto p = facts_.pointer();
  // Returning here leaves the crossings untaken, so they stay with the source and count at the
  // next successful read.
  if (!p.ok()) return Error::wrap("GetCursorPos failed: %w", p.error());
  if (source == nullptr) return p;
  // Taken after the answer: every crossing that came before it counts.
  crossings_.note(source->take());
  return crossings_.seen(*p);
}

// Must be called only with a source set, since it is dereferenced unchecked; ReadPointer makes
// that test.
void PlatformWindowSystem::watchOwnWindows() {
  {
    // The lock covers only the time check. Moving nextWatch_ before releasing it claims the look
    // for this thread, so concurrent callers return at once instead of repeating the lookup or
    // waiting for it.
    std::lock_guard<std::mutex> lock(watchMu_);
    const base::TimePoint now = clock_.now();
    // A look at 10.0 s sets the next to 11.0 s: a call at 10.9 s returns here, one at exactly 11.0
    // s looks again.
    if (now < nextWatch_) return;
    nextWatch_ = now + std::chrono::seconds(1);
  }
  // A window that cannot be found yet is skipped and tried again at the next look.
  if (auto own = lookup_.currentProcessWindowHandle(); own.ok() && *own != 0) crossingWatch_.source->watch(*own);
  for (const std::string& cls : crossingWatch_.windowClasses) {
    // The own window can turn up here a second time through its class; watch() ignores windows it
    // already has.
    if (const WindowHandle w = lookup_.findThisCopysWindow(cls); w != 0) crossingWatch_.source->watch(w);
  }
}

// Gathers the facts step by step and leaves as soon as one rules the window out, so later queries
// are spared. A failed rectangle or monitor read is an error, while a window that does not qualify
// is a plain false.
base::Result<bool> PlatformWindowSystem::ForegroundWindowFullscreenOnSameMonitor(const Rect& orb) {
  if (orb.empty()) return false;
  ForegroundFacts f;
  const WindowHandle fg = facts_.foregroundWindow();
  f.exists = fg != 0;
  if (!f.exists) return false;
  // ownProcess and desktopShell keep their default false in f, because windows for which they
  // would be true have returned by the end of these tests.
  if (lookup_.isCurrentProcessWindow(fg)) return false;
  if (!facts_.isVisible(fg)) return false;
  if (lookup_.isDesktopShellWindow(fg)) return false;
  f.visible = true;
  auto rect = facts_.windowRect(fg);
  if (!rect.ok()) return Error::wrap("GetWindowRect(foreground) failed: %w", rect.error());
  if (rect->empty()) return false;
  f.rect = *rect;
  auto orbMonitor = monitorInfoForRect(orb);
  if (!orbMonitor.ok()) return orbMonitor.error();
  auto windowMonitor = monitorInfoForRect(*rect);
  if (!windowMonitor.ok()) return windowMonitor.error();
  f.orbMonitor = orbMonitor->bounds;
  f.windowMonitor = windowMonitor->bounds;
  // The frame is read last, only for a window that covers the monitor.
  f.frameless = true;
  // With frameless preset to true, this call tests the geometry alone; the second call decides
  // with the real frame. On a 1920x1080 monitor at the origin, a window ending at y 1040 fails
  // here, being above 1080 - 8 = 1072, and its frame is never read.
  if (!coversMonitorFullscreen(f)) return false;
  f.frameless = facts_.frameless(fg);
  return coversMonitorFullscreen(f);
}

bool PlatformWindowSystem::LeftMouseButtonDown() { return facts_.leftButtonDown(); }

// From here on own_ does the work, and its status or result is returned unchanged.
base::Status PlatformWindowSystem::ConfigureAsToolWindow() { return own_.ConfigureAsToolWindow(); }
base::Status PlatformWindowSystem::AttachCurrentWindowToDesktop() { return own_.AttachCurrentWindowToDesktop(); }
base::Status PlatformWindowSystem::DetachCurrentWindowFromDesktop() { return own_.DetachCurrentWindowFromDesktop(); }
base::Status PlatformWindowSystem::SetCurrentWindowMouseTransparent(bool on) {
  return own_.SetCurrentWindowMouseTransparent(on);
}
base::Status PlatformWindowSystem::SetCurrentWindowOpacity(int percent) { return own_.SetCurrentWindowOpacity(percent); }
base::Status PlatformWindowSystem::RefreshCurrentWindow() { return own_.RefreshCurrentWindow(); }
base::Status PlatformWindowSystem::ApplyCurrentWindowBounds(const Rect& bounds) {
  return own_.ApplyCurrentWindowBounds(bounds);
}
base::Status PlatformWindowSystem::ApplyCurrentWindowBoundsPlain(const Rect& bounds) {
  return own_.ApplyCurrentWindowBoundsPlain(bounds);
}
base::Status PlatformWindowSystem::ShowCurrentWindowNoActivate() { return own_.ShowCurrentWindowNoActivate(); }
base::Status PlatformWindowSystem::ShowCurrentWindowNoActivatePlain() {
  return own_.ShowCurrentWindowNoActivatePlain();
}
base::Status PlatformWindowSystem::ShowCurrentWindowTopmost() { return own_.ShowCurrentWindowTopmost(); }
base::Status PlatformWindowSystem::ForceActivateCurrentWindow() { return own_.ForceActivateCurrentWindow(); }
base::Status PlatformWindowSystem::ApplyCurrentWindowRectRegion(int width, int height) {
  return own_.ApplyCurrentWindowRectRegion(width, height);
}
base::Status PlatformWindowSystem::ApplyCurrentWindowEllipseRegion(int left, int top, int width, int height) {
  return own_.ApplyCurrentWindowEllipseRegion(left, top, width, height);
}
base::Status PlatformWindowSystem::ApplyCurrentWindowOrbNotificationRegion(int orbLeft, int orbTop, int orbWidth,
                                                                           int orbHeight, int cardLeft, int cardTop,
                                                                           int cardWidth, int cardHeight) {
  return own_.ApplyCurrentWindowOrbNotificationRegion(orbLeft, orbTop, orbWidth, orbHeight, cardLeft, cardTop,
                                                      cardWidth, cardHeight);
}
base::Result<Rect> PlatformWindowSystem::CurrentProcessWindowRect() { return own_.CurrentProcessWindowRect(); }
base::Result<bool> PlatformWindowSystem::CurrentProcessWindowVisible() { return own_.CurrentProcessWindowVisible(); }
base::Status PlatformWindowSystem::ApplyWindowIcon() { return own_.ApplyWindowIcon(); }

}  // namespace vellomar::platform
