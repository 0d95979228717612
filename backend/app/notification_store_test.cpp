// The active notification's record, its JSON and the one-slot store.
#include "app/notification_store.h"

#include <gtest/gtest.h>

#include "presentation/orb_test_support.h"

namespace vellomar {
namespace {

using orb_testing::updateNotification;

// The -1 gives compact text without line breaks, which the expected strings rely on.
std::string encoded(const AppNotification& n) { return base::json::encode(toJson(n), -1); }

TEST(NotificationStore, JsonKeysInOrderAndEmptyOnesLeftOut) {
  AppNotification full;
  full.id = "n1";
  full.source = "update";
  full.title = "New version";
  full.titleKey = "notification.updateFound";
  // Between them the two actions leave out each optional field once: the first has no labelKey and
  // is not primary, the second has no label.
  full.actions = {{"later", "Later", "", false}, {"now", "", "notification.updateNow", true}};
  full.payload = {{"version", "1.2.0"}, {"downloadUrl", "https://example.invalid/a.deb"}};
  full.left = 8;
  full.top = 16;
  full.width = 176;
  full.height = 72;
  full.placement = "left";
  // The payload's keys come out sorted.
  EXPECT_EQ(encoded(full),
            R"({"id":"n1","source":"update","title":"New version","titleKey":"notification.updateFound",)"
            R"("actions":[{"id":"later","label":"Later"},{"id":"now","labelKey":"notification.updateNow","primary":true}],)"
            R"("payload":{"downloadUrl":"https://example.invalid/a.deb","version":"1.2.0"},)"
            R"("left":8,"top":16,"width":176,"height":72,"placement":"left"})");

  // With every field at its default only the two unconditional keys remain.
  AppNotification bare;
  EXPECT_EQ(encoded(bare), R"({"id":"","source":""})");
}

TEST(NotificationStore, OneSlotRules) {
  NotificationStore store;
  // An empty id is refused before the slot is touched, so the store is still empty afterwards.
  AppNotification unnamed = updateNotification("");
  EXPECT_FALSE(store.set(unnamed));
  EXPECT_FALSE(store.snapshot().has_value());

  AppNotification first = updateNotification("update:1.2.0");
  AppNotification second = updateNotification("update:1.3.0");
  ASSERT_TRUE(store.set(first));
  // No clear is needed in between: the second set succeeds and the newer notification wins.
  ASSERT_TRUE(store.set(second));
  EXPECT_EQ(store.snapshot()->id, "update:1.3.0");
  // The replaced one's id no longer clears anything; another source neither.
  EXPECT_FALSE(store.clearByID("update:1.2.0"));
  EXPECT_FALSE(store.clearBySource("other"));
  EXPECT_TRUE(store.snapshot().has_value());
  EXPECT_TRUE(store.clearBySource("update"));
  EXPECT_FALSE(store.snapshot().has_value());
  // Clearing an empty slot answers false, so true always means that something was removed.
  EXPECT_FALSE(store.clearBySource("update"));

  // The slot can be filled again after a clear, here to see the matching id remove it.
  ASSERT_TRUE(store.set(first));
  EXPECT_TRUE(store.clearByID("update:1.2.0"));
  EXPECT_FALSE(store.snapshot().has_value());
}

TEST(NotificationStore, CopiesAreTheStoresOwn) {
  NotificationStore store;
  AppNotification mine = updateNotification();
  ASSERT_TRUE(store.set(mine));
  // set took its argument by value, so edits to the caller's record must not show in the store.
  mine.payload["version"] = "9.9.9";
  mine.actions.clear();
  auto copy = store.snapshot();
  ASSERT_TRUE(copy.has_value());
  // The same in the other direction: emptying one snapshot must leave the next one whole, with its
  // version and both actions.
  copy->payload.clear();
  const auto again = store.snapshot();
  EXPECT_EQ(again->payload.at("version"), "1.2.0");
  EXPECT_EQ(again->actions.size(), 2u);
}

TEST(NotificationStore, LayoutCopyNeedsACardSize) {
  const std::optional<AppNotification> n = updateNotification();
  // Each of these three calls breaks one condition only, first the missing notification, then the
  // width, then the height, so each check is proved by itself.
  EXPECT_FALSE(notificationWithLayout(std::nullopt, 0, 16, 176, 72, "left").has_value());
  EXPECT_FALSE(notificationWithLayout(n, 0, 16, 0, 72, "left").has_value());
  EXPECT_FALSE(notificationWithLayout(n, 0, 16, 176, 0, "left").has_value());
  const auto laid = notificationWithLayout(n, 0, 16, 176, 72, "left");
  ASSERT_TRUE(laid.has_value());
  // A left of 0 is a valid place; only the size decides whether there is a layout.
  EXPECT_EQ(laid->left, 0);
  EXPECT_EQ(laid->top, 16);
  EXPECT_EQ(laid->width, 176);
  EXPECT_EQ(laid->placement, "left");
  EXPECT_EQ(laid->id, n->id);
}

}  // namespace
}  // namespace vellomar
