// The settings shape: a centred window of the fixed settings size, not
// topmost. In the settings process it is the only shape; the shell shows it
// when it was started to show the settings.
#include "app/app.h"
#include "presentation/presentation.h"
#include "base/log.h"

namespace vellomar {

namespace {

using namespace std::chrono_literals;

constexpr base::Duration kSettingsCooldown = 240ms;
constexpr base::Duration kSettingsFrameWait = 600ms;

}  // namespace

void Presentation::showSettingsWindow() {
  windowshell::WindowShell* ctx = app_.context();
  if (!pageReady()) return;
  // Always runs; holds the flag only when it is free.
  PresentationTransitions::Ticket ticket = transitions_.beginHide();
  const std::uint64_t tid = ticket.id();
  hoverCooldown(kSettingsCooldown);

  platform::Rect target = currentWindowRect();
  if (target.empty()) target = app_.readState([](const AppStateFields& f) { return f.orbRect; });
  const platform::AdaptiveMetrics m = refreshAdaptiveMetrics(target);
  const std::string placement = app_.readState([](const AppStateFields& f) { return f.panelPlacement; });
  setWindowState("settings", placement, true, m.settingsWidth, m.settingsHeight);

  ctx->setAlwaysOnTop(false);
  ctx->setSize(m.settingsWidth, m.settingsHeight);
  ctx->center();
  if (app_.windows() != nullptr) {
    if (auto clipped = applyCurrentWindowRectRegion(); !clipped.ok()) {
      base::log::warn("failed to reset settings window region: " + clipped.error().text());
    }
  }
  if (app_.isSettings()) {
    // Nothing hides the settings process's window (closing it ends the
    // process), so every activation shows it, even one that overlaps
    // another.
    ctx->show();
    app_.tasks().spawn([this, tid](base::StopSignal&) {
      app_.frameReady().startFrameWait(tid);
      app_.emitState();
    });
    return;
  }
  if (!transitions_.showIfCurrent(ticket, [ctx] { ctx->show(); })) return;
  waitForFrameAfterEmit(tid, kSettingsFrameWait);
  transitions_.showIfCurrent(ticket, [ctx] { ctx->show(); });
}

}  // namespace vellomar
