/*
 * Turns a notification into JSON for the page and keeps the single active one behind a
 * reader-writer lock. Writers replace or empty the slot under the exclusive lock; snapshot copies
 * it out under the shared one, so no reference to the slot leaves the store. The layout function
 * works on such a copy and leaves the slot as it is.
 */
#include "app/notification_store.h"

#include <mutex>

namespace vellomar {

base::json::Ordered toJson(const AppNotificationAction& a) {
  base::json::Ordered o = base::json::Ordered::object();
  o["id"] = a.id;
  if (!a.label.empty()) o["label"] = a.label;
  if (!a.labelKey.empty()) o["labelKey"] = a.labelKey;
  if (a.primary) o["primary"] = true;
  return o;
}

base::json::Ordered toJson(const AppNotification& n) {
  base::json::Ordered o = base::json::Ordered::object();
  // id and source are written even when empty; the order of these assignments is the order of the
  // keys.
  o["id"] = n.id;
  o["source"] = n.source;
  if (!n.title.empty()) o["title"] = n.title;
  if (!n.titleKey.empty()) o["titleKey"] = n.titleKey;
  if (!n.actions.empty()) {
    base::json::Ordered list = base::json::Ordered::array();
    for (const AppNotificationAction& a : n.actions) list.push_back(toJson(a));
    o["actions"] = std::move(list);
  }
  if (!n.payload.empty()) {
    base::json::Ordered payload = base::json::Ordered::object();
    for (const auto& [key, value] : n.payload) payload[key] = value;  // std::map: sorted
    o["payload"] = std::move(payload);
  }
  // A card at left 0, top 16 is written with "top" but no "left", so the reader must take a
  // missing coordinate as 0.
  if (n.left != 0) o["left"] = n.left;
  if (n.top != 0) o["top"] = n.top;
  if (n.width != 0) o["width"] = n.width;
  if (n.height != 0) o["height"] = n.height;
  if (!n.placement.empty()) o["placement"] = n.placement;
  return o;
}

std::optional<AppNotification> notificationWithLayout(const std::optional<AppNotification>& n, int left, int top,
                                                      int width, int height, const std::string& placement) {
  if (!n || width <= 0 || height <= 0) return std::nullopt;
  AppNotification out = *n;
  out.left = left;
  out.top = top;
  out.width = width;
  out.height = height;
  out.placement = placement;
  return out;
}

bool NotificationStore::set(AppNotification n) {
  // A refused notification leaves the former one active.
  if (n.id.empty()) return false;
  std::unique_lock<std::shared_mutex> lock(notificationMu_);
  active_ = std::move(n);
  return true;
}

bool NotificationStore::clearByID(const std::string& id) {
  std::unique_lock<std::shared_mutex> lock(notificationMu_);
  // Compared under the same lock as the reset, so a notification set meanwhile is not removed by
  // mistake.
  if (!active_ || active_->id != id) return false;
  active_.reset();
  return true;
}

bool NotificationStore::clearBySource(const std::string& source) {
  std::unique_lock<std::shared_mutex> lock(notificationMu_);
  if (!active_ || active_->source != source) return false;
  active_.reset();
  return true;
}

std::optional<AppNotification> NotificationStore::snapshot() const {
  std::shared_lock<std::shared_mutex> lock(notificationMu_);
  return active_;
}

}  // namespace vellomar
