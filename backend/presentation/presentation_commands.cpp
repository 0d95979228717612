// The window commands the pages call: hide, return to the orb, collapse,
// expand, close the hot-key search and quit, and their bound handlers.
#include "app/app.h"
#include "presentation/hover.h"
#include "presentation/orb_window.h"
#include "presentation/presentation.h"
#include "base/log.h"

namespace vellomar {

namespace {

using namespace std::chrono_literals;

constexpr base::Duration kExpandCooldown = 900ms;
// QuitApp finds the settings window by this class name, and the quit test spells out the same
// string, so the two change together.
constexpr const char* kSettingsWindowClass = "VellomarSettingsWindow";

}  // namespace

// The flag is stored before quit(), so whatever reads it during the quit already sees true.
// Without a context only the flag is set.
void Presentation::quitProcess() {
  app_.allowClose().store(true);
  if (windowshell::WindowShell* ctx = app_.context()) ctx->quit();
}

// Handles the cases that win over the pin, in a fixed order. True means the command is already
// answered and the caller must stop; false means nothing was done.
bool Presentation::closedBeforePinCheck(const std::string& reason) {
  if (app_.isSettings()) {
    quitProcess();
  } else if (desktopPanelShown()) {
    app_.emitState();
  } else if (hotkeySearchShown()) {
    hideDesktopHotkeySearchWindow(reason);
  } else {
    return false;
  }
  return true;
}

// Callers rule out the settings process first, so the else branch is the shell. hidePanelWindow
// repeats the desktop-panel and pin checks itself.
void Presentation::foldToOrb() {
  if (app_.isPanel()) {
    hidePanelWindow();
  } else {
    app_.orb().showOrbWindow();
  }
}

void Presentation::HideWindow() {
  windowshell::WindowShell* ctx = app_.context();
  // The context is tested first because closedBeforePinCheck already acts. Unlike the other shape
  // commands, hiding does not wait for the page.
  if (ctx == nullptr || closedBeforePinCheck("hide")) return;
  base::log::debug("hide window");
  if (app_.isPanel()) {
    // Checked here although hidePanelWindow checks it too: its pinned branch also activates the
    // window, while this one only answers with the state.
    if (pinned()) {
      app_.emitState();
    } else {
      hidePanelWindow();
    }
    return;
  }
  // The shell: the orb upkeep shows a switched-on orb again on its next tick.
  PresentationTransitions::Ticket ticket = transitions_.beginHide();
  transitions_.hideWindow([ctx] { ctx->hide(); });
  // Only these two fields change, so placement and popup size survive the hide.
  app_.updateState([](AppStateFields& f) {
    f.viewMode = "orb";
    f.windowVisible = false;
  });
  app_.emitState();
}

void Presentation::ReturnToOrb() {
  if (!pageReady() || closedBeforePinCheck("return")) return;
  base::log::debug("return to orb");
  if (pinned()) {
    app_.emitState();
    return;
  }
  foldToOrb();
}

void Presentation::CollapsePanel() {
  // Settings is ignored here, where HideWindow and ReturnToOrb would quit it.
  if (!pageReady() || app_.isSettings()) return;
  base::log::debug("collapse panel");
  if (desktopPanelShown() || pinned()) {
    app_.emitState();
    return;
  }
  foldToOrb();
}

void Presentation::ExpandOrb() {
  if (!pageReady() || !app_.isShell()) return;
  if (desktopPanelEnabledFlag()) {
    app_.emitState();
    return;
  }
  // Held while the panel is asked for, so that no other shape change of the
  // shell runs meanwhile.
  std::optional<PresentationTransitions::Ticket> ticket = transitions_.beginShow();
  // No ticket means another shape change holds the flag, and the request is dropped without a
  // state.
  if (!ticket) return;
  // Returning here also gives the ticket back, since it lives only as long as this scope.
  if (app_.readState([](const AppStateFields& f) { return f.viewMode; }) != "orb") return;
  if (app_.wiring().panelReadyForActivation(app_)) {
    const platform::Rect anchor = app_.wiring().currentShellOrbAnchor(app_);
    hoverCooldown(kExpandCooldown);
    app_.hover().setHoverPanelRequested(true);
    app_.wiring().requestPanelWindow(app_, anchor, "hover");
    return;
  }
  // The readiness watcher asks for the panel once it is ready, while the
  // pointer still rests here.
  app_.hover().setHoverPanelAwaitingReady();
  app_.wiring().showOrbPanelPreparingHint(app_);
  app_.emitState();
}

// The state is returned on each path, even before the page is ready, when nothing is closed or
// emitted.
UIState Presentation::CloseDesktopHotkeySearch() {
  if (pageReady()) {
    if (hotkeySearchShown()) {
      hideDesktopHotkeySearchWindow("search-close");
    } else {
      app_.emitState();
    }
  }
  return app_.currentState();
}

void Presentation::QuitApp() {
  if (app_.context() == nullptr) return;
  if (app_.isShell()) {
    // The panel is asked first, then the settings window; this process allows its own close only
    // after both.
    app_.wiring().requestPanelQuit(app_);
    if (platform::WindowSystem* ws = app_.windows()) {
      if (ws->CloseExistingWindow(kSettingsWindowClass)) base::log::debug("asked the settings window to close");
    }
  }
  quitProcess();
}

void Presentation::addBoundHandlers(BoundHandlers& handlers) {
  const auto none = [](std::function<void()> f) -> BoundHandler {
    return [f = std::move(f)](const BridgeArgs&) -> base::Result<std::string> {
      f();
      return std::string();
    };
  };
  // Two names share this handler, which answers with the encoded state instead of an empty string.
  const auto state = [this](const BridgeArgs&) -> base::Result<std::string> {
    return encodeUIState(CloseDesktopHotkeySearch());
  };
  handlers["HideWindow"] = none([this] { HideWindow(); });
  handlers["ReturnToOrb"] = none([this] { ReturnToOrb(); });
  handlers["CollapsePanel"] = none([this] { CollapsePanel(); });
  handlers["ExpandOrb"] = none([this] { ExpandOrb(); });
  handlers["QuitApp"] = none([this] { QuitApp(); });
  handlers["CloseDesktopHotkeySearch"] = state;
  handlers["CloseDesktopPanelSearch"] = state;
  handlers["SetDraggingOut"] = [this](const BridgeArgs& a) -> base::Result<std::string> {
    auto on = a.flag(0);
    // A bad argument is returned as the error and leaves the mark untouched.
    if (!on) return on.error();
    SetDraggingOut(*on);
    return std::string();
  };
  handlers["PasteFileAtCursor"] = [this](const BridgeArgs& a) -> base::Result<std::string> {
    auto path = a.text(0);
    if (!path) return path.error();
    if (auto pasted = PasteFileAtCursor(*path); !pasted.ok()) return pasted.error();
    return std::string();
  };
}

}  // namespace vellomar
