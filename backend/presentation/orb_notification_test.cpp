// The active notification through the App: the card laid out beside the
// shown orb, the state that carries it only while its card is laid out,
// and a change made while another shape change runs.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "presentation/orb_test_support.h"

namespace vellomar {
namespace {

using namespace std::chrono_literals;
using orb_testing::FramePump;
using orb_testing::OrbRig;
using orb_testing::updateNotification;
using platform::Rect;

constexpr const char* kAtTheRightEdge = R"({"orbPosition":{"left":1800,"top":500}})";
const std::string kCardBounds = "ApplyCurrentWindowBounds({Left:1614 Top:480 Right:1883 Bottom:583})";
const std::string kCardRegion = "ApplyCurrentWindowOrbNotificationRegion(166,0,103,103,0,16,176,72)";
const std::string kRingBounds = "ApplyCurrentWindowBounds({Left:1780 Top:480 Right:1883 Bottom:583})";
const std::string kRingRegion = "ApplyCurrentWindowEllipseRegion(0,0,103,103)";

// The notification the state sends, as JSON text; "none" when absent.
std::string stateNotification(App& app) {
  const UIState s = app.currentState();
  return s.notification ? base::json::encode(*s.notification, -1) : "none";
}

std::vector<std::string> layoutCalls(OrbRig& r) {
  std::vector<std::string> out;
  for (const std::string& c : r.rig.windows.calls()) {
    if (c.rfind("ApplyCurrentWindowBounds", 0) == 0 || c.rfind("ApplyCurrentWindow", 0) == 0) out.push_back(c);
  }
  return out;
}

TEST(OrbNotification, SetLaysTheShownOrbOutWithTheCard) {
  OrbRig r;
  r.rig.folder.writeSettings(kAtTheRightEdge);
  App& app = r.start();
  FramePump pump(app, r.clock());
  app.setActiveNotification(updateNotification());

  EXPECT_EQ(layoutCalls(r), (std::vector<std::string>{kCardBounds, kCardRegion}));
  // Hidden while it moves; the page gets the state pushed, then the window
  // shows again.
  EXPECT_EQ(r.shellCalls(), (std::vector<std::string>{
                                "hide",
                                "evaluate(window.VellomarPrepareCollapse && window.VellomarPrepareCollapse(186, 20);)",
                                r.shellCalls()[2], "setAlwaysOnTop(true)", "showWithoutActivating"}));
  EXPECT_EQ(r.shellCalls()[2].rfind("evaluate(window.VellomarApplyState && ", 0), 0u);
  const AppStateFields f = r.fields();
  EXPECT_EQ(std::pair(f.currentWidth, f.currentHeight), std::pair(269, 103));
  EXPECT_EQ(std::pair(f.orbLeft, f.orbTop), std::pair(186, 20));
  EXPECT_EQ(stateNotification(app),
            R"({"id":"update:1.2.0","source":"update","titleKey":"notification.updateFound",)"
            R"("actions":[{"id":"dismiss","labelKey":"notification.dismiss"},)"
            R"({"id":"update-now","labelKey":"notification.updateNow","primary":true}],)"
            R"("payload":{"version":"1.2.0"},"top":16,"width":176,"height":72,"placement":"left"})");

  // Cleared by source: back to the ring, nothing sent.
  r.clearCalls();
  app.clearActiveNotificationBySource("update");
  EXPECT_EQ(layoutCalls(r), (std::vector<std::string>{kRingBounds, kRingRegion}));
  EXPECT_EQ(stateNotification(app), "none");
}

TEST(OrbNotification, StoreRulesSeenThroughTheState) {
  OrbRig r;
  r.rig.folder.writeSettings(kAtTheRightEdge);
  App& app = r.start();
  FramePump pump(app, r.clock());

  // An empty id: nothing stored, nothing sent, no window call.
  app.setActiveNotification(updateNotification(""));
  EXPECT_TRUE(r.rig.windows.calls().empty());
  EXPECT_TRUE(r.rig.shell.calls().empty());
  EXPECT_FALSE(app.activeNotificationSnapshot().has_value());

  // A second one replaces the first; the first one's id clears nothing.
  AppNotification second = updateNotification("update:1.3.0");
  second.payload.clear();
  app.setActiveNotification(updateNotification("update:1.2.0"));
  app.setActiveNotification(second);
  r.clearCalls();
  app.clearActiveNotification("update:1.2.0");
  EXPECT_TRUE(r.rig.windows.calls().empty());
  EXPECT_TRUE(r.rig.shell.calls().empty());
  const std::string sent = stateNotification(app);
  EXPECT_NE(sent.find(R"("id":"update:1.3.0")"), std::string::npos);
  // An empty payload is stored and sent without the key.
  EXPECT_EQ(sent.find("payload"), std::string::npos) << sent;

  app.clearActiveNotification("update:1.3.0");
  EXPECT_FALSE(app.activeNotificationSnapshot().has_value());
  EXPECT_EQ(stateNotification(app), "none");
  EXPECT_EQ(r.rig.windows.callsOf("ApplyCurrentWindowEllipseRegion").back(), kRingRegion);
}

TEST(OrbNotification, NoneOutsideTheShell) {
  for (const char* mode : {"panel", "settings"}) {
    SCOPED_TRACE(mode);
    OrbRig r(mode);
    App& app = r.start();
    app.setActiveNotification(updateNotification());
    EXPECT_TRUE(app.activeNotificationSnapshot().has_value());
    const OrbShellLayout layout =
        app.orb().calculateOrbShellLayout(platform::rectOfSize(1800, 500, 63, 63), 63, 63, 20, 1);
    EXPECT_FALSE(layout.card.shown());
    EXPECT_EQ(stateNotification(app), "none");
    EXPECT_TRUE(r.rig.windows.callsOf("ApplyCurrentWindowBounds").empty());
  }
}

TEST(OrbNotification, NoneWhileTuckedAndSentAfterTheNextShow) {
  OrbRig r;
  r.rig.folder.writeSettings(kAtTheRightEdge);
  App& app = r.start();
  FramePump pump(app, r.clock());
  app.setActiveNotification(updateNotification());
  ASSERT_NE(stateNotification(app), "none");

  // The tuck clears the card layout: the state carries no notification, and
  // a change while tucked is not laid out (the peek or show does it).
  app.orb().clearNotificationLayout();
  app.updateState([](AppStateFields& f) { f.orbTuckedSide = "left"; });
  EXPECT_EQ(stateNotification(app), "none");
  r.clearCalls();
  app.setActiveNotification(updateNotification("update:1.3.0"));
  EXPECT_TRUE(r.rig.windows.callsOf("ApplyCurrentWindowBounds").empty());
  EXPECT_FALSE(app.orb().relayoutPending());
  EXPECT_EQ(stateNotification(app), "none");

  // Hidden by the switch with no card: a notification set now is sent once
  // the orb shows again and lays its card out.
  app.orb().clearActiveNotificationBySource("update");
  app.orb().applyFloatingOrbVisible(false, false);
  app.setActiveNotification(updateNotification("update:1.4.0"));
  EXPECT_EQ(stateNotification(app), "none");
  app.orb().applyFloatingOrbVisible(true, false);
  EXPECT_NE(stateNotification(app).find(R"("id":"update:1.4.0")"), std::string::npos);
  EXPECT_EQ(r.rig.windows.callsOf("ApplyCurrentWindowBounds").back(), kCardBounds);

  // Hiding keeps an existing card layout.
  app.orb().applyFloatingOrbVisible(false, false);
  EXPECT_NE(stateNotification(app).find(R"("width":176)"), std::string::npos);
}

TEST(OrbNotification, ChangeDuringAnotherTransitionIsLaidOutWhenItEnds) {
  OrbRig r;
  r.rig.folder.writeSettings(kAtTheRightEdge);
  App& app = r.start();
  FramePump pump(app, r.clock());
  {
    auto running = app.presentation().transitions().beginShow();
    ASSERT_TRUE(running.has_value());
    const std::size_t events = r.stateEvents();
    app.setActiveNotification(updateNotification());
    // Nothing moves while the other change runs; the state is sent.
    EXPECT_TRUE(r.rig.windows.callsOf("ApplyCurrentWindowBounds").empty());
    EXPECT_EQ(r.stateEvents(), events + 1);
    EXPECT_TRUE(app.orb().relayoutPending());
    EXPECT_FALSE(app.orb().maintainFloatingOrbVisibility());
  }
  // The next upkeep tick after the change ended lays the card out.
  EXPECT_TRUE(app.orb().maintainFloatingOrbVisibility());
  EXPECT_FALSE(app.orb().relayoutPending());
  EXPECT_EQ(layoutCalls(r), (std::vector<std::string>{kCardBounds, kCardRegion}));
  EXPECT_NE(stateNotification(app).find(R"("placement":"left")"), std::string::npos);

  // Cleared while a change runs: its region goes once the change ends.
  r.clearCalls();
  {
    auto running = app.presentation().transitions().beginShow();
    app.clearActiveNotification("update:1.2.0");
    EXPECT_TRUE(r.rig.windows.callsOf("ApplyCurrentWindowBounds").empty());
  }
  EXPECT_TRUE(app.orb().maintainFloatingOrbVisibility());
  EXPECT_EQ(layoutCalls(r), (std::vector<std::string>{kRingBounds, kRingRegion}));
}

TEST(OrbNotification, ChangeDuringTheOrbsOwnShowIsLaidOutAtItsEnd) {
  OrbRig r;
  r.rig.folder.writeSettings(kAtTheRightEdge);
  App& app = r.start();
  // No page yet: the show waits for its frame.
  auto show = std::async(std::launch::async, [&] { app.orb().showOrbWindow(); });
  ASSERT_TRUE(r.clock().waitForSleepers(1));
  app.setActiveNotification(updateNotification());
  EXPECT_TRUE(app.orb().relayoutPending());
  EXPECT_EQ(r.rig.windows.callsOf("ApplyCurrentWindowBounds"), (std::vector<std::string>{kRingBounds}));
  {
    FramePump pump(app, r.clock());
    show.get();
  }
  EXPECT_FALSE(app.orb().relayoutPending());
  EXPECT_EQ(r.rig.windows.callsOf("ApplyCurrentWindowBounds"), (std::vector<std::string>{kRingBounds, kCardBounds}));
  EXPECT_EQ(r.rig.windows.callsOf("ApplyCurrentWindowOrbNotificationRegion"), (std::vector<std::string>{kCardRegion}));
  EXPECT_FALSE(app.presentation().transitions().busy());
}

}  // namespace
}  // namespace vellomar
