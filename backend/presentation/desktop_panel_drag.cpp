// Dragging the desktop panel: a loop of its own that follows the pointer
// while the left button is down and stores the place once, at the end.
#include "app/app.h"
#include "presentation/desktop_panel_window.h"
#include "presentation/hover.h"
#include "presentation/presentation.h"
#include "base/log.h"
#include "platform/presentation_geometry.h"

namespace vellomar {

namespace {

constexpr base::Duration kDragPoll = std::chrono::milliseconds(16);
// Unscaled; runDesktopPanelDrag scales it to the display before use.
constexpr int kMargin = 16;

}  // namespace

// Tests and sets the mark in one state update, so of two begins only one gets true. Clearing it
// succeeds even when it was not set.
bool DesktopPanelWindow::setDesktopPanelDragActive(bool on) {
  bool stored = true;
  app_.updateState([&](AppStateFields& f) {
    if (on && f.desktopPanelDragActive) {
      stored = false;
      return;
    }
    f.desktopPanelDragActive = on;
  });
  return stored;
}

base::Status DesktopPanelWindow::BeginDesktopPanelDrag() {
  platform::WindowSystem* ws = app_.windows();
  if (app_.context() == nullptr || ws == nullptr) return {};
  const bool shown = app_.presentation().desktopPanelPresentationActive() &&
                     app_.readState([](const AppStateFields& f) { return f.windowVisible; });
  // The mark is taken last, after the shown check. From here on, each way out must clear it or
  // hand it to the loop.
  if (!shown || !setDesktopPanelDragActive(true)) return {};

  platform::Rect start;
  if (auto reported = ws->CurrentProcessWindowRect(); reported.ok()) start = reported.value();
  if (start.empty()) start = app_.presentation().currentWindowRect();
  if (start.empty()) {
    setDesktopPanelDragActive(false);
    return base::Error("desktop panel drag: invalid current window rect");
  }
  auto pointer = ws->CursorPosition();
  if (!pointer) {
    setDesktopPanelDragActive(false);
    return base::Error::wrap("desktop panel drag: %w", pointer.error());
  }
  setDesktopPanelIdle(false);
  // Where the panel was gripped. A press at (400, 200) on a panel at (301, 139) gives (99, 61), so
  // a pointer at (500, 250) later puts the panel at (401, 189).
  const platform::Point offset{pointer->x - start.Left, pointer->y - start.Top};
  // start and offset are captured by value because this method returns while the loop still runs.
  if (!app_.tasks().spawn(
          [this, start, offset](base::StopSignal& stop) { runDesktopPanelDrag(start, offset, stop); })) {
    setDesktopPanelDragActive(false);  // shutting down
  }
  return {};
}

void DesktopPanelWindow::runDesktopPanelDrag(const platform::Rect& start, platform::Point offset,
                                             base::StopSignal& stop) {
  // Clears the mark on every return. It runs after the place is stored, so a cleared mark also
  // means the drag has finished its work.
  struct ClearMark {
    DesktopPanelWindow* self;
    ~ClearMark() { self->setDesktopPanelDragActive(false); }
  } clearMark{this};
  platform::WindowSystem* ws = app_.windows();
  const std::optional<platform::DisplayInfo> display = desktopPanelDisplay();
  const int m = platform::scaleDimension(kMargin, displayScale(display));

  platform::Rect last = start;
  bool moved = false;
  // The sleep comes first and ends the loop when the task is asked to stop.
  while (app_.clock().sleepFor(kDragPoll, stop)) {
    if (!ws->LeftMouseButtonDown()) break;
    auto pointer = ws->CursorPosition();
    if (!pointer) break;
    // The size is always the one from the start, so rounding cannot add up over many ticks.
    const platform::Rect wanted =
        platform::rectOfSize(pointer->x - offset.x, pointer->y - offset.y, start.width(), start.height());
    const platform::Rect candidate =
        normalizeDesktopPanelRectForDisplay(wanted, start.width(), start.height(), m, display);
    // Compared with the last accepted place, so a resting pointer causes no window calls.
    if (candidate.Left == last.Left && candidate.Top == last.Top) continue;
    // A move the system refuses is tried again on the next tick.
    if (!ws->ApplyCurrentWindowBoundsPlain(candidate)) continue;
    last = candidate;
    moved = true;
    app_.updateState([&](AppStateFields& f) { f.desktopPanelRect = candidate; });
  }
  // A plain click or a shutdown neither reattaches the panel nor stores a place.
  if (stop.closed() || !moved) return;
  // A failed reattach is only logged; the new place is still stored.
  if (auto done = ws->AttachCurrentWindowToDesktop(); !done) {
    base::log::warn("failed to reattach dragged desktop panel: " + done.error().text());
  }
  persistDesktopPanelPosition(last);
  app_.hover().resetHoverTracking();
}

}  // namespace vellomar
