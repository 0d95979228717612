/*
 * Runs each window operation as a short chain: look up the window handle, make the native calls in
 * order, and stop at the first error. A failed lookup goes back to the caller as it is, while a
 * failed native step gets a text that names it. Attaching, detaching and click-through also work
 * on a copy of the remembered marks, taken before the native calls and stored after the step they
 * describe has succeeded. The placing and the showing operations differ only in stacking order and
 * error text, so each group shares one helper.
 */
#include "platform/own_window.h"

#include <algorithm>

#include "platform/window_icon.h"
#include "platform/window_region.h"

namespace vellomar::platform {
namespace {

using base::Error;
using base::Status;

// The format holds one %w, which the native error's text replaces: "boom" under "SetWindowPos
// failed: %w" reads "SetWindowPos failed: boom". An ok status passes through, so callers wrap a
// step's result without testing it first.
Status wrapped(const char* format, const Status& st) {
  if (st.ok()) return st;
  return Error::wrap(format, st.error());
}

}  // namespace

std::uint8_t opacityAlpha(int percent) {
  // Without the clamp, 150 percent would come to 383 and wrap in the cast to eight bits.
  const int p = std::clamp(percent, 0, 100);
  // Adding 50 before the division rounds to the nearest value: 50 percent gives 12800 / 100 = 128,
  // and 1 percent gives 305 / 100 = 3.
  return static_cast<std::uint8_t>((p * 255 + 50) / 100);
}

// Returns a copy, which the caller changes and hands back through storeMarks. Only the latest
// window is remembered: asking for another handle drops the marks of the one before.
OwnWindow::Marks OwnWindow::marksFor(WindowHandle w) {
  std::lock_guard<std::mutex> lock(marksMu_);
  if (marks_.window != w) marks_ = Marks{w, false, 0};  // a new window starts plain
  return marks_;
}

// Called only after the native step has succeeded, so a failed step leaves the old marks and the
// next call tries it again.
void OwnWindow::storeMarks(const Marks& marks) {
  std::lock_guard<std::mutex> lock(marksMu_);
  marks_ = marks;
}

Status OwnWindow::redraw(WindowHandle w) { return wrapped("RedrawWindow failed: %w", native_.redraw(w)); }

// Keeps no mark, so both native calls are made each time.
Status OwnWindow::ConfigureAsToolWindow() {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  if (auto st = wrapped("SetWindowLongPtrW(GWL_STYLE) failed: %w", native_.setUndecorated(*w)); !st.ok()) return st;
  return wrapped("SetWindowLongPtrW(GWL_EXSTYLE) failed: %w", native_.setToolWindowHints(*w));
}

Status OwnWindow::AttachCurrentWindowToDesktop() {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  // Both handles are resolved before the first native call, so without a desktop window the own
  // window stays untouched.
  auto parent = lookup_.desktopAttachmentWindow();
  if (!parent.ok()) return parent.error();
  Marks marks = marksFor(*w);
  // Compares handles instead of asking whether there is a parent at all: when the desktop window
  // has a new handle, the whole set-up runs again.
  if (marks.desktopParent != *parent) {
    if (auto st = wrapped("SetWindowLongPtrW(GWL_STYLE desktop) failed: %w", native_.setUndecorated(*w)); !st.ok()) {
      return st;
    }
    if (auto st = wrapped("SetWindowLongPtrW(GWL_EXSTYLE desktop) failed: %w", native_.setToolWindowHints(*w));
        !st.ok()) {
      return st;
    }
    if (auto st = wrapped("SetParent(desktop) failed: %w", native_.setDesktopLayer(*w, true)); !st.ok()) return st;
    // Set after all three steps, so a failure in one of them makes the next attach start again
    // from the first.
    marks.desktopParent = *parent;
    storeMarks(marks);
  }
  // Also runs when the window is already attached: a repeated attach still raises and repaints it.
  if (auto st = wrapped("SetWindowPos(desktop child) failed: %w", native_.restack(*w, ZOrder::Top)); !st.ok()) {
    return st;
  }
  return redraw(*w);
}

Status OwnWindow::DetachCurrentWindowFromDesktop() {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  Marks marks = marksFor(*w);
  if (marks.desktopParent != 0) {
    if (auto st = wrapped("SetParent(null) failed: %w", native_.setDesktopLayer(*w, false)); !st.ok()) return st;
    marks.desktopParent = 0;
    // Stored before the click-through step: if that one fails, the next detach does not switch the
    // desktop layer off a second time.
    storeMarks(marks);
  }
  if (marks.clickThrough) {
    if (auto st = wrapped("SetWindowLongPtrW(GWL_EXSTYLE detach) failed: %w", native_.setInputPassThrough(*w, false));
        !st.ok()) {
      return st;
    }
    marks.clickThrough = false;
    storeMarks(marks);
  }
  // Does not depend on the marks, so detaching a window that was never attached still ends its
  // keep-above state.
  if (auto st = wrapped("SetWindowPos(detach) failed: %w", native_.restack(*w, ZOrder::NotTopmost)); !st.ok()) {
    return st;
  }
  return redraw(*w);
}

Status OwnWindow::SetCurrentWindowMouseTransparent(bool on) {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  Marks marks = marksFor(*w);
  // A window seen for the first time counts as clickable, so a first call with false ends here.
  if (marks.clickThrough == on) return base::okStatus();
  if (auto st = wrapped("SetWindowLongPtrW(GWL_EXSTYLE transparent) failed: %w", native_.setInputPassThrough(*w, on));
      !st.ok()) {
    return st;
  }
  marks.clickThrough = on;
  storeMarks(marks);
  return base::okStatus();
}

Status OwnWindow::SetCurrentWindowOpacity(int percent) {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  return wrapped("SetLayeredWindowAttributes failed: %w", native_.setOpacity(*w, opacityAlpha(percent)));
}

Status OwnWindow::RefreshCurrentWindow() {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  return redraw(*w);
}

Status OwnWindow::placeBounds(const Rect& bounds, ZOrder z, const char* failure) {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  // Comes after the lookup, so a missing window is reported ahead of bad bounds. One side of zero
  // or less is enough to refuse: Left 1 and Right 1 make a width of 0.
  if (bounds.width() <= 0 || bounds.height() <= 0) return Error("invalid bounds: " + plusV(bounds));
  if (auto st = wrapped(failure, native_.place(*w, bounds, z)); !st.ok()) return st;
  return redraw(*w);
}

Status OwnWindow::ApplyCurrentWindowBounds(const Rect& bounds) {
  return placeBounds(bounds, ZOrder::Topmost, "SetWindowPos failed: %w");
}

Status OwnWindow::ApplyCurrentWindowBoundsPlain(const Rect& bounds) {
  return placeBounds(bounds, ZOrder::Top, "SetWindowPos(plain bounds) failed: %w");
}

Status OwnWindow::showNoActivate(ZOrder z, const char* failure) {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  // Gives no result, so the restack is the first step that can report a failure; by then the show
  // has been requested and is not taken back.
  native_.showWithoutActivating(*w);
  if (auto st = wrapped(failure, native_.restack(*w, z)); !st.ok()) return st;
  return redraw(*w);
}

Status OwnWindow::ShowCurrentWindowNoActivate() {
  return showNoActivate(ZOrder::Topmost, "SetWindowPos(no activate) failed: %w");
}

Status OwnWindow::ShowCurrentWindowNoActivatePlain() {
  return showNoActivate(ZOrder::Top, "SetWindowPos(plain no activate) failed: %w");
}

// Makes the same calls as ShowCurrentWindowNoActivate; only the error text differs.
Status OwnWindow::ShowCurrentWindowTopmost() { return showNoActivate(ZOrder::Topmost, "SetWindowPos(topmost) failed: %w"); }

Status OwnWindow::ForceActivateCurrentWindow() {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  // A window already in front is left alone. Otherwise ok means only that activation was
  // requested, because forceActivate reports nothing.
  if (lookup_.facts().foregroundWindow() == *w) return base::okStatus();
  native_.forceActivate(*w);
  return base::okStatus();
}

Status OwnWindow::ApplyCurrentWindowRectRegion(int width, int height) {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  auto region = rectRegion(width, height);
  // A refused size returns before setShape, so the window keeps the shape it had.
  if (!region.ok()) return region.error();
  return wrapped("SetWindowRgn(rect) failed: %w", native_.setShape(*w, *region));
}

Status OwnWindow::ApplyCurrentWindowEllipseRegion(int left, int top, int width, int height) {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  auto region = checkedEllipseRegion(left, top, width, height);
  if (!region.ok()) return region.error();
  return wrapped("SetWindowRgn(ellipse) failed: %w", native_.setShape(*w, *region));
}

Status OwnWindow::ApplyCurrentWindowOrbNotificationRegion(int orbLeft, int orbTop, int orbWidth, int orbHeight,
                                                          int cardLeft, int cardTop, int cardWidth, int cardHeight) {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  // The numbers are checked here first; a region is built only from a shape that passed.
  auto shape = orbNotificationShape(orbLeft, orbTop, orbWidth, orbHeight, cardLeft, cardTop, cardWidth, cardHeight);
  if (!shape.ok()) return shape.error();
  return wrapped("SetWindowRgn(orb notification) failed: %w", native_.setShape(*w, orbNotificationRegion(*shape)));
}

base::Result<Rect> OwnWindow::CurrentProcessWindowRect() {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  auto rect = lookup_.facts().windowRect(*w);
  if (!rect.ok()) return Error::wrap("GetWindowRect failed: %w", rect.error());
  return rect;
}

base::Result<bool> OwnWindow::CurrentProcessWindowVisible() { return lookup_.currentProcessWindowVisible(); }

Status OwnWindow::ApplyWindowIcon() {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  auto path = writeWindowIconFile(env_);
  if (!path.ok()) return path.error();
  // Both sizes are loaded before setIcons is called, so a failure with either one leaves the
  // window's icons unchanged. The order, 16 before 32, is the small-first order setIcons expects.
  auto small = loadIconImage(*path, 16);
  if (!small.ok()) return small.error();
  auto big = loadIconImage(*path, 32);
  if (!big.ok()) return big.error();
  return wrapped("LoadImageW failed: %w", native_.setIcons(*w, {*small, *big}));
}

base::Result<double> OwnWindow::CurrentWindowScale() {
  auto w = lookup_.currentProcessWindowHandle();
  if (!w.ok()) return w.error();
  auto scale = native_.scale(*w);
  if (!scale.ok()) return Error::wrap("GetDpiForWindow failed: %w", scale.error());
  // The native layer may answer 0 for an unknown scale without an error. It becomes an error here,
  // so a caller never computes with a scale of 0.
  if (*scale <= 0) return Error::wrap("GetDpiForWindow failed: %w", Error("no scale for the window"));
  return scale;
}

}  // namespace vellomar::platform
