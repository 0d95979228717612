// The card beside the orb and the one active notification.
#include "app/app.h"
#include "presentation/orb_window.h"

namespace vellomar {

// Holds the card's rectangle under `mu_` and the active notification in its own store, and turns a
// change of the notification into a new orb layout. A set or clear that the store reports as a
// change goes on to refreshNotificationSurface, which lays the orb out again or else sends the
// state. The state gets the notification joined with the card's rectangle.
void OrbWindow::setNotificationLayout(int left, int top, int width, int height, const std::string& placement) {
  std::lock_guard<std::mutex> lock(mu_);
  card_ = OrbCardLayout{left, top, width, height, placement};
}

void OrbWindow::clearNotificationLayout() {
  std::lock_guard<std::mutex> lock(mu_);
  card_ = OrbCardLayout{};
}

OrbCardLayout OrbWindow::notificationLayout() {
  std::lock_guard<std::mutex> lock(mu_);
  return card_;
}

bool OrbWindow::relayoutPending() {
  std::lock_guard<std::mutex> lock(mu_);
  return relayoutPending_;
}

// The store's lock is released before the orb is laid out again.
void OrbWindow::setActiveNotification(const AppNotification& n) {
  if (!notifications_.set(n)) return;
  refreshNotificationSurface();
}

void OrbWindow::clearActiveNotification(const std::string& id) {
  if (!notifications_.clearByID(id)) return;
  // A hidden orb is not laid out by the refresh below, so an old card left here would be joined to
  // the next notification set.
  clearNotificationLayout();
  refreshNotificationSurface();
}

void OrbWindow::clearActiveNotificationBySource(const std::string& source) {
  if (!notifications_.clearBySource(source)) return;
  clearNotificationLayout();
  refreshNotificationSurface();
}

std::optional<AppNotification> OrbWindow::activeNotificationSnapshot() { return notifications_.snapshot(); }

std::optional<base::json::Ordered> OrbWindow::notificationForState() {
  const std::optional<AppNotification> active = notifications_.snapshot();
  if (!active) return std::nullopt;
  const OrbCardLayout card = notificationLayout();
  const auto withLayout = notificationWithLayout(active, card.left, card.top, card.width, card.height, card.placement);
  // A cleared card has zero width and height, which yields no notification even while the store
  // holds one.
  if (!withLayout) return std::nullopt;
  return toJson(*withLayout);
}

}  // namespace vellomar
