#include "backend/app_ports.h"

#include "backend/app.h"
#include "backend/desktop_panel_window.h"
#include "backend/hover.h"
#include "backend/orb_window.h"
#include "backend/presentation.h"

namespace vellomar {

void AppWiring::showDesktopPanelWindowWhenReady(App& app, std::string_view reason) {
  trace("showDesktopPanelWindowWhenReady");
  app.desktopPanel().showDesktopPanelWindowWhenReady(std::string(reason));
}

void AppWiring::prepareHiddenPanelWindow(App& app) {
  trace("prepareHiddenPanelWindow");
  app.presentation().prepareHiddenPanelWindow();
}

void AppWiring::hideOrbWindowByPreference(App& app) {
  trace("hideOrbWindowByPreference");
  app.orb().hideOrbWindowByPreference();
}

void AppWiring::scheduleOrbVisibilityChecks(App& app) {
  trace("scheduleOrbVisibilityChecks");
  app.orb().scheduleOrbVisibilityChecks();
}

void AppWiring::hoverTick(App& app) { app.hover().pollHoverState(); }

std::optional<base::json::Ordered> AppWiring::activeNotification(App& app) { return app.orb().notificationForState(); }

}  // namespace vellomar
