// The shell's one active notification: the record the producer hands over,
// the one-slot store, and the copy that carries the card's layout to the
// page.
//
// The store has a reader-writer lock of its own that guards only the slot.
// It is never held while the orb is laid out or the state is built: callers
// store, release, and only then refresh the orb.
#pragma once

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/json.h"

namespace vellomar {

struct AppNotificationAction {
  std::string id;
  std::string label;     // left out when empty
  std::string labelKey;  // a key of the page's text catalogue; left out when empty
  bool primary = false;  // left out when false
  bool operator==(const AppNotificationAction&) const = default;
};

struct AppNotification {
  std::string id;
  std::string source;
  std::string title;     // left out when empty
  std::string titleKey;  // left out when empty
  std::vector<AppNotificationAction> actions;  // left out when empty
  // Sorted by key, as the page and the action handler expect; left out
  // when empty.
  std::map<std::string, std::string> payload;
  // The card's place inside the orb window (logical px); left out when 0.
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::string placement;  // "left" or "right"; left out when empty
  bool operator==(const AppNotification&) const = default;
};

// Keys in the order id, source, title, titleKey, actions, payload, left,
// top, width, height, placement.
base::json::Ordered toJson(const AppNotificationAction& a);
base::json::Ordered toJson(const AppNotification& n);

// None without a notification or without a card size above 0; else a copy
// with the five layout fields replaced.
std::optional<AppNotification> notificationWithLayout(const std::optional<AppNotification>& n, int left, int top,
                                                      int width, int height, const std::string& placement);

class NotificationStore {
 public:
  // An empty id stores nothing (false). Otherwise the copy replaces the
  // active notification.
  bool set(AppNotification n);
  // Removes the active notification when its id (source) equals the given
  // one; true when it removed one.
  bool clearByID(const std::string& id);
  bool clearBySource(const std::string& source);
  // A copy of the active notification.
  std::optional<AppNotification> snapshot() const;

 private:
  mutable std::shared_mutex notificationMu_;
  std::optional<AppNotification> active_;
};

}  // namespace vellomar
