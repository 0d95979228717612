// The desktop panel's settings: the apply steps of the switch, the idle
// opacity and the display, the setters the pages call, the desktop icon
// toggle, and the bound operations.
#include <algorithm>

#include "app/app.h"
#include "app/bridge_hooks.h"
#include "presentation/desktop_panel_window.h"
#include "presentation/presentation.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/activation_signal.h"

namespace vellomar {

namespace {
constexpr const char* kShellActivationEvent = "Local\\Vellomar.Shell.Activate";
}  // namespace

// ---- apply steps ---------------------------------------------------------------------

void DesktopPanelWindow::applyDesktopPanelEnabled(bool on) {
  bool changed = false;
  app_.updateState([&](AppStateFields& f) {
    changed = f.desktopPanelEnabled != on;
    f.desktopPanelEnabled = on;
    f.desktopPanelIdle = false;
  });
  if (on) unpinPanel();  // also when the value did not change
  if (changed) {
    AppWiring& wiring = app_.wiring();
    if (app_.isSettings()) {
      if (on) {
        wiring.requestDesktopPanelWindow(app_, "settings");
      } else {
        wiring.requestPanelHide(app_);
      }
      // The shell reloads the switch at once when woken.
      if (auto woken = platform::SignalActivation(app_.settingsContext().env, kShellActivationEvent); !woken) {
        base::log::debug("shell not woken for the desktop panel switch: " + woken.error().text());
      }
    } else if (app_.isShell()) {
      if (on) {
        app_.stopDesktopService();
        wiring.hideOrbWindowByPreference(app_);
        wiring.requestDesktopPanelWindow(app_, "settings");
      } else if (app_.context() != nullptr && app_.frontendReady()) {
        const AppSettings file = loadAppSettings(app_.settingsContext());
        app_.ensureDesktopService(file.CustomPaths);
        app_.startDesktopService();
        wiring.requestPanelHide(app_);
        app_.showOrbWindow();
      }
    } else if (on) {
      showDesktopPanelWindow("settings");
    } else if (!showsAnotherPanel()) {
      hideDesktopPanelWindow("settings");
    }
  }
  app_.emitState();
}

// The switch turned off reaches the panel twice: the shell's or the settings
// window's hide request, then the settings file. By the second, a rest on the
// orb may have shown the detached panel in the same window; that one stays.
// A show still under way is hidden as before.
bool DesktopPanelWindow::showsAnotherPanel() {
  if (app_.presentation().transitions().busy()) return false;
  return app_.readState([](const AppStateFields& f) { return f.windowVisible && f.panelPresentation != "desktop"; });
}

void DesktopPanelWindow::applyDesktopPanelIdleOpacity(int percent) {
  percent = std::clamp(percent, 0, 100);
  bool shownIdle = false;
  app_.updateState([&](AppStateFields& f) {
    f.desktopPanelIdleOpacity = percent;
    shownIdle = f.desktopPanelEnabled && f.panelPresentation == "desktop" && f.windowVisible && f.desktopPanelIdle;
  });
  app_.runHook(hookScript("VellomarSetDesktopPanelOpacity", {hookInt(percent)}));
  if (shownIdle) animateDesktopPanelNativeOpacity(percent);
  app_.emitState();
}

void DesktopPanelWindow::applyDesktopPanelMonitorID(const std::string& id) {
  const std::string trimmed = base::trim(id);
  bool changed = false;
  app_.updateState([&](AppStateFields& f) {
    changed = f.desktopPanelMonitorID != trimmed;
    f.desktopPanelMonitorID = trimmed;
    f.desktopPanelRect = platform::Rect{};  // centred on the new display
  });
  if (changed && app_.presentation().desktopPanelPresentationActive()) {
    showDesktopPanelWindow("monitor");
    return;
  }
  app_.emitState();
}

// ---- setters ---------------------------------------------------------------------------

base::Status DesktopPanelWindow::SetDesktopPanelEnabled(bool on) {
  auto saved = updatePreference(app_.settingsContext(), "desktopPanelEnabled",
                                [on](AppSettings& s) { s.DesktopPanelEnabled = on; });
  if (!saved) return saved.error();
  applyDesktopPanelEnabled(on);
  return {};
}

base::Status DesktopPanelWindow::SetDesktopPanelIdleOpacity(int percent) {
  percent = std::clamp(percent, 0, 100);
  auto saved = updatePreference(app_.settingsContext(), "desktopPanelIdleOpacity",
                                [percent](AppSettings& s) { s.DesktopPanelIdleOpacity = percent; });
  if (!saved) return saved.error();
  applyDesktopPanelIdleOpacity(percent);
  return {};
}

namespace {

// The display the layer reports under the id (trimmed, without regard to
// case), in the layer's own spelling; "" stays "" (the first display).
base::Result<std::string> reportedDisplayID(platform::WindowSystem* ws, const std::string& trimmed) {
  if (trimmed.empty()) return trimmed;
  if (ws == nullptr) return base::Error("set desktop panel display: no display layer");
  auto displays = ws->ListDisplays();
  if (!displays) return base::Error::wrap("set desktop panel display: %w", displays.error());
  for (const platform::DisplayInfo& d : *displays) {
    if (base::equalFold(d.ID, trimmed)) return d.ID;
  }
  // The id is the caller's text of any length: only its start is named.
  const std::string shown = trimmed.size() > 64 ? trimmed.substr(0, 64) + "..." : trimmed;
  return base::Error("set desktop panel display: unknown display " + base::quote(shown));
}

}  // namespace

base::Status DesktopPanelWindow::SetDesktopPanelMonitor(const std::string& id) {
  auto known = reportedDisplayID(app_.windows(), base::trim(id));
  if (!known) return known.error();
  const std::string trimmed = *known;
  auto saved = updatePreference(app_.settingsContext(), "desktopPanelMonitorId", [&](AppSettings& s) {
    s.DesktopPanelMonitorID = trimmed;
    s.DesktopPanelPosition.reset();
  });
  if (!saved) return saved.error();
  applyDesktopPanelMonitorID(trimmed);
  return {};
}

base::Status DesktopPanelWindow::ToggleDesktopIcons() {
  auto visible = app_.desktopIcons().toggle();
  if (!visible) return visible.error();
  const bool hidden = !visible.value();
  const bool restore = hidden && app_.isShell() && !app_.options().KeepDesktopIcons;
  app_.updateState([&](AppStateFields& f) {
    f.desktopIconsHidden = hidden;
    f.restoreDesktopIcons = restore;
  });
  auto saved = updateAppSettings(app_.settingsContext(), [hidden](AppSettings& s) { s.HideDesktopIcons = hidden; });
  if (!saved) base::log::warn("failed to save desktop icons setting: " + saved.error().text());
  app_.emitState();
  return {};
}

// ---- bound operations ------------------------------------------------------------------

void DesktopPanelWindow::addBoundHandlers(BoundHandlers& handlers) {
  // The setters answer the state, or their error.
  const auto stateOr = [this](const base::Status& st) -> base::Result<std::string> {
    if (!st) return st.error();
    return encodeUIState(app_.currentState());
  };
  handlers["BeginDesktopPanelDrag"] = [this](const BridgeArgs&) -> base::Result<std::string> {
    if (auto st = BeginDesktopPanelDrag(); !st) return st.error();
    return std::string();
  };
  handlers["SetDesktopPanelEnabled"] = [this, stateOr](const BridgeArgs& a) {
    return stateOr(SetDesktopPanelEnabled(a.flag(0).value()));
  };
  handlers["SetDesktopPanelIdleOpacity"] = [this, stateOr](const BridgeArgs& a) {
    return stateOr(SetDesktopPanelIdleOpacity(a.integer(0).value()));
  };
  handlers["SetDesktopPanelMonitor"] = [this, stateOr](const BridgeArgs& a) {
    return stateOr(SetDesktopPanelMonitor(a.text(0).value()));
  };
  handlers["ToggleDesktopIcons"] = [this, stateOr](const BridgeArgs&) { return stateOr(ToggleDesktopIcons()); };
}

}  // namespace vellomar
