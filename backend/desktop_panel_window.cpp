/*
 * Carries the desktop panel's settings into the application state: each apply step hands
 * App::updateState a callback that sets one field, so the enabled flag, idle opacity and monitor
 * ID live in App, while this object holds only a reference to it.
 */
#include "backend/desktop_panel_window.h"

#include "backend/app.h"

namespace vellomar {

// Only the reference is stored, so the App must outlive this object.
DesktopPanelWindow::DesktopPanelWindow(App& app) : app_(app) {}
DesktopPanelWindow::~DesktopPanelWindow() = default;

void DesktopPanelWindow::showDesktopPanelWindowWhenReady(const std::string& /*reason*/) {}
void DesktopPanelWindow::showDesktopPanelWindow(const std::string& /*reason*/) {}
void DesktopPanelWindow::hideDesktopPanelWindow(const std::string& /*reason*/) {}
void DesktopPanelWindow::setDesktopPanelIdle(bool /*idle*/) {}
bool DesktopPanelWindow::desktopPanelPointHovered(const platform::Point& /*pointer*/,
                                                  const platform::Rect& /*panel*/) {
  return false;
}
void DesktopPanelWindow::resetWindowStyle() {}
std::optional<platform::DisplayInfo> DesktopPanelWindow::desktopPanelDisplay() { return std::nullopt; }

// The callback captures its argument by reference, so it is valid only while this call runs; the
// same holds for the two steps below.
void DesktopPanelWindow::applyDesktopPanelEnabled(bool on) {
  app_.updateState([&](AppStateFields& f) { f.desktopPanelEnabled = on; });
}
void DesktopPanelWindow::applyDesktopPanelIdleOpacity(int percent) {
  app_.updateState([&](AppStateFields& f) { f.desktopPanelIdleOpacity = percent; });
}
void DesktopPanelWindow::applyDesktopPanelMonitorID(const std::string& id) {
  app_.updateState([&](AppStateFields& f) { f.desktopPanelMonitorID = id; });
}

void DesktopPanelWindow::addBoundHandlers(BoundHandlers& /*handlers*/) {}

}  // namespace vellomar
