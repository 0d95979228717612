/*
 * Passes window, orb and notification requests on to the presentation port of the App given in the
 * call. The window and orb steps call trace with their own name before forwarding; the hover poll
 * and the notification query forward without a trace.
 */
#include "app/app_ports.h"

#include "app/app.h"

namespace vellomar {

void AppWiring::showDesktopPanelWindowWhenReady(App& app, std::string_view reason) {
  trace("showDesktopPanelWindowWhenReady");
  app.presentationPort().showDesktopPanelWindowWhenReady(std::string(reason));
}

void AppWiring::prepareHiddenPanelWindow(App& app) {
  trace("prepareHiddenPanelWindow");
  app.presentationPort().prepareHiddenPanelWindow();
}

void AppWiring::hideOrbWindowByPreference(App& app) {
  trace("hideOrbWindowByPreference");
  app.presentationPort().hideOrbWindowByPreference();
}

void AppWiring::scheduleOrbVisibilityChecks(App& app) {
  trace("scheduleOrbVisibilityChecks");
  app.presentationPort().scheduleOrbVisibilityChecks();
}

void AppWiring::hoverTick(App& app) { app.presentationPort().pollHoverState(); }

std::optional<base::json::Ordered> AppWiring::activeNotification(App& app) {
  return app.presentationPort().notificationForState();
}

}  // namespace vellomar
